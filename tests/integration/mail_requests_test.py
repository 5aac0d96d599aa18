#!/usr/bin/env python3
"""mail_requests_test.py PROGRAM

Mail requests in the real program (the test bundle, whose hosted origin is the test web app on
127.0.0.1:47801), end to end: mailto: links as launch arguments, as a second launch's arguments and
through the desktop's org.freedesktop.Application.Open; share folders written as the Share tool
writes them, opened by their link and read by the page; the "glintmere:mail-request" event, which a
hosted page gets and the start page and the accounts site do not; the queue's limit; and the
start-up clean-up of stale share folders. Run under run-isolated --webapp.

One program start serves every case, in order: it starts with the web app refused, so the start
page shows while the first requests arrive. The page that plays the web app is
tests/webapp/static/mail_requests_probe.html, which takes requests and reads files when told to.
"""

import hashlib
import json
import os
import random
import subprocess
import sys
import time
import unittest
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None
HOSTED = "http://127.0.0.1:47801"
ACCOUNTS = "http://127.0.0.1:47802"
BUS_NAME = "com.glintmere.desktop"
OBJECT_PATH = "/com/glintmere/desktop"
SHARE_SCHEME = "com.glintmere.desktop.share:"
MAX_FILE_BYTES = 52428800
DAY = 86400


def group_folder():
    return Path(os.environ["HOME"]) / "Library" / "Group Containers" / "R7KX2QM4TD.com.glintmere.desktop"


def shares_folder():
    return group_folder() / "Shares"


# The accounts port stays open while the hosted one is refused, so the test talks to the web app there.
def control(**settings):
    return gt.control(base=ACCOUNTS, **settings)


# -- links from outside ----------------------------------------------------------------------------

def second_launch(*links):
    """Runs the program again with `links`; the running one takes them and this one ends."""
    done = subprocess.run([PROGRAM, *links], capture_output=True, timeout=30)
    return done.returncode, done.stderr.decode(errors="replace")


def gvariant_strings(texts):
    quoted = ("'" + t.replace("\\", "\\\\").replace("'", "\\'") + "'" for t in texts)
    return "[" + ", ".join(quoted) + "]"


def bus_open(*links):
    """The desktop's org.freedesktop.Application.Open with `links` as its URIs."""
    subprocess.run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
                    "--method", "org.freedesktop.Application.Open", gvariant_strings(links), "{}"],
                   check=True, capture_output=True, timeout=30)


# -- share folders as the Share tool writes them ---------------------------------------------------

def write_share(records, files=(), subject=None, body=None, share_id=None, request=True):
    """Shares/<id>/ with `files` ({name: bytes, or an int for a sparse file of that size}) and
    request.json naming `records` (list of {"name", "type"}), written to request.json.tmp and renamed.
    Returns (id, folder)."""
    share_id = share_id or str(uuid.uuid4())
    folder = shares_folder() / share_id
    folder.mkdir(parents=True)
    for name, content in dict(files).items():
        path = folder / name
        if isinstance(content, int):
            with open(path, "wb") as f:
                f.truncate(content)
        else:
            path.write_bytes(content)
    if request:
        text = json.dumps({"subject": subject, "body": body, "files": records}, ensure_ascii=False,
                          separators=(",", ":"))
        (folder / "request.json.tmp").write_text(text, encoding="utf-8")
        os.rename(folder / "request.json.tmp", folder / "request.json")
    return share_id, folder


# -- the probe page -------------------------------------------------------------------------------

def probe_reports(**match):
    return [r for r in gt.get_reports(base=ACCOUNTS) if r.get("page") == "mail_requests"
            and all(r.get(k) == v for k, v in match.items())]


def short(value, limit=3000):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= limit else text[:limit] + f"... ({len(text)} characters)"


def wait_for_report(predicate, timeout, what):
    """The first probe report that satisfies `predicate`; the failure names `what` and shows the last
    reports, shortened (some hold links of 32 KiB)."""
    deadline = time.monotonic() + timeout
    while True:
        reports = probe_reports()
        found = [r for r in reports if predicate(r)]
        if found:
            return found[0]
        if time.monotonic() >= deadline:
            raise AssertionError(f"no {what} after {timeout} s; last reports: {short(reports[-6:])}")
        time.sleep(0.1)


def events(instance):
    return probe_reports(instance=instance, kind="event")


