#!/usr/bin/env python3
"""navigation_policy_test.py PROGRAM [Class...]

Starts the real program (the test bundle) and checks where the pages of its windows may go, one
program per class:

- Links: links the page follows by script out of the program reach the desktop's default handler (a
  recording program installed in the private XDG folders) while the window stays on its page; file:,
  data: and tel: links go nowhere; a blob: page of the hosted origin loads in place.
- Popups: new windows that the page asks for become the program's own popup windows, numbered from 1,
  without the page globals or any command right.
- OutsideClicks: a person's clicks (X pointer events) on a link, a form and a mail link of the page and
  on a link in a sandboxed mail body go to the default handler without the web view sending anything
  to the other site, and the page and the request it had pending are left alone.
- FrameLaunches: frames that ask for mail links by themselves (a script-less sandboxed mail body with a
  refresh and frames of its own, a script in a same-origin and in a cross-origin frame) hand nothing
  out; the main frame's own script does, and so do a person's clicks in those frames.
- AfterRefusedClick: after a person's click on a link that went to the default handler, the page's
  script still opens its own pages as popups and hands outside pages to the default handler, whether
  its window.open names no target or a name no frame has; one that names the page's frame loads there;
  a frame of another origin, with no click, still opens nothing and hands nothing out.

Run under run-isolated --webapp.
"""

import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import desktop_session as ds  # noqa: E402
import glintmere_test as gt  # noqa: E402

PROGRAM = None
HOSTED = "http://127.0.0.1:47801"
OTHER = "http://127.0.0.1:47803"
OTHER_PORT = 47803
HOSTED_PORT = 47801
ACL = "Command core:app|version not allowed by ACL"
BAR = (0xe2, 0x48, 0x4d)  # the .bar background of the test web app's pages (app.css)


def start(test_name, root):
    gt.control(reset=True, root=root)
    ds.clear_requests()
    return gt.start_program([PROGRAM], name=test_name)


def wait_painted(window):
    """Until the window shows the test web app's page (its red bar), not the toolkit's background of
    before the web view's first paint: a click lands on what a person would see."""
    def bar_shown():
        raw = subprocess.run(["import", "-window", window.id, "-crop", "1x1+400+20", "-depth", "8", "rgb:-"],
                             capture_output=True, timeout=30).stdout
        return tuple(raw[:3]) == BAR
    gt.wait_until(bar_shown, 30, "the page drawn in the window")


class ProgramTest(unittest.TestCase):
    """One program for the class, on the root page ROOT, its output kept under NAME, with the recording
    default handler installed first (its log is `log`)."""
    NAME = ROOT = None

    @classmethod
    def setUpClass(cls):
        cls.log = ds.install_url_recorder()
        cls.program = start(cls.NAME, cls.ROOT)

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)


def click(window, x, y):
    """A person's click at window (page) coordinates; the pointer leaves the window afterwards."""
    gt.xdotool("mousemove", "--window", window.id, x, y, "click", "1")
    gt.xdotool("mousemove", 1590, 990)


class Links(ProgramTest):
    NAME, ROOT = "navigation_links", "nav_links.html"

    def test_links(self):
        # A report that a navigation cancelled on its way back is sent again, so a step may come twice.
        def link_reports():
            return [r for r in gt.get_reports() if r.get("page") == "nav_links"]

        def steps():
            return list(dict.fromkeys(r["step"] for r in link_reports()))
        # The page goes on from a link that leaves once the default handler has it.
        for count, tag in enumerate(["http-outside", "https-outside", "mailto", "new-window-outside"], start=1):
            ds.wait_for_recorded(self.log, count, timeout=60)
            gt.http_json("POST", gt.webapp_url() + "/api/report", {"page": "nav_links_go", "tag": tag})
        gt.wait_until(lambda: len(steps()) >= 8, 60, "every step reported")
        gt.screenshot("navigation_links")  # the page, still there after every link
        self.assertEqual(steps(), ["loaded", "http-outside", "https-outside", "mailto", "file", "data", "tel",
                                   "new-window-outside"])
        reports = link_reports()
        # The same page, never replaced or reloaded, reported every step.
        self.assertEqual({r["instance"] for r in reports}, {reports[0]["instance"]})
        self.assertEqual({r["href"] for r in reports}, {HOSTED + "/"})

        urls = ds.wait_for_recorded(self.log, 4)
        self.assertEqual(urls, [OTHER + "/frame.html?tag=outside-http",
                                "https://example.invalid/outside?from=link",
                                "mailto:ada@example.com?subject=From%20the%20page",
                                "https://example.invalid/new-window"])

        # Last the page moves on to a blob: page it made, which carries its origin and loads in place.
        blob = gt.wait_for_reports(lambda r: r.get("page") == "blob", timeout=20)[0]
        self.assertTrue(blob["href"].startswith("blob:" + HOSTED + "/"), blob["href"])
        self.assertEqual(blob["origin"], HOSTED)

        time.sleep(1)
        # Nothing that went outside, and nothing refused, was loaded inside; no second window opened.
        loaded_elsewhere = [r for r in gt.get_reports() if r.get("page") == "frame"]
        self.assertEqual(loaded_elsewhere, [])
        self.assertEqual(ds.recorded_urls(self.log), urls)
        self.assertEqual([w.role for w in ds.windows()], ["main"])


