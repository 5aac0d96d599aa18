#!/usr/bin/env python3
"""notify_bench.py BUILD [--rounds N] [--notifications N] [--unclosed] [--json FILE]

Times a new-mail notification from the page's invoke to the moment the notification server receives
Notify: the desktop program's test bundle (notify_new_mail through the command table and the
notification centre) against the floor (notify_floor_webview: the same web view, a glintmere-ipc
handler that sends the same Notify from a worker thread). The page is
tests/webapp/static/bench_notify.html; the server is tests/integration/lib/notification_server.py,
on the private session bus, reporting each notification closed right after it arrives (as a server
whose bubbles expire at once would), so the program may forget each one.

Per launch: 50 untimed notifications, then --notifications timed ones, one after another. Each is
invoked right after the page's wall clock (Date.now()) steps to a new millisecond, and the server
notes the wall-clock time at which the Notify reaches it; the difference is that notification's time.
The resident memory (VmRSS) of the launch's UI process is read after the warm-up and after the timed
notifications. With --unclosed, the program also runs once per round against a server that never
reports its notifications closed, to show what keeping them costs.

Alternating, one launch at a time, each with a fresh $HOME/Library and WebKit data. Run under
tests/integration/run-isolated --webapp (the `run` script beside this file does that).
"""

import argparse
import json
import shutil
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration" / "lib"))
import glintmere_test as gt  # noqa: E402
from notification_server import NotificationServer  # noqa: E402

FIGURES = ["median_us", "mean_us", "p90_us"]


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--notifications", type=int, default=500)
    parser.add_argument("--unclosed", action="store_true")
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--json", type=Path)
    return parser.parse_args()


def fresh_state():
    home = Path.home()
    shutil.rmtree(home / "Library", ignore_errors=True)
    for variable, default in (("XDG_DATA_HOME", ".local/share"), ("XDG_CACHE_HOME", ".cache")):
        base = Path(gt.os.environ.get(variable) or home / default)
        for name in ("com.glintmere.desktop", "notify_floor_webview"):
            shutil.rmtree(base / name, ignore_errors=True)


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for {pid}")


def launch(kind, argv, server, options):
    fresh_state()
    gt.clear_reports()
    server.forget()
    program = gt.start_program(argv, name=f"notify_{kind}")
    try:
        warm = gt.wait_for_reports(lambda r: r.get("page") == "bench_notify" and r.get("phase") in ("warm", "done"),
                                   timeout=options.timeout)[0]
        if warm.get("error") or warm["phase"] != "warm":
            raise RuntimeError(f"{kind}: the page failed: {warm}")
        memory_before = rss_kib(program.pid)
        gt.http_json("POST", gt.webapp_url() + "/api/report",
                     {"page": "bench_notify_order", "action": "go", "n": options.notifications})
        done = gt.wait_for_reports(lambda r: r.get("page") == "bench_notify" and r.get("phase") == "done",
                                   timeout=options.timeout)[0]
        memory_after = rss_kib(program.pid)
    finally:
        program.stop(timeout=10)
    if done.get("errors"):
        raise RuntimeError(f"{kind}: {len(done['errors'])} notifications failed, first: {done['errors'][0]}")
    arrived = {n["summary"]: n["arrived_wall"] for n in server.notifications()}
    times_us = []
    for i, invoked_ms in enumerate(done["invoked"]):
        title = f"bench {i}"
        if title not in arrived:
            raise RuntimeError(f"{kind}: the server never received {title!r}")
        times_us.append((arrived[title] * 1000.0 - invoked_ms) * 1000.0)
    ordered = sorted(times_us)
    return {
        "median_us": statistics.median(ordered),
        "mean_us": statistics.fmean(ordered),
        "p90_us": ordered[int(0.9 * (len(ordered) - 1))],
        "rss_before_kib": memory_before,
        "rss_after_kib": memory_after,
        "rss_growth_kib": memory_after - memory_before,
        "answer": done["answer"],
    }


def main():
    options = arguments()
    build = options.build.resolve()
    bundle = build / "test-bundle/Glintmere.app"
    icon_uri = (bundle / "Contents/Resources/128x128@2x.png").as_uri().replace("%40", "@")
    base = gt.webapp_url()
    gt.control(reset=True, root="bench_notify.html")
    page = f"{base}/"
    programs = {
        "program": [bundle / "Contents/MacOS/glintmere-desktop"],
        "floor": [build / "bench/notify_mail/notify_floor_webview", "--app-icon", icon_uri,
                  "--desktop-entry", "com.glintmere.desktop", page],
    }
    if options.unclosed:
        programs["program-unclosed"] = programs["program"]

    server = NotificationServer(capabilities=("actions", "body"), close_after_notify=True)
    kinds = list(programs)
    width = max(len(kind) for kind in kinds)
    runs = {kind: [] for kind in kinds}
    try:
        for round_number in range(1, options.rounds + 1):
            shift = (round_number - 1) % len(kinds)
            for kind in kinds[shift:] + kinds[:shift]:
                server.close_after_notify = kind != "program-unclosed"
                result = launch(kind, programs[kind], server, options)
                runs[kind].append(result)
                print(f"round {round_number} {kind:{width}}  median {result['median_us']:7.0f} us  "
                      f"mean {result['mean_us']:7.0f} us  p90 {result['p90_us']:7.0f} us  "
                      f"RSS {result['rss_before_kib']} -> {result['rss_after_kib']} KiB "
                      f"({result['rss_growth_kib']:+d})", flush=True)
    finally:
        server.stop()

    print(f"\n{options.rounds} rounds, 50 warm-up + {options.notifications} timed notifications per launch;"
          " medians over the rounds of each launch's figure; invoke to Notify received, microseconds")
    others = [kind for kind in kinds if kind != "floor"]
    print(f"{'figure':12}" + "".join(f" {k:>{max(9, len(k))}}" for k in kinds)
          + "".join(f" {k + '/floor':>{len(k) + 6}}" for k in others))
    summary = {}
    for figure in FIGURES:
        values = {kind: statistics.median(r[figure] for r in runs[kind]) for kind in kinds}
        ratios = {kind: values[kind] / values["floor"] for kind in others}
        summary[figure] = {**values, "ratios_to_floor": ratios}
        print(f"{figure:12}" + "".join(f" {values[k]:{max(9, len(k))}.0f}" for k in kinds)
              + "".join(f" {ratios[k]:{len(k) + 6}.2f}" for k in others))
    print("\nresident memory of the UI process over the timed notifications, KiB (after the warm-up -> after):")
    for kind in kinds:
        growth = [r["rss_growth_kib"] for r in runs[kind]]
        print(f"  {kind:{width}}  growth per launch {growth}, median {statistics.median(growth):+.0f}")
    for kind in kinds:
        print(f"{kind} answers: {json.dumps(runs[kind][0]['answer'])}")
    if options.json:
        options.json.write_text(json.dumps({"runs": runs, "summary": summary}, indent=2))
    gt.control(reset=True)


if __name__ == "__main__":
    main()
