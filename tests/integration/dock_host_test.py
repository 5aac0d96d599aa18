#!/usr/bin/env python3
"""dock_host_test.py BUNDLE LOOKS

The session's dock host with the real plug-in, around the real program: a private copy of the test
bundle BUNDLE, its dock host (Contents/Helpers/glintmere-dock-host) serving the tile. The plug-in takes
the user's home from the password database, so the host runs in a mount namespace whose /etc/passwd
names the test's HOME (skipped where no mount namespace can be made). The tile's override, written at
every size of the hicolor theme's application folders, is compared by its largest file
($XDG_DATA_HOME/icons/hicolor/512x512/apps/com.glintmere.desktop.png) pixel for pixel with the look
images in LOOKS, and so is the image that the desktop entry handed over to the host names in its
Icon= (an entry and record as an install writes them, in a system data folder of the test's own).
Run under run-isolated --webapp.
"""

import functools
import hashlib
import json
import os
import signal
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402
import png_pixels  # noqa: E402

LOOKS = None
BUNDLE = None


def config_folder():
    return Path(os.environ["HOME"]) / "Library" / "Application Support" / "com.glintmere.desktop"


SIDES = [16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512]


def override_file(side=512):
    return (Path(os.environ["XDG_DATA_HOME"]) / "icons" / "hicolor" / f"{side}x{side}" / "apps" /
            "com.glintmere.desktop.png")


APP_ID = "com.glintmere.desktop"
INSTALLED_ENTRY = (b"[Desktop Entry]\nType=Application\nName=Glintmere\nIcon=com.glintmere.desktop\n"
                   b"Exec=env glintmere-desktop %U\n")


def system_data():
    return Path(os.environ["GLINTMERE_TEST_TMP"]) / "system data"


def program_entry():
    return system_data() / "applications" / f"{APP_ID}.desktop"


def install_entry():
    """The program's entry and the record that hands it over to the dock host, as the install writes
    them."""
    program_entry().parent.mkdir(parents=True, exist_ok=True)
    program_entry().write_bytes(INSTALLED_ENTRY)
    words = f"{len(INSTALLED_ENTRY)} {hashlib.sha256(INSTALLED_ENTRY).hexdigest()}"
    (program_entry().parent / f".{APP_ID}.desktop.managed").write_text(
        f"entry {words}\ninstalled {words}\ninstalled-line Icon={APP_ID}\n")


def look_of(data):
    """The look whose pixels `data` holds; "?" for another image."""
    try:
        rgba = png_pixels.decode_rgba(data)[2]
    except (ValueError, EOFError):
        return "?"
    for path in Path(LOOKS).glob("*.png"):
        if look_rgba(path.stem) == rgba:
            return path.stem
    return "?"


def entry_look():
    """The look the entry's Icon= names: None for the install's own bytes, "?" for anything else."""
    data = program_entry().read_bytes()
    if data == INSTALLED_ENTRY:
        return None
    icons = [line[len(b"Icon="):] for line in data.split(b"\n") if line.startswith(b"Icon=/")]
    if len(icons) != 1 or data != INSTALLED_ENTRY.replace(f"Icon={APP_ID}".encode(), b"Icon=" + icons[0]):
        return "?"
    try:
        return look_of(Path(os.fsdecode(icons[0])).read_bytes())
    except FileNotFoundError:
        return "?"


@functools.cache
def look_rgba(name):
    return png_pixels.decode_rgba((Path(LOOKS) / f"{name}.png").read_bytes())[2]


def override_look():
    """The look the override shows (by its pixels), None without one, "?" for another image."""
    try:
        return look_of(override_file().read_bytes())
    except FileNotFoundError:
        return None


def store(text):
    config_folder().mkdir(parents=True, exist_ok=True)
    (config_folder() / "appearance.json").write_text(text)


def post_appearance_changed():
    subprocess.run(["gdbus", "emit", "--session", "--object-path", "/com/glintmere/DistributedNotifications",
                    "--signal", "com.glintmere.DistributedNotifications.Posted",
                    "'com.glintmere.desktop.appearance-changed'"], check=True, timeout=30)


class DockHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not gt.mount_namespace_works():
            raise unittest.SkipTest("no mount namespace for a private password database")
        cls.bundle = gt.private_bundle(BUNDLE)
        host = cls.bundle / "Contents" / "Helpers" / "glintmere-dock-host"
        store(json.dumps({"icon": "moss", "iconStyle": "clear", "transparency": "off"}))
        install_entry()
        # Its log (the plug-in's lines among them) on its output, to tell when it has redrawn the tile.
        # The entry in a system data folder of the test's own, searched first; /usr/share for the MIME
        # database that reading images needs.
        cls.host = gt.start_program(gt.home_from_password_database([host, "--log-to-stdout"]), name="dock_host",
                                    env={"XDG_DATA_DIRS": f"{system_data()}:/usr/share"})
        gt.wait_until(lambda: "serving com.glintmere.desktop" in cls.host.output()[0], 60, "the host serving")
        cls.program = None

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "program", None):
            cls.program.stop(sig=signal.SIGKILL)
        if getattr(cls, "host", None):
            cls.host.stop()

    def assert_override(self, look, within=60, what=""):
        """The override and the entry both show `look` (None: the installed icon)."""
        gt.wait_until(lambda: override_look() == look, within, f"the override at {look} {what}")
        gt.wait_until(lambda: entry_look() == look, within, f"the entry naming {look} {what}")

    def redraws(self):
        """The plug-in's "tile set to …" lines in the host's log so far, oldest first."""
        prefix = "com.glintmere.desktop.docktile plugin: tile set to "
        return [line[len(prefix):] for line in self.host.output()[0].splitlines() if line.startswith(prefix)]

    def host_alive(self):
        return self.host.process.poll() is None

    def test_a_a_closed_program_shows_the_stored_look(self):
        self.assert_override("moss-clear")
        for side in SIDES:
            with self.subTest(side=side):
                self.assertEqual(png_pixels.decode_rgba(override_file(side).read_bytes())[:2], (side, side))
        theme = override_file().parents[2]
        self.assertGreaterEqual(theme.stat().st_mtime, override_file().stat().st_mtime - 1)

    def start_program(self):
        program = self.bundle / "Contents" / "MacOS" / "glintmere-desktop"
        type(self).program = gt.start_program([program], name="dock_host_program")
        self.addCleanup(self.end_program)

    def end_program(self):
        if self.program:
            self.program.process.send_signal(signal.SIGKILL)
            self.program.wait()
            type(self).program = None

    def test_b1_the_running_program_shows_its_own_image_and_its_exit_brings_the_stored_look_back(self):
        # Stored without a word to the host: only the program, which applies it at start, shows it.
        store(json.dumps({"icon": "paper", "iconStyle": "frosted"}))
        started = len(self.redraws())
        self.start_program()
        self.assert_override("paper-frosted", within=60, what="(the program's own image while it runs)")
        # Two redraws come of the start: its launch and the look it announces at start-up.
        gt.wait_until(lambda: len(self.redraws()) >= started + 2, 60, "the redraws of the program's start")
        # A look change that does not come from the program leaves the tile to the program.
        before = len(self.redraws())
        store(json.dumps({"icon": "slate", "iconStyle": "clear"}))
        post_appearance_changed()
        gt.wait_until(lambda: len(self.redraws()) > before, 60, "the plug-in's redraw for the notification")
        self.assertEqual(self.redraws()[before:], ["its own icon (app running)"])
        self.assertEqual((override_look(), entry_look()), ("paper-frosted", "paper-frosted"))
        # The program ends: the stored look.
        self.end_program()
        self.assert_override("slate-clear", within=60)

    def test_b2_the_running_program_with_the_default_look_gives_back_the_installed_icon(self):
        store('{"icon":"glintmere","iconStyle":"solid","transparency":"off"}')
        # A run that begins with the bundle's custom icon (the last run's look) shows the drawn
        # default instead; this one begins without.
        (self.bundle / "Icon\r").unlink(missing_ok=True)
        self.start_program()
        self.assert_override(None, within=60, what="(the installed icon while the default look runs)")
        store(json.dumps({"icon": "moss", "iconStyle": "frosted"}))
        self.end_program()
        self.assert_override("moss-frosted", within=60)

    def test_c_a_change_while_closed_follows_the_notification(self):
        for text, look in [
            ('{"icon":"slate","iconStyle":"solid","transparency":"frosted"}', "slate-solid"),
            ('{"iconStyle":"clear"}', "glintmere-clear"),
            ('{"icon":"moss","iconStyle":"glossy"}', "moss-solid"),
        ]:
            with self.subTest(text=text):
                store(text)
                post_appearance_changed()
                self.assert_override(look)

    def test_d_the_default_look_shows_the_drawn_default_only_with_a_launch_icon(self):
        store('{"icon":"glintmere","iconStyle":"solid","transparency":"off"}')
        post_appearance_changed()
        self.assert_override(None)
        (config_folder() / "launch-icon").write_bytes(b"custom")
        post_appearance_changed()
        self.assert_override("glintmere-solid")
        (config_folder() / "launch-icon").unlink()

    def test_e_a_broken_file_is_the_default_and_the_host_keeps_running(self):
        store('{"icon":"midnight","iconStyle":"frosted"}')
        post_appearance_changed()
        self.assert_override("midnight-frosted")
        for text in ['{"icon":', '["midnight","frosted"]', "\xff\xfe", "[" * 100000, ""]:
            with self.subTest(text=text[:20]):
                store(text)
                post_appearance_changed()
                self.assert_override(None)
                store('{"icon":"midnight","iconStyle":"frosted"}')
                post_appearance_changed()
                self.assert_override("midnight-frosted")
                self.assertTrue(self.host_alive())
        (config_folder() / "appearance.json").unlink()
        post_appearance_changed()
        self.assert_override(None)
        self.assertTrue(self.host_alive())

    def test_f_the_host_gives_the_tile_back_when_it_stops(self):
        self.assertEqual(self.host.stop(), 0)
        out, err = self.host.output()
        self.assertEqual(err, "")


if __name__ == "__main__":
    BUNDLE, LOOKS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
