#!/usr/bin/env python3
"""install_test.py CMAKE BUILD_DIR SYSTEM_PYTHON

Installs BUILD_DIR with `cmake --install` under a temporary prefix whose name holds a space (as a
home folder's may), then checks what the desktop meets: the bundle with its layout, the command on
the PATH, the program's icon, a valid desktop entry and D-Bus service file; that D-Bus activation of
com.glintmere.desktop starts the installed program; that GIO offers the program for mailto: and
share links (the install refreshes the applications folder's mimeinfo.cache); that the install hands
the desktop entry over to the dock host with a record of its bytes, and that the installed host names
each look in the entry's Icon= (seen through a GFileMonitor, as docks watch it, and read by GIO) and
puts the install's bytes back for the default look, a new install handing the entry over again; that
the dock host's autostart entry is valid, that one run of the program puts it where sessions read it and starts the
host, and that D-Bus activation starts the installed host, one per session; that GTK's own icon
lookup (through SYSTEM_PYTHON, which has GTK's bindings) finds the program's icon at every size a dock
asks for, and the look the dock host writes over it, with the prefix's data folder as the user's own
(the README's `--prefix ~/.local`); and that the Share tool's entry offers the bundled tool for files,
text and images. Run under run-isolated (X server, private HOME and XDG folders).
"""

import hashlib
import json
import os
import re
import select
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

APP_ID = "com.glintmere.desktop"
ENTRY_NAME = APP_ID + ".desktop"
BUS_PATH = "/com/glintmere/desktop"
SCHEMES = ["x-scheme-handler/mailto", "x-scheme-handler/com.glintmere.desktop.share"]

CMAKE = None
BUILD_DIR = None
SYSTEM_PYTHON = None
PREFIX = None
INSTALL_OUTPUT = ""
ICON_LOOKUP = Path(__file__).resolve().parent / "lib" / "icon_lookup.py"
ENTRY_WATCH = Path(__file__).resolve().parent / "lib" / "desktop_entry_watch.py"
# The program's desktop entry and its record as the install wrote them.
INSTALLED_ENTRY = None
INSTALLED_RECORD = None
# The sizes a dock may ask for: hicolor's application folders and some between them.
LOOKUP_SIDES = [16, 20, 22, 24, 32, 36, 40, 48, 56, 64, 72, 96, 128, 160, 192, 256, 384, 512]
HOST_SIDES = [16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512]


def installed_bundle():
    return PREFIX / "lib" / "glintmere" / "Glintmere.app"


def installed_program():
    return installed_bundle() / "Contents" / "MacOS" / "glintmere-desktop"


def installed_share_tool():
    return installed_bundle() / "Contents" / "PlugIns" / "GlintmereShare.appex" / "Contents" / "MacOS" / "GlintmereShare"


def installed_dock_host():
    return installed_bundle() / "Contents" / "Helpers" / "glintmere-dock-host"


DOCK_HOST_NAME = APP_ID + ".dockhost"
# The host's autostart entry, which the install puts into the bundle and the program into the user's
# autostart folder.
DOCK_HOST_ENTRY = Path("Contents") / "Resources" / f"{DOCK_HOST_NAME}.desktop"


def installed_icon():
    return share_dir() / "icons" / f"{APP_ID}.png"


def look_resource(name):
    return (installed_bundle() / "Contents" / "PlugIns" / "GlintmereDockTilePlugIn.docktileplugin" / "Contents" /
            "Resources" / f"{name}.png")


def user_autostart_entry():
    return Path(os.environ["XDG_CONFIG_HOME"]) / "autostart" / f"{DOCK_HOST_NAME}.desktop"


def share_dir():
    return PREFIX / "share"


def program_entry():
    return share_dir() / "applications" / ENTRY_NAME


def entry_record():
    return share_dir() / "applications" / f".{ENTRY_NAME}.managed"


def host_images():
    """The folder of the images the host names in the entry, with the prefix's data folder as the
    user's own."""
    return share_dir() / f"{APP_ID}.dockhost"