class Popups(ProgramTest):
    NAME, ROOT = "navigation_popups", "popup_opener.html"

    def test_popups(self):
        opener = gt.wait_for_reports(lambda r: r.get("page") == "popup_opener", timeout=60)[0]
        # The web view itself opens no window: window.open gives the page nothing back.
        self.assertEqual(opener["opened"], {"p1": "null", "p2": "null", "outside": "null"})

        popups = gt.wait_for_reports(lambda r: r.get("page") == "popup", count=3, timeout=30)
        self.assertEqual(sorted(r["tag"] for r in popups), ["p1", "p2", "p3"])
        for report in popups:
            with self.subTest(popup=report["tag"]):
                self.assertTrue(report["href"].startswith(HOSTED + "/popup.html?tag=" + report["tag"]))
                # No page globals, and every command call is refused: popups hold no rights.
                self.assertIsNone(report["origin"])
                self.assertIsNone(report["titlebar"])
                self.assertTrue(report["top"])
                self.assertIn(ACL, str(report["version"]))

        found = ds.wait_for_windows(lambda ws: len(ws) == 4)
        gt.screenshot("navigation_popups")
        self.assertEqual(sorted(w.role for w in found), ["main", "popup-1", "popup-2", "popup-3"])
        for window in found:
            with self.subTest(window=window.role):
                self.assertEqual(window.name, "Glintmere")
                if window.role != "main":
                    self.assertEqual((window.width, window.height), (960, 720))

        # The outside page asked for as a new window went to the default handler, and nowhere else.
        self.assertEqual(ds.wait_for_recorded(self.log, 1), [OTHER + "/frame.html?tag=popup-outside"])
        time.sleep(1)
        self.assertEqual([r for r in gt.get_reports() if r.get("page") == "frame"], [])
        self.assertEqual(len(ds.windows()), 4)

        # The menu's shortcuts work in every window: Close Window (Ctrl+W) closes a popup for good.
        popup = next(w for w in found if w.role == "popup-2")
        ds.press(popup, "ctrl+w")
        left = ds.wait_for_windows(lambda ws: len(ws) == 3)
        self.assertEqual(sorted(w.role for w in left), ["main", "popup-1", "popup-3"])



