#!/usr/bin/env python3
"""share_tool_test.py PROGRAM

The Share tool of the test bundle (PROGRAM's bundle, Contents/PlugIns/GlintmereShare.appex), end to
end: its small window while it reads, files, a link, text and a title handed to the program while it
runs and while it does not (the tool starts it), the page taking the request and reading the files
byte for byte; the limits both sides hold to (the longest text the program reads is handed over, a
longer one fails the share; more data on standard input than a share takes of one file is skipped and
the rest handed over); and the failures a person meets: nothing usable in the share (the error dialog),
no display, no group container. Run under run-isolated --webapp; the web app's root is the mail-request
probe page (tests/webapp/static/mail_requests_probe.html), driven as mail_requests_test.py drives it.
"""

import hashlib
import json
import os
import random
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import glintmere_test as gt  # noqa: E402
import mail_requests_test as mr  # noqa: E402  (its probe driver)

PROGRAM = None
TOOL = None
TITLE = "Share with Glintmere"
NOTHING = "Nothing in this share can be sent with Glintmere."
NO_CONTAINER = "The Glintmere app group container is not available."
RECORD_LIMIT = 4 * 1024 * 1024
TOO_LONG = ("The text of this share is too long for Glintmere: written out it takes {} bytes, and Glintmere "
            "takes at most 4194304.")


def digest(data):
    return {"length": len(data), "sha256": hashlib.sha256(data).hexdigest()}


def share_folders():
    folder = mr.shares_folder()
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def log_path(name):
    folder = Path(os.environ.get("GLINTMERE_LOG_DIR") or "logs")
    folder.mkdir(parents=True, exist_ok=True)
    return folder / name


def start_tool(args, name, env=None, stdin=subprocess.DEVNULL):
    """The tool with its output in log files: a program it starts inherits them, so pipes would stay
    open for as long as that program runs."""
    out, err = log_path(f"{name}.stdout"), log_path(f"{name}.stderr")
    with open(out, "wb") as o, open(err, "wb") as e:
        process = subprocess.Popen([str(TOOL), *map(str, args)], stdin=stdin, stdout=o, stderr=e,
                                   env=None if env is None else dict(os.environ, **env))
    return process, err


def run_tool(args, name, env=None, timeout=60):
    process, err = start_tool(args, name, env)
    status = process.wait(timeout=timeout)
    return status, err.read_text(errors="replace")


def feed_tool(args, data, name, env=None):
    """The tool with `data` on its standard input, written from a thread, since the tool may stop
    reading before the end. Returns the process, its standard-error file and the thread."""
    process, err = start_tool(args, name, env, stdin=subprocess.PIPE)

    def feed():
        try:
            process.stdin.write(data)
            process.stdin.close()
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    return process, err, writer


def run_fed_tool(args, data, name, env=None, timeout=120):
    process, err, writer = feed_tool(args, data, name, env)
    status = process.wait(timeout=timeout)
    writer.join(timeout=30)
    return status, err.read_text(errors="replace")


def visible_windows(title):
    try:
        return gt.xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()
    except subprocess.CalledProcessError:
        return []


def window_size(window):
    geometry = gt.xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
    return int(values["WIDTH"]), int(values["HEIGHT"])


def error_dialogs():
    """The tool's visible windows other than its small spinning one."""
    dialogs = []
    for window in visible_windows(TITLE):
        try:
            if window_size(window) != (96, 64):
                dialogs.append(window)
        except subprocess.CalledProcessError:
            pass  # gone meanwhile
    return dialogs


def program_on_the_bus():
    """The pid that owns com.glintmere.desktop on the session bus, or None."""
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", mr.BUS_NAME],
                          capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        return None
    return int(done.stdout.strip().strip("(),").split()[-1])