def digest_words(data):
    return f"{len(data)} {hashlib.sha256(data).hexdigest()}"


def with_icon_line(entry, line):
    """The entry's bytes with its one Icon= line replaced by `line`."""
    lines = entry.split(b"\n")
    at = [i for i, text in enumerate(lines) if text.startswith(b"Icon=")]
    assert len(at) == 1, entry
    lines[at[0]] = line
    return b"\n".join(lines)


def read_key_file(path, group):
    """The keys of one group of a desktop-entry-style file, values unparsed."""
    keys, current = {}, None
    for line in path.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            current = line.strip("[]")
            continue
        if current == group:
            key, _, value = line.partition("=")
            keys[key] = value
    return keys


def valid_entry_keys(test, entry):
    """The keys of a desktop entry that desktop-file-validate finds nothing to say about."""
    validated = run(["desktop-file-validate", entry])
    test.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
    return read_key_file(entry, "Desktop Entry")


def desktop_exec_argv(value):
    """Desktop Entry Specification, "The Exec key": the string escapes first (\\s, \\\\, ...), then
    sh-like quoting; "%%" is a literal "%". Field codes are kept as words."""
    unescaped, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            unescaped.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1],
                                                                                     "\\" + value[i + 1]))
            i += 2
        else:
            unescaped.append(value[i])
            i += 1
    return [word.replace("%%", "%") for word in shlex.split("".join(unescaped))]


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", header[16:24])


def run(argv, env=None, timeout=30):
    return subprocess.run([str(a) for a in argv], capture_output=True, text=True, timeout=timeout,
                          env=None if env is None else dict(os.environ, **env))


def install():
    done = run([CMAKE, "--install", BUILD_DIR, "--prefix", PREFIX], timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"cmake --install failed ({done.returncode}):\n{done.stdout + done.stderr}")
    return done.stdout + done.stderr


def setUpModule():
    global PREFIX, INSTALL_OUTPUT, INSTALLED_ENTRY, INSTALLED_RECORD
    root = Path(os.environ.get("GLINTMERE_TEST_TMP") or tempfile.mkdtemp())
    PREFIX = root / "install prefix"
    INSTALL_OUTPUT = install()
    INSTALLED_ENTRY = program_entry().read_bytes()
    INSTALLED_RECORD = entry_record().read_bytes()


