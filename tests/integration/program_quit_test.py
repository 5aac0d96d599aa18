#!/usr/bin/env python3
"""program_quit_test.py PROGRAM

The quit hand-shake of the real program (the test bundle) with the hosted web app: an exit request
(SIGTERM, or the desktop's ActivateAction "quit") while window "main" shows an app page dispatches
"glintmere:quit"; a page that lets it go ends the program at once with status 0, one that cancels it
keeps the program running hidden until it calls ready_to_quit (told to by the test), a second request,
or 18 seconds. On the
start page nothing is asked. Closing window "main" only hides it, and the desktop's Activate brings it
back. Run under run-isolated --webapp.
"""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None
BUS_NAME = "com.glintmere.desktop"
OBJECT_PATH = "/com/glintmere/desktop"
CLOSE_BUTTON_RED = (0xFF, 0x5F, 0x57)


def visible_main_windows():
    """Visible windows titled exactly "Glintmere"."""
    try:
        return gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split()
    except subprocess.CalledProcessError:
        return []


def app_bus(method, *args):
    """Calls org.freedesktop.Application.<method> on the program through the session bus."""
    subprocess.run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
                    "--method", f"org.freedesktop.Application.{method}", *args],
                   check=True, capture_output=True, timeout=20)


def quit_reports(event):
    return [r for r in gt.get_reports() if r.get("page") == "quit_listener" and r.get("event") == event]


def close_button_centre(window):
    """The centre of the red close button drawn over the page, relative to the X window, once it is
    drawn."""
    found = []

    def drawn():
        try:
            found[:] = [find_close_button(window)]
        except LookupError:
            return False
        return True
    gt.wait_until(drawn, 30, "showing the close button")
    return found[0]


