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
- its words and its pauses are checked by running its own script, unchanged, in a test page of
  the web app (tests/webapp/static/start_harness.js) that reports every change of the state and
  of the countdown line, with its timers on a clock that the test moves on, so that the pauses of
  30 s cost nothing; and by comparing that page's countdown line with the start page's, pixel for
  pixel (same engine, same window, same style sheet), in the same program start. Only the first
  pause is waited for in real time;
- the web app holds its probe answers back where a test needs the page to stay connecting;
- whether it is drawing is read from the CPU time of the program's processes.

Screenshots are written to GLINTMERE_SCREENSHOT_DIR as start_page_*.png.
"""

import itertools
import json
import os
import subprocess
import sys
import threading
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

# How late a timer may fire or a request may arrive on a busy machine, in seconds (1 s late has been
# seen with two cores shared by many tests); and how early: timers are never early, but the page
# notes a failure a little after the server dropped the connection, and two processes read the
# clock at slightly different moments. The exact pauses are checked on the test page's clock; in
# real time only the first, which no other pause comes near.
LATE = 2.0
EARLY = 0.15
# A click starts an attempt "at once": its probe arrives within this many seconds, long before the
# countdown that the click cuts short would have ended.
AT_ONCE = 2.0

# CPU time of the program's processes per second of wall time. While the frame loop runs, the web
# process draws the whole canvas every frame: 1.6 to 3.4 s/s seen, on 2 to 8 cores, where WebKit
# composites through Mesa's software GL, 0.5 to 0.7 s/s where it draws without compositing (the
# program's choice without a GPU), both on a busy machine, where the drawing gets only its share of
# the CPU. At rest it only repaints the countdown line once a second (0.02 to 0.09 s/s seen, either
# way). A page at rest stays below the bar; a drawing page must be seen above it, or the bar would
# not tell the two apart.
RESTING_CPU = 0.3

# The screenshots being written; the test waits for them before it ends.
SAVING = []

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


def wait_painted(window, background, timeout=15):
    """Waits until the page's background shows at the top of the window (the drag strip, where no
    dot is drawn) and the mark in the middle of it. Before its first paint the window is white, as
    beneath an opaque window's page, and so is the light page's background: the mark tells them
    apart."""
    x, y = window.x + window.width // 2, window.y + 20
    dark = background != WHITE
    wait_for(f"page background {background} and the mark", lambda: gt.screen_pixel(x, y) == background and inked(
        gt.screen_pixels(x - 60, window.y + 40, 120, window.height - 80), dark), timeout)


def inked(pixels, dark):
    # Text, the mark's wire and the seal are far from the background; the dots at rest
    # (opacity 0.14 at most) are not.
    return max(pixels) > 115 if dark else min(pixels) < 140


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
    """A screenshot of the window: its pixels are read at once (one quick grab), and saved as
    start_page_<name>.png beside, without holding the test up."""

    def __init__(self, name, window, dark=False):
        self.window = window
        self.dark = dark
        w = window
        self.rgb = subprocess.run(
            ["import", "-window", "root", "-crop", f"{w.width}x{w.height}+{w.x}+{w.y}", "-depth", "8",
             "rgb:-"], check=True, capture_output=True, timeout=30).stdout
        self.taken = time.monotonic()
        if len(self.rgb) != w.width * w.height * 3:
            raise AssertionError(f"{name}: the window's pixels have an unexpected size")
        folder = Path(os.environ.get("GLINTMERE_SCREENSHOT_DIR") or "screenshots")
        folder.mkdir(parents=True, exist_ok=True)
        self.path = folder / f"start_page_{name}.png"
        saving = subprocess.Popen(["convert", "-size", f"{w.width}x{w.height}", "-depth", "8", "rgb:-",
                                   str(self.path)], stdin=subprocess.PIPE)
        threading.Thread(target=saving.communicate, args=(self.rgb,), daemon=True).start()
        SAVING.append(saving)

    def pixel(self, x, y):
        at = (y * self.window.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def rows(self, top, bottom, left, right):
        """The pixels of a rectangle (window coordinates) as bytes, row after row."""
        w = self.window.width
        return b"".join(self.rgb[(y * w + left) * 3:(y * w + right) * 3]
                        for y in range(top, bottom))

    def inked(self, pixels):
        return inked(pixels, self.dark)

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


def changes(a, b, rows):
    """Where two same-sized shots differ in a range of rows: (left, top, right, bottom, largest step
    in a channel), or None."""
    w = a.window.width
    start, end = rows[0] * w * 3, rows[1] * w * 3
    if a.rgb[start:end] == b.rgb[start:end]:
        return None
    box, step = None, 0
    for at in range(start, end, 3):
        if a.rgb[at:at + 3] != b.rgb[at:at + 3]:
            x, y = (at // 3) % w, (at // 3) // w
            box = (x, y, x + 1, y + 1) if box is None else (
                min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1))
            step = max(step, *(abs(a.rgb[at + i] - b.rgb[at + i]) for i in range(3)))
    return box and (*box, step)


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

class Harness:
    """The start page's script running in the test page start_countdown.html, in the same window,
    on a clock of the page's own that stands still until the test moves it on (start_harness.js).
    Its origin is the "other" port, which the test refuses, so every attempt fails at once."""

    def __init__(self, test):
        self.test = test
        self.load = test.wait_for_report(page="start_harness", event="start")["load"]
        self.seq = 0

    def reports(self):
        return sorted((r for r in gt.get_reports(control_base())
                       if r.get("page") == "start_harness" and r.get("load") == self.load),
                      key=lambda r: r["seq"])

    def complete(self):
        """Its reports, once every one up to the last that has arrived is there (they may arrive
        out of order)."""
        reports = self.reports()
        return reports if [r["seq"] for r in reports] == list(range(len(reports))) else None

    def order(self, action, **fields):
        """Has the page carry out one order; returns once it has, with everything it reported."""
        seq = self.seq
        self.seq += 1
        gt.http_json("POST", control_base() + "/api/report",
                      {"page": "start_harness_order", "load": self.load, "seq": seq,
                       "action": action, **fields})
        return wait_for(f"order {seq} ({action}) carried out", lambda: (
            (reports := self.complete()) and any(r.get("event") == "done" and r["order"] == seq
                                                 for r in reports) and reports), timeout=30)

    def shown(self, reports=None):
        """(state, detail) as the page shows them now, from its start and every change since."""
        reports = reports or self.complete() or []
        shown = {}
        for r in reports:
            if r["event"] == "start":
                shown = {"state": r["state"], "detail": r["detail"]}
            elif r["event"] == "change":
                shown[r["key"]] = r["value"]
        return shown.get("state"), shown.get("detail")

    def wait_shown(self, state, detail, timeout=30):
        wait_for(f"the test page showing {state}, \"{detail}\"",
                 lambda: self.shown() == (state, detail), timeout)

    def attempts(self):
        """How many attempts have started since the first: each turns the page to connecting."""
        return sum(1 for r in self.complete() or []
                   if r["event"] == "change" and r["key"] == "state" and r["value"] == "connecting"
                   and r["old"] != "connecting")

    def advance(self, seconds):
        return self.order("advance", ms=round(seconds * 1000))


def settled_shot(name, window, differs_from=None, line_index=1, timeout=20):
    """Screenshots until the screen has caught up with the page: four lines (offline), the line at
    `line_index` the same in two shots in a row and, if given, no longer the same as in
    `differs_from` (a Shot). Returns the last shot."""
    previous = None

    def caught_up():
        nonlocal previous
        shot = Shot(name, window)
        lines = shot.text_lines()
        ready = (len(lines) == 4 and previous is not None and previous.text_lines() == lines
                 and differing_pixels(previous.line_pixels(lines[line_index]),
                                      shot.line_pixels(lines[line_index])) == 0
                 and (differs_from is None
                      or differing_pixels(differs_from.line_pixels(lines[line_index]),
                                          shot.line_pixels(lines[line_index])) > 10))
        previous = shot
        return shot if ready else None
    return wait_for(f"the screen showing {name}", caught_up, timeout, interval=0.1)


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

    def connecting_shots(self, name, window, dark=False, program=None, gap=0.3):
        """Two screenshots `gap` s apart (and, with `program`, its CPU rate in between) while the page
        shows its connecting lines, its probe held by the web app. The page gives up on a probe
        after 8 s and tries again 4 s later, so the shots count only when taken within 7 s of the
        probe's arrival; on a slow machine the next attempt is used."""
        deadline = time.monotonic() + 60
        while True:
            probe = wait_for_request(HEALTH, len(hosted(HEALTH)) or 1, timeout=30)[-1]
            while time.monotonic() + gap + 1 < probe["arrived"] + 7:
                first = Shot(name, window, dark=dark)
                rate = cpu_rate(program, gap) if program else time.sleep(gap)
                later = Shot(f"{name}_later", window, dark=dark)
                # During the intro (the mark drawn in) the status lines are not yet found below it.
                if later.taken < probe["arrived"] + 7 and len(first.text_lines()) == 2:
                    return first, later, rate
            if time.monotonic() > deadline:
                self.fail(f"no screenshots of the connecting page within 7 s of a probe: {name}")
            wait_for("the next probe", lambda: hosted(HEALTH)[-1]["arrived"] != probe["arrived"], 20)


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
        control(root="start_early.html", health={"hold": True})
        program, window = self.launch("early")
        wait_for_request(HEALTH, 1)

        # While the probe is held the start page is connecting, its packets running: the screen
        # changes and the web process draws every frame; and it goes nowhere.
        wait_painted(window, WHITE)
        *connecting, drawing = self.connecting_shots("light_connecting", window, program=program, gap=0.8)
        print(f"connecting: {drawing:.2f} CPU s/s", file=sys.stderr)
        self.assertEqual(hosted("/"), [], "the start page went on before its probe was answered")
        self.assertEqual([p["answered"] for p in hosted(HEALTH)], [None] * len(hosted(HEALTH)))

        # Every answer now takes 5 s, so a navigation sooner than that after the test page's
        # script was fetched did not wait for its probe.
        delay = 5
        control(health={"hold": False, "delay_ms": delay * 1000})
        root = wait_for_request("/", 1, timeout=delay + 30)[0]
        probe = [p for p in hosted(HEALTH) if p["answered"] is not None][0]
        self.assert_went_to_root_after(probe)
        start = self.wait_for_report(page="start_harness", event="start")
        self.assertIn("Macintosh", start["ua"])
        self.assertTrue(start["onLine"], "the web view says it is offline: no early path")
        again = self.wait_for_report(page="start_harness", event="again", timeout=30)
        self.assertEqual(again["href"], gt.webapp_url() + "/")
        script = wait_for_request("/loader/loader.js", 1)[0]
        navigation = wait_for_request("/", 2)[1]
        self.assert_between(navigation["arrived"] - script["arrived"], 0, delay - 1,
                            "from the script's fetch to the navigation")
        # (The navigation may cancel the probe before it is even sent.)
        for early_probe in [p for p in hosted(HEALTH) if p["arrived"] > root["arrived"]]:
            self.assertTrue(early_probe["answered"] is None
                            or navigation["arrived"] < early_probe["answered"], early_probe)

        self.assert_connecting(connecting[1])
        self.assertNotEqual(connecting[0].rgb, connecting[1].rgb, "nothing moved while connecting")
        self.assertGreater(drawing, RESTING_CPU, "the drawing page does not show in the CPU time")


