#!/usr/bin/env python3
"""app_icon_test.py BUNDLE LOOKS

The chosen icon look in the real program: a private copy of the test bundle BUNDLE runs with the page
that plays the web app's settings (appearance_probe.html). set_app_icon from the page changes the
window's icon as the X server holds it (_NET_WM_ICON, compared with the look image in LOOKS scaled to
the icon's 256 pixels), puts the look into the bundle as "Icon\\r" with "bundle-icon" beside appearance.json, and
posts the appearance-changed notification on the session bus; back to the default look gives the
bundle its own icon again. The icons read back from the X server are saved as PNGs beside the
screenshots. Run under run-isolated --webapp.
"""

import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import appearance_test  # noqa: E402  (its Session drives the probe page)
import glintmere_test as gt  # noqa: E402
import png_pixels  # noqa: E402

LOOKS = None
BUNDLE = None


def config_folder():
    return Path(os.environ["HOME"]) / "Library" / "Application Support" / "com.glintmere.desktop"


def window_icons(window):
    """The window's _NET_WM_ICON as {side: ARGB cardinals}; {} when it has none."""
    # xprop reads no more than 256 KiB of a property unless told.
    done = subprocess.run(["xprop", "-len", "16777216", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+",
                           "_NET_WM_ICON"], capture_output=True, text=True, timeout=60)
    text = done.stdout.strip()
    if "=" not in text or "not found" in text:
        return {}
    values = [int(v) for v in text.split("=", 1)[1].split(",") if v.strip()]
    icons, at = {}, 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        pixels = values[at + 2:at + 2 + width * height]
        if width == height and len(pixels) == width * height:
            icons[width] = pixels
        at += 2 + width * height
    return icons


def rgba_of(argb):
    out = bytearray()
    for p in argb:
        out += bytes(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, (p >> 24) & 0xFF))
    return bytes(out)


_looks = {}


def look_rgba(name):
    if name not in _looks:
        width, height, rgba = png_pixels.decode_rgba((Path(LOOKS) / f"{name}.png").read_bytes())
        assert (width, height) == (512, 512)
        _looks[name] = rgba
    return _looks[name]


def look_at_256(name):
    """The look scaled to 256 by averaging each 2 x 2 block of pixels, alpha-weighted, as RGBA."""
    rgba, out = look_rgba(name), bytearray()
    for y in range(0, 512, 2):
        for x in range(0, 512, 2):
            at = [(y * 512 + x) * 4, (y * 512 + x + 1) * 4, ((y + 1) * 512 + x) * 4, ((y + 1) * 512 + x + 1) * 4]
            alpha = sum(rgba[i + 3] for i in at)
            for c in range(3):
                out.append(round(sum(rgba[i + c] * rgba[i + 3] for i in at) / alpha) if alpha else 0)
            out.append(round(alpha / 4))
    return bytes(out)


def difference(a, b):
    """Mean difference per channel of two RGBA images, colour counted only where either is visible."""
    total, count = 0, 0
    for i in range(0, len(a), 4):
        if a[i + 3] < 16 and b[i + 3] < 16:
            continue
        total += sum(abs(a[i + c] - b[i + c]) for c in range(4))
        count += 4
    return total / max(count, 1)


# The window icon the X server holds, 256 pixels at most (a 512 one does not fit in one X request).
def window_shows(window, name):
    icon = window_icons(window).get(256)
    return icon is not None and difference(rgba_of(icon), look_at_256(name)) < 4


def window_icon_state(window):
    """What the window's icon is, for a failure's message."""
    icons = window_icons(window)
    if 256 not in icons:
        return f"sizes {sorted(icons)}"
    return "differences " + ", ".join(f"{name} {difference(rgba_of(icons[256]), look_at_256(name)):.1f}"
                                      for name in ("glintmere-solid", "midnight-frosted", "paper-solid"))


def save_icon(name, side, argb):
    path = Path(os.environ.get("GLINTMERE_SCREENSHOT_DIR") or "screenshots") / f"{name}.png"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(png_pixels.encode_rgba(side, side, rgba_of(argb)))
    return path


class Notifications:
    """The appearance-changed notifications seen on the session bus (dbus-monitor)."""

    def __init__(self):
        self.log = Path(os.environ["GLINTMERE_TEST_TMP"]) / "notifications.log"
        self.out = open(self.log, "wb")
        self.monitor = subprocess.Popen(
            ["dbus-monitor", "--session", "type='signal',interface='com.glintmere.DistributedNotifications'"],
            stdout=self.out, stderr=subprocess.DEVNULL)

    def count(self):
        return self.log.read_text(errors="replace").count('string "com.glintmere.desktop.appearance-changed"')

    def stop(self):
        self.monitor.terminate()
        self.monitor.wait(timeout=10)
        self.out.close()