def find_close_button(window):
    shot = Path(gt.screenshot("program_quit_close_button_search"))
    x0, y0 = window_position(window)
    # Only the window's top-left corner can hold the button; ImageMagick lists the pixels as text.
    crop = subprocess.run(["convert", str(shot), "-crop", f"120x120+{x0}+{y0}", "+repage", "-depth", "8", "txt:-"],
                          check=True, capture_output=True, text=True, timeout=30).stdout
    reds = []
    for line in crop.splitlines()[1:]:
        where, _, colour = line.partition(":")
        values = colour.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        rgb = tuple(int(float(v)) for v in values)
        if all(abs(a - b) <= 6 for a, b in zip(rgb, CLOSE_BUTTON_RED)):
            x, y = map(int, where.split(","))
            reds.append((x, y))
    if not reds:
        raise LookupError("no close button found in the window's corner")
    return (sum(x for x, _ in reds) // len(reds), sum(y for _, y in reds) // len(reds))


def window_position(window):
    geometry = dict(line.strip().split(": ", 1) for line in gt.xdotool("getwindowgeometry", window).splitlines()[1:])
    x, y = map(int, geometry["Position"].split()[0].split(","))
    return x, y


class QuitHandshake(unittest.TestCase):
    def setUp(self):
        gt.control(base=gt.webapp_url("accounts"), reset=True)
        # Out of the way, so that no window opens under the pointer with a tooltip (titled like its
        # window) beside it.
        gt.xdotool("mousemove", 1590, 990)
        self.program = None

    def tearDown(self):
        if self.program and self.program.process.poll() is None:
            self.program.process.kill()
            self.program.process.wait()
        gt.control(base=gt.webapp_url("accounts"), reset=True)

    def start(self, name, root):
        gt.control(root=root)
        self.program = gt.start_program([PROGRAM], name=name)

    def start_listening(self, name, mode):
        self.start(name, f"quit_{mode}.html")
        gt.wait_for_reports(lambda r: r.get("page") == "quit_listener" and r.get("event") == "loaded", timeout=40)
        gt.wait_until(lambda: len(visible_main_windows()) == 1, 20, "showing window main")

    def alive(self):
        return self.program.process.poll() is None

    def test_sigterm_with_a_listener_that_lets_it_go_ends_at_once(self):
        self.start_listening("quit_observe", "observe")
        started = time.monotonic()
        self.program.process.terminate()
        self.assertEqual(self.program.wait(timeout=15), 0)
        self.assertLess(time.monotonic() - started, 10, "long before the 18 s fallback")
        [event] = quit_reports("quit")
        self.assertTrue(event["cancelable"])

    def test_sigterm_without_any_listener_ends_at_once(self):
        self.start("quit_plain", "app.html")
        gt.wait_for_reports(lambda r: r.get("page") == "app", timeout=40)
        started = time.monotonic()
        self.program.process.terminate()
        self.assertEqual(self.program.wait(timeout=15), 0)
        self.assertLess(time.monotonic() - started, 10)

    def test_the_desktops_quit_action_asks_the_page_too(self):
        self.start_listening("quit_action", "observe")
        app_bus("ActivateAction", "quit", "[]", "{}")
        self.assertEqual(self.program.wait(timeout=15), 0)
        self.assertEqual(len(quit_reports("quit")), 1)

    def test_a_cancelling_page_keeps_the_program_hidden_until_it_is_ready(self):
        self.start_listening("quit_later", "later")
        self.program.process.terminate()
        gt.wait_until(lambda: len(quit_reports("quit")) == 1, 10, "asking the page")
        gt.wait_until(lambda: visible_main_windows() == [], 10, "hiding everything meanwhile")
        gt.screenshot("program_quit_hidden_while_the_page_finishes")
        # The desktop's Activate shows nothing while a quit is under way.
        app_bus("Activate", "{}")
        time.sleep(0.5)
        self.assertEqual(visible_main_windows(), [])
        self.assertTrue(self.alive(), "the cancelled quit holds the exit back")
        # The page says it is ready when the test tells it to.
        gt.http_json("POST", gt.webapp_url() + "/api/report", {"page": "quit_order", "action": "ready"})
        self.assertEqual(self.program.wait(timeout=15), 0)
        self.assertEqual(len(quit_reports("ready")), 1)

    def test_a_second_request_while_the_page_is_asked_ends_at_once(self):
        self.start_listening("quit_twice", "cancel")
        self.program.process.terminate()
        gt.wait_until(lambda: len(quit_reports("quit")) == 1, 10, "asking the page")
        gt.wait_until(lambda: visible_main_windows() == [], 10, "hiding everything while the page is asked")
        self.assertTrue(self.alive())
        started = time.monotonic()
        self.program.process.terminate()
        self.assertEqual(self.program.wait(timeout=10), 0)
        self.assertLess(time.monotonic() - started, 3)
        self.assertEqual(len(quit_reports("quit")), 1, "the page is asked once")

    def test_a_page_that_never_answers_ends_18_seconds_later(self):
        self.start_listening("quit_fallback", "cancel")
        asked = time.monotonic()
        self.program.process.terminate()
        gt.wait_until(lambda: len(quit_reports("quit")) == 1, 10, "asking the page")
        self.assertEqual(self.program.wait(timeout=30), 0)
        waited = time.monotonic() - asked
        self.assertTrue(17 <= waited <= 24, f"ended after {waited:.1f} s")

    def test_on_the_start_page_the_program_ends_at_once(self):
        # The hosted web app cannot be reached, so window main stays on the built-in start page.
        gt.control(base=gt.webapp_url("accounts"), refused=[47801])
        self.program = gt.start_program([PROGRAM], name="quit_start_page")
        gt.wait_until(lambda: len(visible_main_windows()) == 1, 30, "showing window main")
        [window] = visible_main_windows()
        close_button_centre(window)  # drawn: the program is up
        gt.screenshot("program_quit_on_the_start_page")
        self.assertTrue(self.alive())
        started = time.monotonic()
        self.program.process.terminate()
        self.assertEqual(self.program.wait(timeout=10), 0)
        self.assertLess(time.monotonic() - started, 3)

    def test_closing_main_hides_it_and_activate_brings_it_back(self):
        self.start("reopen", "app.html")
        gt.wait_for_reports(lambda r: r.get("page") == "app", timeout=40)
        gt.wait_until(lambda: len(visible_main_windows()) == 1, 20, "showing window main")
        [window] = visible_main_windows()
        x, y = close_button_centre(window)
        gt.xdotool("mousemove", "--window", window, x, y, "click", "1")
        gt.xdotool("mousemove", 1590, 990)
        gt.wait_until(lambda: visible_main_windows() == [], 10, "hiding window main")
        time.sleep(0.5)
        self.assertTrue(self.alive(), "closing window main does not end the program")
        app_bus("Activate", "{}")
        gt.wait_until(lambda: visible_main_windows() == [window], 10, "showing the same window again")
        self.assertEqual(close_button_centre(window), (x, y))
        gt.screenshot("program_quit_main_back_after_activate")
        apps = [r for r in gt.get_reports() if r.get("page") == "app"]
        self.assertEqual(len(apps), 1, "the page was kept, not loaded again")
        self.program.process.terminate()
        self.assertEqual(self.program.wait(timeout=15), 0)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
