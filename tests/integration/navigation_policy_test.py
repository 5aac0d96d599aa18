#!/usr/bin/env python3
"""navigation_policy_test.py PROGRAM

Starts the real program (the test bundle) and checks where the pages of its windows may go: links
out of the program reach the desktop's default handler (a recording program installed in the private
XDG folders) while the window stays on its page; file:, data: and tel: links go nowhere; a blob: page
of the hosted origin loads in place; and new windows that the page asks for become the program's own
popup windows, numbered from 1, without the page globals or any command right.
Run under run-isolated --webapp.
"""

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
ACL = "Command core:app|version not allowed by ACL"


def start(test_name, root):
    gt.control(reset=True, root=root)
    ds.clear_requests()
    return gt.start_program([PROGRAM], name=test_name)


class Links(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.log = ds.install_url_recorder()
        cls.program = start("navigation_links", "nav_links.html")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)

    def test_links(self):
        reports = gt.wait_for_reports(lambda r: r.get("page") == "nav_links", count=8, timeout=60)
        gt.screenshot("navigation_links")  # the page, still there after every link
        self.assertEqual([r["step"] for r in reports],
                         ["loaded", "http-outside", "https-outside", "mailto", "file", "data", "tel",
                          "new-window-outside"])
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


class Popups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.log = ds.install_url_recorder()
        cls.program = start("navigation_popups", "popup_opener.html")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop(timeout=10)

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


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
