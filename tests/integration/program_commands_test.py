#!/usr/bin/env python3
"""program_commands_test.py PROGRAM

Starts the real program (the test bundle) with commands_probe.html as the hosted web app's root page
and checks what every one of the sixteen commands answers there, in a cross-origin frame inside that
page and on the accounts site: the replies, the argument errors, unknown names and raw-bytes payloads.
Run under run-isolated --webapp.

The built-in start page is not probed here: it leaves for the web app as soon as that answers, and
nothing but its own compiled-in script may run on it. Its rights are those of the hosted pages (one
capability covers both) and are checked against the shell's double in the unit tests.
"""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None
HOSTED = "http://127.0.0.1:47801"
ACCOUNTS = "http://127.0.0.1:47802"
OTHER = "http://127.0.0.1:47803"

COMMANDS = [
    "notify_new_mail", "notification_sounds", "set_unread_count", "set_download_mode",
    "begin_download_batch", "choose_save_path", "ready_to_quit", "desktop_preferences", "set_app_icon",
    "set_window_transparency", "set_launch_at_login", "set_window_theme", "take_mail_requests",
    "read_mail_file", "default_mail_app", "make_default_mail_app",
]


# What each command answers the probe: nothing is queued and no file waits.
ANSWERS = {
    "set_download_mode": {"ok": None},
    # The probe's attachments are on another origin: no picker opens.
    "begin_download_batch": {"ok": False},
    "choose_save_path": {"ok": False},
    "ready_to_quit": {"ok": None},
    "take_mail_requests": {"ok": []},
    "read_mail_file": {"error": "no shared file f1"},
    # No application handles mail links in the private session until the probe's make_default_mail_app,
    # which runs after default_mail_app and makes the test bundle the email app.
    "default_mail_app": {"ok": False},
    "make_default_mail_app": {"ok": "done"},
    # The program runs from its bundle, and no notification server is on the private bus.
    "notify_new_mail": {"error": "The name org.freedesktop.Notifications was not provided by any .service files"},
    "notification_sounds": {"ok": True},
    "set_unread_count": {"ok": None},
    # A first start: the default look, launch at login off; the probe asks before it changes them.
    "desktop_preferences": {"ok": {"launchAtLogin": False, "icon": "glintmere", "iconStyle": "solid",
                                   "transparency": "off", "transparencySupported": True}},
    "set_app_icon": {"ok": None},
    "set_window_transparency": {"ok": None},
    "set_launch_at_login": {"ok": False},
    "set_window_theme": {"ok": None},
}


def invalid(name, key, message):
    return {"error": f"invalid args `{key}` for command `{name}`: {message}"}


class Commands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gt.control(reset=True, root="commands_probe.html")
        cls.program = gt.start_program([PROGRAM], name="program_commands")
        try:
            reports = gt.wait_for_reports(lambda r: r.get("page") == "commands", count=3, timeout=60)
        except TimeoutError:
            cls.program.stop()
            raise
        cls.reports = {r["tag"]: r for r in reports}

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)
        gt.control(reset=True)

    def test_the_hosted_page_reaches_all_sixteen(self):
        report = self.reports["hosted"]
        self.assertEqual(report["href"], HOSTED + "/")
        self.assertEqual(sorted(report["results"]), sorted(COMMANDS))
        for name in COMMANDS:
            self.assertEqual(report["results"][name], ANSWERS[name], name)

    def test_a_cross_origin_frame_and_the_accounts_site_get_no_command(self):
        for tag, origin in (("cross-frame", OTHER), ("accounts", ACCOUNTS)):
            report = self.reports[tag]
            self.assertTrue(report["href"].startswith(origin + "/"), report["href"])
            self.assertEqual(report["top"], tag == "accounts")
            self.assertEqual(sorted(report["results"]), sorted(COMMANDS), tag)
            for name in COMMANDS:
                self.assertEqual(report["results"][name], {"error": f"Command {name} not allowed by ACL"},
                                 f"{tag} {name}")

    def test_argument_errors_reach_the_page_with_their_texts(self):
        errors = self.reports["hosted"]["errors"]
        range_u32 = "an integer from 0 to 4294967295"
        expected = {
            "no_title": invalid("notify_new_mail", "title", "command notify_new_mail missing required key title"),
            "bad_uid": invalid("notify_new_mail", "target",
                               "invalid value: integer `0`, expected an integer from 1 to 4294967295"),
            "short_target": invalid("notify_new_mail", "target",
                                    "invalid length 2, expected struct RawTarget with 3 elements"),
            "bad_sound": invalid("notify_new_mail", "sound",
                                 "unknown value `chime`, expected `new-mail` or `reminder`"),
            "negative_count": invalid("set_unread_count", "count", f"invalid value: integer `-1`, expected {range_u32}"),
            "fractional_count": invalid("set_unread_count", "count",
                                        f"invalid type: floating point `1.5`, expected {range_u32}"),
            "huge_count": invalid("set_unread_count", "count",
                                  f"invalid value: integer `4294967296`, expected {range_u32}"),
            "zero_count": {"ok": None},
            "short_batch_file": invalid("begin_download_batch", "files",
                                        "invalid length 1, expected struct BatchFile with 2 elements"),
            "no_theme": invalid("set_window_theme", "theme", "command set_window_theme missing required key theme"),
            "string_enabled": invalid("set_launch_at_login", "enabled",
                                      "invalid type: string \"yes\", expected a boolean"),
        }
        self.assertEqual(errors, expected)

    def test_unknown_names_are_not_found(self):
        unknown = self.reports["hosted"]["unknown"]
        self.assertEqual(unknown, {name: {"error": f"Command {name} not found"} for name in unknown})
        self.assertEqual(len(unknown), 5)

    def test_a_bytes_payload(self):
        self.assertEqual(self.reports["hosted"]["bytes"], {
            "set_unread_count": invalid("set_unread_count", "count",
                                        "command set_unread_count expected a value for key count but the IPC "
                                        "call used a bytes payload"),
            "notification_sounds": {"ok": True},
            "ready_to_quit": {"ok": None},
        })

    def test_two_task_commands_at_once_each_settle(self):
        self.assertEqual(self.reports["hosted"]["together"], [
            {"ok": True},  # after the probe's make_default_mail_app
            invalid("set_window_theme", "theme", "command set_window_theme missing required key theme"),
        ])

    def test_zz_the_program_runs_on_until_a_quit_which_the_accounts_site_does_not_hold(self):
        # ready_to_quit while no quit was under way changed nothing.
        self.assertIsNone(self.program.process.poll())
        # Window main shows the accounts site now: no app page to ask, so the program ends at once.
        started = time.monotonic()
        self.assertEqual(self.program.stop(timeout=10), 0)
        self.assertLess(time.monotonic() - started, 5)


if __name__ == "__main__":
    PROGRAM = gt.private_program(sys.argv.pop(1))
    unittest.main(verbosity=2)
