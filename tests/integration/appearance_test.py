#!/usr/bin/env python3
"""appearance_test.py PROGRAM SYSTEM_PYTHON

The look, the window transparency, the theme and launch at login in the real program (the test
bundle), driven by the page that plays the web app's settings (tests/webapp/static/appearance_probe.html):
the exact appearance.json the commands leave, the level and look after a restart, the error texts,
an unwritable configuration folder, the autostart entry in the private XDG folders, kill -9 of the
program while the page changes the look without pause, settings files too large to read, a linked
appearance file, and launch at login for a bundle at an odd path as the session (GIO, through
SYSTEM_PYTHON's bindings) reads the entry. Run under run-isolated --webapp.
"""

import itertools
import json
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None
SYSTEM_PYTHON = None  # Debian's own, which has GLib's introspection bindings
ICONS = ["glintmere", "midnight", "slate", "paper", "moss"]
STYLES = ["solid", "frosted", "clear"]
LEVELS = ["off", "subtle", "frosted"]


def config_folder():
    return Path(os.environ["HOME"]) / "Library" / "Application Support" / "com.glintmere.desktop"


def appearance_file():
    return config_folder() / "appearance.json"


def autostart_entry():
    return Path(os.environ["XDG_CONFIG_HOME"]) / "autostart" / "com.glintmere.desktop.desktop"


def file_text(icon, style, level):
    return f'{{\n  "icon": "{icon}",\n  "iconStyle": "{style}",\n  "transparency": "{level}"\n}}'


def prefs(icon="glintmere", style="solid", level="off", login=False):
    return {"launchAtLogin": login, "icon": icon, "iconStyle": style, "transparency": level,
            "transparencySupported": True}


def read_bytes(path):
    try:
        return path.read_bytes()
    except FileNotFoundError:
        return None


def make_too_large(path, kind, text):
    """`path` as a sparse terabyte beginning with `text`, or as a link to a file of the kernel whose
    status says 0 bytes and whose reading goes on and on."""
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.is_symlink() or path.exists():
        path.unlink()
    if kind == "sparse":
        path.write_text(text)
        os.truncate(path, 1 << 40)
    else:
        path.symlink_to("/proc/self/pagemap")


def session_command(entry):
    """The command line the desktop entry at `entry` starts, as GIO reads it for the session, split
    into arguments; None when GIO refuses the entry."""
    script = ("import json, sys, gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio, GLib\n"
              "try:\n    app = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
              "except TypeError:\n    app = None\n"
              "print(json.dumps(GLib.shell_parse_argv(app.get_commandline())[1] if app else None))")
    done = subprocess.run([SYSTEM_PYTHON, "-c", script, str(entry)], capture_output=True, text=True, timeout=60,
                          check=True)
    return json.loads(done.stdout)


def mount_namespace_works():
    done = subprocess.run(["unshare", "--mount", "true"], capture_output=True, timeout=30)
    return done.returncode == 0


class Session:
    """One run of the program with the probe page, and the orders the test gives that page."""

    count = 0

    def __init__(self, argv=None):
        Session.count += 1
        gt.clear_reports()
        self.program = gt.start_program(argv or [PROGRAM], name=f"appearance_{Session.count}")
        self.seq = 0
        try:
            loaded = gt.wait_for_reports(lambda r: r.get("page") == "appearance" and r.get("kind") == "loaded",
                                         timeout=60)[0]
        except TimeoutError:
            self.program.stop()
            raise
        self.instance = loaded["instance"]
        self.loaded_prefs = loaded["prefs"]

    def call(self, name, args=None):
        return self.call_report(name, args)["result"]

    def call_report(self, name, args=None):
        """The page's "called" report of one order: result, calledAt, answeredAt."""
        self.seq += 1
        seq = self.seq
        order = {"page": "appearance_order", "instance": self.instance, "seq": seq, "name": name}
        if args is not None:
            order["args"] = args
        gt.http_json("POST", gt.webapp_url() + "/api/report", order)
        return gt.wait_for_reports(lambda r: r.get("page") == "appearance" and r.get("kind") == "called"
                                   and r.get("instance") == self.instance and r.get("seq") == seq, timeout=30)[0]

    def preferences(self):
        return self.call("desktop_preferences")["ok"]

    def stop(self):
        return self.program.stop(timeout=10)


