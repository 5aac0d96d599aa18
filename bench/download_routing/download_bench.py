#!/usr/bin/env python3
"""download_bench.py BUILD [--rounds N] [--downloads N] [--mib N]

Time to download one N MiB attachment (default 200) from the test web app into ~/Downloads: in the
desktop program (the test bundle, whose download handler routes it) against a floor web view that
leaves it to WebKit's default handling in the same folder. Both are driven by the same page
(tests/webapp/static/downloads_probe.html), which clicks a link with the download attribute. The time
runs from the order to the page until the program's notice reaches the notification server (program)
or the floor prints the download's end (floor). After each download the folder must hold exactly one
file of the right size and content (no extra copy), which is then removed. Each launch's first
download is a warm-up. Run under tests/integration/run-isolated --webapp (the `run` script beside this
file does).
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration" / "lib"))
import glintmere_test as gt  # noqa: E402

MIB = 1 << 20


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--downloads", type=int, default=4)
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--timeout", type=float, default=300)
    return parser.parse_args()


def downloads():
    return Path.home() / "Downloads"


def expected_digest(size):
    digest = hashlib.sha256()
    unit = bytes(range(251)) * (MIB // 251 + 1)
    left = size
    offset = 0
    while left:
        # The web app's byte i is i % 251.
        start = offset % 251
        piece = unit[start:start + min(left, MIB)]
        digest.update(piece)
        offset += len(piece)
        left -= len(piece)
    return digest.hexdigest()


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            digest.update(block)
    return digest.hexdigest()


def fresh_state():
    home = Path.home()
    shutil.rmtree(home / "Library", ignore_errors=True)
    shutil.rmtree(downloads(), ignore_errors=True)
    downloads().mkdir()
    # WebKit's default handling writes to the desktop's Downloads folder: the same one.
    config = Path(os.environ.get("XDG_CONFIG_HOME") or home / ".config")
    config.mkdir(parents=True, exist_ok=True)
    (config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    for variable, default in (("XDG_DATA_HOME", ".local/share"), ("XDG_CACHE_HOME", ".cache")):
        base = Path(os.environ.get(variable) or home / default)
        for name in ("com.glintmere.desktop", "download_floor_webview"):
            shutil.rmtree(base / name, ignore_errors=True)


class Ends:
    """How the running program says a download ended: lines in a file (the program's notices, via the
    recording notification server) or on the floor's standard output (in its log file)."""

    def __init__(self, path):
        self.path = path

    def count(self):
        try:
            return len(self.path.read_text().splitlines())
        except FileNotFoundError:
            return 0

    def line(self, index):
        return self.path.read_text().splitlines()[index]


def launch(kind, argv, options, notices, size, digest):
    fresh_state()
    gt.clear_reports()
    program = gt.start_program(argv, name=f"download_{kind}")
    ends = Ends(notices if kind == "program" else program.stdout_path)
    times = []
    try:
        loaded = gt.wait_for_reports(lambda r: r.get("page") == "downloads" and r.get("kind") == "loaded", timeout=60)[0]
        for number in range(1, options.downloads + 1):
            before = ends.count()
            url = f"{gt.webapp_url()}/att/bench/{number}?size={size}&name=big.bin"
            start = time.monotonic()
            gt.http_json("POST", gt.webapp_url() + "/api/report",
                         {"page": "downloads_order", "instance": loaded["instance"], "seq": number,
                          "action": "download", "url": url})
            deadline = start + options.timeout
            while ends.count() <= before:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"{kind}: download {number} did not end")
                time.sleep(0.002)
            elapsed = time.monotonic() - start
            end = ends.line(before)
            if end.startswith(("failed", "Download failed")):
                raise RuntimeError(f"{kind}: download {number} failed: {end}")
            files = list(downloads().iterdir())
            if len(files) != 1 or files[0].stat().st_size != size or file_digest(files[0]) != digest:
                raise RuntimeError(f"{kind}: download {number} left {[(f.name, f.stat().st_size) for f in files]}")
            files[0].unlink()
            times.append(elapsed)
            print(f"{kind:7} download {number}{' (warm-up)' if number == 1 else ''}: {elapsed * 1000:.0f} ms", flush=True)
    finally:
        program.stop(timeout=10)
    return times[1:]


def main():
    options = arguments()
    build = options.build.resolve()
    size = options.mib * MIB
    digest = expected_digest(size)
    notices = Path(os.environ.get("GLINTMERE_TEST_TMP") or Path.home()) / "download_notices.txt"
    notices.write_text("")
    recorder = subprocess.Popen([build / "tests/integration/recording_notifications", notices],
                                stdout=subprocess.PIPE, text=True)
    if recorder.stdout.readline().strip() != "ready":
        raise SystemExit("the notification recorder did not start")
    gt.control(reset=True, root="downloads_probe.html")
    programs = {
        "program": [build / "test-bundle/Glintmere.app/Contents/MacOS/glintmere-desktop"],
        "floor": [build / "bench/download_routing/download_floor_webview", f"{gt.webapp_url()}/"],
    }
    timed = {"program": [], "floor": []}
    try:
        for round_number in range(1, options.rounds + 1):
            order = ["program", "floor"] if round_number % 2 else ["floor", "program"]
            for kind in order:
                timed[kind] += launch(kind, programs[kind], options, notices, size, digest)
    finally:
        recorder.kill()
        recorder.wait()
        gt.control(reset=True)
    medians = {kind: statistics.median(values) * 1000 for kind, values in timed.items()}
    print(f"\n{options.rounds} launches each, {options.downloads - 1} timed downloads of {size} bytes per launch;"
          f" medians")
    print(f"program {medians['program']:.0f} ms  floor {medians['floor']:.0f} ms"
          f"  ratio {medians['program'] / medians['floor']:.3f}")


if __name__ == "__main__":
    main()