class AppIcon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A bundle of the test's own: the program writes "Icon\r" into the bundle it runs from.
        cls.bundle = gt.private_bundle(BUNDLE)
        appearance_test.PROGRAM = str(cls.bundle / "Contents" / "MacOS" / "glintmere-desktop")
        cls.notifications = Notifications()
        gt.wait_until(lambda: cls.notifications.log.stat().st_size > 0, 60, "dbus-monitor started")
        gt.control(reset=True, root="appearance_probe.html")
        cls.session = appearance_test.Session()
        cls.window = gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split()[0]

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        cls.notifications.stop()
        gt.control(reset=True)


    def test_a_start_up_announces_the_look_and_keeps_the_bundles_icon(self):
        gt.wait_until(lambda: self.notifications.count() >= 1, 60, "the start-up notification")
        icons = window_icons(self.window)
        self.assertIn(32, icons)  # the bundle's own icon
        self.assertNotIn(256, icons)
        save_icon("app_icon_window_start", 32, icons[32])
        self.assertFalse((self.bundle / "Icon\r").exists())
        self.assertFalse((config_folder() / "bundle-icon").exists())
        self.assertFalse((config_folder() / "launch-icon").exists())

    def test_b_a_look_from_the_page_becomes_the_window_icon_and_the_bundle_icon(self):
        before = self.notifications.count()
        self.assertEqual(self.session.call("set_app_icon", {"icon": "midnight", "style": "frosted"}), {"ok": None})
        try:
            gt.wait_until(lambda: window_shows(self.window, "midnight-frosted"), 60, "the window icon at midnight-frosted")
        except AssertionError as error:
            raise AssertionError(f"{error}: {window_icon_state(self.window)}") from None
        icons = window_icons(self.window)
        self.assertTrue({256, 128, 48, 32, 16} <= set(icons), sorted(icons))
        # Not merely some image: it is far from the other looks.
        self.assertGreater(difference(rgba_of(icons[256]), look_at_256("midnight-solid")), 10)
        self.assertGreater(difference(rgba_of(icons[256]), look_at_256("glintmere-solid")), 10)
        save_icon("app_icon_window_midnight_frosted", 256, icons[256])
        save_icon("app_icon_window_midnight_frosted_48", 48, icons[48])

        gt.wait_until(lambda: (config_folder() / "bundle-icon").exists(), 60, "bundle-icon written")
        self.assertEqual((config_folder() / "bundle-icon").read_text(), "midnight-frosted")
        width, height, rgba = png_pixels.decode_rgba((self.bundle / "Icon\r").read_bytes())
        self.assertEqual((width, height), (512, 512))
        self.assertEqual(rgba, look_rgba("midnight-frosted"))
        gt.wait_until(lambda: self.notifications.count() == before + 1, 60, "one more notification")

    def test_c_two_quick_changes_end_at_the_second(self):
        before = self.notifications.count()
        self.assertEqual(self.session.call("set_app_icon", {"icon": "moss", "style": "clear"}), {"ok": None})
        self.assertEqual(self.session.call("set_app_icon", {"icon": "paper", "style": "solid"}), {"ok": None})
        gt.wait_until(lambda: self.notifications.count() == before + 2, 60, "two more notifications")
        gt.wait_until(lambda: (config_folder() / "bundle-icon").read_text() == "paper-solid", 60,
                      "bundle-icon at paper-solid")

        gt.wait_until(lambda: window_shows(self.window, "paper-solid"), 60, "the window icon at paper-solid")
        self.assertEqual(png_pixels.decode_rgba((self.bundle / "Icon\r").read_bytes())[2], look_rgba("paper-solid"))

    def test_d_back_to_the_default_gives_the_bundle_its_own_icon(self):
        self.assertEqual(self.session.call("set_app_icon", {"icon": "glintmere", "style": "solid"}), {"ok": None})
        gt.wait_until(lambda: not (self.bundle / "Icon\r").exists(), 60, "Icon\\r removed")
        gt.wait_until(lambda: not (config_folder() / "bundle-icon").exists(), 60, "bundle-icon removed")
        gt.wait_until(lambda: 256 not in window_icons(self.window), 60, "the bundle's own window icon")
        self.assertIn(32, window_icons(self.window))

    def test_e_a_run_that_began_with_a_custom_icon_shows_the_default_look_as_drawn(self):
        # The bundle carries a custom icon when the run begins.
        self.assertEqual(self.session.call("set_app_icon", {"icon": "slate", "style": "clear"}), {"ok": None})
        gt.wait_until(lambda: (self.bundle / "Icon\r").exists(), 60, "Icon\\r written")
        self.assertEqual(self.session.stop(), 0)
        type(self).session = appearance_test.Session()
        type(self).window = gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split()[0]
        gt.wait_until(lambda: (config_folder() / "launch-icon").exists(), 60, "launch-icon written")
        self.assertEqual((config_folder() / "launch-icon").read_bytes(), b"custom")
        self.assertEqual(self.session.call("set_app_icon", {"icon": "glintmere", "style": "solid"}), {"ok": None})
        gt.wait_until(lambda: not (self.bundle / "Icon\r").exists(), 60, "Icon\\r removed")

        gt.wait_until(lambda: window_shows(self.window, "glintmere-solid"), 60, "the embedded default look on the window")
        self.assertEqual((config_folder() / "launch-icon").read_bytes(), b"custom")


if __name__ == "__main__":
    BUNDLE, LOOKS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
