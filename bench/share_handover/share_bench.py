#!/usr/bin/env python3
"""share_bench.py BUILD [--rounds N] [--files N] [--json FILE]

Times a share of --files files (default 20) of 52,428,800 bytes each: from the start of the Share tool
of the test bundle until the program's page (tests/webapp/static/bench_share.html) has taken the
request, with the program already running; against the floor, `cp` of the same files into a new
folder beside the share folders (the same file system, the same folder as the tool copies into).
Alternating, one at a time, with `sync` before each run so that neither pays for the other's
write-back. Prints every run, then the medians and the tool / floor ratio. Run under
tests/integration/run-isolated --webapp (the `run` script beside this file does that).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration" / "lib"))
import glintmere_test as gt  # noqa: E402

FILE_BYTES = 52428800


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--files", type=int, default=20)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--json", type=Path)
    return parser.parse_args()


def shares_folder():
    return Path.home() / "Library" / "Group Containers" / "R7KX2QM4TD.com.glintmere.desktop" / "Shares"


def sources_folder():
    folder = Path(os.environ.get("GLINTMERE_TEST_TMP") or Path.home()) / "share_bench_sources"
    folder.mkdir(exist_ok=True)
    return folder


def small_file():
    """One file of 1 KiB: sharing it costs what a share costs besides the copying."""
    path = sources_folder() / "small.txt"
    path.write_bytes(b"x" * 1024)
    return path


def source_files(count):
    """Files of incompressible bytes, written once, on the same file system as the home folder."""
    folder = sources_folder()
    files = []
    for i in range(1, count + 1):
        path = folder / f"attachment {i:02}.bin"
        if not path.exists() or path.stat().st_size != FILE_BYTES:
            with open(path, "wb") as out:
                for _ in range(FILE_BYTES // (1 << 20)):
                    out.write(os.urandom(1 << 20))
        files.append(path)
    return files


def settle():
    """Write-back of the last run done, so each run starts from the same state."""
    os.sync()
    time.sleep(0.5)


def run_tool(tool, files, subject, timeout, size=FILE_BYTES):
    settle()
    before = {p.name for p in shares_folder().iterdir()}
    start = time.time()
    process = subprocess.Popen([str(tool), "--title", subject, *map(str, files)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = gt.wait_for_reports(lambda r: r.get("page") == "bench_share" and r.get("subject") == subject,
                                 timeout=timeout)[0]
    status = process.wait(timeout=timeout)
    exited = time.time()
    if status != 0 or report.get("error"):
        raise RuntimeError(f"the share failed: status {status}, {report}")
    if report["files"] != len(files) or report["bytes"] != size * len(files):
        raise RuntimeError(f"the page took the wrong request: {report}")
    # The page does not read the files; their folder goes here instead, outside the timing.
    for name in {p.name for p in shares_folder().iterdir()} - before:
        shutil.rmtree(shares_folder() / name)
    return {"ms": report["t"] - start * 1000, "tool_exit_ms": (exited - start) * 1000}


def run_floor(files):
    settle()
    folder = shares_folder() / str(uuid.uuid4())
    folder.mkdir()
    start = time.perf_counter()
    subprocess.run(["cp", *map(str, files), str(folder)], check=True)
    elapsed = (time.perf_counter() - start) * 1000
    shutil.rmtree(folder)
    return {"ms": elapsed}


def main():
    options = arguments()
    build = options.build.resolve()
    program = build / "test-bundle/Glintmere.app/Contents/MacOS/glintmere-desktop"
    tool = build / "test-bundle/Glintmere.app/Contents/PlugIns/GlintmereShare.appex/Contents/MacOS/GlintmereShare"
    files = source_files(options.files)
    gt.control(reset=True, root="bench_share.html")
    running = gt.start_program([program], name="share_bench_program")
    try:
        gt.wait_for_reports(lambda r: r.get("page") == "bench_share" and r.get("kind") == "loaded", timeout=60)
        shares_folder().mkdir(parents=True, exist_ok=True)
        # One share before the timed ones: the program's first hand-over and the page's first take.
        run_tool(tool, files[:1], "warm-up", options.timeout)
        small = [small_file()]
        runs = {"tool": [], "floor": [], "tool_small": [], "floor_small": []}
        for number in range(1, options.rounds + 1):
            order = ["tool", "floor"] if number % 2 else ["floor", "tool"]
            for kind in order + [f"{kind}_small" for kind in order]:
                if kind == "tool":
                    result = run_tool(tool, files, f"round {number}", options.timeout)
                elif kind == "tool_small":
                    result = run_tool(tool, small, f"small {number}", options.timeout, size=1024)
                else:
                    result = run_floor(files if kind == "floor" else small)
                runs[kind].append(result)
                extra = f"  (tool exited after {result['tool_exit_ms']:.0f} ms)" if kind.startswith("tool") else ""
                print(f"round {number} {kind:11} {result['ms']:7.0f} ms{extra}", flush=True)
    finally:
        running.stop(timeout=10)
        gt.control(reset=True)

    medians = {kind: statistics.median(r["ms"] for r in results) for kind, results in runs.items()}
    print(f"\n{options.rounds} rounds; medians")
    print(f"{'':44} {'tool':>9} {'floor':>9} {'ratio':>7}")
    for label, kind in ((f"{options.files} files of {FILE_BYTES} bytes (ms)", ""), ("one file of 1 KiB (ms)", "_small")):
        tool_ms, floor_ms = medians["tool" + kind], medians["floor" + kind]
        print(f"{label:44} {tool_ms:9.0f} {floor_ms:9.0f} {tool_ms / floor_ms:7.2f}")
    if options.json:
        options.json.write_text(json.dumps({"runs": runs, "medians": medians}, indent=2))


if __name__ == "__main__":
    main()
