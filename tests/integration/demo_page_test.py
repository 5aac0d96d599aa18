#!/usr/bin/env python3
"""demo_page_test.py PROGRAM COMMAND_NAMES_CPP

The demo inbox that scripts/run opens (tests/webapp/static/demo.html), in the real program (the test
bundle) with the test web app playing the hosted web app. Run under run-isolated --webapp.

The demo posts what it does as reports ({"page": "demo", "kind", ...}); the test reads them, clicks
its buttons where the page says they are, and takes a screenshot (demo_page_*.png).
COMMAND_NAMES_CPP is the program's command table (src/commands/command_names.cpp): the demo must have
a button for each of its commands.
"""

import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import desktop_session as ds  # noqa: E402
import glintmere_test as gt  # noqa: E402

PROGRAM = None
COMMAND_TABLE = None
FIRST_LINK = "mailto:ada@example.com?subject=Hello%20from%20a%20launch&body=It%20came%20with%20the%20program."
SECOND_LINK = "mailto:alan@example.com?subject=Lunch"
HEADER = (0xE2, 0x48, 0x4D)  # demo.css


def program_commands():
    """The names of the program's command table, in its order."""
    return re.findall(r'\{"([a-z_]+)", Command::', COMMAND_TABLE.read_text())


def has_dark_text(x, y, width, height):
    """Whether a rectangle of the screen holds text of the demo's darkest ink."""
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8",
                          "rgb:-"], check=True, capture_output=True, timeout=30).stdout
    return any(max(raw[i:i + 3]) < 90 for i in range(0, len(raw), 3))


def demo(kind, **fields):
    return [r for r in gt.get_reports() if r.get("page") == "demo" and r.get("kind") == kind
            and all(r.get(k) == v for k, v in fields.items())]


def wait_demo(kind, count=1, timeout=40, **fields):
    return gt.wait_for_reports(lambda r: r.get("page") == "demo" and r.get("kind") == kind
                               and all(r.get(k) == v for k, v in fields.items()),
                               count=count, timeout=timeout)


class DemoPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gt.control(reset=True, root="demo.html")
        gt.xdotool("mousemove", 1590, 990)
        cls.program = gt.start_program([PROGRAM, FIRST_LINK], name="demo_page")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)

    def assert_answered(self, reply):
        """A reply from the program itself: a value, or an error of the command; never a call the
        shell refused or did not know."""
        result = reply["result"]
        self.assertTrue("ok" in result or "error" in result, reply)
        for refusal in ("not allowed by ACL", "not found", "no program to call"):
            self.assertNotIn(refusal, result.get("error", ""), reply)

    def test_the_demo_shows_the_program_at_work(self):
        loaded = wait_demo("loaded", timeout=60)[0]
        self.assertRegex(loaded["version"] or "", r"^\d+\.\d+\.\d+")
        self.assertEqual(sorted(loaded["commands"]), sorted(program_commands()))
        self.assertEqual(len(loaded["commands"]), 16)

        # The link the program was started with waited for the page, which shows it as a draft.
        draft = wait_demo("draft", link=FIRST_LINK)[0]
        self.assertEqual(draft["subject"], "Hello from a launch")
        # What the panels show at start came from the program.
        for name in ("take_mail_requests", "desktop_preferences", "default_mail_app"):
            self.assert_answered(wait_demo("reply", name=name)[0])

        # A second launch hands its link to the page: the event, then the draft.
        done = subprocess.run([PROGRAM, SECOND_LINK], capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        wait_demo("event", type="glintmere:mail-request")
        wait_demo("draft", link=SECOND_LINK)

        # Buttons, clicked where the page says they are, once it shows (its header bar is red).
        main = ds.main_window()
        x0, y0 = gt.window_origin(main.id)
        gt.wait_until(lambda: gt.screen_pixel(x0 + 400, y0 + 12) == HEADER, 60, "showing the demo")
        for name, expected_args in (("set_unread_count", {"count": 3}), ("notification_sounds", None),
                                    ("default_mail_app", None)):
            before = len(demo("reply", name=name))
            x, y, width, height = loaded["buttons"][name]
            gt.xdotool("mousemove", x0 + x + width // 2, y0 + y + height // 2, "click", 1)
            call = wait_demo("call", count=before + 1, name=name)[-1]
            self.assertEqual(call["args"], expected_args)
            self.assert_answered(wait_demo("reply", count=before + 1, name=name)[-1])
        gt.xdotool("mousemove", 1590, 990)

        # Settings… (Ctrl+,): the demo keeps its page and shows its own settings.
        ds.press(main, "ctrl+comma")
        wait_demo("event", type="glintmere:open-settings")
        # The photograph once the screen shows the inbox the script filled in (dark sender names in
        # its column), not an earlier paint of the empty page.
        gt.wait_until(lambda: has_dark_text(x0 + 20, y0 + 95, 220, 150), 60, "the inbox drawn")
        gt.screenshot("demo_page")
        self.assertFalse([r for r in ds.requests() if r["path"].startswith("/settings")])
        self.assertEqual(len(demo("loaded")), 1, "the page was loaded again")


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    COMMAND_TABLE = Path(sys.argv.pop(1))
    unittest.main(verbosity=2)
