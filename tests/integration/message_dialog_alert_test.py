#!/usr/bin/env python3
"""message_dialog_alert_test.py MESSAGE_DIALOG_ALERT

Runs MESSAGE_DIALOG_ALERT (four message alerts put up at once from runtime tasks over the real GTK
engine) and answers them as a person would, with the keyboard: Return on an Ok alert, Return on the
default button, Escape, and Tab to the second button then Space. Each caller must get its own answer,
the alerts must belong to no window, and nothing may be written about them on standard error. Run under
run-isolated.
"""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None

TITLES = ["Glintmere 0.9.0 is available", "Update failed", "Escape alert", "Second button alert"]


def window_named(title, timeout=20):
    """The X window id of the one window titled exactly `title`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            ids = gt.xdotool("search", "--name", f"^{title}$").split()
            if len(ids) == 1:
                return ids[0]
        except subprocess.CalledProcessError:
            pass
        if time.monotonic() >= deadline:
            raise TimeoutError(f"no single window titled {title!r} after {timeout} s")
        time.sleep(0.1)


def press(window, *keys):
    gt.xdotool("windowfocus", "--sync", window)
    for key in keys:
        gt.xdotool("key", key)
        time.sleep(0.2)


def wait_for_line(program, line, timeout=15):
    deadline = time.monotonic() + timeout
    while line not in program.output()[0].splitlines():
        if time.monotonic() >= deadline or program.process.poll() is not None:
            raise AssertionError(f"no line {line!r}; stdout: {program.output()[0]!r}")
        time.sleep(0.05)


class MessageAlerts(unittest.TestCase):
    def test_four_alerts_answered_with_the_keyboard(self):
        program = gt.start_program([PROGRAM], name="message_dialog_alert")
        try:
            wait_for_line(program, "shown")
            windows = {title: window_named(title) for title in TITLES}
            self.assertEqual(len(set(windows.values())), 4, "four alerts, each a window of its own")
            for title, window in windows.items():
                # A parentless alert: no window is its owner.
                props = subprocess.run(["xprop", "-id", window, "WM_TRANSIENT_FOR"], capture_output=True,
                                       text=True, timeout=10).stdout
                self.assertIn("not found", props, f"{title}: {props}")
            time.sleep(0.5)
            shot = gt.screenshot("message_dialog_alerts")
            self.assertGreater(shot.stat().st_size, 0)

            # Answered out of order: every caller waits for its own alert only.
            press(windows["Update failed"], "Return")
            wait_for_line(program, "answer Update failed: Ok")
            press(windows["Glintmere 0.9.0 is available"], "Return")
            wait_for_line(program, "answer Glintmere 0.9.0 is available: Custom Install and Restart")
            press(windows["Escape alert"], "Escape")
            wait_for_line(program, "answer Escape alert: Cancel")
            gt.xdotool("windowfocus", "--sync", windows["Second button alert"])
            gt.xdotool("key", "Tab")
            time.sleep(0.3)
            gt.screenshot("message_dialog_second_button_focused")
            press(windows["Second button alert"], "space")
            wait_for_line(program, "answer Second button alert: Custom Later")

            self.assertEqual(program.wait(timeout=15), 0)
        finally:
            program.stop()
        out, err = program.output()
        answers = [line for line in out.splitlines() if line.startswith("answer ")]
        self.assertEqual(len(answers), 4, out)
        self.assertNotIn("[dialog]", err)
        self.assertNotIn("transient parent", err)
        self.assertNotIn("Gtk-", err)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
