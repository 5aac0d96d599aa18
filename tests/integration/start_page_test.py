#!/usr/bin/env python3
"""start_page_test.py PROGRAM [unittest arguments]

The built-in start page in the real program (PROGRAM: the test bundle's executable, whose hosted
origin is the test web app on 127.0.0.1:47801). Run under run-isolated --webapp.

The start page can not report anything itself, so it is watched from outside:
- its reachability probes and the navigation that follows arrive at the test web app, whose
  request log (GET /__requests) says when each request arrived and when it was answered;
- what it shows is read from screenshots: on the light scheme the text lines under the mark are
  found as dark bands (the dot field never gets that dark), which tells "connecting" (two lines)
  from "offline" (four) and gives the countdown line's extent and pixels;
- its words are checked by running its own script, unchanged, in a test page of the web app
  (tests/webapp/static/start_harness.js) that reports every change of the state and of the
  countdown line, and by comparing that page's countdown line with the start page's, pixel for
  pixel (same engine, same window, same style sheet), in the same program start;
- whether it is drawing is read from the CPU time of the program's processes.

Screenshots are written to GLINTMERE_SCREENSHOT_DIR as start_page_*.png.
"""

import json
import os
import subprocess
import sys
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import glintmere_test as gt  # noqa: E402

PROGRAM = None
HOSTED_PORT = 47801
OTHER_PORT = 47803
HEALTH = "/api/health"

# How late a timer may fire or a request may arrive on a busy machine, in seconds; and how early:
# timers are never early, but the page notes a failure a little after the server dropped the
# connection, and two processes read the clock at slightly different moments.
LATE = 0.9
EARLY = 0.15
# A click starts an attempt "at once": its probe arrives within this many seconds.
AT_ONCE = 0.6

# CPU time of the program's processes per second of wall time. While the frame loop runs, the web
# process draws the whole canvas every frame (1.6 to 3.4 s/s seen, on 2 to 8 cores); at rest it
# only repaints the countdown line once a second (0.06 to 0.09 s/s seen).
DRAWING_CPU = 0.4
RESTING_CPU = 0.3

WHITE = (255, 255, 255)
DARK_BACKGROUND = (0x11, 0x0F, 0x0D)


def detail_text(left):
    if left > 1:
        return f"Check your connection. Trying again in {left} seconds."
    if left == 1:
        return "Check your connection. Trying again in 1 second."
    return "Check your connection. Trying again now."


# -- the test web app ----------------------------------------------------------------------------

def control_base():
    # The accounts port stays open when a test refuses the hosted one.
    return gt.webapp_url("accounts")


def control(**settings):
    return gt.control(base=control_base(), **settings)


def requests_log():
    status, value = gt.http_json("GET", control_base() + "/__requests")
    if status != 200:
        raise RuntimeError(f"GET /__requests answered {status}")
    return value


def wait_for(what, probe, timeout, interval=0.05):
    """Polls probe() until it returns something true; returns that. Raises TimeoutError."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"no {what} after {timeout} s")
        time.sleep(interval)


def hosted(path):
    """The GET requests for `path` on the hosted port, in arrival order."""
    return [r for r in requests_log()
            if r["port"] == HOSTED_PORT and r["path"] == path and r["method"] == "GET"]


def wait_for_request(path, count, answered=False, timeout=30):
    """The first `count` requests for `path` on the hosted port (the last one answered, if
    asked)."""
    def probe():
        found = hosted(path)
        if len(found) >= count and (not answered or found[count - 1]["answered"] is not None):
            return found[:count]
        return None
    return wait_for(f"{count} request(s) for {path}", probe, timeout)


def sleep_until(moment):
    """Sleeps until time.monotonic() reaches `moment`. The web app's times are on the same clock
    (CLOCK_MONOTONIC is one clock for every process of the machine)."""
    left = moment - time.monotonic()
    if left > 0:
        time.sleep(left)


def settings_folder(name, settings):
    """An XDG config folder holding gtk-3.0/settings.ini with `settings`, for one program start."""
    folder = Path(os.environ["GLINTMERE_TEST_TMP"]) / name
    (folder / "gtk-3.0").mkdir(parents=True, exist_ok=True)
    lines = ["[Settings]"] + [f"{key}={value}" for key, value in settings.items()]
    (folder / "gtk-3.0" / "settings.ini").write_text("\n".join(lines) + "\n")
    return str(folder)


# -- the screen ----------------------------------------------------------------------------------

@dataclass
class Window:
    id: str
    x: int
    y: int
    width: int
    height: int


def main_window(pid, timeout=30):
    def probe():
        try:
            ids = gt.xdotool("search", "--onlyvisible", "--pid", pid).split()
        except subprocess.CalledProcessError:
            return None
        windows = []
        for wid in ids:
            fields = dict(line.split("=", 1) for line in
                          gt.xdotool("getwindowgeometry", "--shell", wid).splitlines())
            windows.append(Window(wid, int(fields["X"]), int(fields["Y"]),
                                  int(fields["WIDTH"]), int(fields["HEIGHT"])))
        # GTK keeps a small leader window beside the real one.
        windows = [w for w in windows if w.width > 200 and w.height > 200]
        return windows[0] if len(windows) == 1 else None
    return wait_for("main window", probe, timeout)


def screen_pixel(x, y):
    raw = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                          "rgb:-"], check=True, capture_output=True, timeout=30).stdout
    return tuple(raw[:3])


def wait_painted(window, background, timeout=15):
    """Waits until the page's background shows at the top of the window (the drag strip, where no
    dot is drawn); before its first paint the window shows the toolkit's own background."""
    x, y = window.x + window.width // 2, window.y + 20
    wait_for(f"page background {background}", lambda: screen_pixel(x, y) == background, timeout)


