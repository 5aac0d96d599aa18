#!/usr/bin/env python3
"""program_startup_test.py PROGRAM

Starts the real program (the test bundle, whose origins are the loopback test web app) and checks what
a person and the hosted web app meet at start: the page globals, the user agent, the command rights of
the hosted page, the accounts site and a cross-origin frame, the built-in pages under the asset scheme,
the single instance and the saved window state. Run under run-isolated --webapp.
"""

import json
import shutil
import os
import socket
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None
HOSTED = "http://127.0.0.1:47801"
ACCOUNTS = "http://127.0.0.1:47802"
ACL_REFUSED = "Command core:app|version not allowed by ACL"


def config_dir():
    return Path(os.environ["HOME"]) / "Library" / "Application Support" / "com.glintmere.desktop"


def main_windows():
    """Visible windows titled exactly "Glintmere"."""
    try:
        return gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split()
    except subprocess.CalledProcessError:
        return []


class ProgramTest(unittest.TestCase):
    def setUp(self):
        # Controls go through the accounts port, which stays open when a test refuses the hosted one.
        gt.control(base=ACCOUNTS, reset=True)
        shutil.rmtree(config_dir(), ignore_errors=True)  # each test starts without a saved window state
        self.program = None

    def tearDown(self):
        if self.program:
            status = self.program.stop()
            out, err = self.program.output()
            self.assertIn(status, (0,), f"program ended with {status}\n{err[-2000:]}")

    def start(self, name, root="app.html"):
        gt.control(base=ACCOUNTS, root=root)
        self.program = gt.start_program([PROGRAM], name=name)

    def test_hosted_page_frames_and_user_agent(self):
        self.start("hosted", root="app_frames.html")
        reports = gt.wait_for_reports(lambda r: r.get("page") in ("app", "frame"), count=3, timeout=40)
        by_tag = {r["tag"] or r["page"]: r for r in reports}
        app = by_tag["app"]
        self.assertEqual(app["href"], HOSTED + "/", "the start page went on to the web app's root")
        self.assertIsNone(app["origin"], "no __GLINTMERE_ORIGIN__ outside the built-in pages")
        self.assertEqual(app["titlebar"], "overlay")
        self.assertTrue(app["ua"].endswith("GlintmereDesktop/0.8.0"), app["ua"])
        self.assertEqual(app["version"], "0.8.0")
        # Frames get the invoke function but none of the top frame's scripts; only the page's own origin
        # has rights.
        same = by_tag["same-origin-frame"]
        self.assertIsNone(same["titlebar"])
        self.assertFalse(same["top"])
        self.assertEqual(same["version"], "0.8.0")
        cross = by_tag["cross-origin-frame"]
        self.assertIsNone(cross["titlebar"])
        self.assertEqual(cross["version"], {"error": ACL_REFUSED})
        # The screen shows a new page a while after the page has run: its header bar is red.
        [window] = main_windows()
        x, y = gt.window_origin(window)
        gt.wait_until(lambda: gt.screen_pixel(x + 400, y + 12) == (0xE2, 0x48, 0x4D), 30, "showing the page")
        gt.screenshot("program_hosted_page")

    def test_accounts_site_has_the_title_bar_and_no_command_rights(self):
        self.start("accounts", root="to_accounts.html")
        [report] = gt.wait_for_reports(lambda r: r.get("tag") == "accounts", timeout=40)
        self.assertTrue(report["href"].startswith(ACCOUNTS + "/"), report["href"])
        self.assertEqual(report["titlebar"], "overlay")
        self.assertIsNone(report["origin"])
        self.assertEqual(report["version"], {"error": ACL_REFUSED})

    def test_unknown_path_under_the_asset_scheme_shows_the_start_page(self):
        # The hosted page sends the window to glintmere://localhost/settings. Only the start page, with
        # its script allowed by the page policy, can bring the window back to the web app's root.
        self.start("assets", root="to_assets.html")
        [report] = gt.wait_for_reports(lambda r: r.get("page") == "to_assets", timeout=40)
        self.assertEqual(report["visits"], 2)

    def test_second_launch_hands_over_and_ends(self):
        self.start("first")
        gt.wait_for_reports(lambda r: r.get("page") == "app", timeout=40)
        self.assertEqual(len(main_windows()), 1)
        started = time.monotonic()
        second = subprocess.run([PROGRAM, "mailto:someone@example.com"], capture_output=True, timeout=20)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        self.assertLess(time.monotonic() - started, 10)
        time.sleep(0.5)
        self.assertEqual(len(main_windows()), 1, "the second launch made no window of its own")
        self.assertIsNone(self.program.process.poll(), "the first instance keeps running")

    def test_idle_connections_never_hold_a_second_launch(self):
        # Peers that connect to the single-instance socket and send nothing are read side by side with
        # the real launch, which is taken at once instead of waiting out each of them in turn.
        self.start("idle_peers")
        gt.wait_for_reports(lambda r: r.get("page") == "app", timeout=40)
        sock = Path(os.environ["XDG_RUNTIME_DIR"]) / "glintmere" / "com.glintmere.desktop.sock"
        idle = []
        try:
            for _ in range(4):
                peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                peer.connect(str(sock))
                idle.append(peer)
            second = subprocess.run([PROGRAM, "mailto:someone@example.com"], capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        finally:
            for peer in idle:
                peer.close()
        self.assertIsNone(self.program.process.poll(), "the first instance keeps running")

    def test_saved_size_larger_than_the_screen_is_brought_within_it(self):
        # A size no screen can show (the test screen is 1600 x 1000) comes back within the screen's
        # work area, the page loads in it, and the size saved at the end is the one the window had.
        folder = config_dir()
        folder.mkdir(parents=True, exist_ok=True)
        (folder / ".window-state.json").write_text(json.dumps({"main": {"width": 20000, "height": 20000}}))
        self.start("huge_window")
        [report] = gt.wait_for_reports(lambda r: r.get("page") == "app", timeout=40)
        self.assertEqual(report["href"], HOSTED + "/")
        [window] = main_windows()
        geometry = dict(line.strip().split(": ", 1) for line in
                        gt.xdotool("getwindowgeometry", window).splitlines()[1:])
        width, height = map(int, geometry["Geometry"].split("x"))
        # GTK's frame around the page adds a few pixels on each side.
        self.assertTrue(width <= 1640 and height <= 1040, geometry)
        gt.screenshot("program_huge_saved_window")
        self.assertEqual(self.program.stop(), 0)
        stored = json.loads((folder / ".window-state.json").read_text())["main"]
        self.assertTrue(stored["width"] <= 1600 and stored["height"] <= 1000, stored)
        self.program = None

    def test_start_page_drag_strip_moves_the_window(self):
        # With the web app unreachable the start page stays; its top strip is a drag region, and a
        # press-and-move there moves the window through the shell's granted window right.
        gt.control(base=ACCOUNTS, refused=[47801])
        self.program = gt.start_program([PROGRAM], name="drag")
        deadline = time.monotonic() + 30
        while not main_windows() and time.monotonic() < deadline:
            time.sleep(0.2)
        [window] = main_windows()
        bx, by = gt.window_origin(window)
        # The page's first paint comes a while after the window is mapped; its drag region is there
        # from then on. The window is white before it, as the page's background is: the paint shows
        # by the mark and the lines in the middle of the page.
        gt.wait_until(lambda: min(gt.screen_pixels(bx + 400, by + 300, 500, 300)) < 140, 30,
                      "the start page painted")
        # Press in the strip across the top of the page, clear of the window buttons, and move: the
        # page asks for the move over the command channel, so the window follows from a moment
        # after the press; the pointer goes on moving until it does.
        gt.xdotool("mousemove", bx + 600, by + 25, "mousedown", 1)
        moved = lambda: gt.window_origin(window) != (bx, by)
        try:
            for step in range(1, 100):
                gt.xdotool("mousemove", bx + 600 + 20 + step % 2, by + 25 + 15)
                if moved():
                    break
                time.sleep(0.1)
            gt.xdotool("mousemove", bx + 600 + 80, by + 25 + 55)
            gt.xdotool("mousemove", bx + 600 + 150, by + 25 + 100)
        finally:
            gt.xdotool("mouseup", 1)
        gt.wait_until(lambda: gt.window_origin(window) == (bx + 150, by + 100), 10,
                      f"moving the window from {bx},{by} by 150,100")

    def test_saved_window_state_comes_back(self):
        folder = config_dir()
        folder.mkdir(parents=True, exist_ok=True)
        saved = {"main": {"width": 900, "height": 640, "x": 150, "y": 90, "maximized": False,
                          "decorated": True, "fullscreen": False}}
        (folder / ".window-state.json").write_text(json.dumps(saved))
        self.start("window_state")
        gt.wait_for_reports(lambda r: r.get("page") == "app", timeout=40)
        [window] = main_windows()
        geometry = dict(line.strip().split(": ", 1) for line in
                        gt.xdotool("getwindowgeometry", window).splitlines()[1:])
        width, height = map(int, geometry["Geometry"].split("x"))
        # The X window also holds GTK's own frame around the page, a few pixels on each side.
        self.assertTrue(900 <= width <= 940 and 640 <= height <= 680, geometry)
        x, y = map(int, geometry["Position"].split()[0].split(","))
        self.assertTrue(abs(x - 150) <= 40 and abs(y - 90) <= 40, geometry)
        gt.screenshot("program_saved_window_state")
        self.assertEqual(self.program.stop(), 0)
        stored = json.loads((folder / ".window-state.json").read_text())
        self.assertEqual(set(stored), {"main"}, "only window main is kept")
        self.assertNotIn("visible", stored["main"])
        self.assertEqual((stored["main"]["width"], stored["main"]["height"]), (900, 640))
        self.program = None


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