class InstalledTree(unittest.TestCase):
    def test_bundle_keeps_the_built_layout_and_contents(self):
        built = BUILD_DIR / "Glintmere.app"
        built_files = {p.relative_to(built) for p in built.rglob("*") if p.is_file() and p.name != "Icon\r"}
        installed = {p.relative_to(installed_bundle()) for p in installed_bundle().rglob("*") if p.is_file()}
        # The one file the install adds: the host's autostart entry, which names where it installed it.
        self.assertEqual(installed, built_files | {DOCK_HOST_ENTRY})
        for name in ["Contents/Info.plist", "Contents/MacOS/glintmere-desktop",
                     "Contents/Resources/32x32.png", "Contents/Resources/icon.icns"]:
            self.assertIn(Path(name), installed)
        for relative in built_files:
            with self.subTest(file=str(relative)):
                self.assertEqual((installed_bundle() / relative).read_bytes(), (built / relative).read_bytes())
        self.assertIn(f"<string>{APP_ID}</string>", (installed_bundle() / "Contents/Info.plist").read_text())
        self.assertTrue(os.access(installed_program(), os.X_OK))

    def test_the_program_reads_no_environment_variable_of_its_own(self):
        # A name the program would look up is a text of its own in the executable: GLINTMERE_ and
        # capitals, standing alone (the page globals it sets are parts of longer scripts).
        texts = installed_program().read_bytes().split(b"\0")
        self.assertEqual([t for t in texts if re.fullmatch(rb"GLINTMERE_[A-Z0-9_]+", t)], [])

    def test_command_on_the_path_is_a_relative_link_to_the_bundled_program(self):
        command = PREFIX / "bin" / "glintmere-desktop"
        self.assertTrue(command.is_symlink())
        # Relative, so that a staged (DESTDIR) or moved tree still points into itself.
        self.assertFalse(os.path.isabs(os.readlink(command)), os.readlink(command))
        self.assertTrue(command.resolve().samefile(installed_program()))

    def test_the_programs_icon_lies_outside_every_theme(self):
        # Directly in the icons folder, where a lookup finds it when no theme has the name; nothing in
        # a theme, where the dock host writes the look.
        self.assertEqual(png_size(installed_icon()), (256, 256))
        self.assertEqual(installed_icon().read_bytes(),
                         (installed_bundle() / "Contents" / "Resources" / "128x128@2x.png").read_bytes())
        # (The dock host's folders may be there by now, emptied again.)
        self.assertEqual([p for p in (share_dir() / "icons").rglob("*") if not p.is_dir()], [installed_icon()])

    def test_desktop_entry_is_valid_and_names_the_installed_command(self):
        entry = share_dir() / "applications" / ENTRY_NAME
        keys = valid_entry_keys(self, entry)
        exec_value = keys.pop("Exec")
        self.assertEqual(keys, {
            "Type": "Application",
            "Name": "Glintmere",
            "Icon": APP_ID,
            "Terminal": "false",
            "Categories": "Network;Email;",
            "MimeType": "x-scheme-handler/mailto;x-scheme-handler/com.glintmere.desktop.share;",
            "DBusActivatable": "true",
            "StartupWMClass": APP_ID,
        })
        # The prefix holds a space: the program's path must come back as one word.
        self.assertEqual(desktop_exec_argv(exec_value), [str(PREFIX / "bin" / "glintmere-desktop"), "%U"])

    def test_service_file_names_the_bus_name_and_the_installed_command(self):
        service = share_dir() / "dbus-1" / "services" / f"{APP_ID}.service"
        keys = read_key_file(service, "D-BUS Service")
        self.assertEqual(keys["Name"], APP_ID)
        self.assertEqual(shlex.split(keys["Exec"]), [str(PREFIX / "bin" / "glintmere-desktop")])

    def test_dock_host_autostart_entry_is_valid_and_runs_the_installed_host(self):
        entry = installed_bundle() / DOCK_HOST_ENTRY
        keys = valid_entry_keys(self, entry)
        exec_value = keys.pop("Exec")
        self.assertEqual(keys, {
            "Type": "Application",
            "Name": "Glintmere Dock Tile",
            "Comment": "Shows Glintmere's chosen icon in docks and launchers",
            "Icon": APP_ID,
            # A session skips the entry once the bundle is gone.
            "TryExec": str(installed_dock_host()),
            "Terminal": "false",
            "NoDisplay": "true",
            "X-Glintmere-Dock-Host": "true",
        })
        # No argument: the host serves the bundle it lies in. One word despite the prefix's space.
        self.assertEqual(desktop_exec_argv(exec_value), [str(installed_dock_host())])
        self.assertTrue(os.access(installed_dock_host(), os.X_OK))
        # Nothing in a configuration folder under the prefix, which no session reads.
        self.assertFalse((PREFIX / "etc").exists())

    def test_dock_host_service_file_names_its_bus_name_and_the_installed_host(self):
        service = share_dir() / "dbus-1" / "services" / f"{DOCK_HOST_NAME}.service"
        keys = read_key_file(service, "D-BUS Service")
        self.assertEqual(keys, {"Name": DOCK_HOST_NAME, "Exec": keys["Exec"]})
        self.assertEqual(shlex.split(keys["Exec"]), [str(installed_dock_host())])


