"""Start-up time and memory of the desktop program against a minimal WebKitGTK program.

Runs under tests/integration/run-isolated (private X server, session bus, HOME and XDG folders);
bench/startup/run is the way in. Standard library only.

Each launch: the state a first start would find is restored (window state and each program's own
WebKit folders removed, a new empty Chromium profile), first_paint_probe starts the program and watches the screen until the start
page's text is on it, then after a settling time the proportional set size (Pss in
/proc/<pid>/smaps_rollup) of the program and of every process below it is summed, and the program
is ended. Rounds alternate the order (forwards, then backwards), after one discarded warm-up launch
of each. The peer, Debian's Chromium as an app window on the same start page, joins when it is
installed (apt-get install chromium) and is left out, with a note, when it is not.
"""

import argparse
import atexit
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

# The test bundle's hosted origin: nothing may answer there, so the page stays on screen.
HOSTED = ("127.0.0.1", 47801)
HOSTED_ORIGIN = f"http://{HOSTED[0]}:{HOSTED[1]}"

# The start page's three files.
LOADER_DIR = Path(__file__).resolve().parents[2] / "loader"


@dataclass
class Subject:
    name: str
    argv: list
    # What the program keeps between runs, under the XDG folders: WebKit names its folders after
    # the program name (g_get_prgname).
    program_name: str
    # Folders emptied before each of its launches (the peer's profile).
    fresh_dirs: list = field(default_factory=list)


@dataclass
class Launch:
    subject: str
    round: int
    paint_ms: float
    pss_kib: int
    dirty_kib: int
    by_process: dict = field(default_factory=dict)
    cpu_ms_at_paint: dict = field(default_factory=dict)
    grab_ms: float = 0.0
    previous_ms: float = 0.0
    load: float = 0.0
    other_webkit: int = 0


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", type=Path, help="the CMake build folder (with the startup_bench target built)")
    parser.add_argument("--rounds", type=int, default=7, help="measured rounds (default 7)")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after first paint before PSS is read")
    parser.add_argument("--interval-ms", type=int, default=2, help="pause between screen grabs")
    parser.add_argument("--timeout", type=int, default=60, help="seconds to wait for a first paint")
    parser.add_argument("--shots", type=Path, help="write each launch's first-paint screen here (PPM)")
    parser.add_argument("--json", type=Path, help="write every launch's figures here")
    parser.add_argument("--peer", default="chromium",
                        help="the Chromium to compare with (default: chromium on PATH; Debian: apt-get install chromium)")
    parser.add_argument("--program", action="append", default=[], metavar="NAME=EXECUTABLE",
                        help="another build of the program to measure beside this one (a copy of an older "
                             "test bundle, say); repeatable")
    parser.add_argument("--no-peer", action="store_true", help="leave the Chromium peer out")
    parser.add_argument("--appearance", help="appearance.json text the program finds stored at each launch "
                                             "(default: none, the first start's default look)")
    return parser.parse_args()


def subjects(build_dir):
    program = build_dir / "test-bundle/Glintmere.app/Contents/MacOS/glintmere-desktop"
    reference = build_dir / "bench/startup/startup_reference_webview"
    return [
        Subject("program", [str(program)], "com.glintmere.desktop"),
        Subject("reference", [str(reference)], "startup_reference_webview"),
    ]


