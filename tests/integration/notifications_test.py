#!/usr/bin/env python3
"""notifications_test.py PROGRAM CASE

New-mail notifications, clicks, "Copy code" and the unread badge in the real program (the test
bundle, whose hosted origin is the test web app), in the private session of run-isolated --webapp.
The page that plays the web app is tests/webapp/static/notifications_probe.html, which calls the
commands it is told to and reports every "glintmere:open-mail". CASE picks one program run:

    RecordingServer   a recording notification server (lib/notification_server.py) on the bus
    MarkupServer      the same, announcing that it reads notification bodies as markup
    NoServer          no notification server at all
    BareExecutable    the program's executable copied out of its bundle, beside a recording server
    RealDaemon        GNOME's notification-daemon (a Debian package) shows the notifications; a
                      screenshot of its bubble, and clicks on it
"""

import os
import shutil
import subprocess
import sys
import unittest
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import desktop_session as ds  # noqa: E402
import glintmere_test as gt  # noqa: E402
from notification_server import NotificationServer, name_owner, server_capabilities  # noqa: E402

PROGRAM = None
HOSTED = "http://127.0.0.1:47801"
NO_SERVER = "The name org.freedesktop.Notifications was not provided by any .service files"
TARGET = {"accountId": "acct-1", "path": "/inbox/42", "uid": 42}
TARGET_JSON = '{"accountId":"acct-1","path":"/inbox/42","uid":42}'
CODE = "482 913"
R = "\ufffd"
# Titles and bodies as a page sends them, and what the server must receive: the title as it is (a title
# is never markup), the body as it is for a server that shows text and escaped for one that reads
# markup. A NUL cuts nothing: it stands as U+FFFD.
TEXTS = [
    # (what, title, body, summary, plain body, markup body)
    ("tags and an entity", "New mail", "Preview: use <i>tags</i> like <b>this</b>; AT&amp;T", "New mail",
     "Preview: use <i>tags</i> like <b>this</b>; AT&amp;T",
     "Preview: use &lt;i&gt;tags&lt;/i&gt; like &lt;b&gt;this&lt;/b&gt;; AT&amp;amp;T"),
    ("a link and quotes", "Security", "<a href=\"https://x.example/\">Verify it's you</a>", "Security",
     "<a href=\"https://x.example/\">Verify it's you</a>",
     "&lt;a href=&quot;https://x.example/&quot;&gt;Verify it&#39;s you&lt;/a&gt;"),
    ("markup in the title", "<b>Ada</b> & Bob", "b", "<b>Ada</b> & Bob", "b", "b"),
    ("NUL in title and body", "a\u0000b", "x\u0000<y>\u0000", "a" + R + "b", "x" + R + "<y>" + R,
     "x" + R + "&lt;y&gt;" + R),
]


def bundle_of(program):
    return Path(program).resolve().parents[2]


class Page:
    """The probe page in window "main": calls commands on order and reports what it receives."""

    def __init__(self, timeout=90):
        loaded = gt.wait_for_reports(lambda r: r.get("page") == "notifications" and r.get("kind") == "loaded"
                                     and r.get("origin") == HOSTED, timeout=timeout)[0]
        self.instance = loaded["instance"]
        self.seq = 0

    def call(self, name, args=None):
        self.seq += 1
        seq = self.seq
        status, _ = gt.http_json("POST", gt.webapp_url() + "/api/report",
                                 {"page": "notifications_order", "instance": self.instance, "seq": seq,
                                  "name": name, "args": args if args is not None else {}})
        if status != 200:
            raise RuntimeError(f"the order was not stored: {status}")
        answer = gt.wait_for_reports(lambda r: r.get("page") == "notifications" and r.get("kind") == "answer"
                                     and r.get("instance") == self.instance and r.get("seq") == seq)[0]
        return answer["result"]

    def open_mail_events(self):
        return [r for r in gt.get_reports() if r.get("page") == "notifications" and r.get("kind") == "open-mail"
                and r.get("instance") == self.instance]


def focused_window():
    return gt.xdotool("getwindowfocus")


class Elsewhere:
    """Another program's window, given the keyboard, so the program is not frontmost."""

    def __init__(self):
        self.process = subprocess.Popen(["xmessage", "-geometry", "320x80+40+860", "another program"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = ds.wait_for_windows(lambda ws: len(ws) > 0, name="xmessage")
        self.window = found[0]

    def focus(self):
        gt.xdotool("windowfocus", "--sync", self.window.id)
        gt.wait_until(lambda: focused_window() == self.window.id, 10, "the other window focused")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def clipboard_text():
    """The CLIPBOARD selection's text as another program reads it."""
    script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk; "
              "t = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text(); print(t if t is not None else '<none>', end='')")
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=30).stdout


