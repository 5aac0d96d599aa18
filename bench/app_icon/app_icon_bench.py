#!/usr/bin/env python3
"""app_icon_bench.py BUILD LOOKS [--rounds N] [--json FILE]

Two timings of an icon look change, each against its floor, in one run:

window icon   from set_app_icon called on the page (its Date.now()) to the window's new _NET_WM_ICON
              reaching an X client (x_property_watch); the floor is app_icon_floor, a GTK window that
              decodes the same look PNG and makes it its default icon, timed from the moment its order
              arrives to the same X event.
tile override from the program's orderly exit (asked to quit with SIGTERM, its bus name
              com.glintmere.desktop leaving the session bus, as bus_name_watch sees it) to the dock
              host's override, written at every size, holding the stored look in its largest file
              ($XDG_DATA_HOME/icons/hicolor/512x512/apps/com.glintmere.desktop.png), the program having
              run with another look; the floor writes the same bytes to a file beside it directly
              (temporary file, rename, theme folder's time stamp), timed by the same poll.

Also: when the page had the answer of set_app_icon against when the icon changed, the answer time
of desktop_preferences (a command with no image work) for comparison, and the stripped size of the
production program. Run under tests/integration/run-isolated --webapp (the `run` script does that).
"""

import argparse
import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration" / "lib"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration"))
import appearance_test  # noqa: E402  (its Session drives the probe page)
import glintmere_test as gt  # noqa: E402

# Consecutive looks differ, so that every order is a change.
LOOKS = [("midnight", "frosted"), ("paper", "solid"), ("moss", "clear"), ("slate", "frosted"),
         ("glintmere", "clear"), ("midnight", "solid")]


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("looks", type=Path)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--json", type=Path)
    return parser.parse_args()


