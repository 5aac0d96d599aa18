#!/usr/bin/env python3
"""update_test.py TEST_BUNDLE NEXT_BUNDLE KEY_DIR PROBE [TestClass ...]

The self-update as a person meets it, with the real program: TEST_BUNDLE (version 0.8.0) is copied
into a folder of the test's own and started from there; the test web app plays the update server,
offering bundles made and signed with minisign at test time (the build's test key in KEY_DIR, whose
public half the test build compiles in). NEXT_BUNDLE is the test build of version 0.9.0. PROBE runs
the self-updater's install alone, for the test that kills it part-way. Alerts are answered with the
keyboard. Run under run-isolated --webapp.
"""

import base64
import hashlib
import io
import os
import platform
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import desktop_session as ds  # noqa: E402
import glintmere_test as gt  # noqa: E402
from update_bundles import synthetic_bundle  # noqa: E402

TEST_BUNDLE = NEXT_BUNDLE = KEY_DIR = PROBE = None
TMP = Path(os.environ.get("GLINTMERE_TEST_TMP", "/tmp"))
UPDATES = TMP / "updates"
ENDPOINT = f"/api/desktop/update/linux/{platform.machine()}/0.8.0"


def tree_digest(folder):
    """Every path under `folder` with its kind, mode and bytes (or link target), links not followed."""
    digest = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = Path(root) / name
            info = path.lstat()
            digest.update(f"{path.relative_to(folder)}\0{info.st_mode}\0".encode())
            if stat.S_ISLNK(info.st_mode):
                digest.update(os.readlink(path).encode())
            elif stat.S_ISREG(info.st_mode):
                digest.update(path.read_bytes())
    return digest.hexdigest()


def sign(path, key="test.key", key_dir=None):
    """minisign -S over `path`; returns base64 of the whole signature file, as the description carries it."""
    subprocess.run(["minisign", "-S", "-s", str(Path(key_dir or KEY_DIR) / key), "-m", str(path),
                    "-x", f"{path}.minisig", "-t", f"Glintmere update {path.name}"],
                   check=True, capture_output=True, timeout=60)
    return base64.b64encode(Path(f"{path}.minisig").read_bytes()).decode()


def pack(bundle, name, extra=None):
    """`bundle` (a Glintmere.app folder) as updates/<name>.tar.gz; `extra(tar)` may add entries."""
    UPDATES.mkdir(exist_ok=True)
    path = UPDATES / f"{name}.tar.gz"
    with tarfile.open(path, "w:gz", compresslevel=6) as tar:
        tar.add(bundle, arcname="Glintmere.app")
        if extra:
            extra(tar)
    return path


def offer(version, path, signature):
    gt.control(update={"status": 200, "body": {
        "version": version, "url": gt.webapp_url() + "/updates/" + path.name, "signature": signature,
        "notes": "Test update.", "pub_date": "2025-05-01T12:00:00Z"}})


def installed_copy(name):
    """A copy of the test bundle, as a person's installed program, in a folder of its own."""
    apps = TMP / name
    shutil.rmtree(apps, ignore_errors=True)
    apps.mkdir()
    shutil.copytree(TEST_BUNDLE, apps / "Glintmere.app", symlinks=True)
    return apps / "Glintmere.app"


def app_reports(version=None):
    return [r for r in gt.get_reports() if r.get("page") == "app" and (version is None or r.get("version") == version)]


def start(bundle, name, *arguments):
    gt.control(reset=True)
    gt.clear_reports()
    program = gt.start_program([bundle / "Contents" / "MacOS" / "glintmere-desktop", *arguments], name=name)
    gt.wait_for_reports(lambda r: r.get("page") == "app" and r.get("version") == "0.8.0", timeout=90)
    return program


def check_from_menu():
    """Check for Updates… from the application menu, with the keyboard."""
    main = ds.main_window()
    ds.press(main, "alt", "F10", "Down", "Down")
    time.sleep(0.3)
    gt.xdotool("key", "Return")


def alert(title, timeout=60):
    found = ds.wait_for_windows(lambda ws: len(ws) == 1, timeout=timeout, name=title)
    return found[0]


def answer(window, key="Return"):
    ds.press(window, key)
    ds.wait_for_windows(lambda ws: not ws, timeout=20, name=window.name)


def header_shown(name):
    """Takes a screenshot; true once the web app's red header (app.css) is painted at the top."""
    shot = gt.screenshot(name)
    text = subprocess.run(["convert", str(shot), "-crop", "1x1+400+12", "txt:-"], capture_output=True, text=True,
                          check=True, timeout=30).stdout
    return text.splitlines()[-1].split()[2] == "#E2484D"


def update_requests():
    return [r for r in ds.requests() if r["path"] == ENDPOINT]


