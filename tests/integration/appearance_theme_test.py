#!/usr/bin/env python3
"""appearance_theme_test.py PROGRAM FAKE_SETTINGS_PORTAL

The window theme in the real program, as the page sees it (prefers-color-scheme): "system" follows
the desktop's settings portal (played by fake_settings_portal on the private bus) at start-up and
when it changes; "light" and "dark" hold whatever the portal says; without a portal the program is
light. Run under run-isolated --webapp.
"""

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import appearance_test  # noqa: E402
import glintmere_test as gt  # noqa: E402
from appearance_test import Session  # noqa: E402

PROGRAM = None
PORTAL = None


def reports_of(session, kind=None):
    return [r for r in gt.get_reports() if r.get("page") == "appearance" and r.get("instance") == session.instance
            and (kind is None or r.get("kind") == kind)]


def wait_for_scheme(session, dark, what):
    """Waits until the page shows the colour scheme `dark`, asking it anew each time: its reports are
    sent concurrently and may reach the web app out of order (a call's report made just before the
    scheme changed can arrive after the change's own), so the last to arrive is not the newest."""
    gt.wait_until(lambda: shows_dark(session) == dark, 30, what)


def shows_dark(session):
    """Whether the page is shown dark now: the report of a call made for the asking."""
    return session.call_report("desktop_preferences")["dark"]


class Theme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        appearance_test.PROGRAM = PROGRAM
        gt.control(reset=True, root="appearance_probe.html")

    @classmethod
    def tearDownClass(cls):
        gt.control(reset=True)

    def test_a_without_a_portal_the_program_is_light(self):
        session = Session()
        try:
            self.assertFalse(reports_of(session, "loaded")[0]["dark"])
            self.assertEqual(session.call("set_window_theme", {"theme": "dark"}), {"ok": None})
            wait_for_scheme(session, True, "dark after set_window_theme dark")
            self.assertEqual(session.call("set_window_theme", {"theme": "system"}), {"ok": None})
            wait_for_scheme(session, False, "light again when following no portal")
        finally:
            session.stop()

    def test_b_system_follows_the_portal_and_a_chosen_theme_holds(self):
        portal = subprocess.Popen([PORTAL, "1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(portal.stdout.readline().strip(), "ready")

            def change(scheme):
                portal.stdin.write(f"{scheme}\n")
                portal.stdin.flush()
                self.assertEqual(portal.stdout.readline().strip(), f"changed {scheme}")

            session = Session()
            try:
                wait_for_scheme(session, True, "dark at start-up: the portal prefers dark")
                change(2)
                wait_for_scheme(session, False, "light when the portal changes to light")
                self.assertEqual(session.call("set_window_theme", {"theme": "dark"}), {"ok": None})
                wait_for_scheme(session, True, "dark when chosen")
                change(1)
                change(2)
                # The chosen theme holds: a report made after the changes still shows dark, and no
                # change of scheme was reported since.
                self.assertTrue(shows_dark(session))
                self.assertEqual(reports_of(session, "scheme")[-1]["dark"], True)
                self.assertEqual(session.call("set_window_theme", {"theme": "system"}), {"ok": None})
                wait_for_scheme(session, False, "light when following the portal again")
                change(0)
                change(1)
                wait_for_scheme(session, True, "dark when the portal prefers dark")
            finally:
                session.stop()
        finally:
            portal.stdin.close()
            portal.wait(timeout=10)


if __name__ == "__main__":
    PORTAL = sys.argv.pop(2)
    PROGRAM = gt.private_program(sys.argv.pop(1))
    unittest.main(verbosity=2)