class Lines:
    """A child's standard output, line by line, with a wait for the next line that matches."""

    def __init__(self, argv, **kwargs):
        self.process = subprocess.Popen([str(a) for a in argv], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, **kwargs)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def next(self, prefix, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            line = self.lines.get(timeout=max(deadline - time.monotonic(), 0.001))
            if line.startswith(prefix):
                return line

    def drain(self):
        while not self.lines.empty():
            self.lines.get_nowait()

    def send(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def watch(build, window):
    watcher = Lines([build / "bench/app_icon/x_property_watch", window, "_NET_WM_ICON"])
    watcher.next("ready")
    return watcher


def changed_at(watcher, after_ms, timeout=30):
    """The first change of the watched property at or after `after_ms`."""
    while True:
        at = float(watcher.next("changed", timeout).split()[1])
        if at >= after_ms:
            return at


def wait_for_bundle_step(look):
    """Until the icon thread has put `look` on the bundle ("bundle-icon" names it)."""
    marker = Path(os.environ["HOME"]) / "Library" / "Application Support" / "com.glintmere.desktop" / "bundle-icon"
    gt.wait_until(lambda: marker.exists() and marker.read_text() == look, 60, f"bundle-icon at {look}", interval=0.01)


def window_icon_rounds(build, looks, bundle, rounds):
    appearance_test.PROGRAM = str(bundle / "Contents" / "MacOS" / "glintmere-desktop")
    gt.control(reset=True, root="appearance_probe.html")
    session = appearance_test.Session()
    floor = Lines([build / "bench/app_icon/app_icon_floor"])
    try:
        floor.next("shown")
        window = gt.xdotool("search", "--sync", "--onlyvisible", "--name", "^Glintmere$").split()[0]
        floor_window = gt.xdotool("search", "--sync", "--onlyvisible", "--name", "^Glintmere icon floor$").split()[0]
        program_watch, floor_watch = watch(build, window), watch(build, floor_window)
        # One change each before the timed ones: the first decode and the first icon thread.
        session.call_report("set_app_icon", {"icon": "moss", "style": "frosted"})
        changed_at(program_watch, 0)
        floor.send(str(looks / "moss-frosted.png"))
        changed_at(floor_watch, float(floor.next("started").split()[1]))
        wait_for_bundle_step("moss-frosted")
        runs = {"program": [], "answer": [], "preferences_answer": [], "floor": []}
        for number in range(rounds):
            icon, style = LOOKS[number % len(LOOKS)]
            order = ["program", "floor"] if number % 2 == 0 else ["floor", "program"]
            for kind in order:
                if kind == "program":
                    program_watch.drain()
                    called = session.call_report("set_app_icon", {"icon": icon, "style": style})
                    if called["result"] != {"ok": None}:
                        raise RuntimeError(f"set_app_icon failed: {called}")
                    changed = changed_at(program_watch, called["calledAt"])
                    runs["program"].append(changed - called["calledAt"])
                    runs["answer"].append(called["answeredAt"] - called["calledAt"])
                    preferences = session.call_report("desktop_preferences")
                    runs["preferences_answer"].append(preferences["answeredAt"] - preferences["calledAt"])
                    print(f"round {number + 1} window icon  program {runs['program'][-1]:6.1f} ms"
                          f"  (answer after {runs['answer'][-1]:5.1f} ms)", flush=True)
                    wait_for_bundle_step(f"{icon}-{style}")  # the icon thread done before the next timing
                else:
                    floor_watch.drain()
                    floor.send(str(looks / f"{icon}-{style}.png"))
                    started = float(floor.next("started").split()[1])
                    runs["floor"].append(changed_at(floor_watch, started) - started)
                    print(f"round {number + 1} window icon  floor   {runs['floor'][-1]:6.1f} ms", flush=True)
        program_watch.stop()
        floor_watch.stop()
        return runs
    finally:
        floor.stop()
        session.stop()
        gt.control(reset=True)


def override_file():
    """The largest of the override's files, the last the host writes."""
    return Path(os.environ["XDG_DATA_HOME"]) / "icons" / "hicolor" / "512x512" / "apps" / "com.glintmere.desktop.png"


def holds(path, data):
    try:
        return path.read_bytes() == data
    except FileNotFoundError:
        return False


def wait_for_contents(files, timeout=30, spin=False):
    """Polls until each (path, data) file holds its data; the time each was first seen so (ms). Timed
    waits spin (a few microseconds a look) so that neither side is seen late by a sleep; others look
    every 0.2 ms."""
    deadline = time.monotonic() + timeout
    seen = [None] * len(files)
    while True:
        for i, (path, data) in enumerate(files):
            if seen[i] is None and holds(path, data):
                seen[i] = time.time() * 1000
        if None not in seen:
            return seen
        if time.monotonic() > deadline:
            raise TimeoutError(f"{[str(p) for (p, _), t in zip(files, seen) if t is None]} do not hold the look "
                               f"after {timeout} s")
        if not spin:
            time.sleep(0.0002)


def start_dock_host(bundle):
    """The bundle's dock host, seeing the test's HOME as the user's home in the password database."""
    host = gt.start_program(gt.home_from_password_database([bundle / "Contents" / "Helpers" / "glintmere-dock-host"]),
                            name="bench_dock_host")
    gt.wait_until(lambda: "serving com.glintmere.desktop" in host.output()[0], 60, "the host serving")
    return host


def override_rounds(build, bundle, rounds):
    config = Path(os.environ["HOME"]) / "Library" / "Application Support" / "com.glintmere.desktop"
    config.mkdir(parents=True, exist_ok=True)
    resources = bundle / "Contents" / "PlugIns" / "GlintmereDockTilePlugIn.docktileplugin" / "Contents" / "Resources"
    # The program runs with one look and the stored one is changed behind its back, so that its exit
    # is a change of the tile: from the program's own image to the stored look.
    looks = [("paper", "frosted"), ("slate", "clear")]
    images = [(resources / f"{icon}-{style}.png").read_bytes() for icon, style in looks]

    def store(index):
        icon, style = looks[index]
        (config / "appearance.json").write_text(json.dumps({"icon": icon, "iconStyle": style}))

    store(0)
    gt.control(reset=True, root="appearance_probe.html")
    host = start_dock_host(bundle)
    names = Lines([build / "bench/app_icon/bus_name_watch", "com.glintmere.desktop"])
    names.next("ready")
    theme = override_file().parents[2]
    floor_file = override_file().with_name("floor.png")
    program_path = bundle / "Contents" / "MacOS" / "glintmere-desktop"
    runs = {"program": [], "floor": [], "quit": [], "signal_floor": []}
    try:
        wait_for_contents([(override_file(), images[0])])
        shown_look = 0
        for number in range(rounds + 1):  # the first one is a warm-up
            order = ["program", "floor"] if number % 2 == 0 else ["floor", "program"]
            for kind in order:
                other = 1 - shown_look
                if kind == "program":
                    # Woken by the same signal as the host, the least a host can do: write the bytes
                    # it holds.
                    signal_floor_file = override_file().with_name("exit-write-floor.png")
                    signal_floor = Lines([build / "bench/app_icon/exit_write_floor", "com.glintmere.desktop",
                                          resources / "{}-{}.png".format(*looks[other]), signal_floor_file, theme])
                    signal_floor.next("ready")
                    program = gt.start_program([program_path], name=f"bench_override_{number}_{kind}")
                    gt.wait_for_reports(lambda r: r.get("page") == "appearance" and r.get("kind") == "loaded",
                                        timeout=60)
                    gt.clear_reports()
                    store(other)
                    names.drain()
                    # An orderly quit: the page is asked, the program shuts down and gives up its bus
                    # name, which is its exit as the session (and the dock host) sees it. The poll
                    # runs from before that moment.
                    asked = time.time() * 1000
                    program.process.send_signal(signal.SIGTERM)
                    shown, floor_shown = wait_for_contents([(override_file(), images[other]),
                                                            (signal_floor_file, images[other])], timeout=60, spin=True)
                    exited = float(names.next("vanished").split()[1])
                    program.process.wait(timeout=60)
                    signal_floor.stop()
                    elapsed = shown - exited
                    signal_floor_file.unlink()
                    shown_look = other
                    if number > 0:
                        runs["quit"].append(exited - asked)
                        runs["signal_floor"].append(floor_shown - exited)
                else:
                    floor_file.unlink(missing_ok=True)
                    start = time.time() * 1000
                    temporary = floor_file.with_name(".floor.png")
                    temporary.write_bytes(images[other])
                    os.replace(temporary, floor_file)
                    os.utime(theme)
                    elapsed = wait_for_contents([(floor_file, images[other])], spin=True)[0] - start
                if number > 0:
                    runs[kind].append(elapsed)
                    print(f"round {number} tile override {kind:7} {elapsed:6.1f} ms", flush=True)
    finally:
        names.stop()
        host.stop()
    return runs


def stripped_size(program):
    with tempfile.TemporaryDirectory() as folder:
        stripped = Path(folder) / "stripped"
        subprocess.run(["strip", "-o", stripped, program], check=True)
        return program.stat().st_size, stripped.stat().st_size


def main():
    options = arguments()
    build, looks = options.build.resolve(), options.looks.resolve()
    # A bundle of the benchmark's own: the program writes "Icon\r" into the bundle it runs from.
    bundle = Path(os.environ["GLINTMERE_TEST_TMP"]) / "Applications" / "Glintmere.app"
    shutil.copytree(build / "test-bundle" / "Glintmere.app", bundle, symlinks=True)

    icon_runs = window_icon_rounds(build, looks, bundle, options.rounds)
    tile_runs = override_rounds(build, bundle, options.rounds)
    size, stripped = stripped_size(build / "Glintmere.app" / "Contents" / "MacOS" / "glintmere-desktop")
    images = sum(p.stat().st_size for p in looks.glob("*.png"))

    median = {f"icon_{k}": statistics.median(v) for k, v in icon_runs.items()}
    median.update({f"tile_{k}": statistics.median(v) for k, v in tile_runs.items()})
    answered_first = sum(a < p for a, p in zip(icon_runs["answer"], icon_runs["program"]))
    print(f"\n{options.rounds} rounds; medians (ms)")
    print(f"{'':40} {'program':>9} {'floor':>9} {'ratio':>7}   program's range")
    for label, key, runs in (("set_app_icon -> window icon on X", "icon", icon_runs),
                             ("program exit -> tile override", "tile", tile_runs)):
        ours, floor = median[f"{key}_program"], median[f"{key}_floor"]
        print(f"{label:40} {ours:9.1f} {floor:9.1f} {ours / floor:7.2f}   "
              f"{min(runs['program']):.1f} to {max(runs['program']):.1f}")
    signal_floor = median["tile_signal_floor"]
    print(f"{'  the same exit -> a process woken by it has written the file':40}"
          f"{signal_floor:5.1f} ms; the program {median['tile_program'] / signal_floor:.2f} x that")
    print(f"SIGTERM -> the program's name off the bus  {median['tile_quit']:.1f} ms (its quit, not timed above)")
    print(f"set_app_icon answered on the page after   {median['icon_answer']:.1f} ms "
          f"(desktop_preferences: {median['icon_preferences_answer']:.1f} ms); "
          f"answer before the icon in {answered_first} of {options.rounds} rounds")
    print(f"program: {size} bytes, stripped {stripped} bytes ({stripped / 1048576:.2f} MiB); "
          f"the fifteen looks {images} bytes")
    if options.json:
        options.json.write_text(json.dumps({"icon": icon_runs, "tile": tile_runs, "medians": median,
                                            "size": size, "stripped": stripped, "looks": images}, indent=2))


if __name__ == "__main__":
    main()