class Probe:
    """One load of the probe page, told what to do through orders it polls for."""

    def __init__(self, instance, origin):
        self.instance = instance
        self.origin = origin
        self.seq = 0

    @staticmethod
    def wait_for_load(origin, known=(), timeout=60):
        loaded = wait_for_report(lambda r: r.get("kind") == "loaded" and r.get("origin") == origin
                                 and r["instance"] not in known, timeout, f"a load of the probe page on {origin}")
        return Probe(loaded["instance"], origin)

    def send(self, action, **fields):
        self.seq += 1
        status, answer = gt.http_json("POST", ACCOUNTS + "/api/report", {
            "page": "mail_requests_order", "instance": self.instance, "seq": self.seq, "action": action, **fields})
        if status != 200:
            raise RuntimeError(f"order not stored: {status} {answer}")
        return self.seq

    def order(self, action, timeout=60, **fields):
        seq = self.send(action, **fields)
        return wait_for_report(lambda r: r.get("instance") == self.instance and r.get("seq") == seq, timeout,
                               f"the page's answer to {action} {fields}")

    def go(self, url):
        """Moves the window; the page may be gone before it could say so, so no answer is awaited."""
        self.send("go", url=url)

    def take(self):
        done = self.order("take")
        if "ok" not in done["result"]:
            raise AssertionError(f"take_mail_requests failed: {done['result']}")
        return done["result"]["ok"]

    def read(self, file_id, timeout=60):
        return self.order("read", id=file_id, timeout=timeout)["result"]


def link_request(link):
    return {"link": link, "subject": None, "body": None, "files": []}


def fingerprint(link):
    if link is None or len(link) <= 200:
        return link
    return f"{link[:40]}... ({len(link)} bytes, sha256 {hashlib.sha256(link.encode()).hexdigest()})"


def digest(data):
    return {"length": len(data), "sha256": hashlib.sha256(data).hexdigest()}


