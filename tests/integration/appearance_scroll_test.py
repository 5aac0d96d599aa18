#!/usr/bin/env python3
"""appearance_scroll_test.py PROGRAM DESKTOP_BACKGROUND

The window's material while the page scrolls, as a person sees it. The page
(tests/webapp/static/appearance_scroll.html) is opaque cards on a see-through page, under an opaque bar.
For each case the page gets the transparency "frosted" and then a theme at run time, is scrolled with
the mouse wheel, and is shot once the screen holds still; then the level goes "off" (nothing beneath
the page: the window paints as an opaque one) and the same place is shot again as the reference.
Where the reference shows the page, the two shots must be equal; between the cards the frosted shot
must show the material alone: one flat colour without a compositing manager, the desktop's colour
through it with one. Old text left behind by the scroll, or repaints laid over each other, show there.
Screenshots go to the screenshot folder. Run under run-isolated --webapp.
"""

import subprocess
import sys
import unittest
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import appearance_test  # noqa: E402
import desktop_session as ds  # noqa: E402
import glintmere_test as gt  # noqa: E402
from appearance_test import Session  # noqa: E402

PROGRAM = None
DESKTOP_BACKGROUND = None
GREEN, BLUE = (0x00, 0xa0, 0x00), (0x20, 0x40, 0xe0)
# What lies between the cards in the reference: WebKit's white in an opaque window, the desktop itself
# where a compositing manager shows it through the see-through page.
OPAQUE_GAP = [(255, 255, 255)]
DESKTOP_GAP = [GREEN, BLUE]
# Off the window's frame on every side, so that only the page is compared.
INSET = 16
TOLERANCE = 3


class Shot:
    """The RGB pixels of a box of one screenshot, row by row."""

    def __init__(self, path, box):
        x, y, self.width, height = box
        self.path = path
        self.raw = subprocess.run(["convert", str(path), "-crop", f"{self.width}x{height}+{x}+{y}", "+repage",
                                   "-depth", "8", "rgb:-"], check=True, capture_output=True, timeout=60).stdout


def near(a, b):
    return all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