def move_pointer_away():
    # Off the window: the page swells the dots near the pointer and lights up the button under it.
    gt.xdotool("mousemove", 1599, 999)


def click(window, x, y):
    """Clicks at window coordinates; returns the time just before."""
    clicked = time.monotonic()
    gt.xdotool("mousemove", window.x + x, window.y + y, "click", 1)
    move_pointer_away()
    return clicked


class Shot:
    """A screenshot, saved as start_page_<name>.png; the window's pixels are read on demand."""

    def __init__(self, name, window, dark=False):
        self.window = window
        self.dark = dark
        self.path = gt.screenshot(f"start_page_{name}")
        self.taken = time.monotonic()
        self._rgb = None

    @property
    def rgb(self):
        if self._rgb is None:
            w = self.window
            self._rgb = subprocess.run(
                ["convert", str(self.path), "-crop", f"{w.width}x{w.height}+{w.x}+{w.y}",
                 "+repage", "-depth", "8", "rgb:-"], check=True, capture_output=True,
                timeout=30).stdout
            if len(self._rgb) != w.width * w.height * 3:
                raise AssertionError(f"{self.path}: the window's pixels have an unexpected size")
        return self._rgb

    def pixel(self, x, y):
        at = (y * self.window.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def rows(self, top, bottom, left, right):
        """The pixels of a rectangle (window coordinates) as bytes, row after row."""
        w = self.window.width
        return b"".join(self.rgb[(y * w + left) * 3:(y * w + right) * 3]
                        for y in range(top, bottom))

    def inked(self, pixels):
        # Text, the mark's wire and the seal are far from the background; the dots at rest
        # (opacity 0.14 at most) are not.
        return max(pixels) > 115 if self.dark else min(pixels) < 140

    def text_lines(self):
        """The status lines under the mark, as (top, bottom) rows: the inked bands of the centre
        column after its largest gap, the one between the seal and the status. Bands a few rows
        apart are one line (a descender's faint tip can leave a blank row)."""
        centre = self.window.width // 2
        bands = []
        for y in range(self.window.height):
            if self.inked(self.rows(y, y + 1, centre - 60, centre + 60)):
                if bands and y - bands[-1][1] <= 3:
                    bands[-1][1] = y + 1
                else:
                    bands.append([y, y + 1])
        if len(bands) < 2:
            return []
        gaps = [below[0] - above[1] for above, below in zip(bands, bands[1:])]
        return [tuple(band) for band in bands[gaps.index(max(gaps)) + 1:]]

    def extent(self, line):
        """(left, right) of the inked columns of a line."""
        top, bottom = line
        inked = [x for x in range(self.window.width)
                 if self.inked(self.rows(top, bottom, x, x + 1))]
        return (inked[0], inked[-1] + 1) if inked else None

    def line_pixels(self, line, half_width=230):
        """A line's pixels, two rows either side, over the middle of the window (wider than the
        countdown line, narrower than the reach of a fading ripple)."""
        top, bottom = line
        centre = self.window.width // 2
        return self.rows(top - 2, bottom + 2, centre - half_width, centre + half_width)

    def without_line(self, line):
        """Every pixel of the window but those of a line's rows (and two rows either side)."""
        top, bottom = line
        w = self.window.width
        return self.rgb[:(top - 2) * w * 3] + self.rgb[(bottom + 2) * w * 3:]


def differing_pixels(a, b):
    """How many pixels of two same-sized pictures differ by more than 32 in a channel. Equal
    pictures of text can differ by a level or two at a glyph's edge (the engine repaints only the
    changed text, and not always the same way); another digit changes a few dozen pixels."""
    if len(a) != len(b):
        raise ValueError("pictures of different sizes")
    if a == b:
        return 0
    return sum(1 for i in range(0, len(a), 3)
               if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > 32)


def width(shot, line):
    left, right = shot.extent(line)
    return right - left


# -- the program's processes ---------------------------------------------------------------------

def descendants(pid):
    """The processes started, directly or not, by pid (the web and network processes)."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def cpu_seconds(pids):
    """User plus system CPU time used so far by these processes."""
    ticks = 0
    for pid in pids:
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def cpu_rate(program, seconds):
    """CPU seconds per second used by the program and its processes over the next `seconds`."""
    pids = [program.pid] + descendants(program.pid)
    before, started = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pids) - before) / (time.monotonic() - started)


# -- the tests -----------------------------------------------------------------------------------

class StartPageTest(unittest.TestCase):
    def setUp(self):
        control(reset=True)
        move_pointer_away()

    def tearDown(self):
        control(reset=True)

    def launch(self, name, env=None):
        program = gt.start_program([PROGRAM], name=f"start_page_{name}", env=env)
        self.addCleanup(program.stop)
        return program, main_window(program.pid)

    def reports(self, **fields):
        return [r for r in gt.get_reports(control_base())
                if all(r.get(k) == v for k, v in fields.items())]

    def wait_for_report(self, timeout=30, **fields):
        return gt.wait_for_reports(lambda r: all(r.get(k) == v for k, v in fields.items()),
                                   timeout=timeout, base=control_base())[0]

    def harness_reports(self):
        return sorted(self.reports(page="start_harness"), key=lambda r: r["seq"])

    def assert_between(self, value, low, high, what):
        self.assertTrue(low <= value <= high,
                        f"{what}: {value:.3f} s, expected {low:.3f} to {high:.3f} s")

    def assert_went_to_root_after(self, probe):
        """The window went to the web app's root, and only once the probe had been answered."""
        root = wait_for_request("/", 1)[0]
        self.assertGreaterEqual(root["arrived"], probe["answered"],
                                f"the root was asked for before the probe was answered: "
                                f"{root}, {probe}")

    def assert_offline(self, shot):
        lines = shot.text_lines()
        self.assertEqual(len(lines), 4, f"{shot.path}: not title, countdown, button and host")
        return lines

    def assert_connecting(self, shot):
        lines = shot.text_lines()
        self.assertEqual(len(lines), 2, f"{shot.path}: not the connecting line and the host")
        return lines


class Reachable(StartPageTest):
    def test_leaves_for_the_web_app_root_and_back_does_not_return(self):
        control(root="start_back.html")
        self.launch("back")
        loaded = self.wait_for_report(page="start_back", phase="loaded")
        self.assertEqual(loaded["href"], gt.webapp_url() + "/")
        # The start page replaced its own entry: the root is the only one in the history.
        self.assertEqual(loaded["historyLength"], 1)
        after = self.wait_for_report(page="start_back", phase="after-back", timeout=10)
        self.assertEqual((after["load"], after["href"]), (loaded["load"], gt.webapp_url() + "/"))
        time.sleep(0.5)
        self.assertEqual(len(self.reports(page="start_back", phase="loaded")), 1,
                         "the root page was loaded again after Back")
        probe = hosted(HEALTH)[0]
        self.assertEqual(probe["status"], 200)
        self.assertEqual(len(hosted("/")), 1)
        self.assert_went_to_root_after(probe)

    def test_probes_first_here_but_goes_at_once_where_a_failed_load_keeps_the_page(self):
        # With this web view's user agent the start page probes before it navigates (a failed
        # navigation would lose the page here). start_early.html runs the start page's script
        # with a macOS user agent, where it navigates at once and lets the probe run beside it.
        control(root="start_early.html", health={"delay_ms": 5000})
        program, window = self.launch("early")
        probe = wait_for_request(HEALTH, 1)[0]

        # Meanwhile the start page is connecting, its packets running: the screen changes and
        # the web process draws every frame.
        wait_painted(window, WHITE)
        drawing = cpu_rate(program, 0.8)
        print(f"connecting: {drawing:.2f} CPU s/s", file=sys.stderr)
        # By now the intro, in which the mark is drawn in, is over.
        connecting = [Shot("light_connecting", window)]
        time.sleep(0.3)
        connecting.append(Shot("light_connecting_later", window))
        self.assertIsNone(hosted(HEALTH)[0]["answered"], "the probe was answered meanwhile")

        probe = wait_for_request(HEALTH, 1, answered=True)[0]
        self.assert_went_to_root_after(probe)
        start = self.wait_for_report(page="start_harness", event="start")
        self.assertIn("Macintosh", start["ua"])
        self.assertTrue(start["onLine"], "the web view says it is offline: no early path")
        again = self.wait_for_report(page="start_harness", event="again", timeout=10)
        self.assertEqual(again["href"], gt.webapp_url() + "/")
        # The script can not probe before it has been fetched, and no probe is answered within
        # 5 s of being sent, so a navigation within a second of the fetch is one that did not
        # wait for the probe. (The navigation may cancel the probe before it is even sent.)
        script = wait_for_request("/loader/loader.js", 1)[0]
        navigation = wait_for_request("/", 2)[1]
        self.assert_between(navigation["arrived"] - script["arrived"], 0, 1,
                            "from the script's fetch to the navigation")
        for early_probe in hosted(HEALTH)[1:]:
            self.assertTrue(early_probe["answered"] is None
                            or navigation["arrived"] < early_probe["answered"], early_probe)

        for shot in connecting:
            self.assert_connecting(shot)
        self.assertNotEqual(connecting[0].rgb, connecting[1].rgb, "nothing moved while connecting")
        self.assertGreater(drawing, DRAWING_CPU, "the web process does not seem to draw")


class Unreachable(StartPageTest):
    def test_waits_4_8_16_seconds_and_goes_when_the_site_answers(self):
        control(health={"down": True})
        program, window = self.launch("pauses")
        failed = wait_for_request(HEALTH, 1, answered=True)[0]["answered"]
        for count, pause in [(2, 4), (3, 8), (4, 16)]:
            probes = wait_for_request(HEALTH, count, timeout=pause + 10)
            self.assert_between(probes[-1]["arrived"] - failed, pause - EARLY, pause + LATE,
                                f"pause before attempt {count}")
            if count == 4:
                break
            failed = wait_for_request(HEALTH, count, answered=True)[-1]["answered"]
            if count == 2:
                # Two seconds after a failure every animation has settled (the longest, a ripple
                # from the seal, lives 1.6 s). A page at rest draws nothing: the screen stays the
                # same but for the countdown line, and the web process does next to nothing. A
                # frame loop that went on drawing the same picture would show in the CPU time.
                sleep_until(failed + 2.5)
                rest = [Shot("light_offline_at_rest", window)]
                resting = cpu_rate(program, 1.0)
                print(f"offline at rest: {resting:.2f} CPU s/s", file=sys.stderr)
                rest.append(Shot("light_offline_at_rest_later", window))
            if count == 3:
                control(health={"down": False})
        probe = wait_for_request(HEALTH, 4, answered=True)[-1]
        self.assertEqual(probe["status"], 200)
        self.assert_went_to_root_after(probe)
        self.assertEqual(self.wait_for_report(page="app")["href"], gt.webapp_url() + "/")

        lines = [self.assert_offline(shot)[1] for shot in rest]
        self.assertEqual(lines[0], lines[1])
        self.assertGreater(differing_pixels(rest[0].line_pixels(lines[0]),
                                            rest[1].line_pixels(lines[0])), 10,
                           "the countdown line did not change")
        self.assertEqual(differing_pixels(rest[0].without_line(lines[0]),
                                          rest[1].without_line(lines[0])), 0,
                         "the page at rest changed outside its countdown line")
        self.assertLess(resting, RESTING_CPU, "the page at rest keeps the web process busy")

    def test_try_again_starts_an_attempt_at_once(self):
        """One program start: the countdown on screen, Try again (clicked where the screenshot
        shows it) with the port refused, with the site down and with the site answering 503;
        then, in the same window, the words of the countdown from the test page."""
        # The first answer is held back a second, so the page has been painted when it fails.
        control(health={"down": True, "delay_ms": 1000})
        program, window = self.launch("try_again")
        failed = wait_for_request(HEALTH, 1, answered=True)[0]["answered"]
        control(health={"down": True, "delay_ms": 0})
        countdown = {}
        for left in (4, 3, 2, 1):
            sleep_until(failed + 4.5 - left)
            countdown[left] = Shot(f"light_offline_{left}", window)
        button = self.assert_offline(countdown[3])[2]
        button_at = (window.width // 2, (button[0] + button[1]) // 2)

        # The countdown's own attempt; then, during the next (8 s) countdown, a click while the
        # port refuses connections: a failure too, so the page stays and the pause doubles to
        # 16 s (two digits: a wider line), without a probe reaching the web app.
        probes = wait_for_request(HEALTH, 2, answered=True)
        self.assert_between(probes[1]["arrived"] - failed, 4 - EARLY, 4 + LATE, "first pause")
        sleep_until(probes[1]["answered"] + 0.6)
        eight = Shot("light_offline_8", window)
        control(refused=[HOSTED_PORT])
        click(window, *button_at)
        time.sleep(0.6)
        sixteen = Shot("light_offline_16_after_refused", window)
        self.assertEqual(len(hosted(HEALTH)), 2)
        control(refused=[])

        # A click with the site still down: its probe arrives at once, and fails.
        clicked = click(window, *button_at)
        probes = wait_for_request(HEALTH, 3, answered=True)
        self.assert_between(probes[2]["arrived"] - clicked, 0, AT_ONCE, "click to attempt")
        sleep_until(probes[2]["answered"] + 0.6)
        thirty = Shot("light_offline_30", window)

        # The site answers again, with an error status: that still counts as there. Its root
        # is now the test page that runs the start page's script, for the words below.
        control(refused=[OTHER_PORT], root="start_countdown.html",
                health={"down": False, "status": 503})
        clicked = click(window, *button_at)
        probe = wait_for_request(HEALTH, 4, answered=True)[3]
        self.assert_between(probe["arrived"] - clicked, 0, AT_ONCE, "click to attempt")
        self.assertEqual(probe["status"], 503)
        self.assert_went_to_root_after(probe)
        words, words_shots = self.watch_countdown_words(window)
        program.stop()

        self.check_countdown_words(words)
        details = {left: self.assert_offline(shot)[1] for left, shot in countdown.items()}
        widths = {left: width(countdown[left], line) for left, line in details.items()}
        # Tabular figures: 4, 3 and 2 take the same room; "1 second" is one letter shorter.
        self.assertEqual(widths[4], widths[3])
        self.assertEqual(widths[3], widths[2])
        self.assertLess(widths[1], widths[2])
        self.assertEqual(width(eight, self.assert_offline(eight)[1]), widths[2])
        self.assertGreater(width(sixteen, self.assert_offline(sixteen)[1]), widths[2],
                           "the refused attempt did not make the pause grow to 16 s")
        self.assertEqual(width(thirty, self.assert_offline(thirty)[1]),
                         width(sixteen, self.assert_offline(sixteen)[1]))
        for a, b in [(4, 3), (3, 2), (2, 1)]:
            self.assertGreater(differing_pixels(countdown[a].line_pixels(details[a]),
                                                countdown[b].line_pixels(details[a])), 10,
                               f"{a} s and {b} s look alike")
        # The test page showed these very words (it reported them) in the same window.
        for left, shot in words_shots.items():
            self.assertEqual(self.assert_offline(shot)[1], details[left])
            self.assertLessEqual(differing_pixels(shot.line_pixels(details[left]),
                                                  countdown[left].line_pixels(details[left])), 2,
                                 f"the start page's countdown line at {left} s differs from the "
                                 f"test page's, which read \"{detail_text(left)}\"")

    def watch_countdown_words(self, window):
        """Follows start_countdown.html, where the start page's script runs with an origin whose
        port is refused, until its second countdown begins, with a screenshot half way through
        each of the seconds 3, 2 and 1. Returns (its reports in order, {seconds: screenshot})."""
        shots = {}

        def second_countdown():
            shown = [r["value"] for r in self.harness_reports() if r.get("key") == "detail"]
            for left in (3, 2, 1):
                if shown and shown[-1] == detail_text(left) and left not in shots:
                    time.sleep(0.4)
                    shots[left] = Shot(f"words_{left}", window)
            return detail_text(8) in shown
        wait_for("the test page's second countdown", second_countdown, timeout=40)
        return self.harness_reports(), shots

    def check_countdown_words(self, reports):
        start = [r for r in reports if r["event"] == "start"]
        self.assertEqual(len(start), 1, reports)
        self.assertEqual((start[0]["state"], start[0]["detail"], start[0]["host"]),
                         ("connecting", "Check your connection. Trying again soon.", ""))
        # The host line names the origin's host and port.
        self.assertEqual([r["host"] for r in reports if r["event"] == "ran"],
                         [f"127.0.0.1:{OTHER_PORT}"])

        changes = [r for r in reports if r["event"] == "change"]
        shown = {"state": start[0]["state"], "detail": start[0]["detail"]}
        for change in changes:
            # Each change starts from what the previous one left: none went unreported.
            self.assertEqual(change["old"], shown[change["key"]], json.dumps(changes, indent=1))
            shown[change["key"]] = change["value"]
        # The first attempt writes the state the page already has; nothing changes on screen.
        seen = [(c["key"], c["value"]) for c in changes if c["old"] != c["value"]]
        # The test page ran on a little after the second countdown began.
        self.assertEqual(seen[:9], [
            ("state", "offline"), ("detail", detail_text(4)), ("detail", detail_text(3)),
            ("detail", detail_text(2)), ("detail", detail_text(1)), ("detail", detail_text(0)),
            ("state", "connecting"), ("state", "offline"), ("detail", detail_text(8))])

        ticks = [c for c in changes if c["key"] == "detail"][:5]
        for before, after in zip(ticks, ticks[1:]):
            self.assert_between((after["t"] - before["t"]) / 1000, 1 - 0.05, 1 + LATE,
                                f"from \"{before['value']}\" to \"{after['value']}\"")
        # "Trying again now." is written in the same task that starts the next attempt.
        again = next(c for c in changes if c["key"] == "state" and c["value"] == "connecting")
        self.assertLess((again["t"] - ticks[4]["t"]) / 1000, 0.05)


class Looks(StartPageTest):
    def test_dark_scheme(self):
        # WebKitGTK takes the colour scheme the page is asked for from GTK's settings.
        config = settings_folder("dark", {"gtk-application-prefer-dark-theme": 1})
        control(health={"down": True, "delay_ms": 4000})
        _, window = self.launch("dark", env={"XDG_CONFIG_HOME": config})
        wait_painted(window, DARK_BACKGROUND)
        time.sleep(0.8)  # past the intro, in which the mark is drawn in
        connecting = Shot("dark_connecting", window, dark=True)
        failed = wait_for_request(HEALTH, 1, answered=True)[0]["answered"]
        sleep_until(failed + 2.5)
        offline = Shot("dark_offline", window, dark=True)
        self.assert_connecting(connecting)
        self.assert_offline(offline)
        for shot in (connecting, offline):
            self.assertEqual(shot.pixel(window.width // 2, 20), DARK_BACKGROUND, shot.path)

    def test_reduced_motion_shows_the_finished_mark_and_no_packets(self):
        # WebKitGTK answers prefers-reduced-motion from GTK's animations setting.
        config = settings_folder("reduced_motion", {"gtk-enable-animations": 0})
        control(health={"down": True, "delay_ms": 5000})
        program, window = self.launch("reduced_motion", env={"XDG_CONFIG_HOME": config})
        wait_painted(window, WHITE)
        # The first paint already has the whole mark (no intro), and nothing moves after it: no
        # packet runs, so the loop has stopped while still connecting.
        first = Shot("reduced_motion_connecting", window)
        time.sleep(0.3)
        later = Shot("reduced_motion_connecting_later", window)
        resting = cpu_rate(program, 1.0)
        print(f"reduced motion, connecting: {resting:.2f} CPU s/s", file=sys.stderr)
        self.assertIsNone(hosted(HEALTH)[0]["answered"], "the probe was answered meanwhile")
        self.assert_connecting(first)
        self.assertEqual(first.rgb, later.rgb, "something moved under reduced motion")
        self.assertLess(resting, RESTING_CPU, "the web process keeps drawing under reduced motion")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.splitlines()[0])
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
