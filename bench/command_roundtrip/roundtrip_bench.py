#!/usr/bin/env python3
"""roundtrip_bench.py BUILD [--rounds N] [--json FILE]

Runs the command round-trip page (tests/webapp/static/bench_roundtrip.html) in the desktop
program's test bundle and in the floor (roundtrip_floor_webview), alternating, one launch at a
time, and prints each launch's figures and the medians over the rounds with the program / floor
ratios. Run under tests/integration/run-isolated --webapp (bench/command_roundtrip/run does that).
"""

import argparse
import json
import shutil
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration" / "lib"))
import glintmere_test as gt  # noqa: E402

COMMANDS = ["ready_to_quit", "notification_sounds"]
# What the program answers to the task command in this build: the floor answers the same error, so
# that both sides of that row make the same round trip (an error costs the page more than null).
# Checked against what the program's page saw at the end of the run.
FLOOR_REJECTS = {"notification_sounds": "notification_sounds is not available in this build"}
FIGURES = ["median_us", "p90_us", "mean_us"]


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--json", type=Path)
    return parser.parse_args()


def fresh_state():
    # Each launch finds what a first start would: no configuration, no WebKit data of either program.
    home = Path.home()
    shutil.rmtree(home / "Library", ignore_errors=True)
    for variable, default in (("XDG_DATA_HOME", ".local/share"), ("XDG_CACHE_HOME", ".cache")):
        base = Path(gt.os.environ.get(variable) or home / default)
        for name in ("com.glintmere.desktop", "roundtrip_floor_webview"):
            shutil.rmtree(base / name, ignore_errors=True)


def launch(kind, argv, options):
    fresh_state()
    gt.clear_reports()
    program = gt.start_program(argv, name=f"roundtrip_{kind}")
    try:
        reports = gt.wait_for_reports(lambda r: r.get("page") == "bench_roundtrip", timeout=options.timeout)
    finally:
        program.stop(timeout=10)
    report = reports[0]
    if report.get("error"):
        raise RuntimeError(f"{kind}: the page failed: {report['error']}")
    return report


def main():
    options = arguments()
    build = options.build.resolve()
    programs = {
        "program": [build / "test-bundle/Glintmere.app/Contents/MacOS/glintmere-desktop"],
        "floor": [build / "bench/command_roundtrip/roundtrip_floor_webview"],
    }
    base = gt.webapp_url()
    gt.control(reset=True, root="bench_roundtrip.html")
    for command, text in FLOOR_REJECTS.items():
        programs["floor"] += ["--reject", f"{command}={text}"]
    programs["floor"].append(f"{base}/")

    runs = {"program": [], "floor": []}
    for round_number in range(1, options.rounds + 1):
        order = ["program", "floor"] if round_number % 2 else ["floor", "program"]
        for kind in order:
            report = launch(kind, programs[kind], options)
            runs[kind].append(report)
            figures = "  ".join(
                f"{c}: median {report['results'][c]['median_us']} us, p90 {report['results'][c]['p90_us']} us"
                for c in COMMANDS)
            print(f"round {round_number} {kind:7}  {figures}", flush=True)

    first = runs["program"][0]
    print(f"\n{options.rounds} rounds, {first['warm']} warm-up + {first['n']} timed calls per command and launch;"
          " medians over the rounds (us per call)")
    print(f"{'command':22} {'figure':10} {'program':>9} {'floor':>9} {'ratio':>7}")
    summary = {}
    for command in COMMANDS:
        for figure in FIGURES:
            values = {kind: statistics.median(r["results"][command][figure] for r in runs[kind]) for kind in runs}
            ratio = values["program"] / values["floor"] if values["floor"] else float("inf")
            summary[f"{command}.{figure}"] = {**values, "ratio": ratio}
            print(f"{command:22} {figure:10} {values['program']:9.0f} {values['floor']:9.0f} {ratio:7.2f}")
    answers = {kind: {c: runs[kind][0]["results"][c]["answer"] for c in COMMANDS} for kind in runs}
    for kind in runs:
        print(f"{kind} answers: {json.dumps(answers[kind])}")
    unlike = [c for c in COMMANDS if answers["program"][c] != answers["floor"][c]]
    if unlike:
        print(f"NOTE: the program and the floor answer {', '.join(unlike)} differently;"
              " those rows do not compare like with like", flush=True)
    if options.json:
        options.json.write_text(json.dumps({"runs": runs, "summary": summary}, indent=2))
    gt.control(reset=True)


if __name__ == "__main__":
    main()