class MailRequests(unittest.TestCase):
    program = None
    probe = None
    stale = None

    @classmethod
    def setUpClass(cls):
        control(reset=True)
        control(root="mail_requests_probe.html", refused=[47801])
        cls.stale = cls.plant_old_folders()
        cls.program = gt.start_program(
            [PROGRAM, "  mailto:first@example.com?subject=Launch%20argument \t", "not a link",
             "\u00a0mailto:second@example.com\u3000"], name="mail_requests")

    @classmethod
    def tearDownClass(cls):
        if cls.program is None:
            return
        status = cls.program.stop()
        control(reset=True)
        if status != 0:
            raise AssertionError(f"program ended with {status}\n{cls.program.output()[1][-3000:]}")

    @staticmethod
    def plant_old_folders():
        """Share folders of several ages, and things in Shares/ that are not share folders."""
        group_folder().mkdir(parents=True, mode=0o700)
        now = time.time()
        outside = Path(os.environ["GLINTMERE_TEST_TMP"]) / "outside"
        outside.mkdir()
        (outside / "keep.txt").write_text("not the program's")
        planted = {
            "old": (write_share([{"name": "a.txt", "type": "text/plain"}], {"a.txt": b"a"})[1], DAY + 1),
            "young": (write_share([])[1], DAY - 400),
            "not_an_id": (shares_folder() / "old-but-not-a-share", DAY + 1000),
            "upper_case_id": (shares_folder() / str(uuid.uuid4()).upper(), DAY + 1000),
            "link": (shares_folder() / str(uuid.uuid4()), DAY + 1000),
        }
        planted["not_an_id"][0].mkdir()
        planted["upper_case_id"][0].mkdir()
        planted["link"][0].symlink_to(outside, target_is_directory=True)
        os.utime(outside, (now - DAY - 1000, now - DAY - 1000))
        for path, age in planted.values():
            os.utime(path, (now - age, now - age), follow_symlinks=False)
        planted["outside"] = (outside, None)
        return {name: path for name, (path, _) in planted.items()}

    def load_hosted(self):
        known = {r["instance"] for r in probe_reports(kind="loaded")}
        self.probe.go(HOSTED + "/")
        type(self).probe = Probe.wait_for_load(HOSTED, known)

    def take_all(self, count, timeout=20):
        """Takes until `count` requests have come, then once more after a moment, so that any request
        beyond them shows in what is returned."""
        taken = []
        deadline = time.monotonic() + timeout
        while len(taken) < count and time.monotonic() < deadline:
            taken += self.probe.take()
            if len(taken) < count:
                time.sleep(0.2)
        time.sleep(0.5)
        taken += self.probe.take()
        return taken

    def event_after(self, count_before, timeout=20):
        gt.wait_until(lambda: len(events(self.probe.instance)) > count_before, timeout,
                   "a glintmere:mail-request event on the page")

    # -- in order: each case goes on from where the one before left the program -----------------

    def test_1_requests_wait_on_the_start_page(self):
        gt.wait_until(main_window_up, 30, "showing window main")
        status, err = second_launch("mailto:while-starting@example.com")
        self.assertEqual(status, 0, err)
        time.sleep(1)
        self.assertEqual(probe_reports(), [], "no web app page has loaded yet")

        control(refused=[])
        type(self).probe = Probe.wait_for_load(HOSTED)
        self.assertEqual(self.probe.take(), [
            link_request("mailto:first@example.com?subject=Launch%20argument"),
            link_request("mailto:second@example.com"),
            link_request("mailto:while-starting@example.com"),
        ])
        self.assertEqual(self.probe.take(), [], "taking empties the queue")

    def test_2_stale_share_folders_go_at_start_up(self):
        # Folders named like a share id and older than a day go, links without being followed;
        # everything else stays.
        gt.wait_until(lambda: not self.stale["old"].exists(), 20, "removing the day-old share folder")
        self.assertFalse(os.path.lexists(self.stale["link"]), "an old link named like a share id goes")
        self.assertTrue((self.stale["outside"] / "keep.txt").is_file(), "what the link pointed to stays")
        for name in ("young", "not_an_id", "upper_case_id"):
            self.assertTrue(self.stale[name].is_dir(), f"{name} stays")

    def test_3_second_launch_reaches_the_page_with_an_event(self):
        before = len(events(self.probe.instance))
        status, err = second_launch(" mailto:Ada%20Lovelace%20<ada@example.com>?body=%C3%BC\n")
        self.assertEqual(status, 0, err)
        self.event_after(before)
        [event] = events(self.probe.instance)[before:before + 1]
        self.assertEqual(event["type"], "glintmere:mail-request")
        self.assertEqual(self.probe.take(), [link_request("mailto:Ada%20Lovelace%20<ada@example.com>?body=%C3%BC")])

    def test_4_desktop_open_keeps_mail_links_and_drops_the_rest(self):
        at_limit = "mailto:" + "x" * (32768 - len("mailto:"))
        no_request = write_share([], request=False)[0]
        # A share folder that is a link to a hand-over outside the container is not followed.
        elsewhere = Path(os.environ["GLINTMERE_TEST_TMP"]) / "elsewhere"
        elsewhere.mkdir()
        (elsewhere / "request.json").write_text('{"subject":"from elsewhere","body":null,"files":[]}')
        linked = str(uuid.uuid4())
        (shares_folder() / linked).symlink_to(elsewhere, target_is_directory=True)
        # Each URL reaches the intake as the URL parser writes it, so the scheme comes in lower case.
        links = [
            ("MailTo:Upper@Example.com", "mailto:Upper@Example.com"),
            ("https://mail.example.com/", None),
            ("mailto", None),
            (at_limit, at_limit),
            (at_limit + "x", None),
            ("  " + at_limit + "  ", at_limit),  # the limit is on the trimmed text
            (SHARE_SCHEME + str(uuid.uuid4()).upper(), None),
            (SHARE_SCHEME + str(uuid.uuid4()), None),  # no such folder
            (SHARE_SCHEME + no_request, None),  # a folder without request.json
            (SHARE_SCHEME + linked, None),
            ("mailto:last@example.com", "mailto:last@example.com"),
        ]
        before = len(events(self.probe.instance))
        bus_open(*(link for link, _ in links))
        self.event_after(before)
        # Long links are compared by length and digest, so that a failure stays readable.
        taken = [dict(r, link=fingerprint(r["link"])) for r in self.take_all(4)]
        self.assertEqual(taken, [link_request(fingerprint(kept)) for _, kept in links if kept])
        self.assertTrue((elsewhere / "request.json").is_file(), "nothing outside the container was removed")

    def test_5_share_folder_is_taken_read_and_removed(self):
        subject = 'Re: "Q3" plan\nsecond line – café 雪'
        body = 'Hi "Ada",\nthe notes ✓\n'
        notes = 'Über "notes"\n雪\n'.encode()
        photo = random.Random(7).randbytes(300_000) + b"\0" * 17
        files = {"notes.txt": notes, "photo.png": photo, ".hidden": b"h", "big.bin": MAX_FILE_BYTES + 1}
        records = [
            {"name": "notes.txt", "type": "text/plain"},
            {"name": ".hidden", "type": "text/plain"},  # hidden names are refused
            {"name": "", "type": "text/plain"},
            {"name": "sub/inner.txt", "type": "text/plain"},  # no path in a name
            {"name": "folder", "type": "text/plain"},  # not a regular file
            {"name": "link.txt", "type": "text/plain"},  # a link is not followed
            {"name": "missing.txt", "type": "text/plain"},
            {"name": "big.bin", "type": "application/octet-stream"},  # one byte over the limit
            {"name": "photo.png", "type": "image/png"},
        ]
        share_id, folder = write_share(records, files, subject, body)
        (folder / "sub").mkdir()
        (folder / "sub" / "inner.txt").write_text("inner")
        (folder / "folder").mkdir()
        (folder / "link.txt").symlink_to(folder / "notes.txt")

        before = len(events(self.probe.instance))
        bus_open(SHARE_SCHEME + share_id)
        self.event_after(before)
        [request] = self.take_all(1)
        time.sleep(1)  # the page shows what it took a moment after it posted it
        gt.screenshot("mail_requests_share_taken")
        ids = [f.pop("id") for f in request["files"]]
        self.assertEqual(request, {"link": None, "subject": subject, "body": body, "files": [
            {"name": "notes.txt", "type": "text/plain", "size": len(notes)},
            {"name": "photo.png", "type": "image/png", "size": len(photo)},
        ]})
        self.assertEqual(len(set(ids)), 2, ids)
        for file_id in ids:
            self.assertRegex(file_id, r"^file-[0-9]+$")

        self.assertEqual(self.probe.read(ids[0]), {"ok": digest(notes)})
        self.assertTrue(folder.is_dir(), "the folder stays while a file waits")
        self.assertEqual(self.probe.read(ids[0]), {"error": f"no shared file {ids[0]}"}, "a file is read once")
        self.assertEqual(self.probe.read(ids[1]), {"ok": digest(photo)})
        gt.wait_until(lambda: not folder.exists(), 10, "removing the share folder after its last file was read")
        self.assertEqual(self.probe.read("file-999999"), {"error": "no shared file file-999999"})

    def test_6_share_limits(self):
        # Nothing accepted: the words still come, and the folder goes at once.
        words_id, words = write_share([{"name": ".hidden", "type": "text/plain"},
                                       {"name": "missing.txt", "type": "text/plain"}],
                                      {".hidden": b"h"}, subject="Only words", body=None)
        # Twenty accepted at most; a file of exactly the size limit is accepted.
        names = [f"f{i:02}.txt" for i in range(1, 20)] + ["edge.bin", "f21.txt"]
        content = {name: name.encode() for name in names}
        content["edge.bin"] = MAX_FILE_BYTES
        many_id, many = write_share([{"name": n, "type": "text/plain"} for n in names], content,
                                    subject=None, body="many")

        before = len(events(self.probe.instance))
        bus_open(SHARE_SCHEME + words_id, SHARE_SCHEME + many_id)
        self.event_after(before)
        gt.wait_until(lambda: not words.exists(), 10, "removing the share folder that had no file to give")
        # The two folders are read side by side, so either may come first.
        taken = sorted(self.take_all(2), key=lambda r: r["body"] or "")
        self.assertEqual(taken[0], {"link": None, "subject": "Only words", "body": None, "files": []})
        got = taken[1]
        self.assertEqual((got["link"], got["subject"], got["body"]), (None, None, "many"))
        self.assertEqual([(f["name"], f["size"]) for f in got["files"]],
                         [(n, len(n)) for n in names[:19]] + [("edge.bin", MAX_FILE_BYTES)])
        self.assertTrue(many.is_dir(), "unread files keep their folder")

    def test_7_queue_holds_ten(self):
        links = [f"mailto:q{i:02}@example.com" for i in range(1, 13)]
        before = len(events(self.probe.instance))
        bus_open(*links)
        self.event_after(before)
        time.sleep(1)  # all twelve have arrived
        taken = [r["link"] for r in self.probe.take()]
        self.assertEqual(len(taken), 10, taken)
        time.sleep(0.5)
        self.assertEqual(self.probe.take(), [], "the ones over the limit are gone, not held back")
        self.assertEqual(taken, [link for link in links if link in taken], "oldest first, none made up")

    def test_8_accounts_site_gets_no_event_and_the_request_waits(self):
        known = {r["instance"] for r in probe_reports(kind="loaded")}
        self.probe.go(ACCOUNTS + "/mail_requests_probe.html")
        accounts = Probe.wait_for_load(ACCOUNTS, known)
        status, err = second_launch("mailto:while-on-accounts@example.com")
        self.assertEqual(status, 0, err)
        time.sleep(3)
        self.assertEqual(events(accounts.instance), [], "no event on the accounts site")

        type(self).probe = accounts
        self.load_hosted()
        self.assertEqual(self.probe.take(), [link_request("mailto:while-on-accounts@example.com")])


def main_window_up():
    try:
        return bool(gt.xdotool("search", "--onlyvisible", "--name", "^Glintmere$").split())
    except subprocess.CalledProcessError:
        return False


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
