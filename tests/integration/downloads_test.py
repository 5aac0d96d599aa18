#!/usr/bin/env python3
"""downloads_test.py PROGRAM

Attachments downloaded by the real program (the test bundle) from the test web app's made-up
attachments (/att/…), started by the page that plays the web app's attachments
(tests/webapp/static/downloads_probe.html): a plain download lands in ~/Downloads under its safe,
unique name (also for hostile names) and the notice that says so reaches the desktop's notification
server (played by lib/notification_server.py); a batch goes into a folder chosen in the real folder
picker, driven with the keyboard, while another URL still goes to Downloads; a save-panel choice onto
an existing file replaces it only when the download succeeds. Screenshots of both pickers. Run under
run-isolated --webapp, with Debian's own Python (the server needs python3-gi).
"""

import os
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402
from notification_server import NotificationServer  # noqa: E402

PROGRAM = None
FOLDER_PICKER = "Choose a folder for these attachments"
SAVE_PANEL = "Save attachment"


def attachment_bytes(size):
    """What the web app sends for /att/…?size=N (see tests/webapp/server.py)."""
    return (bytes(range(251)) * (size // 251 + 1))[:size]


def att(path, size=1000, name=None, drop=None):
    query = {"size": size}
    if name is not None:
        query["name"] = name
    if drop is not None:
        query["drop"] = drop
    return f"{gt.webapp_url()}/att/{path}?{urllib.parse.urlencode(query, quote_via=urllib.parse.quote)}"


def downloads():
    return Path(os.environ["HOME"]) / "Downloads"


def listing(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def window_named(title, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        try:
            ids = gt.xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()
            if ids:
                return ids[-1]
        except subprocess.CalledProcessError:
            pass
        if time.monotonic() >= deadline:
            raise TimeoutError(f"no window titled {title!r} after {timeout} s")
        time.sleep(0.1)


def window_gone(title):
    try:
        return not gt.xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()
    except subprocess.CalledProcessError:
        return True


def type_keys(window, *steps):
    """Gives `window` the keyboard (there is no window manager to do it), then types: a step that
    starts with "key:" is a key chord, anything else is typed as text."""
    gt.xdotool("windowfocus", "--sync", window)
    for step in steps:
        if step.startswith("key:"):
            gt.xdotool("key", "--clearmodifiers", step[4:])
        else:
            gt.xdotool("type", "--delay", "20", step)
        time.sleep(0.3)


class Session:
    """The program with the attachments page, a recording notification server, and the page's orders."""

    def __init__(self):
        self.server = NotificationServer(capabilities=("body",))
        gt.control(reset=True, root="downloads_probe.html")
        self.program = gt.start_program([PROGRAM], name="downloads")
        loaded = gt.wait_for_reports(lambda r: r.get("page") == "downloads" and r.get("kind") == "loaded",
                                     timeout=60)[0]
        self.instance = loaded["instance"]
        self.seq = 0

    def order(self, action, **fields):
        self.seq += 1
        gt.http_json("POST", gt.webapp_url() + "/api/report",
                     {"page": "downloads_order", "instance": self.instance, "seq": self.seq, "action": action,
                      **fields})
        return self.seq

    def start_call(self, name, args):
        return self.order("call", name=name, args=args)

    def answer(self, seq, timeout=60):
        called = gt.wait_for_reports(lambda r: r.get("page") == "downloads" and r.get("kind") == "called"
                                     and r.get("seq") == seq, timeout=timeout)
        return called[0]["result"]

    def call(self, name, args):
        return self.answer(self.start_call(name, args))

    def download(self, url, timeout=60, action="download"):
        """Starts one download (a link with the download attribute, or the page moved to the URL) and
        returns the notice that tells how it ended, as (title, body)."""
        before = len(self.server.notifications())
        self.order(action, url=url)
        note = self.server.wait_for_notifications(before + 1, timeout)[before]
        return note["summary"], note["body"]

    def stop(self):
        code = self.program.stop(timeout=10)
        self.server.stop()
        return code


class Downloads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        gt.control(reset=True)

    def test_a_plain_downloads_land_in_downloads_under_safe_unique_names(self):
        s = self.session
        long_name = "n" * 300 + ".pdf"
        cases = [
            # (path, Content-Disposition name or None, the name on disk)
            ("1", "report.pdf", "report.pdf"),
            ("2", "report.pdf", "report (1).pdf"),
            ("plain/notes.bin", None, "notes.bin"),
            ("3", "../../x", "x"),
            ("4", "con.txt", "_con.txt"),
            ("5", long_name, "n" * 196 + ".pdf"),
            ("6", "a:b|c?.txt", "a_b_c_.txt"),
        ]
        for size, (path, name, on_disk) in enumerate(cases, start=500):
            with self.subTest(name=name or path):
                notice = s.download(att(path, size=size, name=name))
                self.assertEqual(notice, ("Downloaded", f"{on_disk}, in Downloads"))
                self.assertEqual((downloads() / on_disk).read_bytes(), attachment_bytes(size))
        # The page moved to an attachment, named by its server or a bare application/octet-stream: a
        # download, and the page stays.
        moved = [("7", "moved.pdf", "moved.pdf"), ("plain/moved.bin", None, "moved.bin")]
        for size, (path, name, on_disk) in enumerate(moved, start=600):
            with self.subTest(moved=on_disk):
                self.assertEqual(s.download(att(path, size=size, name=name), action="navigate"),
                                 ("Downloaded", f"{on_disk}, in Downloads"))
                self.assertEqual((downloads() / on_disk).read_bytes(), attachment_bytes(size))
        self.assertEqual(s.call("set_download_mode", {"mode": "downloads"}), {"ok": None})
        self.assertEqual(listing(downloads()), sorted([c[2] for c in cases + moved]))
        # Nothing escaped the folder.
        home = Path(os.environ["HOME"])
        self.assertFalse((home / "x").exists() or (home.parent / "x").exists())

    def test_b_a_batch_goes_into_the_folder_chosen_in_the_picker(self):
        s = self.session
        chosen = Path(os.environ["HOME"]) / "Attachments for the batch"
        chosen.mkdir()
        # The last name carries a right-to-left override: kept, it would be written, and named in the
        # notice, as a program that reads as a PDF.
        files = [{"url": att(f"batch/{i}", size=700 + i), "filename": name}
                 for i, name in enumerate(["Minutes.pdf", "../Budget.xlsx", "LPT1.txt", "invoice\u202efdp.exe"])]
        seq = s.start_call("begin_download_batch", {"files": files})
        picker = window_named(FOLDER_PICKER)
        time.sleep(1)  # only so that the picture shows the drawn picker; nothing waits on it
        gt.screenshot("downloads_folder_picker")
        type_keys(picker, "key:ctrl+l", str(chosen) + "/", "key:Return")
        if not self.wait_closed(FOLDER_PICKER, 5):
            type_keys(picker, "key:alt+s")
        self.assertEqual(s.answer(seq), {"ok": True})
        for i, name in enumerate(["Minutes.pdf", "Budget.xlsx", "_LPT1.txt", "invoicefdp.exe"]):
            self.assertEqual(s.download(files[i]["url"]), ("Downloaded", f"{name}, in {chosen.name}"))
            self.assertEqual((chosen / name).read_bytes(), attachment_bytes(700 + i))
        # The batch is used up: a fourth URL goes to Downloads.
        self.assertEqual(s.download(att("batch/4", size=10, name="fourth.pdf")),
                         ("Downloaded", "fourth.pdf, in Downloads"))
        self.assertEqual(listing(chosen), ["Budget.xlsx", "Minutes.pdf", "_LPT1.txt", "invoicefdp.exe"])

    def test_c1_a_download_never_removes_a_file_it_did_not_create(self):
        """Every name of clash.pdf is someone's file: the plain name, the 999 numbered ones and the
        names the wall clock gives in the next 40 seconds. The web engine deletes a file it finds where
        it was told to create one, so each download must fail before the engine is let near them."""
        s = self.session
        folder = downloads()
        folder.mkdir(exist_ok=True)
        theirs = ["clash.pdf"] + [f"clash ({n}).pdf" for n in range(1, 1000)]
        for name in theirs:
            (folder / name).write_text(name)
        window_start = time.time_ns() // 1_000_000
        window_end = window_start + 40_000
        for ms in range(window_start, window_end):
            name = f"clash ({ms}).pdf"
            (folder / name).write_text(name)
            theirs.append(name)
        for i in range(3):
            with self.subTest(download=i):
                self.assertEqual(s.download(att(f"clash/{i}", size=900, name="clash.pdf")),
                                 ("Download failed", "The file could not be saved."))
        self.assertLess(time.time_ns() // 1_000_000, window_end, "the fixture's clock names ran out first")
        changed = [name for name in theirs if not (folder / name).is_file() or (folder / name).read_text() != name]
        self.assertEqual(changed, [])
        for name in theirs:
            (folder / name).unlink()

    def test_c2_every_name_fits_beside_the_engines_partial_file(self):
        """A name of the longest a safe name gets (240 bytes: 118 two-byte characters and .pdf) with
        it and its first nine numbers taken: the tenth number must cut the name, between two
        characters, so that the engine's partial file beside it ("….wkdownload") still fits in 255
        bytes, or the engine cannot write the download."""
        s = self.session
        folder = downloads()
        stem = "\u00e9" * 118
        taken = [f"{stem}.pdf"] + [f"{stem} ({n}).pdf" for n in range(1, 10)]
        for name in taken:
            (folder / name).write_bytes(b"taken")
        expected = "\u00e9" * 117 + " (10).pdf"
        self.assertEqual(s.download(att("long/1", size=1234, name=f"{stem}.pdf")),
                         ("Downloaded", f"{expected}, in Downloads"))
        self.assertEqual((folder / expected).read_bytes(), attachment_bytes(1234))
        for name in taken:
            self.assertEqual((folder / name).read_bytes(), b"taken")
            (folder / name).unlink()
        (folder / expected).unlink()

    def test_c3_the_engines_partial_name_is_never_someone_elses_file(self):
        """A link named as the engine's partial file of partial.pdf: the engine would write the
        download through it, over the file it points to. The download goes to the next name."""
        s = self.session
        folder = downloads()
        victim = Path(os.environ["HOME"]) / "victim.txt"
        victim.write_bytes(b"precious")
        link = folder / "partial.pdf.wkdownload"
        link.symlink_to(victim)
        self.assertEqual(s.download(att("partial/1", size=2000, name="partial.pdf")),
                         ("Downloaded", "partial (1).pdf, in Downloads"))
        self.assertEqual((folder / "partial (1).pdf").read_bytes(), attachment_bytes(2000))
        self.assertEqual(victim.read_bytes(), b"precious")
        self.assertTrue(link.is_symlink())
        self.assertFalse((folder / "partial.pdf").exists())
        link.unlink()
        (folder / "partial (1).pdf").unlink()

    def test_c4_a_file_made_while_downloads_are_named_is_left_alone(self):
        """Another program makes race (1).bin, race (2).bin, … at its own pace while twenty downloads
        of race.bin are named one after another, each at the name it is about to make: whatever it
        made stays as it made it, and every download lands under a name of its own."""
        s = self.session
        folder = downloads()
        (folder / "race.bin").write_bytes(b"there first")
        made = []
        stop = threading.Event()

        def other_program():
            for n in range(1, 1000):
                if stop.is_set():
                    return
                try:
                    fd = os.open(folder / f"race ({n}).bin", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
                except FileExistsError:
                    continue  # a download has it
                os.write(fd, f"other {n}".encode())
                os.close(fd)
                made.append(n)
                time.sleep(0.003)  # the other program's own pace, so that it runs beside the downloads

        racer = threading.Thread(target=other_program)
        racer.start()
        try:
            notes = [s.download(att(f"race/{i}", size=3000 + i, name="race.bin")) for i in range(20)]
        finally:
            stop.set()
            racer.join()
        self.assertEqual([title for title, _ in notes], ["Downloaded"] * 20)
        landed = [body.removesuffix(", in Downloads") for _, body in notes]
        self.assertEqual(len(set(landed)), 20)
        for i, name in enumerate(landed):
            self.assertEqual((folder / name).read_bytes(), attachment_bytes(3000 + i), name)
        for n in made:
            self.assertEqual((folder / f"race ({n}).bin").read_bytes(), f"other {n}".encode())
        self.assertEqual((folder / "race.bin").read_bytes(), b"there first")

    def test_c_a_save_panel_choice_replaces_a_file_only_when_the_download_succeeds(self):
        s = self.session
        folder = Path(os.environ["HOME"]) / "Saved here"
        folder.mkdir()
        target = folder / "statement.pdf"
        target.write_bytes(b"the old statement")
        self.assertEqual(s.call("set_download_mode", {"mode": "ask"}), {"ok": None})

        # A download that breaks off: the old file stays, and no partial file is left beside it.
        failing = att("save/1", size=300000, name="x.pdf", drop=100000)
        self.choose_in_save_panel(failing, "statement.pdf", target, picture="downloads_save_panel")
        self.assertEqual(s.download(failing), ("Download failed", "The file could not be saved."))
        self.assertEqual(target.read_bytes(), b"the old statement")
        self.assertEqual(listing(folder), ["statement.pdf"])

        # One that succeeds replaces it.
        good = att("save/2", size=4321, name="x.pdf")
        self.choose_in_save_panel(good, "statement.pdf", target)
        self.assertEqual(s.download(good), ("Downloaded", f"statement.pdf, in {folder.name}"))
        self.assertEqual(target.read_bytes(), attachment_bytes(4321))
        self.assertEqual(listing(folder), ["statement.pdf"])
        self.assertEqual(s.call("set_download_mode", {"mode": "downloads"}), {"ok": None})

    def choose_in_save_panel(self, url, proposed, path, picture=None):
        s = self.session
        seq = s.start_call("choose_save_path", {"url": url, "filename": proposed})
        panel = window_named(SAVE_PANEL)
        if picture:
            time.sleep(1)  # only so that the picture shows the drawn panel; nothing waits on it
            gt.screenshot(picture)
        type_keys(panel, "key:ctrl+a", str(path), "key:Return")
        # Choosing a file that exists asks whether to replace it.
        if not self.wait_closed(SAVE_PANEL, 5):
            if picture:
                gt.screenshot(picture + "_replace")
            type_keys(window_named(SAVE_PANEL), "key:alt+r")
        self.assertEqual(s.answer(seq), {"ok": True})

    def wait_closed(self, title, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if window_gone(title):
                return True
            time.sleep(0.1)
        return False

    def test_d_the_program_ends_cleanly(self):
        self.assertEqual(self.session.program.stop(timeout=10), 0)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