def drawn_colours(window_id):
    """How many colours an X window shows: a window not yet drawn is one or two flat colours, drawn
    text brings the shades of its smoothed edges."""
    raw = subprocess.run(["import", "-window", str(window_id), "-depth", "8", "rgb:-"],
                         check=True, capture_output=True, timeout=30).stdout
    return len({raw[i:i + 3] for i in range(0, len(raw) - 2, 3)})


def start(name, argv=None):
    gt.control(reset=True, root="notifications_probe.html")
    return gt.start_program(argv or [PROGRAM], name=name)


def stop(program):
    status = program.stop(timeout=10)
    return status, program.output()[1]


class ProgramAndServer(unittest.TestCase):
    """One program run for the class beside a recording server with CAPABILITIES, and the probe page."""
    NAME = CAPABILITIES = None
    MARKUP = False  # whether CAPABILITIES say that the server reads bodies as markup

    @classmethod
    def setUpClass(cls):
        cls.server = NotificationServer(capabilities=cls.CAPABILITIES)
        cls.program = start(cls.NAME)
        try:
            cls.page = Page()
            cls.main = ds.main_window()
            cls.elsewhere = Elsewhere()
        except Exception:
            cls.program.stop()
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.elsewhere.stop()
        status, err = stop(cls.program)
        cls.server.stop()
        gt.control(reset=True)
        if status != 0:
            raise AssertionError(f"the program ended with {status}: {err[-2000:]}")

    def notify(self, **args):
        before = len(self.server.notifications())
        self.assertEqual(self.page.call("notify_new_mail", args), {"ok": None})
        return self.server.wait_for_notifications(before + 1)[before]

    def check_page_text_is_shown_as_written(self):
        for what, title, body, summary, plain_body, markup_body in TEXTS:
            with self.subTest(what=what):
                note = self.notify(title=title, body=body)
                self.assertEqual((note["summary"], note["body"]),
                                 (summary, markup_body if self.MARKUP else plain_body))
        # The server was asked once in the run what it can do.
        self.assertEqual(self.server.calls().count("GetCapabilities"), 1)


class MarkupServer(ProgramAndServer):
    NAME, CAPABILITIES, MARKUP = "notifications_markup", ("actions", "body", "body-markup", "sound"), True

    def test_page_text_is_escaped_for_a_server_that_reads_markup(self):
        self.check_page_text_is_shown_as_written()


