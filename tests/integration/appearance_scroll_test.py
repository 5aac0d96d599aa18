#!/usr/bin/env python3
"""appearance_scroll_test.py PROGRAM DESKTOP_BACKGROUND

The window's material while the page scrolls, as a person sees it. The page
(tests/webapp/static/appearance_scroll.html) is opaque cards on a see-through page under an opaque bar,
and says on request where they are. For each case the page gets the transparency "frosted" and then a
theme at run time, is scrolled with the mouse wheel and is shot once the screen holds still; then the
level goes "off" (nothing of the program's beneath the page) and the same place is shot again.
Where the page is opaque the two shots must be equal. Everywhere else in the page the frosted shot must
show the material alone, and the other one what lies beneath the page: without a compositing manager
one flat colour and white, as in an opaque window; with one, the desktop's two colours through the
material and then the desktop itself. Old text left behind by the scroll, or repaints laid over each
other, show there. Screenshots go to the screenshot folder. Run under run-isolated --webapp.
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
SCREEN_MIDDLE = 800
BAR = (0xe2, 0x48, 0x4d)  # the page's bar, at the top left corner of the view
WHITE = (255, 255, 255)   # beneath the page of an opaque window
TOLERANCE = 3
# What a pixel of the window is, by the page's own account of where it is opaque.
OUTSIDE, GAP, PAGE, EDGE = range(4)


def near(a, b):
    return all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


def hex_colour(colour):
    return "%02x%02x%02x" % colour


class Shot:
    """The RGB pixels of the window's part of one screenshot, row by row."""

    def __init__(self, path, box):
        x, y, self.width, self.height = box
        self.path = path
        self.raw = subprocess.run(["convert", str(path), "-crop", f"{self.width}x{self.height}+{x}+{y}", "+repage",
                                   "-depth", "8", "rgb:-"], check=True, capture_output=True, timeout=60).stdout

    def view_origin(self):
        """Where the page's view begins: the top left corner of the bar (whose own first pixel the
        window's rounded corner may cover)."""
        bar = bytes(BAR)
        top = next((y for y in range(self.height) if self.columns_of(bar, y)), None)
        if top is None:
            raise AssertionError(f"no bar in {self.path}")
        return min(self.columns_of(bar, y)[0] for y in range(top, top + 8)), top

    def row(self, y):
        return self.raw[3 * y * self.width:3 * (y + 1) * self.width]

    def columns_of(self, colour, y):
        row = self.row(y)
        return [x for x in range(self.width) if row[3 * x:3 * x + 3] == colour]


def page_mask(width, height, origin, layout):
    """One byte per pixel of the window: OUTSIDE the view, PAGE inside the bar or a card, EDGE on their
    outline (one pixel either side, left alone), GAP elsewhere in the view."""
    mask = bytearray([OUTSIDE]) * (width * height)
    ox, oy = origin

    def fill(left, top, right, bottom, kind):
        left, right = max(0, min(width, ox + left)), max(0, min(width, ox + right))
        for y in range(max(0, oy + top), min(height, oy + bottom)):
            mask[y * width + left:y * width + right] = bytes([kind]) * (right - left)

    view_width, view_height = layout["view"]
    fill(0, 0, view_width, view_height, GAP)
    for left, top, w, h in [layout["bar"], *layout["cards"]]:
        left, top, right, bottom = round(left), round(top), round(left + w), round(top + h)
        fill(left - 1, top - 1, right + 1, bottom + 1, EDGE)
        fill(left + 1, top + 1, right - 1, bottom - 1, PAGE)
    return mask