class Unreachable(StartPageTest):
    def test_counts_down_rests_and_tries_again_at_once(self):
        """One program start: the first countdown (4 s, in real time) on screen; Try again (clicked
        where the screenshot shows it) with the site down; the page at rest in the 16 s pause that
        follows; Try again with the site answering 503, which takes the window to the web app. Its root is then the
        test page that runs the start page's script on a clock the test moves on: there the
        pauses (4, 8, 16, 30, 30 s), the words and the digits on screen are checked without
        waiting for them, and the start page's screenshots are matched to the test page's."""
        # The first answer is held back until the page has been painted, so that its countdown
        # shows. (Held for more than 8 s, the page gives up on it by itself.)
        control(health={"down": True, "hold": True})
        program, window = self.launch("try_again")
        wait_painted(window, WHITE, timeout=30)
        control(health={"hold": False})
        first = wait_for_request(HEALTH, 1, answered=True)[0]
        failed = min(first["answered"], first["arrived"] + 8)

        # The first countdown, photographed as often as the screen allows until the next attempt.
        countdown = []
        while len(hosted(HEALTH)) < 2 and time.monotonic() < failed + 10:
            countdown.append(Shot(f"light_offline_{len(countdown)}", window))
        probes = probes_before_click = wait_for_request(HEALTH, 2, answered=True)
        self.assert_between(probes[1]["arrived"] - failed, 4 - EARLY, 4 + LATE, "first pause")

        # A click with the site still down, early in the 8 s pause: its probe arrives at once, and
        # fails; the pause is then 16 s.
        middle = sorted(countdown, key=lambda shot: abs(shot.taken - (failed + 2)))
        button = next(lines[2] for shot in middle if len(lines := shot.text_lines()) == 4)
        button_at = (window.width // 2, (button[0] + button[1]) // 2)
        clicked = click(window, *button_at)
        self.assertLess(clicked, probes[1]["answered"] + 8 - AT_ONCE,
                        "clicked too late in the 8 s pause to tell its attempt from the next one")
        probes = wait_for_request(HEALTH, 3, answered=True)
        self.assert_between(probes[2]["arrived"] - clicked, 0, AT_ONCE, "click to attempt")

        # Every animation then settles: those timed (the longest, a ripple from the seal, lives
        # 1.6 s) two seconds after that failure; the seal's turn from connecting to offline eases
        # a step a frame, so it takes longer where frames come slowly (a busy machine). The page
        # has settled once two screenshots in a row are the same, byte for byte, outside the
        # countdown line; one that never settles fails here. A page at rest draws nothing: the
        # screen stays the same but for the countdown line, and the web process does next to
        # nothing. A frame loop that went on drawing the same picture would show in the CPU time.
        sleep_until(probes[2]["answered"] + 2)
        settling = self.wait_settled(window, until=probes[2]["answered"] + 9)
        rest = [Shot("light_offline_at_rest", window)]
        resting = cpu_rate(program, 1.0)
        print(f"offline at rest: {resting:.2f} CPU s/s", file=sys.stderr)
        rest.append(Shot("light_offline_at_rest_later", window))
        self.assertEqual(len(hosted(HEALTH)), 3, "the 16 s pause was over before the shots")

        # The site answers again, with an error status: that still counts as there.
        control(refused=[OTHER_PORT], root="start_countdown.html",
                health={"down": False, "status": 503})
        clicked = click(window, *button_at)
        self.assertLess(clicked, probes[2]["answered"] + 16 - AT_ONCE,
                        "clicked too late in the 16 s pause to tell its attempt from the next one")
        probe = wait_for_request(HEALTH, 4, answered=True)[3]
        self.assert_between(probe["arrived"] - clicked, 0, AT_ONCE, "click to attempt")
        self.assertEqual(probe["status"], 503)
        self.assert_went_to_root_after(probe)

        harness = Harness(self)
        words = self.follow_the_test_page(harness, window)
        program.stop()

        # The page at rest.
        # (Digits differ in height: the line's inked rows may move by one.)
        line = self.assert_offline(rest[0])[1]
        later_line = self.assert_offline(rest[1])[1]
        self.assertLessEqual(max(abs(line[0] - later_line[0]), abs(line[1] - later_line[1])), 1,
                             f"the countdown line moved: {line}, {later_line}")
        self.assertGreater(differing_pixels(rest[0].line_pixels(line), rest[1].line_pixels(line)), 10,
                           "the countdown line did not change")
        self.assertEqual(differing_pixels(rest[0].without_line(line), rest[1].without_line(line)), 0,
                         "the page at rest changed outside its countdown line")
        self.assertLess(resting, RESTING_CPU, "the page at rest keeps the web process busy")

        # Tabular figures: 4, 3 and 2 take the same room, "1 second" is one letter shorter, and 16
        # is wider.
        widths = {left: width(shot, self.assert_offline(shot)[1]) for left, shot in words.items()}
        self.assertEqual(widths[4], widths[3])
        self.assertEqual(widths[3], widths[2])
        self.assertLess(widths[1], widths[2])
        self.assertGreater(widths[16], widths[2])

        # Those of the first countdown taken before the page was drawn offline, or after the next
        # attempt began, show two lines; a shot taken after the next attempt had already failed (the
        # site is down, so that takes no time) shows the next countdown.
        countdown = [shot for shot in countdown
                     if len(shot.text_lines()) == 4 and shot.taken < probes_before_click[1]["arrived"]]
        # The start page showed these very words: each of its countdown shots is, pixel for pixel,
        # one of the test page's (same engine, window and style sheet), counting down.
        def seconds_shown(shot):
            line = self.assert_offline(shot)[1]
            same = [left for left, words_shot in words.items()
                    if self.assert_offline(words_shot)[1] == line
                    and differing_pixels(shot.line_pixels(line), words_shot.line_pixels(line)) <= 2]
            self.assertEqual(len(same), 1, f"{shot.path} shows none of the test page's countdowns")
            return same[0]
        shown = [seconds_shown(shot) for shot in countdown]
        self.assertEqual(shown, sorted(shown, reverse=True), "the first countdown did not count down")
        # It changes once a second: shots more than two seconds apart show different seconds, however
        # late a busy machine grabs or repaints (closer ones may catch the same second twice; on a
        # machine where each grab takes over a second, few shots fall in the 4 s at all).
        taken = [shot.taken for shot in countdown]
        self.assertTrue(shown, "no shot of the first countdown")
        for i, j in itertools.combinations(range(len(shown)), 2):
            if taken[j] - taken[i] > 2:
                self.assertNotEqual(shown[i], shown[j], f"the countdown stood still: {shown} at {taken}")
        self.assertTrue(set(shown) <= {4, 3, 2, 1}, shown)
        # The pause after the click (16 s) in the start page's own words: two digits, 2 s into it (a
        # pause of 8 s would show one).
        self.assertEqual(width(settling, self.assert_offline(settling)[1]), widths[16])

    def wait_settled(self, window, until):
        """Waits until two screenshots in a row, both offline, are the same outside the countdown
        line, up to the moment `until`. Returns the first screenshot. (The line's inked rows may move
        by one from one second to the next: digits differ in height.)"""
        previous = first = None
        seen = []
        while True:
            shot = Shot("light_offline_settling", window)
            first = first or shot
            lines = shot.text_lines()
            if previous is not None and len(lines) == 4 and len(before := previous.text_lines()) == 4:
                rows = (min(lines[1][0], before[1][0]) - 2, max(lines[1][1], before[1][1]) + 2)
                outside = [changes(previous, shot, (0, rows[0])), changes(previous, shot, (rows[1], window.height))]
                if outside == [None, None]:
                    return first
                seen.append(outside)
            if time.monotonic() > until:
                self.fail(f"the page did not settle: {shot.path} still changes outside its countdown line: "
                          f"(left, top, right, bottom, step) above and below it, shot after shot: {seen}")
            previous = shot
            time.sleep(0.2)

    def follow_the_test_page(self, harness, window):
        """Moves the test page's clock on: the first countdown a second at a time, photographed at
        each second, and the first second of the 16 s pause; the pauses of the next failures (8,
        16, 30, 30 s): up to a millisecond before each pause ends nothing is tried, at its end the
        next attempt starts; then Try again in the middle of a 30 s countdown. Checks its words.
        Returns {seconds: screenshot}."""
        harness.wait_shown("offline", detail_text(4))
        self.assertEqual(harness.attempts(), 0)
        shots = {4: settled_shot("words_4", window)}
        for left in (3, 2, 1):
            harness.advance(1)
            harness.wait_shown("offline", detail_text(left))
            shots[left] = settled_shot(f"words_{left}", window, differs_from=shots[left + 1])

        left_of_pause = 1  # of the first, photographed so far
        for attempt, pause, following in [(1, 4, 8), (2, 8, 16), (3, 16, 30), (4, 30, 30), (5, 30, 30)]:
            harness.advance(left_of_pause - 0.001)
            harness.wait_shown("offline", detail_text(1))
            self.assertEqual(harness.attempts(), attempt - 1, f"an attempt before the {pause} s pause ended")
            harness.advance(0.001)
            harness.wait_shown("offline", detail_text(following))
            self.assertEqual(harness.attempts(), attempt)
            if following == 16:
                shots[following] = settled_shot(f"words_{following}", window, differs_from=shots[1])
            left_of_pause = following

        # Try again 10 s into the last 30 s countdown: an attempt at once, which fails, and the
        # pause is again 30 s (failures are never forgotten); the old countdown is gone.
        harness.advance(10)
        harness.wait_shown("offline", detail_text(20))
        harness.order("click", id="retry")
        harness.wait_shown("offline", detail_text(30))
        self.assertEqual(harness.attempts(), 6)
        harness.advance(20)
        harness.wait_shown("offline", detail_text(10))
        self.assertEqual(harness.attempts(), 6)

        self.check_countdown_words(harness.complete())
        return shots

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
        # The first attempt writes the state the page already has; nothing changes on screen. Each
        # countdown then says every second, down to "now", and the state follows.
        seen = [(c["key"], c["value"]) for c in changes if c["old"] != c["value"]]
        expected = []
        for pause in (4, 8, 16, 30, 30):
            expected += [("state", "offline")]
            expected += [("detail", detail_text(left)) for left in range(pause, -1, -1)]
            expected += [("state", "connecting")]
        expected += [("state", "offline")] + [("detail", detail_text(left)) for left in range(30, 19, -1)]
        expected += [("state", "connecting"), ("state", "offline")]
        expected += [("detail", detail_text(left)) for left in range(30, 9, -1)]
        self.assertEqual(seen, expected)

        # "Trying again now." is written in the same task that starts the next attempt.
        now = [i for i, c in enumerate(changes) if c["key"] == "detail" and c["value"] == detail_text(0)]
        for i in now:
            self.assertEqual((changes[i + 1]["key"], changes[i + 1]["value"]), ("state", "connecting"))
            self.assertLess((changes[i + 1]["t"] - changes[i]["t"]) / 1000, 0.05)


class Looks(StartPageTest):
    def test_dark_scheme(self):
        # WebKitGTK takes the colour scheme the page is asked for from GTK's settings.
        config = settings_folder("dark", {"gtk-application-prefer-dark-theme": 1})
        control(health={"down": True, "hold": True})
        _, window = self.launch("dark", env={"XDG_CONFIG_HOME": config})
        wait_painted(window, DARK_BACKGROUND)
        connecting, _, _ = self.connecting_shots("dark_connecting", window, dark=True)
        control(health={"hold": False})
        wait_for_request(HEALTH, 1, answered=True)
        offline = wait_for("the offline page on screen", lambda: (
            (shot := Shot("dark_offline", window, dark=True)) and len(shot.text_lines()) == 4 and shot),
            20, interval=0.1)
        self.assert_connecting(connecting)
        self.assert_offline(offline)
        for shot in (connecting, offline):
            self.assertEqual(shot.pixel(window.width // 2, 20), DARK_BACKGROUND, shot.path)

    def test_reduced_motion_shows_the_finished_mark_and_no_packets(self):
        # WebKitGTK answers prefers-reduced-motion from GTK's animations setting.
        config = settings_folder("reduced_motion", {"gtk-enable-animations": 0})
        control(health={"down": True, "hold": True})
        program, window = self.launch("reduced_motion", env={"XDG_CONFIG_HOME": config})
        wait_painted(window, WHITE)
        # The first paint already has the whole mark (no intro), and nothing moves after it: no
        # packet runs, so the loop has stopped while still connecting.
        first, later, resting = self.connecting_shots("reduced_motion_connecting", window,
                                                      program=program, gap=1.0)
        print(f"reduced motion, connecting: {resting:.2f} CPU s/s", file=sys.stderr)
        self.assert_connecting(first)
        self.assertEqual(first.rgb, later.rgb, "something moved under reduced motion")
        self.assertLess(resting, RESTING_CPU, "the web process keeps drawing under reduced motion")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.splitlines()[0])
    PROGRAM = sys.argv.pop(1)
    try:
        unittest.main(verbosity=2)
    finally:
        for saving in SAVING:
            saving.wait(timeout=60)
