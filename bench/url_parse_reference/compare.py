#!/usr/bin/env python3
"""Our URL parser against the WHATWG URL parser in Node.js, corpus by corpus, in one run.

    compare.py <url_parse_bench> [--rounds N] [--min-time S] [--node NODE] [--json FILE]
               [--before OTHER_URL_PARSE_BENCH]

Rounds alternate between our benchmark (url_parse_bench, the url::parse benchmarks only) and the
reference (reference.js, in a fresh Node.js process that warms up first), each starting first in
every other round. Prints medians over the rounds, per corpus: our URLs per second, the
reference's raw and corrected URLs per second, and our ratio to each (above 1: ours is faster).
With --before, a url_parse_bench built from an earlier version of our parser takes part in every
round too (the three take turns at going first), and its URLs per second are printed beside ours.
The corrected figure takes off the cost of the call from JavaScript into C++ (and, for relative
references, of parsing the base again on every call); see README.md.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def ours(bench, min_time):
    out = subprocess.run(
        [bench, "--benchmark_filter=^url::parse/", f"--benchmark_min_time={min_time}", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    rates = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"compare.py: {b['name']}: {b.get('error_message')}")
        rates[b["name"].split("/", 1)[1]] = b["items_per_second"]
    return rates


def reference_round(node, corpora_file):
    """One round of the reference, in a Node process of its own: V8's optimisation of the loop
    and the core the process lands on vary from process to process, and a fresh process per round
    keeps one unlucky start from weighing on every round."""
    proc = subprocess.Popen([node, os.path.join(HERE, "reference.js"), corpora_file],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if proc.stdout.readline().strip() != "ready":
            sys.exit("compare.py: the reference did not start")
        proc.stdin.write("round\n")
        proc.stdin.flush()
        line = proc.stdout.readline()
        if not line:
            sys.exit("compare.py: the reference stopped")
    finally:
        proc.stdin.close()
        proc.wait()
    ns = json.loads(line)
    base = ns.pop("(base)")
    base_parse = base["real"] - base["crossing"]
    rates = {}
    for name, m in ns.items():
        corrected = m["real"] - m["crossing"]
        if name == "relative":
            corrected -= base_parse
        elif name == "mixed":
            corrected -= base_parse * MIXED_RELATIVE_SHARE
        rates[name] = {"raw": 1e9 / m["real"], "corrected": 1e9 / corrected, "crossing_ns": m["crossing"]}
    return rates


MIXED_RELATIVE_SHARE = 0.0  # set from the corpora: the share of relative references in "mixed"


def main():
    global MIXED_RELATIVE_SHARE
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bench", help="the url_parse_bench executable")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--min-time", type=float, default=0.1, help="seconds per corpus and round for our side")
    parser.add_argument("--node", default="node")
    parser.add_argument("--json", help="write every round's figures here")
    parser.add_argument("--before", help="a url_parse_bench of an earlier version, measured alongside")
    args = parser.parse_args()

    corpora = subprocess.run([args.bench, "--print-corpora"], check=True, capture_output=True, text=True).stdout
    parsed = json.loads(corpora)
    names = [c["name"] for c in parsed["corpora"]]
    mixed = next(c for c in parsed["corpora"] if c["name"] == "mixed")
    MIXED_RELATIVE_SHARE = sum(c["relative"] for c in mixed["cases"]) / len(mixed["cases"])
    versions = subprocess.run([args.node, "-p", "process.versions.node + ' ' + process.versions.ada"],
                              check=True, capture_output=True, text=True).stdout.split()

    with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
        f.write(corpora)
        f.flush()
        rounds = []
        sides = {"ours": lambda: ours(args.bench, args.min_time), "reference": lambda: reference_round(args.node, f.name)}
        if args.before:
            sides["before"] = lambda: ours(args.before, args.min_time)
        names_in_turn = list(sides)
        for r in range(args.rounds):
            shift = r % len(names_in_turn)
            results = {}
            for side in names_in_turn[shift:] + names_in_turn[:shift]:
                results[side] = sides[side]()
            rounds.append(results)
            print(f"round {r + 1}/{args.rounds}", file=sys.stderr, flush=True)

    if args.json:
        with open(args.json, "w") as out:
            json.dump({"node": versions[0], "ada": versions[1], "rounds": rounds}, out, indent=1)

    def median(values):
        return statistics.median(values)

    print(f"URLs per second, medians of {args.rounds} alternating rounds; reference: URL.canParse of "
          f"Node.js {versions[0]} (ada {versions[1]}); ratio = ours / reference")
    print(f"{'corpus':<15}{'before' if args.before else '':>10}{'ours':>10}{'gain' if args.before else '':>7}"
          f"{'ref raw':>10}{'ratio':>7}{'ref corr':>10}{'ratio':>7}{'crossing':>10}")
    for name in names:
        o = [r["ours"][name] for r in rounds]
        before, gain = "", ""
        if args.before:
            b = [r["before"][name] for r in rounds]
            before = f"{median(b) / 1e6:>9.2f}M"
            gain = f"{median([a / c for a, c in zip(o, b)]):>6.2f}x"
        raw = [r["reference"][name]["raw"] for r in rounds]
        corr = [r["reference"][name]["corrected"] for r in rounds]
        cross = [r["reference"][name]["crossing_ns"] for r in rounds]
        # The ratios are medians of each round's ratio, so that the machine's load, which both sides
        # of a round share, cancels out.
        ratio_raw = median([a / b for a, b in zip(o, raw)])
        ratio_corr = median([a / b for a, b in zip(o, corr)])
        print(f"{name:<15}{before:>10}{median(o) / 1e6:>9.2f}M{gain:>7}{median(raw) / 1e6:>9.2f}M{ratio_raw:>6.2f}x"
              f"{median(corr) / 1e6:>9.2f}M{ratio_corr:>6.2f}x{median(cross):>8.1f}ns")
    print("'ref raw' includes the call from JavaScript into C++; 'ref corr' takes off that call (the "
          "'crossing', per call) and for relative references the base's own parse: see README.md")
    if args.before:
        print("'gain' is ours / before, the median of the per-round ratios")


if __name__ == "__main__":
    main()