class CheckFromTheMenu(unittest.TestCase):
    def test_no_update_then_refused_updates_leave_the_bundle_that_still_starts(self):
        bundle = installed_copy("apps-check")
        before = tree_digest(bundle.parent)
        program = start(bundle, "update_check")
        try:
            # No update on offer: the person is told so, and Return closes the alert.
            check_from_menu()
            window = alert("You’re up to date")
            gt.screenshot("update_up_to_date")
            answer(window)
            # The background check, 15 s after start, asks too: it is waited for while nothing is on
            # offer, so that it cannot meet one of the refused updates below and take its alert.
            gt.wait_until(lambda: len(update_requests()) >= 2, 60, "the background check's request")
            # The endpoint was asked with the three variables filled in.
            self.assertEqual({r["status"] for r in update_requests()}, {204})

            good = pack(NEXT_BUNDLE, "next")
            good_bytes = good.read_bytes()
            signature = sign(good)

            tampered = UPDATES / "tampered.tar.gz"
            data = bytearray(good_bytes)
            data[len(data) // 2] ^= 0x01
            tampered.write_bytes(bytes(data))

            truncated = UPDATES / "truncated.tar.gz"
            truncated.write_bytes(good_bytes[: len(good_bytes) - 4096])

            other_keys = TMP / "other-key"
            other_keys.mkdir(exist_ok=True)
            subprocess.run(["minisign", "-G", "-f", "-W", "-p", str(other_keys / "test.pub"),
                            "-s", str(other_keys / "test.key")], check=True, capture_output=True, timeout=60)
            wrong_key = UPDATES / "wrong-key.tar.gz"
            shutil.copyfile(good, wrong_key)

            def climb(tar):
                info = tarfile.TarInfo("Glintmere.app/../../escaped")
                content = b"outside"
                info.size = len(content)
                tar.addfile(info, io.BytesIO(content))
            climbing = pack(NEXT_BUNDLE, "climbing", climb)

            def link_out(tar):
                info = tarfile.TarInfo("Glintmere.app/Contents/Resources/home")
                info.type = tarfile.SYMTYPE
                info.linkname = "/root"
                tar.addfile(info)
            linking = pack(NEXT_BUNDLE, "link-out", link_out)

            cases = [
                ("tampered", "0.9.0", tampered, signature,
                 "The update's signature is not valid: the signature does not match the file."),
                ("truncated", "0.9.0", truncated, signature,
                 "The update's signature is not valid: the signature does not match the file."),
                ("wrong key", "0.9.0", wrong_key, sign(wrong_key, key_dir=other_keys),
                 "The update's signature is not valid: the signature was made with key"),
                ("path climbing", "0.9.0", climbing, sign(climbing),
                 'The update bundle was refused: the bundle holds a path that climbs with "..": '
                 "Glintmere.app/../../escaped."),
                ("link out", "0.9.0", linking, sign(linking),
                 "The update bundle was refused: the bundle holds a link pointing outside it: "
                 "Glintmere.app/Contents/Resources/home -> /root."),
                ("another version", "0.9.5", good, signature,
                 "The update bundle was refused: the bundle holds version 0.9.0, not the offered 0.9.5."),
            ]
            for what, version, path, sig, _ in cases:
                with self.subTest(what):
                    offer(version, path, sig)
                    check_from_menu()
                    answer(alert("Update available"))  # Return: "Install and Restart"
                    window = alert("Couldn’t check for updates")
                    gt.screenshot("update_refused_" + what.replace(" ", "_"))
                    answer(window)
                    self.assertEqual(tree_digest(bundle.parent), before)
                    self.assertIsNone(program.process.poll())

            # A description whose bundle leaves the origin's scheme is refused before it is offered.
            gt.control(update={"status": 200, "body": {
                "version": "0.9.0", "url": "https://127.0.0.1:47801/updates/next.tar.gz", "signature": signature}})
            check_from_menu()
            window = alert("Couldn’t check for updates")
            gt.screenshot("update_refused_scheme")
            answer(window)
        finally:
            program.stop()
        out, err = program.output()
        self.assertEqual(tree_digest(bundle.parent), before)
        self.assertFalse((TMP / "escaped").exists())
        for _, _, _, _, text in cases:
            # Interactive checks say it in the alert, not on standard error.
            self.assertNotIn(text, err)
        self.assertNotIn("[updates]", err)

        # The bundle that stayed still starts.
        again = start(bundle, "update_check_again")
        try:
            self.assertTrue(app_reports("0.8.0"))
        finally:
            again.stop()


class InstallAndRestart(unittest.TestCase):
    def test_an_accepted_update_restarts_into_the_new_version(self):
        bundle = installed_copy("apps-install")
        program = start(bundle, "update_install", "mailto:restart@example.com")
        command_line = Path(f"/proc/{program.pid}/cmdline").read_bytes()
        try:
            offer("0.9.0", pack(NEXT_BUNDLE, "next"), sign(UPDATES / "next.tar.gz"))
            check_from_menu()
            window = alert("Update available")
            gt.screenshot("update_available")
            answer(window)
            # The same process starts again as the new program, which the page asks for its version.
            reports = gt.wait_for_reports(lambda r: r.get("page") == "app" and r.get("version") == "0.9.0",
                                          timeout=120)
            self.assertEqual(len(reports), 1)
            self.assertIsNone(program.process.poll())
            # The new program, from the same path, with the same arguments.
            self.assertEqual(Path(f"/proc/{program.pid}/cmdline").read_bytes(), command_line)
            self.assertEqual(os.readlink(f"/proc/{program.pid}/exe"),
                             str(bundle / "Contents" / "MacOS" / "glintmere-desktop"))
            gt.wait_until(lambda: header_shown("update_restarted"), 30, "the restarted program's page painted")
        finally:
            status = program.stop()
        self.assertIn("<string>0.9.0</string>", (bundle / "Contents" / "Info.plist").read_text())
        self.assertEqual(tree_digest(bundle), tree_digest(NEXT_BUNDLE))
        self.assertEqual(sorted(p.name for p in bundle.parent.iterdir()), ["Glintmere.app"])
        self.assertEqual(status, 0, program.output()[1])


class KilledWhileInstalling(unittest.TestCase):
    def test_a_kill_at_any_moment_leaves_a_bundle_that_starts(self):
        sources = TMP / "kill-sources"
        old = synthetic_bundle(sources / "old", "0.8.0", 300, 24_000)
        new = synthetic_bundle(sources / "new", "0.9.0", 300, 24_000)
        digests = {tree_digest(old): "0.8.0", tree_digest(new): "0.9.0"}
        archive = pack(new, "kill-next")
        sign(archive)
        apps = TMP / "apps-kill"
        bundle = apps / "Glintmere.app"

        def reset():
            shutil.rmtree(apps, ignore_errors=True)
            apps.mkdir()
            shutil.copytree(old, bundle, symlinks=True)

        def probe():
            return subprocess.Popen([PROBE, bundle, gt.webapp_url() + "/updates/kill-next.tar.gz",
                                     f"{archive}.minisig", Path(KEY_DIR) / "test.pub", "0.9.0"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        # How long a whole install takes here.
        reset()
        started = time.monotonic()
        whole = probe()
        out, err = whole.communicate(timeout=120)
        duration = time.monotonic() - started
        self.assertEqual((whole.returncode, out.strip()), (0, b"installed"), err)
        self.assertEqual(tree_digest(bundle), tree_digest(new))

        # Kills spread over the whole install, the swap among them, and a little past its usual end in
        # case this machine has slowed down since; the next install starts from whatever the last one
        # left, leftovers included.
        seen = {"0.8.0": 0, "0.9.0": 0}
        leftovers = 0
        kills = 30
        reset()
        for n in range(kills):
            run = probe()
            after = 1.25 * duration * (n + 0.5) / kills
            time.sleep(after)
            run.send_signal(signal.SIGKILL)
            run.wait(timeout=30)
            version = digests.get(tree_digest(bundle))
            self.assertIsNotNone(version, f"kill {n} after {after:.3f} s left a broken bundle")
            said = subprocess.run([bundle / "Contents" / "MacOS" / "glintmere-desktop"], capture_output=True,
                                  text=True, timeout=10).stdout.strip()
            self.assertEqual(said, version)
            seen[version] += 1
            leftovers += len(list(apps.iterdir())) - 1
            if version == "0.9.0":
                reset()
        print(f"{kills} kills over {duration:.3f} s: old bundle {seen['0.8.0']}, new bundle {seen['0.9.0']}, "
              f"leftover items {leftovers}", flush=True)
        self.assertGreater(seen["0.8.0"], 0)
        self.assertGreater(seen["0.9.0"], 0)

        # An install after all that sweeps what the killed ones left and ends clean.
        reset()
        (apps / ".Glintmere.app.update-deadbeefdeadbeef").mkdir()
        final = probe()
        out, err = final.communicate(timeout=120)
        self.assertEqual((final.returncode, out.strip()), (0, b"installed"), err)
        self.assertEqual(sorted(p.name for p in apps.iterdir()), ["Glintmere.app"])


if __name__ == "__main__":
    TEST_BUNDLE, NEXT_BUNDLE, KEY_DIR, PROBE = (Path(a) for a in sys.argv[1:5])
    del sys.argv[1:5]
    unittest.main(verbosity=2)
