#!/usr/bin/env python3
"""update_bench.py BUILD [--rounds N] [--mib N] [--files N] [--json FILE]

Times the self-updater's download, verification and install of a --mib MiB update bundle (a
.tar.gz of an application folder of random, so incompressible, files) from a loopback HTTP server
(tests/webapp/server.py), against the floor: the same steps done with the tools a person would use,
curl -o, minisign -V, tar -x and a rename. The program side is update_install_probe, which runs the
self-updater's own download_and_install. Both install beside the same installed bundle, which is put
back between runs. Alternating, --rounds of each after one warm-up of each; prints every run, the
medians of wall and CPU time with the ratios program / floor, the time the program spends writing the
new bundle to the disk before the swap (one run traced with strace), and the program's peak resident
memory against that of the same install of a tiny bundle (the growth shows whether the bundle is held
in memory). The bundle is signed at run time with a key made for the run.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration" / "lib"))
from update_bundles import synthetic_bundle  # noqa: E402

SERVER = ROOT / "tests" / "webapp" / "server.py"
MIB = 1 << 20


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mib", type=int, default=40, help="size of the update bundle (.tar.gz)")
    parser.add_argument("--files", type=int, default=160, help="files in the bundle")
    parser.add_argument("--json", type=Path)
    return parser.parse_args()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_bundle(folder, version, total_bytes, files):
    return synthetic_bundle(folder, version, files, total_bytes // files)


def peak_kib(pid):
    """The process's peak resident memory so far (VmHWM, which a new program starts afresh), or 0."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def measured(argv):
    """Runs argv; (wall seconds, CPU seconds, peak resident KiB, exit status, stdout, stderr). The peak is read
    from /proc every millisecond while it runs (wait4's ru_maxrss would count the Python process it
    was forked from)."""
    started = time.monotonic()
    child = subprocess.Popen([str(a) for a in argv], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output, errors = [], []
    readers = [threading.Thread(target=lambda: output.append(child.stdout.read())),
               threading.Thread(target=lambda: errors.append(child.stderr.read()))]
    for reader in readers:
        reader.start()
    peak = 0
    while True:
        # Polled without reaping, so the last reading comes just before the process is gone.
        if os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
            break
        peak = max(peak, peak_kib(child.pid))
        time.sleep(0.001)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - started
    for reader in readers:
        reader.join()
    return (wall, usage.ru_utime + usage.ru_stime, peak, child.returncode, output[0].decode(errors="replace"),
            errors[0].decode(errors="replace"))


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.probe = args.build / "tests" / "integration" / "update_install_probe"
        self.updates = work / "updates"
        self.updates.mkdir()
        keys = work / "keys"
        keys.mkdir()
        subprocess.run(["minisign", "-G", "-W", "-p", keys / "bench.pub", "-s", keys / "bench.key"], check=True,
                       capture_output=True)
        self.public_key, self.secret_key = keys / "bench.pub", keys / "bench.key"
        self.installed = make_bundle(work / "installed", "0.8.0", 4 * MIB, 40)
        self.apps = work / "apps"
        self.port = free_port()
        env = dict(os.environ, GLINTMERE_UPDATES_DIR=str(self.updates))
        self.server = subprocess.Popen([sys.executable, SERVER, str(self.port), "--parent-pid", str(os.getpid())],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        if self.server.stdout.readline().strip() != b"ready":
            raise RuntimeError("the web app did not start")

    def close(self):
        self.server.terminate()
        self.server.wait()

    def archive(self, name, total_bytes, files):
        """An update bundle of about `total_bytes` compressed, signed; its path."""
        source = make_bundle(self.work / f"source-{name}", "0.9.0", total_bytes, files)
        path = self.updates / f"{name}.tar.gz"
        subprocess.run(["tar", "-czf", path, "-C", source.parent, "Glintmere.app"], check=True)
        subprocess.run(["minisign", "-S", "-s", self.secret_key, "-m", path, "-x", f"{path}.minisig"], check=True,
                       capture_output=True)
        return path

    def reset(self):
        shutil.rmtree(self.apps, ignore_errors=True)
        self.apps.mkdir()
        shutil.copytree(self.installed, self.apps / "Glintmere.app", symlinks=True)

    def url(self, archive):
        return f"http://127.0.0.1:{self.port}/updates/{archive.name}"

    def program(self, archive, trace=None):
        self.reset()
        argv = [self.probe, self.apps / "Glintmere.app", self.url(archive), f"{archive}.minisig", self.public_key,
                "0.9.0"]
        if trace:
            argv = ["strace", "-f", "--seccomp-bpf", "-e", "trace=syncfs,fsync", "-T", "-o", trace] + argv
        seconds, cpu, rss, status, out, err = measured(argv)
        if status != 0 or out.strip() != "installed":
            raise RuntimeError(f"the probe failed: {out}")
        self.check_installed()
        install = float(err.split("download_and_install took ", 1)[1].split()[0])
        return {"seconds": seconds, "install_s": install, "cpu_s": cpu, "rss_kib": rss}

    def floor(self, archive):
        self.reset()
        download = self.apps / ".download.tar.gz"
        staging = self.apps / ".staging"
        staging.mkdir()
        steps = {}
        cpu = 0.0
        peak = 0
        for name, argv in [("curl", ["curl", "-sS", "-f", "-o", download, self.url(archive)]),
                           ("minisign", ["minisign", "-V", "-q", "-p", self.public_key, "-m", download,
                                         "-x", f"{archive}.minisig"]),
                           ("tar", ["tar", "-xzf", download, "-C", staging])]:
            seconds, used, rss, status, _, _ = measured(argv)
            if status != 0:
                raise RuntimeError(f"{argv[0]} failed")
            steps[name] = seconds
            cpu += used
            peak = max(peak, rss)
        started = time.monotonic()
        os.rename(self.apps / "Glintmere.app", self.apps / ".old")
        os.rename(staging / "Glintmere.app", self.apps / "Glintmere.app")
        steps["rename"] = time.monotonic() - started
        self.check_installed()
        return {"seconds": sum(steps.values()), "cpu_s": cpu, "rss_kib": peak, "steps": steps}

    def check_installed(self):
        said = subprocess.run([self.apps / "Glintmere.app" / "Contents" / "MacOS" / "glintmere-desktop"],
                              capture_output=True, text=True).stdout.strip()
        if said != "0.9.0":
            raise RuntimeError("the update is not in place")


def main():
    args = arguments()
    with tempfile.TemporaryDirectory(prefix="update-bench-", dir=args.build) as folder:
        bench = Bench(args, Path(folder))
        try:
            big = bench.archive("big", args.mib * MIB, args.files)
            tiny = bench.archive("tiny", 64 * 1024, 4)
            size = big.stat().st_size
            print(f"update bundle: {size / MIB:.1f} MiB .tar.gz, {args.files} files; floor: curl, minisign -V, "
                  f"tar -x, rename", flush=True)
            bench.program(big)
            bench.floor(big)  # warm-up of each
            runs = []
            for n in range(args.rounds):
                order = ["program", "floor"] if n % 2 == 0 else ["floor", "program"]
                for side in order:
                    result = bench.program(big) if side == "program" else bench.floor(big)
                    result["side"] = side
                    runs.append(result)
                    steps = "  ".join(f"{k} {v:.3f}" for k, v in result.get("steps", {}).items())
                    if "install_s" in result:
                        steps = f"of which download_and_install {result['install_s']:.3f}"
                    print(f"{side:8} {result['seconds']:.3f} s  CPU {result['cpu_s']:.3f} s  "
                          f"peak RSS {result['rss_kib'] / 1024:.1f} MiB  {steps}", flush=True)
            tiny_rss = statistics.median(bench.program(tiny)["rss_kib"] for _ in range(3))
            trace = Path(folder) / "sync.trace"
            durability = None
            if shutil.which("strace"):
                bench.program(big, trace)
                durability = sum(float(line.rsplit("<", 1)[1].rstrip(">\n")) for line in trace.read_text().splitlines()
                                 if "<" in line and ("syncfs(" in line or "fsync(" in line))
        finally:
            bench.close()

    program = statistics.median(r["seconds"] for r in runs if r["side"] == "program")
    floor = statistics.median(r["seconds"] for r in runs if r["side"] == "floor")
    program_install = statistics.median(r["install_s"] for r in runs if r["side"] == "program")
    program_cpu = statistics.median(r["cpu_s"] for r in runs if r["side"] == "program")
    floor_cpu = statistics.median(r["cpu_s"] for r in runs if r["side"] == "floor")
    program_rss = statistics.median(r["rss_kib"] for r in runs if r["side"] == "program")
    floor_rss = statistics.median(r["rss_kib"] for r in runs if r["side"] == "floor")
    summary = {
        "bundle_mib": size / MIB, "rounds": args.rounds, "program_s": program, "floor_s": floor,
        "ratio": program / floor, "program_install_s": program_install,
        "install_ratio": program_install / floor, "program_cpu_s": program_cpu, "floor_cpu_s": floor_cpu,
        "cpu_ratio": program_cpu / floor_cpu, "program_peak_rss_mib": program_rss / 1024,
        "program_peak_rss_tiny_bundle_mib": tiny_rss / 1024, "floor_peak_rss_mib": floor_rss / 1024,
        "program_sync_s": durability,
    }
    print(f"median wall time: program {program:.3f} s, floor {floor:.3f} s, ratio {program / floor:.2f}")
    print(f"median download_and_install inside the probe (libraries loaded): {program_install:.3f} s, "
          f"ratio to the floor {program_install / floor:.2f}")
    print(f"median CPU time:  program {program_cpu:.3f} s, floor {floor_cpu:.3f} s, ratio {program_cpu / floor_cpu:.2f}")
    if durability is not None:
        print(f"of the program's time, writing the new bundle to the disk before the swap (syncfs, fsync): "
              f"{durability:.3f} s in a traced run")
    print(f"program peak RSS {program_rss / 1024:.1f} MiB with the {size / MIB:.0f} MiB bundle, "
          f"{tiny_rss / 1024:.1f} MiB with a tiny one (growth {(program_rss - tiny_rss) / 1024:.1f} MiB); "
          f"floor tools' peak {floor_rss / 1024:.1f} MiB")
    if args.json:
        args.json.write_text(json.dumps({"summary": summary, "runs": runs}, indent=1))


if __name__ == "__main__":
    main()