class SessionBus:
    """A session bus of the test's own: dbus-daemon reads the service folders of XDG_DATA_DIRS only
    when it starts, so the bus that run-isolated started cannot know the installed service."""

    def __init__(self, data_dirs):
        folder = Path(tempfile.mkdtemp(prefix="bus-", dir=os.environ.get("GLINTMERE_TEST_TMP")))
        self.address = f"unix:path={folder / 'socket'}"
        # The activated program inherits the bus's environment: its own address, the display, HOME.
        self.env = {"XDG_DATA_DIRS": data_dirs, "DBUS_SESSION_BUS_ADDRESS": self.address}
        log_dir = Path(os.environ.get("GLINTMERE_LOG_DIR") or "logs")
        log_dir.mkdir(parents=True, exist_ok=True)
        read_end, write_end = os.pipe()
        with open(log_dir / "install_bus.log", "wb") as log:
            self.process = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={self.address}",
                 f"--print-address={write_end}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_end,),
                env=dict(os.environ, **self.env))
        os.close(write_end)
        try:
            ready, _, _ = select.select([read_end], [], [], 15)
            if not ready or not os.read(read_end, 4096).strip():
                self.stop()
                raise RuntimeError("dbus-daemon did not report its address within 15 s")
        finally:
            os.close(read_end)

    def gdbus(self, *args, timeout=30):
        return run(["gdbus", "call", "--session", *args], env=self.env, timeout=timeout)

    def owner_pid(self, name):
        """The process that owns `name`, or None when nobody does."""
        done = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                          "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        if done.returncode != 0:
            return None
        return int(done.stdout.strip().strip("(),").split()[-1])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def process_gone(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return True
    return state in ("Z", "X")


class DBusActivation(unittest.TestCase):
    def setUp(self):
        self.bus = SessionBus(f"{share_dir()}:/usr/local/share:/usr/share")
        self.pid = None

    def tearDown(self):
        if self.pid and not process_gone(self.pid):
            os.kill(self.pid, signal.SIGKILL)
        self.bus.stop()

    def test_activate_starts_the_installed_program_and_sigterm_ends_it(self):
        self.assertIsNone(self.bus.owner_pid(APP_ID), "nobody owns the name before activation")
        # The bus starts the service, waits for it to take the name, then delivers the call; the
        # program takes the name once it is ready, which under Xvfb takes a few seconds.
        done = self.bus.gdbus("--dest", APP_ID, "--object-path", BUS_PATH,
                              "--method", "org.freedesktop.Application.Activate", "@a{sv} {}",
                              "--timeout", "60", timeout=90)
        self.assertEqual((done.returncode, done.stderr), (0, ""), done.stdout)
        self.assertEqual(done.stdout.strip(), "()")

        self.pid = self.bus.owner_pid(APP_ID)
        self.assertIsNotNone(self.pid)
        # Started through the service file's Exec (the command on the PATH, one word despite the
        # space), running the bundle's executable.
        argv = Path(f"/proc/{self.pid}/cmdline").read_bytes().split(b"\0")
        self.assertEqual(os.fsdecode(argv[0]), str(PREFIX / "bin" / "glintmere-desktop"))
        self.assertTrue(Path(f"/proc/{self.pid}/exe").resolve().samefile(installed_program()))
        gt.screenshot("install_activated")

        os.kill(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + 20
        while not process_gone(self.pid) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(process_gone(self.pid), "the program was still running 20 s after SIGTERM")
        self.assertIsNone(self.bus.owner_pid(APP_ID), "the name was released")

    def test_activating_the_dock_host_starts_one_installed_host_for_the_session(self):
        self.assertIsNone(self.bus.owner_pid(DOCK_HOST_NAME))
        done = self.bus.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                              "--method", "org.freedesktop.DBus.StartServiceByName", DOCK_HOST_NAME, "0",
                              "--timeout", "60", timeout=90)
        self.assertEqual((done.returncode, done.stderr), (0, ""), done.stdout)
        self.assertEqual(done.stdout.strip(), "(uint32 1,)")  # DBUS_START_REPLY_SUCCESS: it was started
        self.pid = self.bus.owner_pid(DOCK_HOST_NAME)
        self.assertIsNotNone(self.pid)
        self.assertTrue(Path(f"/proc/{self.pid}/exe").resolve().samefile(installed_dock_host()))

        # A second host in the same session (the autostart entry besides activation) leaves the tile
        # to the first and ends.
        second = run([installed_dock_host()], env=self.bus.env, timeout=30)
        self.assertEqual((second.returncode, second.stdout), (0, f"already served: {APP_ID}\n"), second.stderr)
        self.assertEqual(self.bus.owner_pid(DOCK_HOST_NAME), self.pid)

        os.kill(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + 60
        while not process_gone(self.pid) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(process_gone(self.pid), "the dock host was still running 60 s after SIGTERM")
        self.assertIsNone(self.bus.owner_pid(DOCK_HOST_NAME), "the name was released")


class DockHostForTheSession(unittest.TestCase):
    """One run of the installed program keeps the dock host running for the session and every later
    login: the host's entry in the user's autostart folder (XDG_CONFIG_HOME, run-isolated's own)."""

    def setUp(self):
        self.bus = SessionBus(f"{share_dir()}:/usr/local/share:/usr/share")
        self.pids = []
        user_autostart_entry().unlink(missing_ok=True)

    def tearDown(self):
        for pid in self.pids:
            if not process_gone(pid):
                os.kill(pid, signal.SIGKILL)
        self.bus.stop()
        user_autostart_entry().unlink(missing_ok=True)

    def run_program(self, name):
        program = gt.start_program([PREFIX / "bin" / "glintmere-desktop"], name=name, env=self.bus.env)
        self.pids.append(program.pid)
        return program

    def test_one_run_puts_the_entry_where_sessions_read_it_and_the_host_outlives_the_program(self):
        program = self.run_program("install_first_run")
        gt.wait_until(user_autostart_entry().exists, 60, "the host's entry in the user's autostart folder")
        self.assertEqual(user_autostart_entry().read_bytes(), (installed_bundle() / DOCK_HOST_ENTRY).read_bytes())
        gt.wait_until(lambda: self.bus.owner_pid(DOCK_HOST_NAME) is not None, 60, "a dock host on the bus")
        host = self.bus.owner_pid(DOCK_HOST_NAME)
        self.pids.append(host)
        self.assertTrue(Path(f"/proc/{host}/exe").resolve().samefile(installed_dock_host()))

        self.assertEqual(program.stop(timeout=30), 0)
        self.assertEqual(self.bus.owner_pid(DOCK_HOST_NAME), host)
        # A second run finds it running and starts no other.
        second = self.run_program("install_second_run")
        gt.wait_until(lambda: self.bus.owner_pid(APP_ID) == second.pid, 60, "the second run on the bus")
        self.assertEqual(self.bus.owner_pid(DOCK_HOST_NAME), host)
        self.assertEqual(second.stop(timeout=30), 0)

        # The session ends: its host with it.
        self.bus.stop()
        gt.wait_until(lambda: process_gone(host), 30, "the host gone with its session bus")


def lookup(sides, reference):
    """GTK's own lookup of the program's icon at each side, with the prefix's data folder as the
    user's own: {side: {"file", "width", "height", "distance"}}."""
    done = run([SYSTEM_PYTHON, ICON_LOOKUP, APP_ID, reference, *sides],
               env={"XDG_DATA_HOME": str(share_dir()), "XDG_DATA_DIRS": "/usr/share"}, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"icon lookup failed: {done.stderr}")
    return {found["size"]: found for found in map(json.loads, done.stdout.splitlines())}


def config_folder():
    return Path(os.environ["HOME"]) / "Library" / "Application Support" / APP_ID


def store_look(text):
    """Writes the program's appearance.json (None: removes it)."""
    config_folder().mkdir(parents=True, exist_ok=True)
    if text is None:
        (config_folder() / "appearance.json").unlink(missing_ok=True)
    else:
        (config_folder() / "appearance.json").write_text(text)


def post_appearance_changed():
    run(["gdbus", "emit", "--session", "--object-path", "/com/glintmere/DistributedNotifications",
         "--signal", "com.glintmere.DistributedNotifications.Posted", "'com.glintmere.desktop.appearance-changed'"])


def start_installed_host(name):
    """The installed dock host, with the prefix's data folder as the user's own (the README's
    prefix), where the password database names the test's HOME."""
    return gt.start_program(gt.home_from_password_database([installed_dock_host(), "--log-to-stdout"]),
                            name=name, env={"XDG_DATA_HOME": str(share_dir())})


def host_file(side):
    return share_dir() / "icons" / "hicolor" / f"{side}x{side}" / "apps" / f"{APP_ID}.png"


class IconLookup(unittest.TestCase):
    """What GTK-based docks and launchers draw for the desktop entry's icon name, at every size they
    may ask for, over the installed tree whose data folder is the user's (the README's prefix)."""

    def assert_found(self, found, reference, files):
        for side in LOOKUP_SIDES:
            with self.subTest(side=side):
                self.assertIsNotNone(found[side]["file"])
                self.assertIn(Path(found[side]["file"]), files(side))
                # The image itself: its pixels are the reference's, scaled.
                self.assertLess(found[side]["distance"], 4.0, found[side])

    def test_the_installed_icon_at_every_size_then_the_look_the_host_writes_then_the_installed_icon_again(self):
        if not gt.mount_namespace_works():
            self.skipTest("no mount namespace for a private password database")
        default = str(installed_icon())
        self.assert_found(lookup(LOOKUP_SIDES, default), default, lambda side: [installed_icon()])

        installed = {p: p.read_bytes() for p in PREFIX.rglob("*") if p.is_file() and not p.is_symlink()}
        store_look('{"icon":"moss","iconStyle":"clear"}')
        host = start_installed_host("install_dock_host")
        try:
            gt.wait_until(lambda: "serving com.glintmere.desktop" in host.output()[0], 60, "the host serving")
            look = str(look_resource("moss-clear"))
            found = lookup(LOOKUP_SIDES, look)
            self.assert_found(found, look, lambda side: [host_file(s) for s in HOST_SIDES])
            for side in HOST_SIDES:
                self.assertEqual(Path(found[side]["file"]), host_file(side))
            # What the install put there is all still there, as it was, but for the entry it handed
            # over to the host (HandedOverEntry).
            for path, data in installed.items():
                if path not in (program_entry(), entry_record()):
                    self.assertEqual(path.read_bytes(), data, str(path))

            # The default look: the installed icon again, at every size, and everything the install
            # put there as it was.
            store_look('{"icon":"glintmere","iconStyle":"solid"}')
            post_appearance_changed()
            gt.wait_until(lambda: not host_file(512).exists(), 60, "the look taken away")
            self.assert_found(lookup(LOOKUP_SIDES, default), default, lambda side: [installed_icon()])
            gt.wait_until(lambda: program_entry().read_bytes() == INSTALLED_ENTRY, 60, "the installed entry back")
            for path, data in installed.items():
                self.assertEqual(path.read_bytes(), data, str(path))
        finally:
            store_look(None)
            self.assertEqual(host.stop(), 0)


def watch_entry(name):
    """GIO's file monitor on the program's entry (desktop_entry_watch.py), once it is in place."""
    watch = gt.start_program([SYSTEM_PYTHON, ENTRY_WATCH, program_entry(), "600"], name=name)
    gt.wait_until(lambda: watch.output()[0].startswith('{"watching": true'), 60, "the entry watched")
    return watch


def watched(watch):
    """What the watch saw so far: one {"event", "entry"} a change, GIO's reading of the entry then."""
    lines = [json.loads(line) for line in watch.output()[0].splitlines() if line.startswith("{")]
    return [line for line in lines if "event" in line]


class HandedOverEntry(unittest.TestCase):
    """The program's desktop entry, handed over to the dock host by the install: docks that draw a
    launcher from it see each look as a new Icon= value, written as the install wrote it otherwise."""

    def test_the_install_writes_a_record_of_the_entrys_bytes_beside_it(self):
        self.assertEqual(INSTALLED_RECORD.decode(),
                         f"entry {digest_words(INSTALLED_ENTRY)}\ninstalled {digest_words(INSTALLED_ENTRY)}\n"
                         f"installed-line Icon={APP_ID}\n")
        self.assertEqual([line for line in INSTALLED_ENTRY.decode().splitlines() if line.startswith("Icon")],
                         [f"Icon={APP_ID}"])

    def wait_for_icon(self, watch, since, icon, what):
        """GIO's reading of the entry at the first change seen after the first `since` that names
        `icon` ({"file": …} or a themed name)."""
        def named():
            for seen in watched(watch)[since:]:
                entry = seen["entry"]
                if entry is None:
                    continue
                if entry["icon"] == icon or (isinstance(icon, str) and entry["icon"].get("names", [None])[0] == icon):
                    return entry
            return None
        gt.wait_until(named, 60, what)
        return named()

    def assert_names_look(self, watch, since, look, gio_installed):
        """The entry names the host's image of `look`: only its Icon= line differs from the install's,
        GIO reads it with all else as installed, and its record names its new bytes."""
        image = look_resource(look).read_bytes()
        path = host_images() / f"{hashlib.sha256(image).hexdigest()}.png"
        reading = self.wait_for_icon(watch, since, {"file": str(path)}, f"the entry naming {look}")
        self.assertEqual(path.read_bytes(), image)
        entry = program_entry().read_bytes()
        self.assertEqual(entry, with_icon_line(INSTALLED_ENTRY, b"Icon=" + os.fsencode(path)))
        self.assertEqual({k: v for k, v in reading.items() if k != "icon"},
                         {k: v for k, v in gio_installed.items() if k != "icon"})
        self.assertEqual(reading["types"], SCHEMES)
        self.assertTrue(reading["dbus"])
        valid_entry_keys(self, program_entry())
        self.assertEqual(program_entry().stat().st_mode & 0o7777, 0o644)
        # The record took the new bytes before the entry changed, beside the old ones, and drops the old
        # ones once it has.
        record = f"entry {digest_words(entry)}\ninstalled {digest_words(INSTALLED_ENTRY)}\ninstalled-line Icon={APP_ID}\n"
        gt.wait_until(lambda: entry_record().read_text() == record, 60, "the record of the new bytes")
        return path

    def test_the_installed_host_names_each_look_in_the_entry_and_puts_the_install_back_for_the_default(self):
        if not gt.mount_namespace_works():
            self.skipTest("no mount namespace for a private password database")
        watch = watch_entry("install_entry_watch")
        host = None
        try:
            gio_installed = json.loads(watch.output()[0].splitlines()[0])["entry"]
            self.assertEqual(gio_installed["icon"]["names"][0], APP_ID)
            store_look('{"icon":"moss","iconStyle":"clear"}')
            host = start_installed_host("install_entry_host")
            moss = self.assert_names_look(watch, 0, "moss-clear", gio_installed)

            since = len(watched(watch))
            store_look('{"icon":"slate","iconStyle":"solid"}')
            post_appearance_changed()
            slate = self.assert_names_look(watch, since, "slate-solid", gio_installed)
            gt.wait_until(lambda: not moss.exists(), 60, "the host's image of the look before removed")

            # A new install writes the entry and its record again, and hands the entry over anew.
            install()
            self.assertEqual(program_entry().read_bytes(), INSTALLED_ENTRY)
            self.assertEqual(entry_record().read_bytes(), INSTALLED_RECORD)
            since = len(watched(watch))
            store_look('{"icon":"midnight","iconStyle":"frosted"}')
            post_appearance_changed()
            self.assert_names_look(watch, since, "midnight-frosted", gio_installed)
            gt.wait_until(lambda: not slate.exists(), 60, "the host's image from before the new install removed")

            since = len(watched(watch))
            store_look('{"icon":"glintmere","iconStyle":"solid"}')
            post_appearance_changed()
            self.assertEqual(self.wait_for_icon(watch, since, APP_ID, "the installed icon name back"), gio_installed)
            self.assertEqual(program_entry().read_bytes(), INSTALLED_ENTRY)
            gt.wait_until(lambda: entry_record().read_bytes() == INSTALLED_RECORD, 60, "the install's record back")
            gt.wait_until(lambda: [p for p in host_images().rglob("*") if not p.is_dir()] == [], 60,
                          "no image of the host's left")
        finally:
            store_look(None)
            if host:
                self.assertEqual(host.stop(), 0)
            watch.stop()


class DefaultHandler(unittest.TestCase):
    def gio_mime(self, data_dirs, *args):
        done = run(["gio", "mime", *args], env={"XDG_DATA_DIRS": data_dirs, "LC_ALL": "C.UTF-8"})
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    @staticmethod
    def registered(output):
        """The desktop-file ids listed under "Registered applications:"."""
        ids, inside = [], False
        for line in output.splitlines():
            if line.startswith("\t") and inside:
                ids.append(line.strip())
            else:
                inside = line.startswith("Registered applications")
        return ids

    def test_gio_offers_the_installed_program_for_both_schemes_and_can_make_it_the_default(self):
        with_prefix = f"{share_dir()}:/usr/local/share:/usr/share"
        for scheme in SCHEMES:
            with self.subTest(scheme=scheme):
                # Without the installed share folder, GIO does not know the program: what follows is
                # the install's doing.
                self.assertNotIn(ENTRY_NAME, self.registered(self.gio_mime("/usr/local/share:/usr/share", scheme)))
                self.assertIn(ENTRY_NAME, self.registered(self.gio_mime(with_prefix, scheme)))
        # Setting the default writes the private XDG_CONFIG_HOME/mimeapps.list (run-isolated's).
        self.gio_mime(with_prefix, SCHEMES[0], ENTRY_NAME)
        self.assertRegex(self.gio_mime(with_prefix, SCHEMES[0]),
                         rf"Default application for .x-scheme-handler/mailto.: {ENTRY_NAME}\n")


class ShareToolEntry(unittest.TestCase):
    """The Share tool's desktop entry: not in menus, but offered in "Open With" for files, text and images."""

    ENTRY = "com.glintmere.desktop.share.desktop"

    def test_entry_is_valid_and_runs_the_bundled_tool(self):
        entry = share_dir() / "applications" / self.ENTRY
        keys = valid_entry_keys(self, entry)
        exec_value = keys.pop("Exec")
        mime_types = keys.pop("MimeType").rstrip(";").split(";")
        self.assertEqual(keys, {
            "Type": "Application",
            "Name": "Share with Glintmere",
            "Comment": "Send files, links and text in a new Glintmere message",
            "Icon": APP_ID,
            "Terminal": "false",
            "NoDisplay": "true",
            "StartupWMClass": "com.glintmere.desktop.share",
        })
        for wanted in ["application/octet-stream", "text/plain", "image/png", "image/jpeg"]:
            self.assertIn(wanted, mime_types)
        self.assertEqual(desktop_exec_argv(exec_value), [str(installed_share_tool()), "%U"])
        self.assertTrue(os.access(installed_share_tool(), os.X_OK))
        # Run from where it is installed, it finds its bundle, its entitlement and the group container:
        # with nothing to share it says so (no display: on standard error).
        done = run([installed_share_tool()], env={"DISPLAY": ""})
        self.assertEqual((done.returncode, done.stderr), (1, "Nothing in this share can be sent with Glintmere.\n"))

    def test_gio_offers_it_for_files_text_and_images(self):
        with_prefix = f"{share_dir()}:/usr/local/share:/usr/share"
        for content_type in ["text/plain", "text/html", "image/png", "image/jpeg", "application/pdf",
                             "application/octet-stream"]:
            with self.subTest(content_type=content_type):
                done = run(["gio", "mime", content_type], env={"XDG_DATA_DIRS": with_prefix, "LC_ALL": "C.UTF-8"})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(self.ENTRY, DefaultHandler.registered(done.stdout))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    CMAKE, BUILD_DIR, SYSTEM_PYTHON = sys.argv[1], Path(sys.argv[2]).resolve(), sys.argv[3]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