def peer_start_page(folder):
    """The start page for the peer: the same three files, with the origin the program's user script
    gives the page set by a script of its own at the top of the head (Chromium has no user scripts)."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in ("loader.css", "loader.js"):
        shutil.copyfile(LOADER_DIR / name, folder / name)
    page = (LOADER_DIR / "index.html").read_text()
    script = f'<script>window.__GLINTMERE_ORIGIN__ = {json.dumps(HOSTED_ORIGIN)};</script>'
    if "<head>" not in page:
        raise RuntimeError("loader/index.html has no <head> for the peer's origin script")
    (folder / "index.html").write_text(page.replace("<head>", "<head>\n" + script, 1))
    return (folder / "index.html").as_uri()


def peer_subject(args, scratch):
    """Debian's Chromium as an app window on the start page with a fresh profile, or None when it is
    not installed."""
    if args.no_peer:
        return None
    chromium = shutil.which(args.peer)
    if chromium is None:
        print(f"startup_bench: no {args.peer} here, so the peer is left out "
              "(Debian: apt-get install chromium; or --peer PATH)", flush=True)
        return None
    profile = scratch / "chromium-profile"
    argv = [chromium, f"--app={peer_start_page(scratch / 'start-page')}", f"--user-data-dir={profile}",
            "--window-size=1280,820", "--no-first-run", "--no-default-browser-check",
            # The session bus here has no keyring: without this Chromium waits for one.
            "--password-store=basic"]
    if os.geteuid() == 0:
        # Chromium refuses to run as root (the benchmark's network namespace maps the user to root)
        # with its sandbox on.
        argv.append("--no-sandbox")
    return Subject("chromium", argv, "chromium", [profile])


def hosted_origin_answers():
    try:
        with socket.create_connection(HOSTED, timeout=1):
            return True
    except OSError:
        return False


def clean_state(all_subjects):
    home = Path(os.environ["HOME"])
    shutil.rmtree(home / "Library", ignore_errors=True)
    for subject in all_subjects:
        for variable in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
            shutil.rmtree(Path(os.environ[variable]) / subject.program_name, ignore_errors=True)
        for folder in subject.fresh_dirs:
            shutil.rmtree(folder, ignore_errors=True)


def process_table():
    """pid -> (parent pid, command name) for every process visible now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        # The command name is in parentheses and may itself hold spaces or parentheses.
        name = stat[stat.index("(") + 1 : stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2 :].split()
        table[int(entry)] = (int(fields[1]), name)
    return table


def descendants(root):
    """The root and every process below it: pid -> command name."""
    table = process_table()
    children = {}
    for pid, (parent, _) in table.items():
        children.setdefault(parent, []).append(pid)
    found = {}
    stack = [root]
    while stack:
        pid = stack.pop()
        if pid not in table or pid in found:
            continue
        found[pid] = table[pid][1]
        stack.extend(children.get(pid, []))
    return found


