#!/usr/bin/env python3
"""app_icon_test.py BUNDLE LOOKS

The chosen icon look in the real program: a private copy of the test bundle BUNDLE runs with the page
that plays the web app's settings (appearance_probe.html). set_app_icon from the page changes the
window's icon as the X server holds it (_NET_WM_ICON, compared pixel for pixel with the look image in
LOOKS), puts the look into the bundle as "Icon\\r" with "bundle-icon" beside appearance.json, and
posts the appearance-changed notification on the session bus; back to the default look gives the
bundle its own icon again. The icons read back from the X server are saved as PNGs beside the
screenshots. Run under run-isolated --webapp.
"""

import os
import shutil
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
    done = subprocess.run(["xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+",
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


def look_rgba(name):
    width, height, rgba = png_pixels.decode_rgba((Path(LOOKS) / f"{name}.png").read_bytes())
    assert (width, height) == (512, 512)
    return rgba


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
        cls.bundle = Path(os.environ["GLINTMERE_TEST_TMP"]) / "Applications" / "Glintmere.app"
        shutil.copytree(BUNDLE, cls.bundle, symlinks=True)
        appearance_test.PROGRAM = str(cls.bundle / "Contents" / "MacOS" / "glintmere-desktop")
        cls.notifications = Notifications()
        gt.wait_until(lambda: cls.notifications.log.stat().st_size > 0, 30, "dbus-monitor started")
        gt.control(reset=True, root="appearance_probe.html")
        cls.session = appearance_test.Session()
        cls.window = gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split()[0]

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        cls.notifications.stop()
        gt.control(reset=True)

    def icon_side_512(self):
        return window_icons(self.window).get(512)

    def test_a_start_up_announces_the_look_and_keeps_the_bundles_icon(self):
        gt.wait_until(lambda: self.notifications.count() >= 1, 30, "the start-up notification")
        icons = window_icons(self.window)
        self.assertIn(32, icons)  # the bundle's own icon
        self.assertNotIn(512, icons)
        save_icon("app_icon_window_start", 32, icons[32])
        self.assertFalse((self.bundle / "Icon\r").exists())
        self.assertFalse((config_folder() / "bundle-icon").exists())
        self.assertFalse((config_folder() / "launch-icon").exists())

    def test_b_a_look_from_the_page_becomes_the_window_icon_and_the_bundle_icon(self):
        before = self.notifications.count()
        self.assertEqual(self.session.call("set_app_icon", {"icon": "midnight", "style": "frosted"}), {"ok": None})
        gt.wait_until(lambda: self.icon_side_512() is not None, 30, "a 512-pixel window icon")
        icons = window_icons(self.window)
        self.assertEqual(rgba_of(icons[512]), look_rgba("midnight-frosted"))
        self.assertTrue({48, 32, 16} <= set(icons), sorted(icons))
        save_icon("app_icon_window_midnight_frosted", 512, icons[512])
        save_icon("app_icon_window_midnight_frosted_48", 48, icons[48])

        gt.wait_until(lambda: (config_folder() / "bundle-icon").exists(), 30, "bundle-icon written")
        self.assertEqual((config_folder() / "bundle-icon").read_text(), "midnight-frosted")
        width, height, rgba = png_pixels.decode_rgba((self.bundle / "Icon\r").read_bytes())
        self.assertEqual((width, height), (512, 512))
        self.assertEqual(rgba, look_rgba("midnight-frosted"))
        gt.wait_until(lambda: self.notifications.count() == before + 1, 30, "one more notification")

    def test_c_two_quick_changes_end_at_the_second(self):
        before = self.notifications.count()
        self.assertEqual(self.session.call("set_app_icon", {"icon": "moss", "style": "clear"}), {"ok": None})
        self.assertEqual(self.session.call("set_app_icon", {"icon": "paper", "style": "solid"}), {"ok": None})
        gt.wait_until(lambda: self.notifications.count() == before + 2, 30, "two more notifications")
        gt.wait_until(lambda: (config_folder() / "bundle-icon").read_text() == "paper-solid", 30,
                      "bundle-icon at paper-solid")

        def window_shows_paper():
            icon = self.icon_side_512()
            return icon is not None and rgba_of(icon) == look_rgba("paper-solid")
        gt.wait_until(window_shows_paper, 30, "the window icon at paper-solid")
        self.assertEqual(png_pixels.decode_rgba((self.bundle / "Icon\r").read_bytes())[2], look_rgba("paper-solid"))

    def test_d_back_to_the_default_gives_the_bundle_its_own_icon(self):
        self.assertEqual(self.session.call("set_app_icon", {"icon": "glintmere", "style": "solid"}), {"ok": None})
        gt.wait_until(lambda: not (self.bundle / "Icon\r").exists(), 30, "Icon\\r removed")
        gt.wait_until(lambda: not (config_folder() / "bundle-icon").exists(), 30, "bundle-icon removed")
        gt.wait_until(lambda: 512 not in window_icons(self.window), 30, "the bundle's own window icon")
        self.assertIn(32, window_icons(self.window))

    def test_e_a_run_that_began_with_a_custom_icon_shows_the_default_look_as_drawn(self):
        # The bundle carries a custom icon when the run begins.
        self.assertEqual(self.session.call("set_app_icon", {"icon": "slate", "style": "clear"}), {"ok": None})
        gt.wait_until(lambda: (self.bundle / "Icon\r").exists(), 30, "Icon\\r written")
        self.assertEqual(self.session.stop(), 0)
        type(self).session = appearance_test.Session()
        type(self).window = gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split()[0]
        gt.wait_until(lambda: (config_folder() / "launch-icon").exists(), 30, "launch-icon written")
        self.assertEqual((config_folder() / "launch-icon").read_bytes(), b"custom")
        self.assertEqual(self.session.call("set_app_icon", {"icon": "glintmere", "style": "solid"}), {"ok": None})
        gt.wait_until(lambda: not (self.bundle / "Icon\r").exists(), 30, "Icon\\r removed")

        def window_shows_default():
            icon = self.icon_side_512()
            return icon is not None and rgba_of(icon) == look_rgba("glintmere-solid")
        gt.wait_until(window_shows_default, 30, "the embedded default look on the window")
        self.assertEqual((config_folder() / "launch-icon").read_bytes(), b"custom")


if __name__ == "__main__":
    BUNDLE, LOOKS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