class Appearance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gt.control(reset=True, root="appearance_probe.html")
        cls.session = Session()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        gt.control(reset=True)

    def restart(self, argv=None):
        self.assertEqual(self.session.stop(), 0)
        type(self).session = Session(argv)
        return type(self).session

    def test_a_a_first_start_has_the_default_look_and_writes_nothing(self):
        self.assertEqual(self.session.loaded_prefs, {"ok": prefs()})
        self.assertIsNone(read_bytes(appearance_file()))

    def test_b_the_commands_leave_the_exact_file(self):
        s = self.session
        self.assertEqual(s.call("set_app_icon", {"icon": "paper", "style": "clear"}), {"ok": None})
        self.assertEqual(read_bytes(appearance_file()), file_text("paper", "clear", "off").encode())
        self.assertEqual(s.call("set_window_transparency", {"level": "frosted"}), {"ok": None})
        self.assertEqual(read_bytes(appearance_file()), file_text("paper", "clear", "frosted").encode())
        self.assertEqual(s.preferences(), prefs("paper", "clear", "frosted"))
        # The theme is not stored.
        self.assertEqual(s.call("set_window_theme", {"theme": "dark"}), {"ok": None})
        self.assertEqual(s.call("set_window_theme", {"theme": "system"}), {"ok": None})
        for name, args, error in [
            ("set_app_icon", {"icon": "Paper", "style": "clear"}, "Unknown app icon: Paper clear"),
            ("set_app_icon", {"icon": "moss", "style": "matte"}, "Unknown app icon: moss matte"),
            ("set_window_transparency", {"level": "Subtle"}, "Unknown transparency: Subtle"),
            ("set_window_theme", {"theme": "Dark"}, "Unknown theme: Dark"),
        ]:
            self.assertEqual(s.call(name, args), {"error": error}, name)
        self.assertEqual(read_bytes(appearance_file()), file_text("paper", "clear", "frosted").encode())
        self.assertEqual(s.preferences(), prefs("paper", "clear", "frosted"))
        self.assertFalse(Path(str(appearance_file()) + ".tmp").exists())

    def test_c_the_look_and_level_come_back_after_a_restart(self):
        s = self.restart()
        self.assertEqual(s.loaded_prefs, {"ok": prefs("paper", "clear", "frosted")})
        self.assertEqual(read_bytes(appearance_file()), file_text("paper", "clear", "frosted").encode())

    def test_d_launch_at_login_is_the_autostart_entry(self):
        s = self.session
        self.assertEqual(s.call("set_launch_at_login", {"enabled": True}), {"ok": True})
        text = autostart_entry().read_text()
        exec_line = [line for line in text.splitlines() if line.startswith("Exec=")]
        self.assertEqual(len(exec_line), 1, text)
        self.assertEqual(shlex.split(exec_line[0][len("Exec="):]), [str(Path(PROGRAM).resolve())])
        self.assertIn("Type=Application", text.splitlines())
        self.assertEqual(s.preferences(), prefs("paper", "clear", "frosted", login=True))
        # Disabled by the user in the session's own way: off, though the file is there.
        autostart_entry().write_text(text + "Hidden=true\n")
        self.assertEqual(s.preferences()["launchAtLogin"], False)
        self.assertEqual(s.call("set_launch_at_login", {"enabled": True}), {"ok": True})
        self.assertEqual(s.call("set_launch_at_login", {"enabled": False}), {"ok": False})
        self.assertFalse(autostart_entry().exists())
        self.assertEqual(s.preferences()["launchAtLogin"], False)
        self.assertEqual(s.call("set_launch_at_login", {"enabled": False}), {"ok": False})

    def test_e_an_unwritable_configuration_folder(self):
        before = read_bytes(appearance_file())
        folder = config_folder()
        if mount_namespace_works():
            # The program sees its configuration folder on a read-only mount.
            script = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"'
            argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", str(folder), PROGRAM]
            expected = f"cannot write {appearance_file()}: Read-only file system"
            aside = None
        else:
            # No mount namespace here: a file stands where the folder's parent should be.
            library = Path(os.environ["HOME"]) / "Library"
            aside = library.with_name("Library.aside")
            library.rename(aside)
            library.write_text("not a folder")
            argv = None
            expected = f"cannot create {folder}: Not a directory"
        try:
            s = self.restart(argv)
            old = s.loaded_prefs["ok"]
            self.assertEqual(s.call("set_app_icon", {"icon": "moss", "style": "solid"}), {"error": expected})
            self.assertEqual(s.call("set_window_transparency", {"level": "off"}), {"error": expected})
            self.assertEqual(s.preferences(), old)
        finally:
            self.restart()
            if aside:
                (aside.parent / "Library").unlink()
                aside.rename(aside.parent / "Library")
        self.assertEqual(read_bytes(appearance_file()), before)

    def test_f_kill_9_while_the_page_changes_the_look_never_leaves_a_torn_file(self):
        self.session.stop()
        records = {file_text(*look).encode() for look in itertools.product(ICONS, STYLES, LEVELS)}
        gt.control(root="appearance_churn.html")
        rng = random.Random(int(os.environ.get("GLINTMERE_SEED", "12")))
        seen = set()
        try:
            for round_number in range(6):
                gt.clear_reports()
                program = gt.start_program([PROGRAM], name=f"appearance_churn_{round_number}")
                try:
                    gt.wait_for_reports(lambda r: r.get("page") == "appearance" and r.get("kind") == "churning",
                                        timeout=60)
                    time.sleep(rng.uniform(0.0, 0.5))
                finally:
                    program.process.send_signal(signal.SIGKILL)
                    program.process.wait(timeout=30)
                text = read_bytes(appearance_file())
                self.assertIn(text, records, f"round {round_number}: {text!r}")
                seen.add(text)
        finally:
            gt.control(root="appearance_probe.html")
            type(self).session = Session()
        # The page really changed the file between the kills.
        self.assertGreater(len(seen), 1, seen)
        # The next start reads what the last kill left.
        last = text.decode()
        self.assertEqual(self.session.loaded_prefs["ok"]["transparency"], last.split('"transparency": "')[1].split('"')[0])

    def test_g_huge_or_endless_settings_files_start_with_the_defaults(self):
        # The appearance file and the window-state file as a sparse terabyte (a look in its first
        # bytes) or as a link to a kernel file that never ends: the program starts with the default
        # look and shows its window at its first size, and leaves the appearance file as it was.
        window_state = config_folder() / ".window-state.json"
        for kind in ("sparse", "endless"):
            with self.subTest(kind):
                self.assertEqual(self.session.stop(), 0)
                make_too_large(appearance_file(), kind, file_text("moss", "clear", "subtle"))
                make_too_large(window_state, kind, '{"main":{"width":900,"height":640}}')
                s = self.restart()
                self.assertEqual(s.loaded_prefs, {"ok": prefs()})
                [window] = gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split()
                fields = dict(line.split("=", 1) for line in
                              gt.xdotool("getwindowgeometry", "--shell", window).splitlines())
                # GTK's frame around the page adds a few pixels on each side.
                self.assertTrue(1280 <= int(fields["WIDTH"]) <= 1320 and 820 <= int(fields["HEIGHT"]) <= 860, fields)
                self.assertEqual(s.preferences(), prefs())
                gt.screenshot(f"appearance_{kind}_settings_files")
                self.assertEqual(s.stop(), 0)
                if kind == "sparse":
                    self.assertEqual(appearance_file().stat().st_size, 1 << 40)
                else:
                    self.assertEqual(os.readlink(appearance_file()), "/proc/self/pagemap")
        appearance_file().unlink()
        window_state.unlink()
        self.restart()

    def test_h_an_autostart_entry_too_large_is_off(self):
        s = self.session
        for kind in ("sparse", "endless"):
            with self.subTest(kind):
                make_too_large(autostart_entry(), kind, "[Desktop Entry]\nType=Application\nExec=true\n")
                self.assertEqual(s.preferences()["launchAtLogin"], False)
        # The program's own entry is written anew when asked for.
        make_too_large(autostart_entry(), "sparse", "")
        self.assertEqual(s.call("set_launch_at_login", {"enabled": True}), {"ok": True})
        self.assertEqual(s.preferences()["launchAtLogin"], True)
        self.assertEqual(s.call("set_launch_at_login", {"enabled": False}), {"ok": False})

    def test_i_a_linked_appearance_file_stays_a_link(self):
        # Settings kept in a folder of one's own through a link: the file there changes, the link stays.
        s = self.session
        kept = Path(os.environ["HOME"]) / "dotfiles" / "glintmere-look.json"
        kept.parent.mkdir(parents=True, exist_ok=True)
        kept.write_text(file_text("slate", "frosted", "off"))
        appearance_file().unlink(missing_ok=True)
        appearance_file().symlink_to(kept)
        level = s.preferences()["transparency"]
        self.assertEqual(s.call("set_app_icon", {"icon": "moss", "style": "clear"}), {"ok": None})
        self.assertEqual(os.readlink(appearance_file()), str(kept))
        self.assertEqual(kept.read_bytes(), file_text("moss", "clear", level).encode())

    def test_j_launch_at_login_from_a_bundle_at_an_odd_path(self):
        # The session starts exactly the program's path, however odd; a path it cannot be given is
        # refused and launch at login stays off.
        bundle = Path(PROGRAM).parents[2]
        tmp = Path(os.environ["GLINTMERE_TEST_TMP"]).resolve()
        for folder, startable in [('Odd "Apps"\nwith $HOME, \\, `tick` and \ttab', True), ("100% Apps", False)]:
            with self.subTest(folder):
                program = tmp / folder / bundle.name / Path(PROGRAM).relative_to(bundle)
                shutil.copytree(bundle, program.parents[2], symlinks=True)
                s = self.restart([str(program)])
                answer = s.call("set_launch_at_login", {"enabled": True})
                if startable:
                    self.assertEqual(answer, {"ok": True})
                    self.assertEqual(session_command(autostart_entry()), [str(program)])
                else:
                    self.assertEqual(answer, {"error": f"The session cannot start {program} at login"})
                    self.assertFalse(autostart_entry().exists())
                self.assertEqual(s.preferences()["launchAtLogin"], startable)
                self.assertEqual(s.call("set_launch_at_login", {"enabled": False}), {"ok": False})
        self.restart()


if __name__ == "__main__":
    PROGRAM = gt.private_program(sys.argv.pop(1))
    SYSTEM_PYTHON = sys.argv.pop(1)
    unittest.main(verbosity=2)