def rollup(pid):
    """(Pss, Private_Dirty) in KiB, or None once the process is gone."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    values = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "kB":
            values[parts[0].rstrip(":")] = int(parts[1])
    if "Pss" not in values:
        return None
    return values["Pss"], values.get("Private_Dirty", 0)


def measure_memory(root):
    """Total Pss, total Private_Dirty and Pss by command name, over the root and its descendants."""
    pss_total = dirty_total = 0
    by_process = {}
    for pid, name in descendants(root).items():
        figures = rollup(pid)
        if figures is None:
            continue
        pss, dirty = figures
        pss_total += pss
        dirty_total += dirty
        by_process[name] = by_process.get(name, 0) + pss
    return pss_total, dirty_total, by_process


def other_webkit_processes(root):
    """WebKit processes elsewhere on the machine: they share library pages with ours, which lowers
    our Pss (and turns some of our private clean pages into shared ones)."""
    ours = descendants(root)
    return sum(1 for pid, (_, name) in process_table().items()
               if pid not in ours and name.startswith(("WebKitWebProces", "WebKitNetworkPr")))


TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_ms(root):
    """CPU time (user + system) used so far, by command name, over the root and its descendants."""
    used = {}
    for pid, name in descendants(root).items():
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2 :].split()
        # utime and stime are fields 14 and 15 of stat(5), i.e. 12 and 13 after the name and state.
        ticks = int(fields[11]) + int(fields[12])
        used[name] = used.get(name, 0) + ticks * 1000 / TICKS_PER_SECOND
    return used


def end_program(probe, program_pid):
    """SIGTERM to the program, then waits until it and everything below it are gone."""
    family = set(descendants(program_pid))
    try:
        os.kill(program_pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if probe.poll() is not None and not any(Path(f"/proc/{pid}").exists() for pid in family):
            return
        time.sleep(0.02)
    for pid in family:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    probe.wait()
    print(f"startup_bench: pid {program_pid} had to be killed", file=sys.stderr)


def launch(args, probe_path, subject, round_number, all_subjects, log):
    if hosted_origin_answers():
        raise RuntimeError(f"something answers on {HOSTED[0]}:{HOSTED[1]}; the start page would not stay")
    clean_state(all_subjects)
    if args.appearance is not None and subject.program_name == "com.glintmere.desktop":
        folder = Path(os.environ["HOME"]) / "Library" / "Application Support" / "com.glintmere.desktop"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "appearance.json").write_text(args.appearance)
    command = [str(probe_path), "--interval-ms", str(args.interval_ms), "--timeout-s", str(args.timeout)]
    if args.shots:
        command += ["--shot", str(args.shots / f"{round_number}-{subject.name}.ppm")]
    command += ["--"] + subject.argv
    load = os.getloadavg()[0]
    probe = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log, text=True)
    pid_line = probe.stdout.readline().split()
    if len(pid_line) != 2 or pid_line[0] != "pid":
        probe.wait()
        raise RuntimeError(f"{subject.name}: the probe did not start it ({' '.join(pid_line)})")
    program_pid = int(pid_line[1])
    result = probe.stdout.readline().split()
    if not result or result[0] != "paint_ms":
        end_program(probe, program_pid)
        raise RuntimeError(f"{subject.name}: no first paint: {' '.join(result)}")
    at_paint = cpu_ms(program_pid)
    figures = dict(zip(result[0::2], result[1::2]))
    time.sleep(args.settle)
    pss, dirty, by_process = measure_memory(program_pid)
    others = other_webkit_processes(program_pid)
    end_program(probe, program_pid)
    return Launch(subject.name, round_number, float(figures["paint_ms"]), pss, dirty, by_process, at_paint,
                  float(figures["grab_ms"]), float(figures["previous_ms"]), load, others)


def mib(kib):
    return kib / 1024


def report(launches, names):
    measured = [l for l in launches if l.round > 0]
    print()
    print("round  " + "".join(f"{name + ' start ms':>20}{name + ' PSS MiB':>20}" for name in names))
    for number in sorted({l.round for l in measured}):
        row = {l.subject: l for l in measured if l.round == number}
        print(f"{number:>5}  " + "".join(f"{row[n].paint_ms:>20.1f}{mib(row[n].pss_kib):>20.1f}" for n in names))
    medians = {}
    for name in names:
        mine = [l for l in measured if l.subject == name]
        medians[name] = (statistics.median(l.paint_ms for l in mine), statistics.median(l.pss_kib for l in mine),
                         statistics.median(l.dirty_kib for l in mine))
    print("median " + "".join(f"{medians[n][0]:>20.1f}{mib(medians[n][1]):>20.1f}" for n in names))
    print()
    for name in names:
        mine = [l for l in measured if l.subject == name]
        print(f"{name}: start-up min {min(l.paint_ms for l in mine):.1f} / max {max(l.paint_ms for l in mine):.1f} ms;"
              f" PSS min {mib(min(l.pss_kib for l in mine)):.1f} / max {mib(max(l.pss_kib for l in mine)):.1f} MiB;"
              f" median Private_Dirty {mib(statistics.median(l.dirty_kib for l in mine)):.1f} MiB")
        print(f"    {'process':<18}{'PSS MiB':>9}{'CPU ms by first paint':>24}   (medians)")
        processes = sorted({p for l in mine for p in l.by_process} | {p for l in mine for p in l.cpu_ms_at_paint})
        for process in processes:
            pss = statistics.median(l.by_process.get(process, 0) for l in mine)
            cpu = statistics.median(l.cpu_ms_at_paint.get(process, 0) for l in mine)
            print(f"    {process:<18}{mib(pss):>9.1f}{cpu:>24.0f}")
    # Goals of the program against each yardstick: (start-up, PSS) at most.
    goals = {"reference": (0.85, 0.80), "chromium": (1.00, 0.70)}
    yardsticks = [n for n in names if n in goals]
    ratios = {}
    print()
    for mine in (n for n in names if n not in goals):
        for other in yardsticks:
            time_ratio = medians[mine][0] / medians[other][0]
            pss_ratio = medians[mine][1] / medians[other][1]
            dirty_ratio = medians[mine][2] / medians[other][2]
            ratios[f"{mine}/{other}"] = {"start_up": time_ratio, "pss": pss_ratio, "private_dirty": dirty_ratio}
            goal = goals[other]
            print(f"ratio {mine}/{other}: start-up {time_ratio:.2f}x, PSS {pss_ratio:.2f}x"
                  f" (goal: at most {goal[0]:.2f}x and {goal[1]:.2f}x); Private_Dirty {dirty_ratio:.2f}x")
    print("  (PSS shares library pages out with every other process on the machine that maps them at that"
          " moment; Private_Dirty does not depend on them)")
    return medians, ratios


def main():
    args = parse_args()
    build_dir = args.build_dir.resolve()
    all_subjects = subjects(build_dir)
    for extra in args.program:
        name, _, executable = extra.partition("=")
        if not name or not executable or name in ("program", "reference", "chromium"):
            sys.exit(f"startup_bench: --program wants NAME=EXECUTABLE with a name of its own, not {extra!r}")
        all_subjects.insert(1, Subject(name, [executable], "com.glintmere.desktop"))
    scratch = Path(tempfile.mkdtemp(prefix="startup_bench-", dir=os.environ.get("GLINTMERE_TEST_TMP")))
    atexit.register(shutil.rmtree, scratch, True)
    peer = peer_subject(args, scratch)
    if peer is not None:
        all_subjects.append(peer)
    probe_path = build_dir / "bench/startup/startup_first_paint_probe"
    for path in [probe_path] + [Path(s.argv[0]) for s in all_subjects]:
        if not os.access(path, os.X_OK):
            sys.exit(f"startup_bench: {path} is missing; build the startup_bench target first")
    if hosted_origin_answers():
        sys.exit(f"startup_bench: something answers on {HOSTED[0]}:{HOSTED[1]}; the start page must stay offline")
    if args.shots:
        args.shots.mkdir(parents=True, exist_ok=True)

    log_path = Path(os.environ.get("GLINTMERE_TEST_TMP", "/tmp")) / "startup_bench.log"
    if args.appearance is not None:
        print(f"startup_bench: the program finds this appearance.json stored: {args.appearance!r}")
    print(f"startup_bench: {args.rounds} rounds, PSS {args.settle:g} s after first paint, "
          f"grabs every {args.interval_ms} ms; load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} CPUs",
          flush=True)
    launches = []
    with open(log_path, "w") as log:
        # Round 0 warms the page cache, the font cache and the session's accessibility bus; not counted.
        for number in range(0, args.rounds + 1):
            order = all_subjects if number % 2 == 1 or number == 0 else list(reversed(all_subjects))
            for subject in order:
                try:
                    done = launch(args, probe_path, subject, number, all_subjects, log)
                except RuntimeError as error:
                    log.flush()
                    print(Path(log_path).read_text()[-4000:], file=sys.stderr)
                    sys.exit(f"startup_bench: {error}")
                launches.append(done)
                tag = "warm-up" if number == 0 else f"round {number}"
                print(f"  {tag:<8} {subject.name:<10} load {done.load:5.2f}  first paint {done.paint_ms:8.1f} ms "
                      f"(previous grab {done.previous_ms:.1f})  "
                      f"PSS {mib(done.pss_kib):6.1f} MiB (" +
                      ", ".join(f"{n} {mib(v):.1f}" for n, v in sorted(done.by_process.items())) +
                      f"), Private_Dirty {mib(done.dirty_kib):.1f} MiB, other WebKit processes {done.other_webkit}",
                      flush=True)
                time.sleep(0.5)
    print(f"startup_bench: load average {os.getloadavg()[0]:.2f} at the end")
    medians, ratios = report(launches, [s.name for s in all_subjects])
    if args.json:
        args.json.write_text(json.dumps({
            "launches": [vars(l) for l in launches],
            "medians": {n: {"paint_ms": m[0], "pss_kib": m[1], "private_dirty_kib": m[2]} for n, m in medians.items()},
            "ratios": ratios,
        }, indent=2))


if __name__ == "__main__":
    main()
