#!/usr/bin/env python3
"""transfer_bench.py BUILD [--rounds N] [--files N] [--json FILE]

Times handing a 50 MiB shared file to the page (tests/webapp/static/bench_mail_file.html): the
desktop program's test bundle, which reads the file from a share folder on read_mail_file, against
the floor (transfer_floor_webview), which answers from memory. Alternating, one launch at a time;
each launch hands over --files files one after another, the first of which is a warm-up. While a
launch runs, the resident memory of its UI process (VmRSS) is sampled every few milliseconds.
Prints each transfer's time and memory, then per figure the median over all timed transfers and the
program / floor ratio. Run under tests/integration/run-isolated --webapp (the `run` script beside
this file does that).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration" / "lib"))
import glintmere_test as gt  # noqa: E402

FILE_BYTES = 52428800
FILE_NAME = "big.bin"
SHARE_SCHEME = "com.glintmere.desktop.share:"
MIB = 1 << 20


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=3, help="launches of each program")
    parser.add_argument("--files", type=int, default=6, help="files per launch, the first a warm-up")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--json", type=Path)
    return parser.parse_args()


def pattern_file():
    """The file both sides hand over: byte i is i % 251, which the page checks."""
    path = Path(os.environ.get("GLINTMERE_TEST_TMP") or Path.home()) / "transfer_pattern.bin"
    if not path.exists() or path.stat().st_size != FILE_BYTES:
        cycle = bytes(range(251))
        whole = cycle * (FILE_BYTES // len(cycle)) + cycle[:FILE_BYTES % len(cycle)]
        path.write_bytes(whole)
    return path


def shares_folder():
    return Path.home() / "Library" / "Group Containers" / "R7KX2QM4TD.com.glintmere.desktop" / "Shares"


def write_share(source):
    """A share folder as the Share tool leaves it, holding `source` under FILE_NAME; its link."""
    share_id = str(uuid.uuid4())
    folder = shares_folder() / share_id
    folder.mkdir(parents=True)
    try:
        os.link(source, folder / FILE_NAME)  # the same bytes without writing 50 MiB each time
    except OSError:
        shutil.copyfile(source, folder / FILE_NAME)
    request = {"subject": None, "body": None, "files": [{"name": FILE_NAME, "type": "application/octet-stream"}]}
    (folder / "request.json").write_text(json.dumps(request))
    return SHARE_SCHEME + share_id


def fresh_state():
    home = Path.home()
    shutil.rmtree(home / "Library", ignore_errors=True)
    for variable, default in (("XDG_DATA_HOME", ".local/share"), ("XDG_CACHE_HOME", ".cache")):
        base = Path(os.environ.get(variable) or home / default)
        for name in ("com.glintmere.desktop", "transfer_floor_webview"):
            shutil.rmtree(base / name, ignore_errors=True)


def resident_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


class MemorySampler:
    """VmRSS of one process every `interval` seconds, with the time of each sample."""

    def __init__(self, pid, interval=0.002):
        self.pid, self.interval = pid, interval
        self.samples = []  # (monotonic time, KiB)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            kib = resident_kib(self.pid)
            if kib is not None:
                self.samples.append((time.monotonic(), kib))
            time.sleep(self.interval)

    def stop(self):
        self._stop.set()
        self._thread.join()

    def before(self, moment):
        earlier = [kib for t, kib in self.samples if t <= moment]
        return earlier[-1] if earlier else None

    def peak(self, start, end):
        inside = [kib for t, kib in self.samples if start <= t <= end]
        return max(inside) if inside else None


def reset_high_water(pid):
    """Starts the process's VmHWM afresh from its current RSS (Linux: 5 > /proc/<pid>/clear_refs).
    Whether it could."""
    try:
        Path(f"/proc/{pid}/clear_refs").write_text("5")
        return True
    except OSError:
        return False


def high_water_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


def launch(kind, argv, source, options):
    fresh_state()
    gt.clear_reports()
    ticket = Path(os.environ.get("GLINTMERE_TEST_TMP") or Path.home()) / "transfer_floor_ticket"

    def hand_over():
        """Gives the running program its next file; when, just before."""
        moment = time.monotonic()
        if kind == "program":
            # A second launch hands its link to the running program and ends.
            subprocess.run([str(argv[0]), write_share(source)], timeout=60, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            ticket.touch()
        return moment

    if kind == "program":
        argv = argv + [write_share(source)]
    else:
        argv = argv[:2] + [ticket] + argv[2:]
        ticket.touch()
    handed_over = time.monotonic()
    program = gt.start_program(argv, name=f"transfer_{kind}")
    sampler = MemorySampler(program.pid)
    transfers = []
    high_water_fresh = False
    try:
        for number in range(1, options.files + 1):
            report = gt.wait_for_reports(lambda r, n=number: r.get("page") == "bench_mail_file" and r.get("transfer") == n,
                                         timeout=options.timeout)[0]
            done = time.monotonic()
            if report.get("error"):
                raise RuntimeError(f"{kind}: transfer {number} failed: {report['error']}")
            if report["bytes"] != FILE_BYTES or not report["content_ok"]:
                raise RuntimeError(f"{kind}: transfer {number} handed over wrong bytes: {report}")
            baseline = sampler.before(handed_over)
            peak = sampler.peak(handed_over, done)
            # The kernel's own peak since it was reset just before the hand-over: no sampling gap.
            if high_water_fresh:
                peak = max(peak or 0, high_water_kib(program.pid) or 0)
            transfers.append({"transfer": number, "ms": report["ms"], "clock_step_us": report["clock_step_us"],
                              "rss_before_kib": baseline, "rss_peak_kib": peak,
                              "peak_from_vmhwm": high_water_fresh})
            if number < options.files:
                high_water_fresh = reset_high_water(program.pid)
                handed_over = hand_over()
    finally:
        sampler.stop()
        program.stop(timeout=10)
    return {"transfers": transfers}


def mib(kib):
    return "?" if kib is None else f"{kib / 1024:.1f}"


def main():
    options = arguments()
    if options.files < 2:
        raise SystemExit("--files must be at least 2: the first transfer of each launch is a warm-up")
    build = options.build.resolve()
    source = pattern_file()
    programs = {
        "program": [build / "test-bundle/Glintmere.app/Contents/MacOS/glintmere-desktop"],
        "floor": [build / "bench/mail_file_transfer/transfer_floor_webview", source],
    }
    gt.control(reset=True, root="bench_mail_file.html")
    # The program loads the web app's root (the page above); the floor is given the same URL.
    programs["floor"].append(f"{gt.webapp_url()}/")

    runs = {"program": [], "floor": []}
    for round_number in range(1, options.rounds + 1):
        order = ["program", "floor"] if round_number % 2 else ["floor", "program"]
        for kind in order:
            run = launch(kind, programs[kind], source, options)
            runs[kind].append(run)
            for t in run["transfers"]:
                extra = None if t["rss_peak_kib"] is None or t["rss_before_kib"] is None else \
                    t["rss_peak_kib"] - t["rss_before_kib"]
                print(f"round {round_number} {kind:7}  transfer {t['transfer']}{' (warm-up)' if t['transfer'] == 1 else ''}:"
                      f" {t['ms']:.0f} ms  RSS before {mib(t['rss_before_kib'])} MiB, peak {mib(t['rss_peak_kib'])} MiB"
                      f" (+{mib(extra)})", flush=True)

    def timed(kind):
        return [t for run in runs[kind] for t in run["transfers"] if t["transfer"] > 1]

    print(f"\n{options.rounds} launches each, {options.files - 1} timed transfers of {FILE_BYTES} bytes per launch"
          f" (clock step {timed('program')[0]['clock_step_us']} us); medians over all timed transfers")
    print(f"{'figure':34} {'program':>9} {'floor':>9} {'ratio':>7}")
    summary = {}
    figures = {
        "invoke to ArrayBuffer (ms)": lambda t: t["ms"],
        "UI process RSS peak (MiB)": lambda t: t["rss_peak_kib"] / 1024,
        "UI process RSS peak - before (MiB)": lambda t: (t["rss_peak_kib"] - t["rss_before_kib"]) / 1024,
    }
    for name, value in figures.items():
        medians = {kind: statistics.median(value(t) for t in timed(kind)) for kind in runs}
        ratio = medians["program"] / medians["floor"] if medians["floor"] else float("inf")
        summary[name] = {**medians, "ratio": ratio}
        print(f"{name:34} {medians['program']:9.1f} {medians['floor']:9.1f} {ratio:7.2f}")
    for kind in runs:
        worst = max(t["rss_peak_kib"] - t["rss_before_kib"] for t in timed(kind))
        print(f"{kind}: largest RSS rise during a timed transfer {worst / 1024:.1f} MiB"
              f" (the file is {FILE_BYTES / MIB:.0f} MiB)")
    if options.json:
        options.json.write_text(json.dumps({"runs": runs, "summary": summary}, indent=2))
    gt.control(reset=True)


if __name__ == "__main__":
    main()
