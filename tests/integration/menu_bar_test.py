#!/usr/bin/env python3
"""menu_bar_test.py PROGRAM

Starts the real program (the test bundle) and uses its menu bar as a person would: Alt shows and
hides the bar (it is kept out of the page's way), Settings… (Ctrl+,) and Reload (Ctrl+R) act whether
or not the bar is showing, and the menus work from the keyboard. What they do depends on the page in
window "main": an app page receives "glintmere:open-settings" (and may keep itself in place); the
built-in start page and the accounts site are taken to the hosted web app. Ctrl+Q quits.
Run under run-isolated --webapp.
"""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import desktop_session as ds  # noqa: E402
import glintmere_test as gt  # noqa: E402

PROGRAM = None
HOSTED = "http://127.0.0.1:47801"
ACCOUNTS = "http://127.0.0.1:47802"


def start(test_name, root, **control):
    gt.control(reset=True, root=root, **control)
    ds.clear_requests()
    return gt.start_program([PROGRAM], name=test_name)


def pixel(png, x, y):
    """The colour of one pixel of a screenshot, as ImageMagick writes it ("#E2484D")."""
    text = subprocess.run(["convert", str(png), "-crop", f"1x1+{x}+{y}", "txt:-"], capture_output=True,
                          text=True, check=True, timeout=30).stdout
    return text.splitlines()[-1].split()[2]


def wait_for_colour(name, x, y, colour, timeout=20, other_than=False):
    """Takes screenshots until the pixel at (x, y) has `colour` (or, with other_than, any other);
    returns the last one."""
    deadline = time.monotonic() + timeout
    while True:
        shot = gt.screenshot(name)
        if (pixel(shot, x, y) == colour) != other_than:
            return shot
        if time.monotonic() >= deadline:
            raise TimeoutError(f"({x}, {y}) is {pixel(shot, x, y)}, {'' if other_than else 'not '}{colour}; "
                               f"see {shot}")
        time.sleep(0.2)


def reports_of(page, **fields):
    return [r for r in gt.get_reports()
            if r.get("page") == page and all(r.get(k) == v for k, v in fields.items())]


def wait_for(page, count=1, timeout=20, **fields):
    return gt.wait_for_reports(
        lambda r: r.get("page") == page and all(r.get(k) == v for k, v in fields.items()), count=count,
        timeout=timeout)


class OnAnAppPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = start("menu_app_page", "settings_listener.html")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)

    def test_alt_shows_the_bar_and_the_shortcuts_act_either_way(self):
        loaded = wait_for("settings_listener", event="loaded", timeout=60)[0]
        main = ds.main_window()
        ds.press(main)  # the keyboard to window "main"
        # Over the page's own header (red) until Alt is pressed and let go; then the bar is there, and
        # the same again takes it away.
        top = (400, 12)
        header = "#E2484D"  # app.css
        wait_for_colour("menu_bar_hidden", *top, header)
        # Several times: the web view hands each key back to the window a second time, a moment
        # later, which once left Alt held after its release and the next Alt without effect.
        for _ in range(3):
            ds.press(main, "alt")
            wait_for_colour("menu_bar_shown", *top, header, other_than=True)
            ds.press(main, "alt")
            wait_for_colour("menu_bar_hidden_again", *top, header)

        # Settings… with the bar hidden: the page hears of it, then (not cancelled) goes to /settings.
        ds.press(main, "ctrl+comma")
        event = wait_for("settings_listener", event="glintmere:open-settings")[0]
        self.assertEqual(event["instance"], loaded["instance"])
        self.assertEqual((event["cancelable"], event["prevented"], event["detail"]), (True, False, None))
        settings = wait_for("settings")[0]
        self.assertEqual(settings["href"], HOSTED + "/settings/")

        # Reload with the bar showing: the settings page loads again.
        ds.press(main, "alt", "ctrl+r")
        again = wait_for("settings", count=2)
        self.assertNotEqual(again[1]["instance"], again[0]["instance"])
        self.assertEqual(again[1]["href"], HOSTED + "/settings/")
        ds.press(main, "alt")

        # The menus from the keyboard: F10 opens the first menu, then View and its first item, Reload.
        ds.press(main, "alt", "F10", "Right", "Right", "Down")
        time.sleep(0.5)
        gt.screenshot("menu_bar_view_menu")
        gt.xdotool("key", "Return")  # the open menu has the keyboard now
        third = wait_for("settings", count=3)
        self.assertEqual(len({r["instance"] for r in third}), 3)
        self.assertEqual(len(reports_of("settings_listener", event="glintmere:open-settings")), 1)

        # The first item of the first menu, About Glintmere, puts up a small dialog of its own.
        ds.press(main, "alt", "F10", "Down")
        gt.xdotool("key", "Return")
        about = ds.wait_for_windows(lambda ws: len(ws) == 1, name="About Glintmere")
        gt.screenshot("menu_bar_about")
        gt.xdotool("windowfocus", "--sync", about[0].id)
        gt.xdotool("key", "Escape")
        ds.wait_for_windows(lambda ws: not ws, name="About Glintmere")


class KeptInPlaceByThePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = start("menu_kept_in_page", "settings_keeper.html")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)

    def test_a_cancelled_event_keeps_the_page_and_reload_reloads_it(self):
        loaded = wait_for("settings_listener", event="loaded", timeout=60)[0]
        main = ds.main_window()
        ds.press(main, "ctrl+comma")
        event = wait_for("settings_listener", event="glintmere:open-settings")[0]
        self.assertEqual((event["instance"], event["prevented"]), (loaded["instance"], True))
        time.sleep(1.5)
        self.assertEqual(reports_of("settings"), [])
        self.assertFalse([r for r in ds.requests() if r["path"] in ("/settings", "/settings/")])

        ds.press(main, "ctrl+r")
        reloaded = wait_for("settings_listener", count=2, event="loaded")
        self.assertNotEqual(reloaded[1]["instance"], loaded["instance"])
        self.assertEqual(reloaded[1]["href"], HOSTED + "/")


class OnTheStartPage(unittest.TestCase):
    """The web app does not answer its probe, so window "main" stays on the built-in start page, which
    tries again after growing pauses (4, 8, 16 s, ...). Its probes are the requests for /api/health."""

    @classmethod
    def setUpClass(cls):
        cls.program = start("menu_start_page", "app.html", health={"down": True})

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)

    def probes(self):
        return [r for r in ds.requests() if r["port"] == 47801 and r["path"] == "/api/health"]

    def test_reload_tries_again_now_and_settings_goes_to_the_web_app(self):
        main = ds.main_window(timeout=60)
        gt.wait_until(lambda: len(self.probes()) >= 2 and self.probes()[1]["answered"], 40,
                      "two probes answered")
        gt.screenshot("menu_start_page")
        # The start page would wait 8 s now; Reload loads it again, and it probes long before that.
        failed = self.probes()[1]["answered"]
        ds.press(main, "ctrl+r")
        gt.wait_until(lambda: len(self.probes()) >= 3, 20, "probing after the reload")
        self.assertLess(self.probes()[2]["arrived"] - failed, 7.0, ds.dump(self.probes()))
        self.assertFalse([r for r in ds.requests() if r["port"] == 47801 and r["path"] == "/"])

        # Settings… goes to the web app's settings page, unasked (the start page has no listener).
        ds.press(main, "ctrl+comma")
        settings = wait_for("settings")[0]
        self.assertEqual(settings["href"], HOSTED + "/settings/")
        self.assertIn("/settings", [r["path"] for r in ds.requests() if r["port"] == 47801])


class OnTheAccountsSite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = start("menu_accounts", "to_accounts.html")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)

    def test_reload_and_settings_take_the_window_to_the_web_app(self):
        accounts = wait_for("frame", tag="accounts", timeout=60)[0]
        self.assertTrue(accounts["href"].startswith(ACCOUNTS + "/"))
        main = ds.main_window()

        # Reload goes to the web app's origin, whose root page now is app.html.
        gt.control(root="app.html")
        ds.press(main, "ctrl+r")
        app = wait_for("app")[0]
        self.assertEqual(app["href"], HOSTED + "/")

        # Back to the accounts site (the root sends the window there again), then Settings….
        gt.control(root="to_accounts.html")
        ds.press(main, "ctrl+r")
        wait_for("frame", count=2, tag="accounts")
        ds.press(main, "ctrl+comma")
        settings = wait_for("settings")[0]
        self.assertEqual(settings["href"], HOSTED + "/settings/")


class QuitShortcut(unittest.TestCase):
    def test_ctrl_q_quits_with_the_bar_hidden(self):
        program = start("menu_quit", "app.html")
        try:
            wait_for("app", timeout=60)
            ds.press(ds.main_window(), "ctrl+q")
            self.assertEqual(program.wait(timeout=20), 0)
        finally:
            program.stop(timeout=5)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
