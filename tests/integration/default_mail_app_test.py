#!/usr/bin/env python3
"""default_mail_app_test.py PROGRAM

Starts the real program (the test bundle) with default_mail_app_probe.html as the hosted web app's
root page, in the private session of run-isolated --webapp, where no application handles mail links.
The page asks whether Glintmere is the email app, makes it so, and asks again. Checked from outside
as well: the desktop entry written for the bundle, mimeapps.list, and what `gio mime` (another
process) now names as the mail-link handler.
"""

import configparser
import os
import shlex
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None
DESKTOP_ID = "com.glintmere.desktop.desktop"


def mail_handler_seen_by_gio():
    done = subprocess.run(["gio", "mime", "x-scheme-handler/mailto"], check=True, capture_output=True,
                          text=True, timeout=30)
    return done.stdout


class DefaultMailApp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.handler_before = mail_handler_seen_by_gio()
        gt.control(reset=True, root="default_mail_app_probe.html")
        cls.program = gt.start_program([PROGRAM], name="default_mail_app")
        try:
            cls.report = gt.wait_for_reports(lambda r: r.get("page") == "default_mail_app", timeout=60)[0]
        except TimeoutError:
            cls.program.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)
        gt.control(reset=True)

    def test_the_page_finds_it_not_the_email_app_then_makes_it_so(self):
        self.assertNotIn(DESKTOP_ID, self.handler_before)
        self.assertEqual(self.report["steps"], [
            ["default_mail_app", {"ok": False}],
            ["make_default_mail_app", {"ok": "done"}],
            ["default_mail_app", {"ok": True}],
            # Again, with the desktop entry already in place: only the default is set.
            ["make_default_mail_app", {"ok": "done"}],
            ["default_mail_app", {"ok": True}],
        ])

    def test_the_desktop_entry_runs_the_bundles_executable(self):
        entry = Path(os.environ["XDG_DATA_HOME"]) / "applications" / DESKTOP_ID
        parser = configparser.RawConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry, encoding="utf-8")
        desktop = parser["Desktop Entry"]
        self.assertEqual(desktop["Type"], "Application")
        self.assertEqual(desktop["Name"], "Glintmere")
        self.assertEqual(desktop["MimeType"], "x-scheme-handler/mailto;x-scheme-handler/com.glintmere.desktop.share;")
        # No character of this path needs the key file's own escapes, so shell-style splitting
        # reads the Exec value as the desktop entry's quoting rules do.
        self.assertEqual(shlex.split(desktop["Exec"]), [str(Path(PROGRAM).resolve()), "%u"])

    def test_the_system_names_the_bundle_for_mail_links(self):
        mimeapps = configparser.RawConfigParser(interpolation=None, strict=False)
        mimeapps.optionxform = str
        mimeapps.read(Path(os.environ["XDG_CONFIG_HOME"]) / "mimeapps.list", encoding="utf-8")
        # A list of desktop ids separated by ';' (the last one may or may not be followed by one).
        defaults = [i for i in mimeapps["Default Applications"]["x-scheme-handler/mailto"].split(";") if i]
        self.assertEqual(defaults, [DESKTOP_ID])
        self.assertIn(f"Default application for “x-scheme-handler/mailto”: {DESKTOP_ID}", mail_handler_seen_by_gio())


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