class OutsideClicks(ProgramTest):
    NAME, ROOT = "navigation_outside_clicks", "outside_clicks.html"
    PENDING_MS = 1500  # how long the page's own requests stay pending

    def wait_for_a_pending_request(self):
        """Until one of the page's slow requests has arrived and is young enough to outlast a click."""
        def young_pending():
            now = time.monotonic()
            return any(r["port"] == HOSTED_PORT and r["path"] == "/api/health" and r["status"] is None
                       and now - r["arrived"] < self.PENDING_MS / 2000 for r in ds.requests())
        gt.wait_until(young_pending, 20, "a request of the page pending")

    def test_clicks_out_of_the_page(self):
        loaded = gt.wait_for_reports(lambda r: r.get("page") == "outside_clicks" and r.get("step") == "loaded",
                                     timeout=60)[0]
        targets = loaded["targets"]
        gt.control(health={"delay_ms": self.PENDING_MS})
        window = ds.main_window()
        wait_painted(window)

        expected = []
        for target, url in [("link", OTHER + "/frame.html?tag=clicked-link"),
                             ("form", OTHER + "/frame.html?tag=sent-form"),
                             ("mail", "mailto:ada@example.com?subject=Clicked"),
                             ("in-body", OTHER + "/frame.html?tag=mail-body-link")]:
            with self.subTest(target=target):
                self.wait_for_a_pending_request()
                click(window, *targets[target])
                expected.append(url)
                self.assertEqual(ds.wait_for_recorded(self.log, len(expected)), expected)
                if target == "link":
                    gt.screenshot("navigation_outside_link")  # the page, as it was, after the click

        # The page's requests that were pending at each click came back, and later ones too.
        settled = len([r for r in gt.get_reports() if r.get("step") == "pending"])
        pending = gt.wait_for_reports(lambda r: r.get("step") == "pending", count=settled + 1, timeout=30)
        self.assertEqual([r for r in pending if not r["ok"]], [])
        # The same page, never replaced or reloaded, reported all along.
        page = [r for r in gt.get_reports() if r.get("page") == "outside_clicks"]
        self.assertEqual({(r["instance"], r["href"]) for r in page}, {(loaded["instance"], loaded["href"])})
        # The other site heard nothing from the web view: no GET, no POST.
        self.assertEqual([r for r in ds.requests() if r["port"] == OTHER_PORT], [])
        self.assertEqual(ds.recorded_urls(self.log), expected)
        self.assertEqual([w.role for w in ds.windows()], ["main"])
        # The test build writes what its pages log to the program's output.
        self.assertIn(f"outside_clicks: loaded {loaded['instance']}", self.program.output()[1])


class AfterRefusedClick(ProgramTest):
    NAME, ROOT = "navigation_after_refused_click", "open_after_click.html"

    def test_the_page_opens_windows_after_a_click_that_went_outside(self):
        loaded = gt.wait_for_reports(lambda r: r.get("page") == "open_after_click" and r.get("kind") == "loaded",
                                     timeout=60)[0]
        window = ds.main_window()
        wait_painted(window)
        # The whole window is a link to the other site: a person's click hands it to the default
        # browser, and the web view asks that site for nothing.
        click(window, 640, 500)
        away = OTHER + "/frame.html?tag=clicked-away"
        self.assertEqual(ds.wait_for_recorded(self.log, 1), [away])

        # Then the page's own script asks for new windows, by window.open (unnamed, and under names no
        # frame has) and by clicking links that open one: its own pages open as popups, the other
        # site's go to the default browser. A window.open that names the page's own frame loads there.
        status, _ = gt.http_json("POST", gt.webapp_url() + "/api/report",
                                 {"page": "open_after_click_order", "instance": loaded["instance"], "seq": 1})
        self.assertEqual(status, 200)
        answer = gt.wait_for_reports(lambda r: r.get("page") == "open_after_click" and r.get("kind") == "answer",
                                     timeout=30)[0]
        # The click counted as the person's for the page. (Whether it still did when the page acted is
        # shown should the test fail: it must not matter.)
        self.assertTrue(answer["sticky"])
        with self.subTest(active=answer["active"]):
            # Only the named frame is a window the page gets back.
            self.assertEqual(answer["opened"], ["null", "null", "window", "null", "null"])
            # The launches of the default handler may finish in any order.
            urls = ds.wait_for_recorded(self.log, 4)
            self.assertEqual(urls[0], away)
            self.assertEqual(sorted(urls[1:]), [OTHER + "/frame.html?tag=clicked-outside",
                                                OTHER + "/frame.html?tag=named-outside",
                                                OTHER + "/frame.html?tag=opened-outside"])
            popups = gt.wait_for_reports(lambda r: r.get("page") == "popup", count=3, timeout=30)
            self.assertEqual(sorted(r["href"] for r in popups), [HOSTED + "/popup.html?tag=clicked",
                                                                HOSTED + "/popup.html?tag=named",
                                                                HOSTED + "/popup.html?tag=opened"])
            self.assertEqual([r["origin"] for r in popups], [None, None, None])
            found = ds.wait_for_windows(lambda ws: len(ws) == 4)
            gt.screenshot("navigation_after_refused_click")
            self.assertEqual(sorted(w.role for w in found), ["main", "popup-1", "popup-2", "popup-3"])
            # The page's frame was navigated in place.
            pane = gt.wait_for_reports(lambda r: r.get("page") == "frame", timeout=30)
            self.assertEqual([(r["href"], r["top"]) for r in pane], [(HOSTED + "/frame.html?tag=pane", False)])

        # The frame of another origin, with no click, opened nothing and handed nothing out: not under a
        # name, not as "_blank", not the very page its parent had just opened by name. (It asked before
        # the page's last two windows, which have come since.)
        self.assertEqual(answer["frame"], ["null", "null", "null", "null"])
        self.assertEqual(len(ds.recorded_urls(self.log)), 4)
        self.assertEqual(len(ds.windows()), 4)
        self.assertEqual(sorted(r["tag"] for r in gt.get_reports() if r.get("page") in ("popup", "frame")),
                         ["clicked", "named", "opened", "pane"])
        # Window "main" stayed on its page, and the other site heard nothing from the web view.
        page = [r for r in gt.get_reports() if r.get("page") == "open_after_click"]
        self.assertEqual({(r["instance"], r["href"]) for r in page}, {(loaded["instance"], HOSTED + "/")})
        self.assertEqual([r for r in ds.requests() if r["port"] == OTHER_PORT], [])