def process_gone(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


class ShareTool(unittest.TestCase):
    program = None
    probe = None
    sources = None

    @classmethod
    def setUpClass(cls):
        mr.control(reset=True)
        mr.control(root="mail_requests_probe.html")
        cls.sources = Path(os.environ["GLINTMERE_TEST_TMP"]) / "to share"
        cls.sources.mkdir()
        cls.program = gt.start_program([PROGRAM], name="share_tool_program")
        cls.probe = mr.Probe.wait_for_load(mr.HOSTED)

    @classmethod
    def tearDownClass(cls):
        mr.control(reset=True)
        if cls.program is not None and cls.program.process.poll() is None:
            cls.program.stop()

    def take_one(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            taken = self.probe.take()
            if taken:
                self.assertEqual(len(taken), 1, taken)
                return taken[0]
            time.sleep(0.2)
        raise AssertionError(f"no request reached the page in {timeout} s")

    def read_files(self, request, sources):
        """Reads every file of `request` through the page and compares it with its source."""
        for record, source in zip(request["files"], sources):
            self.assertEqual(self.probe.read(record["id"]), {"ok": digest(source.read_bytes())}, record)

    # -- in order: each case goes on from where the one before left the program ----------------------

    def test_1_the_window_spins_while_the_share_is_read(self):
        before = share_folders()
        tool, err = start_tool(["--type", "text/plain", "-"], "share_tool_window", stdin=subprocess.PIPE)
        try:
            gt.wait_until(lambda: visible_windows(TITLE), 30, "showing the tool's window")
            [window] = visible_windows(TITLE)
            self.assertEqual(window_size(window), (96, 64))
            time.sleep(0.5)  # let the spinner draw a few frames
            gt.screenshot("share_tool_window")
            tool.stdin.write("Text from a pipe\nsecond line\n".encode())
        finally:
            tool.stdin.close()
        self.assertEqual(tool.wait(timeout=60), 0, err.read_text())
        self.assertEqual(visible_windows(TITLE), [], "the window closes when the share is handed over")
        request = self.take_one()
        self.assertEqual(request, {"link": None, "subject": None, "body": "Text from a pipe\nsecond line", "files": []})
        gt.wait_until(lambda: share_folders() == before, 10, "removing the folder of a share without files")

    def test_2_files_a_link_and_a_title_reach_the_running_program(self):
        notes = self.sources / "Trip notes: day 1.txt"
        notes.write_text("Über die Pässe\n雪\n", encoding="utf-8")
        photo = self.sources / "photo.png"
        photo.write_bytes(b"\x89PNG\r\n\x1a\n" + random.Random(3).randbytes(200_000))
        status, err = run_tool(["--title", "Trip plans\nday one", notes, "https://example.com/trip?day=1", photo],
                               "share_tool_files")
        self.assertEqual(status, 0, err)

        request = self.take_one()
        time.sleep(1)  # the page shows what it took a moment after it posted it
        gt.screenshot("share_tool_request_taken")
        ids = [f.pop("id") for f in request["files"]]
        self.assertEqual(request, {"link": None, "subject": "Trip plans", "body": "https://example.com/trip?day=1",
                                   "files": [
                                       {"name": "Trip notes- day 1.txt", "type": "text/plain",
                                        "size": notes.stat().st_size},
                                       {"name": "photo.png", "type": "image/png", "size": photo.stat().st_size},
                                   ]})
        [folder] = share_folders()
        for file_id, source in zip(ids, [notes, photo]):
            self.assertEqual(self.probe.read(file_id), {"ok": digest(source.read_bytes())})
        gt.wait_until(lambda: folder not in share_folders(), 10, "removing the share folder after its last file")
        self.assertEqual(notes.read_text(encoding="utf-8"), "Über die Pässe\n雪\n", "the source stays as it was")

    def test_2a_the_longest_text_the_program_reads_is_handed_over_and_a_longer_one_fails(self):
        before = share_folders()
        empty_record = len(json.dumps({"subject": None, "body": "", "files": []}, separators=(",", ":")))
        fits = b"x" * (RECORD_LIMIT - empty_record)
        status, err = run_fed_tool(["--type", "text/plain", "-"], fits, "share_tool_text_at_limit")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.take_one(), {"link": None, "subject": None, "body": digest(fits), "files": []})
        gt.wait_until(lambda: share_folders() == before, 10, "removing the folder of a share without files")

        status, err = run_fed_tool(["--type", "text/plain", "-"], fits + b"x", "share_tool_text_over_limit",
                                   env={"DISPLAY": ""})
        self.assertEqual((status, err), (1, TOO_LONG.format(RECORD_LIMIT + 1) + "\n"))
        self.assertEqual(share_folders(), before)

        # Far less text, but each control character is written out as six bytes: the person is told.
        controls = b"\x01" * 819200
        tool, err, writer = feed_tool(["--type", "text/plain", "-"], controls, "share_tool_text_escaped")
        # The error is written out before the dialog shows, and the spinning window is closed by then.
        gt.wait_until(lambda: err.read_text(), 60, "the error on standard error")
        gt.wait_until(error_dialogs, 30, "showing the error dialog")
        time.sleep(0.5)
        gt.screenshot("share_tool_text_too_long_dialog")
        self.assertIsNone(tool.poll(), "the tool waits for the person to close the dialog")
        [dialog] = error_dialogs()
        gt.xdotool("windowfocus", "--sync", dialog)
        gt.xdotool("key", "Return")
        self.assertEqual(tool.wait(timeout=30), 1)
        writer.join(timeout=30)
        self.assertEqual(err.read_text(), TOO_LONG.format(empty_record + 6 * len(controls)) + "\n")
        self.assertEqual(share_folders(), before)

    def test_2b_more_than_a_file_on_standard_input_is_skipped_and_the_rest_handed_over(self):
        notes = self.sources / "beside the stream.txt"
        notes.write_text("kept\n")
        stream = bytes(mr.MAX_FILE_BYTES + (8 << 20))
        status, err = run_fed_tool(["--text", "A stream too large", "--type", "application/octet-stream",
                                    "--name", "stream.bin", notes, "-"], stream, "share_tool_large_input")
        self.assertEqual(status, 0, err)
        request = self.take_one()
        file_id = request["files"][0].pop("id")
        self.assertEqual(request, {"link": None, "subject": None, "body": "A stream too large", "files": [
            {"name": "beside the stream.txt", "type": "text/plain", "size": notes.stat().st_size}]})
        self.assertEqual(self.probe.read(file_id), {"ok": digest(notes.read_bytes())})

    def test_3_nothing_usable_shows_the_error_and_leaves_no_folder(self):
        before = share_folders()
        (self.sources / "a folder").mkdir()
        tool, err = start_tool([self.sources / "a folder"], "share_tool_nothing")
        gt.wait_until(lambda: visible_windows(TITLE), 30, "showing the error dialog")
        time.sleep(0.5)
        gt.screenshot("share_tool_error_dialog")
        self.assertIsNone(tool.poll(), "the tool waits for the person to close the dialog")
        [dialog] = visible_windows(TITLE)
        gt.xdotool("windowfocus", "--sync", dialog)
        gt.xdotool("key", "Return")
        self.assertEqual(tool.wait(timeout=30), 1)
        self.assertEqual(err.read_text(), NOTHING + "\n")
        self.assertEqual(share_folders(), before)

    def test_4_without_a_display_the_error_goes_to_standard_error(self):
        before = share_folders()
        status, err = run_tool(["--title", "  \n  "], "share_tool_headless", env={"DISPLAY": ""})
        self.assertEqual((status, err), (1, NOTHING + "\n"))
        self.assertEqual(share_folders(), before)

    def test_5_without_a_group_container_nothing_is_written(self):
        # A home folder that can not hold Library: a plain file stands on its path.
        blocked = Path(os.environ["GLINTMERE_TEST_TMP"]) / "not a folder"
        blocked.write_text("")
        status, err = run_tool(["--title", "Subject", self.sources / "photo.png"], "share_tool_no_container",
                               env={"DISPLAY": "", "HOME": str(blocked / "home")})
        self.assertEqual((status, err), (1, NO_CONTAINER + "\n"))

    def test_6_the_tool_starts_the_program_when_it_is_not_running(self):
        self.assertEqual(type(self).program.stop(), 0)
        gt.wait_until(lambda: program_on_the_bus() is None, 20, "the program leaving the bus")
        known = {r["instance"] for r in mr.probe_reports(kind="loaded")}
        notes = self.sources / "cold start.txt"
        notes.write_text("started by the share\n")
        status, err = run_tool(["--title", "Cold start", notes], "share_tool_cold")
        self.assertEqual(status, 0, err)
        pid = None
        try:
            type(self).probe = mr.Probe.wait_for_load(mr.HOSTED, known, timeout=90)
            pid = program_on_the_bus()
            self.assertIsNotNone(pid, "the started program owns its bus name")
            self.assertTrue(Path(f"/proc/{pid}/exe").resolve().samefile(PROGRAM))
            request = self.take_one(timeout=60)
            file_id = request["files"][0].pop("id")
            self.assertEqual(request, {"link": None, "subject": "Cold start", "body": None, "files": [
                {"name": "cold start.txt", "type": "text/plain", "size": notes.stat().st_size}]})
            self.assertEqual(self.probe.read(file_id), {"ok": digest(notes.read_bytes())})
        finally:
            pid = pid or program_on_the_bus()
            if pid:
                os.kill(pid, signal.SIGTERM)
                gt.wait_until(lambda: process_gone(pid), 20, "the started program ending on SIGTERM")


if __name__ == "__main__":
    PROGRAM = Path(sys.argv.pop(1)).resolve()
    TOOL = PROGRAM.parents[1] / "PlugIns" / "GlintmereShare.appex" / "Contents" / "MacOS" / "GlintmereShare"
    unittest.main(verbosity=2)