class Scrolling(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        appearance_test.PROGRAM = PROGRAM
        gt.control(reset=True, root="appearance_scroll.html")
        subprocess.run([DESKTOP_BACKGROUND, hex_colour(GREEN), hex_colour(BLUE)], check=True, timeout=60)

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
        subprocess.run([DESKTOP_BACKGROUND, hex_colour(GREEN), hex_colour(BLUE), "--wait-compositor"],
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
        self.box = (x, y, self.window.width, self.window.height)
        # The page's two halves lie over the desktop's two halves: the window stands across the middle.
        self.middle = SCREEN_MIDDLE - x
        self.assertTrue(0 < self.middle < self.window.width, f"the window does not cross the screen's middle: {self.box}")

    def settled(self, name):
        """The window's part of the screen once two shots in a row are the same."""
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

    def layout(self):
        return self.session.call("layout")["ok"]

    def frosted_and_reference(self, name, theme):
        """Frosted with `theme` and scrolled, then off at the same place: both shots, and what a pixel
        of them is by the page's account."""
        self.assertEqual(self.session.call("set_window_transparency", {"level": "frosted"}), {"ok": None})
        self.assertEqual(self.session.call("set_window_theme", {"theme": theme}), {"ok": None})
        start = self.layout()
        self.settled(f"{name}_before")
        self.scroll(12)
        frosted = self.settled(f"{name}_frosted")
        layout = self.layout()
        self.assertNotEqual(layout["cards"], start["cards"], f"{name}: the page did not scroll")
        self.assertEqual(self.session.call("set_window_transparency", {"level": "off"}), {"ok": None})
        reference = self.settled(f"{name}_reference")
        self.assertEqual(self.layout(), layout, f"{name}: the page moved between the two shots")
        return frosted, reference, page_mask(frosted.width, frosted.height, frosted.view_origin(), layout)

    def compare(self, frosted, reference, mask, beneath):
        """Checks the page's own pixels are equal in both shots and that the reference shows
        `beneath(column)` between them; returns, for each side of the screen's middle, how often each
        colour shows between the cards in the frosted shot."""
        differing, wrong_beneath, sides = 0, Counter(), (Counter(), Counter())
        mine, theirs, width = frosted.raw, reference.raw, frosted.width
        for index, kind in enumerate(mask):
            if kind == PAGE:
                own, other = mine[3 * index:3 * index + 3], theirs[3 * index:3 * index + 3]
                if own != other and not near(own, other):
                    differing += 1
            elif kind == GAP:
                column = index % width
                sides[column >= self.middle][mine[3 * index:3 * index + 3]] += 1
                other = tuple(theirs[3 * index:3 * index + 3])
                if not near(other, beneath(column)):
                    wrong_beneath[other] += 1
        paths = f"{frosted.path}, {reference.path}"
        self.assertEqual(differing, 0, f"the page's own pixels differ between the two shots: {paths}")
        self.assertEqual(sum(wrong_beneath.values()), 0, f"more than what lies beneath the page between the cards: "
                                                         f"{wrong_beneath.most_common(8)} in {reference.path}")
        for side in sides:
            self.assertGreater(sum(side.values()), 10000, f"too little between the cards: {paths}")
        return [Counter({tuple(colour): n for colour, n in side.items()}) for side in sides]

    def assert_flat(self, colours, what, path):
        """Every pixel between the cards has the colour most of them have; returns it."""
        (colour, _), = colours.most_common(1)
        stray = [(c, n) for c, n in colours.most_common() if not near(c, colour)]
        self.assertFalse(stray, f"{what}: more than the material between the cards ({colour}): {stray[:8]} in {path}")
        return colour

    def assert_opaque_material(self, name, theme):
        frosted, reference, mask = self.frosted_and_reference(name, theme)
        left, right = self.compare(frosted, reference, mask, lambda column: WHITE)
        colour = self.assert_flat(left + right, name, frosted.path)
        self.assertFalse(near(colour, WHITE), f"{name}: no material beneath the page: {colour}")
        if theme == "dark":
            self.assertLess(max(colour), 80, f"{name}: a dark material: {colour}")
        else:
            self.assertGreater(min(colour), 200, f"{name}: a light material: {colour}")

    def assert_see_through_material(self, name, theme):
        frosted, reference, mask = self.frosted_and_reference(name, theme)
        left, right = self.compare(frosted, reference, mask, lambda column: GREEN if column < self.middle else BLUE)
        for desktop, colours, side in ((GREEN, left, "green"), (BLUE, right, "blue")):
            colour = self.assert_flat(colours, f"{name}, {side} side", frosted.path)
            self.assertFalse(near(colour, desktop), f"{name}: no material over the desktop: {colour}")
            r, g, b = colour
            self.assertGreater(max(g, b), r + 15, f"{name}: {side} shows through the material: {colour}")
            self.assertEqual(g > b, desktop == GREEN, f"{name}: {side} shows through the material: {colour}")
            if theme == "dark":
                self.assertLess(max(colour), 130, f"{name}: a dark material: {colour}")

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