class FrameLaunches(ProgramTest):
    NAME, ROOT = "navigation_frame_launches", "frame_launches.html"
    MAIN_SCRIPT = ["mailto:main-open@example.com", "mailto:main-script@example.com"]

    def test_frames_hand_out_only_what_a_person_clicks(self):
        try:
            tried = gt.wait_for_reports(lambda r: r.get("page") == "frame_mailto", count=2, timeout=60)
            tried = list({r["tag"]: r for r in tried}.values())
        except TimeoutError as error:
            # (Frames whose asks are handed out have been seen never to finish.)
            self.fail(f"{error}; handed out meanwhile: {ds.recorded_urls(self.log)}")
        self.assertEqual(sorted((r["tag"], r["tries"]) for r in tried), [("cross", 30), ("same", 30)])
        asked = gt.wait_for_reports(lambda r: r.get("page") == "frame_launches", timeout=30)[0]

        # The main frame's own script is handed out, as ever, both its navigation and its new window
        # (two launches, which may finish in either order); none of the frames' hundreds of asks is:
        # not their navigations, not the windows they open, not a link of theirs clicked by script.
        self.assertEqual(sorted(ds.wait_for_recorded(self.log, 2)), self.MAIN_SCRIPT)
        time.sleep(1)
        self.assertEqual(sorted(ds.recorded_urls(self.log)), self.MAIN_SCRIPT)
        self.assertEqual([w.role for w in ds.windows()], ["main"])

        # A person's click on a mail link in the sandboxed mail body and in the cross-origin frame is,
        # and so is their click on a frame's link that opens a new window.
        window = ds.main_window()
        wait_painted(window)
        body_x, body_y = asked["frames"]["body"]
        cross_x, cross_y = asked["frames"]["cross"]
        links = next(r["links"] for r in tried if r["tag"] == "cross")
        expected = list(self.MAIN_SCRIPT)
        for (x, y), url in [((body_x + 40, body_y + 30), "mailto:body-click@example.com"),
                            (links["write"], "mailto:frame-click@example.com?subject=From%20a%20frame"),
                            (links["blank"], "mailto:frame-blank@example.com")]:
            if url.startswith("mailto:frame-"):
                x, y = cross_x + 1 + x, cross_y + 1 + y  # inside the frame's border
            click(window, x, y)
            expected.append(url)
            self.assertEqual(ds.wait_for_recorded(self.log, len(expected))[2:], expected[2:])
        gt.screenshot("navigation_frame_launches")
        # The page stayed where it was, and no window opened.
        self.assertEqual(asked["href"], gt.webapp_url() + "/")
        self.assertEqual([w.role for w in ds.windows()], ["main"])
        self.assertEqual([r for r in gt.get_reports() if r.get("page") == "frame"], [])


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