class RecordingServer(ProgramAndServer):
    NAME, CAPABILITIES = "notifications_recording", ("actions", "body", "sound")

    def test_1_a_notification_arrives_with_title_body_actions_hints_and_sound(self):
        self.elsewhere.focus()
        note = self.notify(title="New mail from Ada", body="Lunch on Friday?", target=TARGET, sound="new-mail",
                           code=CODE)
        bundle = bundle_of(PROGRAM)
        self.assertEqual(note["app_name"], "Glintmere")
        self.assertEqual(note["replaces_id"], 0)
        icon = urllib.parse.urlsplit(note["app_icon"])
        self.assertEqual((icon.scheme, urllib.parse.unquote(icon.path)),
                         ("file", str(bundle / "Contents/Resources/128x128@2x.png")))
        self.assertEqual((note["summary"], note["body"]), ("New mail from Ada", "Lunch on Friday?"))
        self.assertEqual(note["actions"], ["default", "Open", "copy-code", "Copy code"])
        sound = bundle / "Contents/Resources/glintmere-new-mail.wav"
        self.assertEqual(note["hints"], {"desktop-entry": "com.glintmere.desktop", "sound-file": str(sound)})
        self.assertEqual(note["hint_types"], {"desktop-entry": "s", "sound-file": "s"})
        self.assertEqual(note["expire_timeout"], -1)
        self.assertEqual(sound.read_bytes()[:4], b"RIFF")
        # The program's notification connection is the one that owns its name on the bus.
        self.assertEqual(note["sender"], name_owner("com.glintmere.desktop"))
        self.assertEqual(self.page.call("notification_sounds"), {"ok": True})

        # Without a code, no "Copy code"; the reminder's own sound.
        note = self.notify(title="Reminder", body="", sound="reminder")
        self.assertEqual(note["actions"], ["default", "Open"])
        self.assertEqual(note["hints"]["sound-file"], str(bundle / "Contents/Resources/glintmere-reminder.wav"))

    def test_2_while_frontmost_a_notification_is_shown_without_sound(self):
        gt.xdotool("windowfocus", "--sync", self.main.id)
        gt.wait_until(lambda: focused_window() == self.main.id, 10, "window main focused")
        note = self.notify(title="While you read", body="b", sound="new-mail")
        self.assertEqual(note["hints"], {"desktop-entry": "com.glintmere.desktop", "suppress-sound": True})

    def test_3_a_click_brings_the_window_forward_and_opens_the_mail(self):
        self.elsewhere.focus()
        note = self.notify(title="Click me", body="b", target=TARGET)
        self.server.emit_token(note["id"], "_TIME0")
        self.server.emit_action(note["id"], "default")
        event = gt.wait_for_reports(lambda r: r.get("page") == "notifications" and r.get("kind") == "open-mail")[-1]
        self.assertEqual(event["detailJson"], TARGET_JSON)
        self.assertEqual(event["detail"], TARGET)
        self.assertFalse(event["cancelable"])
        gt.wait_until(lambda: focused_window() == self.main.id, 10, "window main brought forward")
        gt.screenshot("notifications_after_click")

    def test_4_copy_code_leaves_the_code_on_the_clipboard(self):
        note = self.notify(title="Your sign-in code", body="Use it within 10 minutes", code=CODE)
        self.server.emit_action(note["id"], "copy-code")
        gt.wait_until(lambda: clipboard_text() == CODE, 20, "the code on the clipboard")

    def test_5_the_unread_count_goes_to_the_dock(self):
        before = len(self.server.launcher_updates())
        self.assertEqual(self.page.call("set_unread_count", {"count": 5}), {"ok": None})
        self.assertEqual(self.page.call("set_unread_count", {"count": 0}), {"ok": None})
        updates = self.server.wait_for_launcher_updates(before + 2)[before:]
        owner = name_owner("com.glintmere.desktop")
        self.assertIsNotNone(owner)
        self.assertEqual([(u["uri"], u["properties"], u["types"], u["sender"]) for u in updates], [
            ("application://com.glintmere.desktop.desktop", {"count": 5, "count-visible": True},
             {"count": "x", "count-visible": "b"}, owner),
            ("application://com.glintmere.desktop.desktop", {"count": 0, "count-visible": False},
             {"count": "x", "count-visible": "b"}, owner),
        ])

    def test_6_a_closed_notification_is_forgotten(self):
        closed = self.notify(title="Gone", body="b", target={"accountId": "gone", "path": "/gone"})
        kept = self.notify(title="Still here", body="b", target={"accountId": "kept", "path": "/kept"})
        events_before = len(self.page.open_mail_events())
        self.server.emit_closed(closed["id"], 2)
        self.server.emit_action(closed["id"], "default")
        self.server.emit_action(kept["id"], "default")
        kept_json = '{"accountId":"kept","path":"/kept"}'
        gt.wait_until(lambda: any(e["detailJson"] == kept_json for e in self.page.open_mail_events()), 20,
                      "the kept notification opened")
        # The program handles the server's signals in the order they were sent, so an event wrongly
        # opened for the closed notification would reach the page before the kept one: wait until the
        # reports of every event up to the kept one are in.
        upto = next(e["received"] for e in self.page.open_mail_events() if e["detailJson"] == kept_json)
        gt.wait_until(lambda: len(self.page.open_mail_events()) >= upto, 20, "every earlier event reported")
        details = [e["detailJson"] for e in sorted(self.page.open_mail_events(), key=lambda e: e["received"])]
        self.assertEqual(details[events_before:], [kept_json])

    def test_7_page_text_is_sent_as_it_is_to_a_server_that_shows_text(self):
        self.check_page_text_is_shown_as_written()


class NoServer(unittest.TestCase):
    def test_the_request_for_leave_and_each_notification_fail_with_the_buss_error(self):
        program = start("notifications_no_server")
        try:
            page = Page()
            self.assertEqual(page.call("notify_new_mail", {"title": "t", "body": "b"}), {"error": NO_SERVER})
            # The bundle's sound is there even without a server to play it.
            self.assertEqual(page.call("notification_sounds"), {"ok": True})
        finally:
            status, err = stop(program)
        self.assertEqual(status, 0)
        self.assertIn(f"[glintmere] notification authorization: {NO_SERVER}\n", err)