class Scrolling(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        appearance_test.PROGRAM = PROGRAM
        gt.control(reset=True, root="appearance_scroll.html")
        subprocess.run([DESKTOP_BACKGROUND, "%02x%02x%02x" % GREEN, "%02x%02x%02x" % BLUE], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        gt.control(reset=True)

    def setUp(self):
        self.compositor = None
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.stop()
        self.stop_compositor()

    def start_compositor(self):
        self.compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([DESKTOP_BACKGROUND, "%02x%02x%02x" % GREEN, "%02x%02x%02x" % BLUE, "--wait-compositor"],
                       check=True, timeout=60)

    def stop_compositor(self):
        if self.compositor:
            self.compositor.terminate()
            self.compositor.wait(timeout=10)
            self.compositor = None

    def start_program(self):
        self.session = Session()
        self.window = ds.main_window()
        x, y = gt.window_origin(self.window.id)
        self.box = (x + INSET, y + INSET, self.window.width - 2 * INSET, self.window.height - 2 * INSET)
        # The page's two halves over the desktop's two halves: the window stands across the middle.
        self.middle = 800 - self.box[0]
        self.assertTrue(0 < self.middle < self.box[2], f"the window does not cross the screen's middle: {self.box}")

    def settled(self, name):
        """The page's part of the screen once two shots in a row are the same."""
        previous = None
        for attempt in range(60):
            shot = Shot(gt.screenshot(name), self.box)
            if previous is not None and shot.raw == previous.raw:
                return shot
            previous = shot
        self.fail(f"{name}: the screen did not hold still")

    def scroll(self, clicks):
        gt.xdotool("mousemove", "--window", self.window.id, self.window.width // 2, self.window.height // 2)
        gt.xdotool("click", "--repeat", clicks, "--delay", 60, 5)

    def frosted_and_reference(self, name, theme):
        """Frosted with `theme`, scrolled: the shot and the reference at the same place."""
        self.assertEqual(self.session.call("set_window_transparency", {"level": "frosted"}), {"ok": None})
        self.assertEqual(self.session.call("set_window_theme", {"theme": theme}), {"ok": None})
        before = self.settled(f"{name}_before")
        self.scroll(12)
        frosted = self.settled(f"{name}_frosted")
        self.assertNotEqual(frosted.raw, before.raw, f"{name}: the page did not scroll")
        self.assertEqual(self.session.call("set_window_transparency", {"level": "off"}), {"ok": None})
        reference = self.settled(f"{name}_reference")
        return frosted, reference

    def gap_colours(self, frosted, reference, gaps):
        """Checks that the page's own pixels are equal in both shots; returns, for each side of the
        screen's middle, how often each colour shows between the cards in the frosted shot."""
        gaps = {bytes(gap) for gap in gaps}
        differing, sides = 0, (Counter(), Counter())
        mine, theirs = frosted.raw, reference.raw
        for at in range(0, len(mine), 3):
            own, other = mine[at:at + 3], theirs[at:at + 3]
            if other in gaps:
                sides[(at // 3) % frosted.width >= self.middle][own] += 1
            elif own != other and not near(own, other):
                differing += 1
        self.assertEqual(differing, 0, f"page pixels differ from the opaque window's: {frosted.path}, {reference.path}")
        for side in sides:
            self.assertGreater(sum(side.values()), 10000, f"too little between the cards: {reference.path}")
        return [Counter({tuple(colour): n for colour, n in side.items()}) for side in sides]

    def assert_flat(self, colours, what, path):
        """Every pixel between the cards has the most common colour there."""
        (colour, _), = colours.most_common(1)
        stray = {c: n for c, n in colours.items() if not near(c, colour)}
        self.assertFalse(stray, f"{what}: more than the material between the cards ({colour}): "
                                f"{sorted(stray.items(), key=lambda item: -item[1])[:8]} in {path}")
        return colour

    def assert_opaque_material(self, name, theme):
        frosted, reference = self.frosted_and_reference(name, theme)
        left, right = self.gap_colours(frosted, reference, OPAQUE_GAP)
        colour = self.assert_flat(left + right, name, frosted.path)
        self.assertFalse(near(colour, OPAQUE_GAP[0]), f"{name}: no material beneath the page: {colour}")
        if theme == "dark":
            self.assertLess(max(colour), 80, f"{name}: a dark material: {colour}")
        else:
            self.assertGreater(min(colour), 200, f"{name}: a light material: {colour}")

    def assert_see_through_material(self, name, theme):
        frosted, reference = self.frosted_and_reference(name, theme)
        left, right = self.gap_colours(frosted, reference, DESKTOP_GAP)
        green = self.assert_flat(left, f"{name}, green side", frosted.path)
        blue = self.assert_flat(right, f"{name}, blue side", frosted.path)
        for desktop, colour in ((GREEN, green), (BLUE, blue)):
            self.assertFalse(near(colour, desktop), f"{name}: no material over the desktop: {colour}")
        r, g, b = green
        self.assertGreater(g, r + 15, f"{name}: green shows through the material: {green}")
        r, g, b = blue
        self.assertGreater(b, r + 15, f"{name}: blue shows through the material: {blue}")

    def test_without_a_compositor_the_window_paints_as_an_opaque_one(self):
        self.start_program()
        for theme in ("dark", "light"):
            with self.subTest(theme=theme):
                self.assert_opaque_material(f"scroll_opaque_{theme}", theme)

    def test_over_a_compositor_the_window_stays_see_through(self):
        self.start_compositor()
        self.start_program()
        self.assert_see_through_material("scroll_see_through_dark", "dark")

    def test_a_compositor_that_comes_and_goes(self):
        self.start_program()
        self.start_compositor()
        self.assert_see_through_material("scroll_compositor_came_dark", "dark")
        self.stop_compositor()
        self.assert_opaque_material("scroll_compositor_went_dark", "dark")


if __name__ == "__main__":
    DESKTOP_BACKGROUND = sys.argv.pop(2)
    PROGRAM = gt.private_program(sys.argv.pop(1))
    unittest.main(verbosity=2)
