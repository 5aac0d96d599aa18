#!/usr/bin/env python3
"""roundtrip_bench.py BUILD [--rounds N] [--floors KINDS] [--program NAME=EXECUTABLE]... [--cpus LIST]
                      [--under COMMAND] [--json FILE]

Runs the command round-trip page (tests/webapp/static/bench_roundtrip.html) in the desktop
program's test bundle and in the floor (roundtrip_floor_webview) side by side, their pages taking
turns block by block (the web app's turn-taking, tests/webapp/turns.py), so that a slow spell of the
machine falls on both alike; prints each round's figures and, per command, the medians over the
rounds and the ratios to the floor, the main one paired block by block. Run under
tests/integration/run-isolated --webapp (bench/command_roundtrip/run does that).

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
import os
import shlex
import shutil
import statistics
import sys
import time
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
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--json", type=Path)
    parser.add_argument("--floors", default="",
                        help="comma-separated experiment floors to run as well: " + ", ".join(FLOOR_MODES))
    parser.add_argument("--program", action="append", default=[], metavar="NAME=EXECUTABLE",
                        help="another build of the program to run as well, as program-NAME")
    parser.add_argument("--cpus", default="",
                        help="CPU list (taskset -c) every program is run on, the same for all, e.g. 2-5")
    parser.add_argument("--under", default="", metavar="COMMAND",
                        help="a command every program is run under, {kind} standing for the program's"
                             " kind, e.g. 'strace -f -c -o /tmp/{kind}.strace' (for profiling; the"
                             " figures then say little)")
    options = parser.parse_args()
    for rule in options.program:
        name, _, executable = rule.partition("=")
        if not name or not executable or not Path(executable).is_file():
            parser.error(f"--program {rule}: want NAME=EXECUTABLE, an existing file")
    options.floors = [name for name in options.floors.split(",") if name]
    unknown = [name for name in options.floors if name not in FLOOR_MODES]
    if unknown:
        parser.error(f"unknown floor {', '.join(unknown)}; known: {', '.join(FLOOR_MODES)}")
    if options.cpus and not shutil.which("taskset"):
        parser.error("--cpus needs taskset (util-linux)")
    return options


def fresh_home(kind):
    """A first start's folders for one program of a round, its own: the programs run side by side,
    and two builds of the program would otherwise meet in one configuration and one instance lock."""
    root = Path.home() / "roundtrip" / kind
    shutil.rmtree(root, ignore_errors=True)
    env = {"HOME": str(root / "home")}
    for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env[variable] = str(root / variable.lower())
    env["XDG_RUNTIME_DIR"] = str(root / "runtime")
    for folder in env.values():
        Path(folder).mkdir(parents=True, exist_ok=True)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    return env


def run_round(order, programs, options):
    """Starts every program of the round, one after another, each once its page has arrived at the
    web app, then lets the pages take turns; returns each program's report."""
    gt.clear_reports()
    gt.control(turns={"reset": True})
    started = []
    try:
        for kind in order:
            gt.control(turns={"expect": kind})
            argv = programs[kind]
            if options.under:
                argv = [word.replace("{kind}", kind) for word in shlex.split(options.under)] + argv
            if options.cpus:
                argv = ["taskset", "-c", options.cpus] + argv
            started.append(gt.start_program(argv, name=f"roundtrip_{kind}", env=fresh_home(kind)))
            deadline = time.monotonic() + options.timeout
            while kind not in gt.control()["turns"]["arrived"]:
                if started[-1].process.poll() is not None:
                    raise RuntimeError(f"{kind} ended before its page arrived: {started[-1].output()[1][-2000:]}")
                if time.monotonic() > deadline:
                    raise TimeoutError(f"{kind}: its page did not arrive in {options.timeout} s")
                time.sleep(0.05)
        gt.control(turns={"start": True})
        reports = gt.wait_for_reports(lambda r: r.get("page") == "bench_roundtrip", count=len(order),
                                      timeout=options.timeout)
    finally:
        for program in started:
            program.stop(timeout=10)
    by_kind = {report.get("party"): report for report in reports}
    for kind in order:
        report = by_kind.get(kind)
        if report is None:
            raise RuntimeError(f"{kind}: no report; reports from {sorted(map(str, by_kind))}")
        if report.get("error"):
            raise RuntimeError(f"{kind}: the page failed: {report['error']}")
    return by_kind


