#!/usr/bin/env python3
"""webapp_reports_test.py WEBVIEW_SMOKE

Checks the test web app's reports and controls, which later integration tests rely on, through the
helper library they use; then runs WEBVIEW_SMOKE (the web view smoke program) and checks that the
smoke page's own report reaches the web app with the right digest. Run under run-isolated --webapp.
"""

import concurrent.futures
import hashlib
import http.client
import json
import os
import struct
import sys
import time
import unittest
import urllib.error
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

WEBVIEW_SMOKE = None


def post_raw(url, data):
    request = urllib.request.Request(url, data=data, method="POST",
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status
    except urllib.error.HTTPError as e:
        return e.code


class WebAppTest(unittest.TestCase):
    def setUp(self):
        # The accounts origin, because a test may have closed the hosted one's port.
        gt.control(base=gt.webapp_url("accounts"), reset=True)

    def tearDown(self):
        gt.control(base=gt.webapp_url("accounts"), reset=True)


class Reports(WebAppTest):
    def test_every_origin_shares_one_list_in_arrival_order(self):
        for n, which in enumerate(["hosted", "accounts", "other"], start=1):
            status, _ = gt.http_json("POST", gt.webapp_url(which) + "/api/report", {"n": n})
            self.assertEqual(status, 200)
        self.assertEqual(gt.get_reports(gt.webapp_url("other")), [{"n": 1}, {"n": 2}, {"n": 3}])
        self.assertEqual(gt.wait_for_reports(lambda r: r["n"] >= 2, count=2, timeout=1),
                         [{"n": 2}, {"n": 3}])
        gt.clear_reports(gt.webapp_url("accounts"))
        self.assertEqual(gt.get_reports(), [])

    def test_a_body_that_is_not_json_is_refused_and_not_stored(self):
        for body in [b"", b"{", b"not json", b"\xff\xfe"]:
            with self.subTest(body=body):
                self.assertEqual(post_raw(gt.webapp_url() + "/api/report", body), 400)
        self.assertEqual(gt.get_reports(), [])

    def test_waiting_times_out_and_shows_what_arrived(self):
        gt.http_json("POST", gt.webapp_url() + "/api/report", {"n": 1})
        started = time.monotonic()
        with self.assertRaises(TimeoutError) as caught:
            gt.wait_for_reports(lambda r: r.get("n") == 2, timeout=0.5)
        self.assertGreaterEqual(time.monotonic() - started, 0.5)
        self.assertIn('{"n": 1}', str(caught.exception))

    def test_a_report_that_arrives_while_waiting_is_found(self):
        program = gt.start_program([sys.executable, "-c",
                                    "import time, urllib.request as u; time.sleep(0.4); "
                                    f"u.urlopen(u.Request('{gt.webapp_url()}/api/report', "
                                    "data=b'{\"late\": true}', method='POST'))"],
                                   name="late_reporter")
        self.assertEqual(gt.wait_for_reports(lambda r: r.get("late"), timeout=10),
                         [{"late": True}])
        self.assertEqual(program.wait(10), 0, program.output())


class Health(WebAppTest):
    def health(self, which="hosted"):
        return gt.http_json("GET", gt.webapp_url(which) + "/api/health")

    def test_status_can_be_set(self):
        for status, ok in [(503, False), (404, False), (500, False), (200, True)]:
            with self.subTest(status=status):
                gt.control(health={"status": status})
                self.assertEqual(self.health(), (status, {"ok": ok}))

    def test_delay_holds_the_answer_back(self):
        gt.control(health={"delay_ms": 600})
        started = time.monotonic()
        self.assertEqual(self.health(), (200, {"ok": True}))
        self.assertGreaterEqual(time.monotonic() - started, 0.6)

    def test_a_held_answer_waits_for_the_hold_to_be_lifted_and_answers_as_things_are_then(self):
        gt.control(health={"hold": True})
        with concurrent.futures.ThreadPoolExecutor() as pool:
            held = [pool.submit(self.health), pool.submit(self.health)]
            gt.wait_until(lambda: sum(r["path"] == "/api/health" for r in gt.http_json(
                "GET", gt.webapp_url() + "/__requests")[1]) == 2, 10, "both asked")
            self.assertFalse(any(f.done() for f in held))
            # The accounts port answers controls while the health answers are held.
            state = gt.control(base=gt.webapp_url("accounts"), health={"status": 503, "hold": False})
            self.assertFalse(state["health"]["hold"])
            self.assertEqual([f.result(timeout=10) for f in held], [(503, {"ok": False})] * 2)
        # A reset lifts a hold too.
        gt.control(health={"hold": True})
        with concurrent.futures.ThreadPoolExecutor() as pool:
            held = pool.submit(self.health)
            gt.control(base=gt.webapp_url("accounts"), reset=True)
            self.assertEqual(held.result(timeout=10), (200, {"ok": True}))

    def test_down_closes_the_connection_without_an_answer(self):
        gt.control(health={"down": True})
        with self.assertRaises(http.client.RemoteDisconnected):
            self.health()
        # Only health is down; the rest of the web app still answers.
        self.assertEqual(gt.get_reports(), [])

    def test_a_refused_port_refuses_connections_until_reopened(self):
        accounts = gt.webapp_url("accounts")
        state = gt.control(base=accounts, refused=[47801])
        self.assertEqual(state["refused"], [47801])
        with self.assertRaises(urllib.error.URLError) as caught:
            self.health()
        self.assertIsInstance(caught.exception.reason, ConnectionRefusedError)
        self.assertEqual(self.health("accounts"), (200, {"ok": True}))
        gt.control(base=accounts, refused=[])
        self.assertEqual(self.health(), (200, {"ok": True}))

    def test_reset_restores_everything(self):
        accounts = gt.webapp_url("accounts")
        gt.http_json("POST", gt.webapp_url() + "/api/report", {"n": 1})
        gt.control(base=accounts, health={"status": 503, "delay_ms": 10, "down": True},
                   refused=[47801, 47803], root="frame.html", update={"status": 500})
        state = gt.control(base=accounts, reset=True)
        self.assertEqual(state, {"health": {"status": 200, "delay_ms": 0, "down": False, "hold": False},
                                 "refused": [], "reports": 0, "root": "app.html",
                                 "update": {"status": 204},
                                 "turns": {"expect": None, "arrived": [], "started": False, "order": [],
                                           "turns_given": 0}})
        self.assertEqual(self.health(), (200, {"ok": True}))
        self.assertEqual(self.health("other"), (200, {"ok": True}))

    def test_a_bad_control_is_refused_and_changes_nothing(self):
        gt.control(health={"status": 503})
        for body in [{"health": {"status": "500"}}, {"health": {"status": 99}},
                     {"health": {"delay_ms": -1}}, {"health": {"down": 1}}, {"health": {"hold": "no"}},
                     {"health": {"status": True}}, {"health": {"colour": "red"}},
                     {"refused": [1]}, {"refused": [True]}, {"refused": "47801"},
                     {"unknown": True}, {"reset": "yes"}, [], {"root": "../server.py"},
                     {"root": "missing.html"}, {"root": 1},
                     {"health": {"status": 200}, "refused": [1]},
                     {"update": {"status": "200"}}, {"update": {"body": {}}},
                     {"update": {"status": 200, "delay_ms": -1}}, {"update": {"status": 200, "colour": 1}},
                     {"turns": {"expect": ""}}, {"turns": {"expect": 3}}, {"turns": {"start": "yes"}},
                     {"turns": {"colour": 1}}, {"turns": []}, {"turns": {"start": True}},
                     {"reset": True, "turns": {"expect": 1}}]:
            with self.subTest(body=body):
                status, _ = gt.http_json("POST", gt.webapp_url() + "/__control", body)
                self.assertEqual(status, 400)
        self.assertEqual(self.health(), (503, {"ok": False}))


class Turns(WebAppTest):
    """Pages of programs running side by side take turns through /api/turn (benchmarks rely on it)."""

    def turn(self, body):
        return gt.http_json("POST", gt.webapp_url() + "/api/turn", body, timeout=30)

    def arrive(self, pool, name):
        """Names the next page `name` and lets one arrive; returns the future of its first turn."""
        gt.control(turns={"expect": name})
        first = pool.submit(self.turn, {"party": None})
        gt.wait_until(lambda: name in gt.control()["turns"]["arrived"], 10, f"{name} arrived")
        return first

    def test_pages_take_turns_one_at_a_time_each_round_one_place_further_along(self):
        names = ["a", "b", "c"]
        order = []
        with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
            firsts = [self.arrive(pool, name) for name in names]
            time.sleep(0.2)
            # Nobody has a turn before the start, however long they wait.
            self.assertFalse(any(first.done() for first in firsts))
            gt.control(turns={"start": True})

            def page(name, first, blocks):
                status, answer = first.result()
                self.assertEqual((status, answer), (200, {"party": name, "turn": True}))
                for block in range(blocks):
                    order.append(name)
                    # Holding the turn alone: nobody else is working meanwhile.
                    time.sleep(0.01)
                    self.assertEqual(order[-1], name)
                    status, answer = self.turn({"party": name, "done": block < blocks - 1,
                                                "leave": block == blocks - 1})
                    self.assertEqual(status, 200)
                    self.assertEqual(answer, {"party": name, "left": True} if block == blocks - 1
                                     else {"party": name, "turn": True})

            pages = [pool.submit(page, name, first, 4) for name, first in zip(names, firsts)]
            for done in pages:
                done.result(timeout=30)
        self.assertEqual("".join(order), "abc" + "bca" + "cab" + "abc")
        self.assertEqual(gt.control()["turns"]["order"], [])

    def test_a_page_that_leaves_passes_the_turn_on(self):
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            first_a, first_b = self.arrive(pool, "a"), self.arrive(pool, "b")
            gt.control(turns={"start": True})
            self.assertEqual(first_a.result(timeout=10), (200, {"party": "a", "turn": True}))
            self.assertEqual(self.turn({"party": "a", "leave": True}), (200, {"party": "a", "left": True}))
            self.assertEqual(first_b.result(timeout=10), (200, {"party": "b", "turn": True}))
            # Alone now: its turns follow one another.
            self.assertEqual(self.turn({"party": "b", "done": True}), (200, {"party": "b", "turn": True}))

    def test_a_page_nobody_expects_gets_no_turn(self):
        for body in [{"party": None}, {"party": "stranger"}, {}, []]:
            with self.subTest(body=body):
                self.assertEqual(self.turn(body)[0], 409)
        gt.control(turns={"expect": "a"})
        self.assertEqual(gt.http_json("POST", gt.webapp_url() + "/__control", {"turns": {"expect": "b"}})[0], 200)
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            first = pool.submit(self.turn, {"party": None})
            gt.wait_until(lambda: gt.control()["turns"]["arrived"] == ["b"], 10, "b arrived")
            # A name that has arrived is not given twice.
            status, _ = gt.http_json("POST", gt.webapp_url() + "/__control", {"turns": {"expect": "b"}})
            self.assertEqual(status, 400)
            gt.control(turns={"start": True})
            self.assertEqual(first.result(timeout=10), (200, {"party": "b", "turn": True}))


class UpdateEndpoint(WebAppTest):
    def raw(self, path):
        request = urllib.request.Request(gt.webapp_url() + path)
        try:
            with urllib.request.urlopen(request, timeout=10) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def test_no_update_unless_told_and_then_what_it_was_told(self):
        path = "/api/desktop/update/linux/x86_64/0.8.0"
        self.assertEqual(self.raw(path), (204, b""))
        offer = {"version": "0.9.0", "url": gt.webapp_url() + "/updates/next.tar.gz", "signature": "c2ln"}
        gt.control(update={"status": 200, "body": offer})
        self.assertEqual(gt.http_json("GET", gt.webapp_url() + path), (200, offer))
        gt.control(update={"status": 200, "body": "{not json"})
        self.assertEqual(self.raw(path), (200, b"{not json"))
        self.assertEqual(self.raw("/api/desktop/update/linux/x86_64")[0], 404)

    def test_update_files_come_from_the_updates_folder_only(self):
        folder = Path(os.environ["GLINTMERE_TEST_TMP"]) / "updates"
        folder.mkdir(exist_ok=True)
        data = os.urandom(300_000)
        (folder / "next.tar.gz").write_bytes(data)
        self.assertEqual(self.raw("/updates/next.tar.gz"), (200, data))
        self.assertEqual(self.raw("/updates/missing.tar.gz")[0], 404)
        self.assertEqual(self.raw("/updates/../webapp.ready")[0], 404)


def png_size(path):
    data = Path(path).read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG")
    return struct.unpack(">II", data[16:24])


class Screen(unittest.TestCase):
    def test_xdotool_sees_the_test_screen(self):
        self.assertEqual(gt.xdotool("getdisplaygeometry"), "1600 1000")

    def test_screenshot_captures_the_whole_screen(self):
        path = gt.screenshot("webapp_reports_test_screen")
        self.assertEqual(png_size(path), (1600, 1000))


class SmokePage(WebAppTest):
    def test_the_smoke_page_reports_the_digest_of_the_text_it_was_given(self):
        text = f"report check \u00e9\u2713 {os.getpid()}-{time.time_ns()}"
        logs = Path(os.environ.get("GLINTMERE_LOG_DIR") or "logs")
        program = gt.start_program([WEBVIEW_SMOKE, logs / "smoke_view.png",
                                    logs / "smoke_screen.png", text], name="webview_smoke")
        try:
            reports = gt.wait_for_reports(
                lambda r: r.get("page") == "smoke" and r.get("text") == text, timeout=60)
            status = program.wait(60)
        finally:
            program.stop()
        self.assertEqual(status, 0, program.output()[1])
        self.assertEqual(len(reports), 1, json.dumps(reports))
        self.assertEqual(reports[0], {"page": "smoke", "origin": gt.webapp_url(), "text": text,
                                      "bytes": len(text.encode()),
                                      "sha256": hashlib.sha256(text.encode()).hexdigest()})


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.splitlines()[0])
    WEBVIEW_SMOKE = sys.argv.pop(1)
    unittest.main(verbosity=2)
