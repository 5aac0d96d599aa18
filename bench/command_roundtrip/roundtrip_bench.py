#!/usr/bin/env python3
"""roundtrip_bench.py BUILD [--rounds N] [--floors KINDS] [--program NAME=EXECUTABLE]... [--json FILE]

Runs the command round-trip page (tests/webapp/static/bench_roundtrip.html) in the desktop
program's test bundle and in the floor (roundtrip_floor_webview), in turn, one launch at a time,
and prints each launch's figures and the medians over the rounds with the ratios to the floor.
Run under tests/integration/run-isolated --webapp (bench/command_roundtrip/run does that).

--floors adds floors that answer the task command the way the program does, without the program:
  defer        from a later main-loop iteration (an idle source at default priority)
  thread       from a worker thread woken for each call, handed back with g_main_context_invoke
  pool         the same from a pool of Asio workers, one per CPU, as the program's task runtime
  defer-high, thread-high   the same with the answer's source at G_PRIORITY_HIGH
The plain floor, answering inside WebKit's request callback, always runs.

--program NAME=EXECUTABLE adds another build of the program (a trial change built elsewhere) as the
kind program-NAME, launched like the program.
"""

import argparse
import json
import shutil
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration" / "lib"))
import glintmere_test as gt  # noqa: E402

COMMANDS = ["ready_to_quit", "notification_sounds", "desktop_preferences"]
# What the program answers to the task commands in this build (run from its bundle, with the bundle's
# chime, on a first start: no stored settings, not launched at login): the floor answers the same, so
# that both sides of each row make the same round trip. Checked against what the program's page saw
# at the end of the run.
FLOOR_ANSWERS = {"notification_sounds": "true",
                 "desktop_preferences": '{"launchAtLogin":false,"icon":"glintmere","iconStyle":"solid",'
                                        '"transparency":"off","transparencySupported":true}'}
FLOOR_REJECTS = {}
FIGURES = ["median_us", "p90_us", "mean_us"]
# The task command is the one the program answers later, from a worker; the experiment floors answer
# it that way too and answer the main-thread command at once, as the program does.
TASK_COMMAND = "notification_sounds"
# The succeeding task command makes one call on the blocking pool: the pool floor answers it after the
# same detour (worker, blocking thread, worker, main thread).
BLOCKING_TASK_COMMAND = "desktop_preferences"
FLOOR_MODES = {
    "defer": ["--defer", TASK_COMMAND],
    "thread": ["--thread", TASK_COMMAND],
    "pool": ["--pool", TASK_COMMAND, "--pool-blocking", BLOCKING_TASK_COMMAND],
    "defer-high": ["--defer", TASK_COMMAND, "--priority", "high"],
    "thread-high": ["--thread", TASK_COMMAND, "--priority", "high"],
}


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--json", type=Path)
    parser.add_argument("--floors", default="",
                        help="comma-separated experiment floors to run as well: " + ", ".join(FLOOR_MODES))
    parser.add_argument("--program", action="append", default=[], metavar="NAME=EXECUTABLE",
                        help="another build of the program to run as well, as program-NAME")
    options = parser.parse_args()
    for rule in options.program:
        name, _, executable = rule.partition("=")
        if not name or not executable or not Path(executable).is_file():
            parser.error(f"--program {rule}: want NAME=EXECUTABLE, an existing file")
    options.floors = [name for name in options.floors.split(",") if name]
    unknown = [name for name in options.floors if name not in FLOOR_MODES]
    if unknown:
        parser.error(f"unknown floor {', '.join(unknown)}; known: {', '.join(FLOOR_MODES)}")
    return options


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
    floor = [build / "bench/command_roundtrip/roundtrip_floor_webview"]
    for command, text in FLOOR_ANSWERS.items():
        floor += ["--answer", f"{command}={text}"]
    for command, text in FLOOR_REJECTS.items():
        floor += ["--reject", f"{command}={text}"]
    programs = {
        "program": [build / "test-bundle/Glintmere.app/Contents/MacOS/glintmere-desktop"],
        "floor": floor,
    }
    for rule in options.program:
        name, _, executable = rule.partition("=")
        programs[f"program-{name}"] = [Path(executable).resolve()]
    for name in options.floors:
        programs[f"floor-{name}"] = floor + FLOOR_MODES[name]
    base = gt.webapp_url()
    gt.control(reset=True, root="bench_roundtrip.html")
    for kind in programs:
        if kind.startswith("floor"):
            programs[kind] = programs[kind] + [f"{base}/"]

    kinds = list(programs)
    width = max(len(kind) for kind in kinds)
    runs = {kind: [] for kind in kinds}
    for round_number in range(1, options.rounds + 1):
        # Each round starts one place further along, so that every kind takes every place in turn.
        shift = (round_number - 1) % len(kinds)
        for kind in kinds[shift:] + kinds[:shift]:
            report = launch(kind, programs[kind], options)
            runs[kind].append(report)
            figures = "  ".join(
                f"{c}: median {report['results'][c]['median_us']} us, p90 {report['results'][c]['p90_us']} us"
                for c in COMMANDS)
            print(f"round {round_number} {kind:{width}}  {figures}", flush=True)

    first = runs["program"][0]
    print(f"\n{options.rounds} rounds, {first['warm']} warm-up + {first['n']} timed calls per command and launch;"
          " medians over the rounds (us per call); ratios to the floor")
    others = [kind for kind in kinds if kind != "floor"]
    header = f"{'command':22} {'figure':10}" + "".join(f" {kind:>{max(9, len(kind))}}" for kind in kinds)
    header += "".join(f" {kind + '/floor':>{max(7, len(kind) + 6)}}" for kind in others)
    print(header)
    summary = {}
    for command in COMMANDS:
        for figure in FIGURES:
            values = {kind: statistics.median(r["results"][command][figure] for r in runs[kind]) for kind in kinds}
            ratios = {kind: values[kind] / values["floor"] if values["floor"] else float("inf") for kind in others}
            summary[f"{command}.{figure}"] = {**values, "ratios_to_floor": ratios}
            line = f"{command:22} {figure:10}" + "".join(f" {values[k]:{max(9, len(k))}.0f}" for k in kinds)
            line += "".join(f" {ratios[k]:{max(7, len(k) + 6)}.2f}" for k in others)
            print(line)
    answers = {kind: {c: runs[kind][0]["results"][c]["answer"] for c in COMMANDS} for kind in kinds}
    for kind in kinds:
        print(f"{kind} answers: {json.dumps(answers[kind])}")
    for kind in kinds[1:]:
        unlike = [c for c in COMMANDS if answers["program"][c] != answers[kind][c]]
        if unlike:
            print(f"NOTE: the program and {kind} answer {', '.join(unlike)} differently;"
                  " those rows do not compare like with like", flush=True)
    if options.json:
        options.json.write_text(json.dumps({"runs": runs, "summary": summary}, indent=2))
    gt.control(reset=True)


if __name__ == "__main__":
    main()