def paired_ratios(runs, kind, command, reference="floor"):
    """Each block of `kind` against the reference's block of the same number in the same round: they
    ran one right after the other, on the same machine at nearly the same moment."""
    ratios = []
    for mine, floor in zip(runs[kind], runs[reference]):
        for a, b in zip(mine["results"][command]["blocks_us"], floor["results"][command]["blocks_us"]):
            if b > 0:
                ratios.append(a / b)
    return ratios


def quartiles(values):
    if len(values) < 2:
        return (values[0], values[0]) if values else (float("nan"), float("nan"))
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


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
    others = [kind for kind in kinds if kind != "floor"]
    for round_number in range(1, options.rounds + 1):
        # Each round starts a different program first, and the turns begin in that order.
        shift = (round_number - 1) % len(kinds)
        order = kinds[shift:] + kinds[:shift]
        reports = run_round(order, programs, options)
        for kind in order:
            report = reports[kind]
            runs[kind].append(report)
            figures = "  ".join(
                f"{c}: median {report['results'][c]['median_us']} mean {report['results'][c]['mean_us']}"
                for c in COMMANDS)
            print(f"round {round_number} {kind:{width}}  {figures}  (us per call)", flush=True)
        round_pairs = [(kind, "floor") for kind in others]
        if "floor-pool" in reports:
            round_pairs += [(kind, "floor-pool") for kind in others if kind.startswith("program")]
        for kind, reference in round_pairs:
            one = {k: [reports[k]] for k in (kind, reference)}
            paired = "  ".join(f"{c}: {statistics.median(paired_ratios(one, kind, c, reference)):.2f}"
                               for c in COMMANDS)
            print(f"round {round_number} {kind + '/' + reference:{width + 12}}  block by block  {paired}", flush=True)

    first = runs["program"][0]
    print(f"\n{options.rounds} rounds, the programs side by side taking turns by blocks of {first['block']} calls;"
          f" {first['warm']} warm-up + {first['n']} timed calls per command and program;"
          f" performance.now() step {first['clock_step_us']} us")
    print("us per call: medians over the rounds of each round's median block and mean call")
    header = f"{'command':22} {'figure':10}" + "".join(f" {kind:>{max(9, len(kind))}}" for kind in kinds)
    header += "".join(f" {kind + '/floor':>{max(7, len(kind) + 6)}}" for kind in others)
    print(header)
    summary = {}
    for command in COMMANDS:
        for figure in ("median_us", "mean_us"):
            values = {kind: statistics.median(r["results"][command][figure] for r in runs[kind]) for kind in kinds}
            ratios = {kind: values[kind] / values["floor"] if values["floor"] else float("inf") for kind in others}
            summary[f"{command}.{figure}"] = {**values, "ratios_to_floor": ratios}
            line = f"{command:22} {figure:10}" + "".join(f" {values[k]:{max(9, len(k))}.0f}" for k in kinds)
            line += "".join(f" {ratios[k]:{max(7, len(k) + 6)}.2f}" for k in others)
            print(line)
    print("\nratio to the floor (and the pool floor), block by block (each block against the reference's"
          " block of the same number in the same round):\nmedian over all blocks of all rounds [quartiles of the blocks]"
          " (range of the rounds' medians)")
    # The programs against the floor, and, where a pool floor ran, against it too: it answers a task
    # command the way the program does (from a pool of workers), so it is the task rows' reference.
    pairs = [(kind, "floor") for kind in others]
    if "floor-pool" in kinds:
        pairs += [(kind, "floor-pool") for kind in others if kind.startswith("program")]
    for kind, reference in pairs:
        label = f"{kind}/{reference}"
        for command in COMMANDS:
            every = paired_ratios(runs, kind, command, reference)
            per_round = [statistics.median(paired_ratios({k: [runs[k][i]] for k in (kind, reference)}, kind,
                                                         command, reference))
                         for i in range(options.rounds)]
            low, high = quartiles(every)
            ratio = statistics.median(every)
            key = kind if reference == "floor" else label
            summary[f"{command}.paired.{key}"] = {"median": ratio, "quartiles": [low, high], "rounds": per_round}
            print(f"{label:{width + 12}} {command:22} {ratio:5.2f} [{low:.2f}-{high:.2f}]"
                  f" ({min(per_round):.2f}-{max(per_round):.2f})")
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