class BareExecutable(unittest.TestCase):
    def test_outside_the_bundle_the_shells_facility_shows_title_and_body(self):
        bare = Path(os.environ["GLINTMERE_TEST_TMP"]) / "bare" / "glintmere-desktop"
        bare.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(PROGRAM, bare)
        server = NotificationServer(capabilities=("actions", "body", "sound"))
        program = start("notifications_bare", [bare])
        try:
            page = Page()
            self.assertEqual(page.call("notification_sounds"), {"ok": False})
            self.assertEqual(page.call("notify_new_mail", {"title": "T" * 121, "body": "From Ada", "target": TARGET,
                                                           "sound": "new-mail", "code": CODE}), {"ok": None})
            note = server.wait_for_notifications(1)[0]
        finally:
            status, err = stop(program)
            server.stop()
        self.assertEqual(status, 0)
        self.assertEqual((note["summary"], note["body"]), ("T" * 120 + "…", "From Ada"))
        self.assertEqual(note["actions"], [])
        self.assertEqual(note["hints"], {"desktop-entry": "com.glintmere.desktop"})
        # No request for leave was made: the server was asked what it can do, and told the one notification.
        self.assertEqual(server.calls(), ["GetCapabilities", "Notify"])
        self.assertNotIn("notification authorization", err)


class RealDaemon(unittest.TestCase):
    def test_a_desktop_notification_daemon_shows_it_and_answers_clicks(self):
        daemon = subprocess.Popen(["/usr/lib/notification-daemon/notification-daemon"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        program = None
        elsewhere = None
        try:
            gt.wait_until(lambda: name_owner("org.freedesktop.Notifications") is not None, 30,
                          "notification-daemon on the bus")
            program = start("notifications_daemon")
            page = Page()
            main = ds.main_window()
            elsewhere = Elsewhere()
            elsewhere.focus()
            self.assertEqual(page.call("notify_new_mail", {"title": "Your sign-in code", "body": "Use it within 10 minutes",
                                                           "target": TARGET, "sound": "new-mail", "code": CODE}),
                             {"ok": None})
            bubble = ds.wait_for_windows(lambda ws: len(ws) == 1, name="Notification")[0]
            # The bubble is drawn a moment after it is mapped: wait for its text.
            gt.wait_until(lambda: drawn_colours(bubble.id) > 16, 20, "the bubble drawn")
            gt.screenshot("notifications_daemon_bubble")
            # The "Copy code" button sits at the bubble's lower right.
            gt.xdotool("mousemove", "--window", bubble.id, bubble.width - 97, bubble.height - 40, "click", "1")
            gt.wait_until(lambda: clipboard_text() == CODE, 20, "the code on the clipboard")

            self.assertEqual(page.call("notify_new_mail", {"title": "New mail from Ada", "body": "Lunch on Friday?",
                                                           "target": TARGET}), {"ok": None})
            first = bubble.id
            bubble = next(w for w in ds.wait_for_windows(lambda ws: any(w.id != first for w in ws), name="Notification")
                          if w.id != first)
            elsewhere.focus()
            gt.xdotool("mousemove", "--window", bubble.id, 60, 20, "click", "1")
            event = gt.wait_for_reports(lambda r: r.get("page") == "notifications" and r.get("kind") == "open-mail")[0]
            self.assertEqual(event["detailJson"], TARGET_JSON)
            gt.wait_until(lambda: focused_window() == main.id, 10, "window main brought forward")

            # The daemon draws bodies as markup; a page's tags and entities show as they were written
            # (look at the screenshot: no italics or bold, and "AT&amp;T" in full).
            self.assertIn("body-markup", server_capabilities())
            shown = {w.id for w in ds.windows(name="Notification")}
            self.assertEqual(page.call("notify_new_mail", {"title": "New mail from <b>Ada</b>",
                                                           "body": TEXTS[0][2]}), {"ok": None})
            bubble = next(w for w in ds.wait_for_windows(lambda ws: any(w.id not in shown for w in ws),
                                                         name="Notification") if w.id not in shown)
            gt.wait_until(lambda: drawn_colours(bubble.id) > 16, 20, "the bubble drawn")
            gt.screenshot("notifications_daemon_markup")
        finally:
            if elsewhere:
                elsewhere.stop()
            if program:
                status, err = stop(program)
                self.assertEqual(status, 0, err[-2000:])
            daemon.terminate()
            daemon.wait(10)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
