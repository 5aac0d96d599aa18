#!/usr/bin/env python3
"""appearance_compositor_test.py PROGRAM DESKTOP_BACKGROUND

The window's material as a person sees it: a compositing manager (xcompmgr) blends the screen over a
desktop background of two colours (green on the left, blue on the right), and the program's page
(tests/webapp/static/appearance_probe.html) is see-through unless the transparency is "off".
Screenshots of "off", "subtle" in the light theme and "subtle" in the dark theme go to the screenshot
folder; in the page's empty area the desktop's colour must show through the translucent material,
light or dark, and not through "off". Run under run-isolated --webapp.
"""

import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402
from appearance_test import Session  # noqa: E402

PROGRAM = None
DESKTOP_BACKGROUND = None
GREEN, BLUE = "00a000", "2040e0"


def pixel(path, x, y):
    """(red, green, blue) of the screenshot at (x, y)."""
    done = subprocess.run(["convert", str(path), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                          check=True, capture_output=True, text=True, timeout=30)
    # "# ImageMagick pixel enumeration: ..." then "0,0: (162,216,163)  #A2D8A3  srgb(162,216,163)"
    colour = re.search(r"#([0-9A-Fa-f]{6})\b", done.stdout.splitlines()[1]).group(1)
    return tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))


class Compositor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([DESKTOP_BACKGROUND, GREEN, BLUE, "--wait-compositor"], check=True, timeout=60)
        gt.control(reset=True, root="appearance_probe.html")
        import appearance_test
        appearance_test.PROGRAM = PROGRAM
        cls.session = Session()
        window = gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split()[0]
        geometry = dict(line.strip().split(": ", 1) for line in
                        gt.xdotool("getwindowgeometry", window).splitlines()[1:])
        x, y = (int(v) for v in geometry["Position"].split()[0].split(","))
        width, height = (int(v) for v in geometry["Geometry"].split("x"))
        # Two points of the page's empty area, one over each half of the desktop.
        cls.points = {"green": (x + width // 2 - 200, y + height - 150), "blue": (x + width // 2 + 200, y + height - 150)}
        screen_middle = 800
        assert cls.points["green"][0] < screen_middle < cls.points["blue"][0], (x, width)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        cls.compositor.terminate()
        cls.compositor.wait(timeout=10)
        gt.control(reset=True)

    def shoot(self, name, theme, level):
        if theme:
            self.assertEqual(self.session.call("set_window_theme", {"theme": theme}), {"ok": None})
        self.assertEqual(self.session.call("set_window_transparency", {"level": level}), {"ok": None})
        # The page's next frame and the compositor's next paint follow the answer; wait for the
        # screen to hold still rather than for a fixed time.
        previous = None
        for attempt in range(50):
            path = gt.screenshot(name)
            now = {side: pixel(path, *point) for side, point in self.points.items()}
            if now == previous:
                return now
            previous = now
        self.fail(f"{name}: the screen did not settle: {previous}")

    def test_off_light_and_dark(self):
        off = self.shoot("appearance_off", None, "off")
        for side in ("green", "blue"):
            self.assertEqual(off[side], (246, 241, 234), f"off: the page's own background on the {side} side")

        light = self.shoot("appearance_subtle_light", "light", "subtle")
        r, g, b = light["green"]
        self.assertGreater(min(r, g, b), 120, f"a light material: {light}")
        self.assertGreater(g, r + 15, f"green shows through the light material: {light}")
        r, g, b = light["blue"]
        self.assertGreater(b, r + 15, f"blue shows through the light material: {light}")

        dark = self.shoot("appearance_subtle_dark", "dark", "subtle")
        r, g, b = dark["green"]
        self.assertLess(max(r, g, b), 130, f"a dark material: {dark}")
        self.assertGreater(g, r + 15, f"green shows through the dark material: {dark}")
        r, g, b = dark["blue"]
        self.assertGreater(b, r + 15, f"blue shows through the dark material: {dark}")


if __name__ == "__main__":
    DESKTOP_BACKGROUND = sys.argv.pop(2)
    PROGRAM = gt.private_program(sys.argv.pop(1))
    unittest.main(verbosity=2)
