#!/usr/bin/env python3
"""The find engine beside rg and grep on the same warm file.

    compare_peers.py --find-file BUILD/bench/find/find_file --file LOG [--runs N]

Each query runs in each tool N times, the tools taking turns, and the table
shows the median wall time of each (the whole process, start to exit) and
the engine's ratio to rg. The counts are printed too, so that the tools are
seen to agree where they count the same thing (one match per line); the
engine's line says how many threads it used. NEEDLE4242 must occur in the
last 1% of the file only (bench_find.sh writes it there).
"""

import argparse
import statistics
import subprocess
import time

QUERIES = [
    # (name, rg arguments, grep arguments, find_file arguments)
    ("literal that does not occur", ["-c", "-F", "Xylophone77"], ["-c", "-F", "Xylophone77"], ["Xylophone77"]),
    ("the same, one thread", ["-c", "-F", "Xylophone77"], None, ["--threads", "1", "Xylophone77"]),
    ("the same, backward", ["-c", "-F", "Xylophone77"], None, ["-b", "Xylophone77"]),
    ("the same, match case off", ["-c", "-F", "-i", "Xylophone77"], ["-c", "-F", "-i", "Xylophone77"],
     ["-i", "Xylophone77"]),
    ("first match in the last 1% (rg -m1)", ["-m1", "-F", "NEEDLE4242"], None, ["NEEDLE4242"]),
    ("regex ERROR .*timeout=[0-9]{4} (no match)", ["-c", "ERROR .*timeout=[0-9]{4}"],
     ["-c", "-E", "ERROR .*timeout=[0-9]{4}"], ["-e", "ERROR .*timeout=[0-9]{4}"]),
    ("regex lat=[0-9]{4}us (no match)", ["-c", "lat=[0-9]{4}us"], None, ["-e", "lat=[0-9]{4}us"]),
    ("regex without a literal [A-Z]{4}[0-9]{5}", ["-c", "[A-Z]{4}[0-9]{5}"], None, ["-e", "[A-Z]{4}[0-9]{5}"]),
    ("regex ERROR .*elapsed=[0-9]{4}, counted", ["-c", "ERROR .*elapsed=[0-9]{4}"],
     ["-c", "-E", "ERROR .*elapsed=[0-9]{4}"], ["--count", "-e", "ERROR .*elapsed=[0-9]{4}"]),
    ("literal ERROR on many lines, counted", ["-c", "-F", "ERROR"], ["-c", "-F", "ERROR"], ["--count", "ERROR"]),
]


def run(command):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode not in (0, 1):
        raise SystemExit("failed: " + " ".join(command))
    return elapsed, result.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--find-file", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-grep", action="store_true", help="leave grep out (it takes seconds a run)")
    args = parser.parse_args()

    subprocess.run(["cat", args.file], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
    print("%-45s %10s %10s %10s %8s" % ("query", "nimbrel", "rg", "grep", "vs rg"))
    for name, rg_args, grep_args, own_args in QUERIES:
        tools = {
            "nimbrel": [args.find_file] + own_args[:-1] + [args.file, own_args[-1]],
            "rg": ["rg", "--mmap"] + rg_args + [args.file],
        }
        if not args.no_grep and grep_args:
            tools["grep"] = ["grep"] + grep_args + [args.file]
        times = {tool: [] for tool in tools}
        outputs = {}
        for turn in range(args.runs):
            order = list(tools.items())
            if turn % 2:
                order.reverse()  # neither tool always runs right after the other
            for tool, command in order:
                elapsed, output = run(command)
                times[tool].append(elapsed)
                outputs[tool] = output
        median = {tool: statistics.median(t) * 1000 for tool, t in times.items()}
        grep = "%8.0f ms" % median["grep"] if "grep" in median else "%10s" % "-"
        print("%-45s %7.0f ms %7.0f ms %s %7.2fx" % (name, median["nimbrel"], median["rg"], grep,
                                                     median["nimbrel"] / median["rg"]))
        print("    nimbrel: %s" % outputs["nimbrel"])
        print("    rg: %s%s" % (outputs["rg"], ("   grep: %s" % outputs["grep"]) if "grep" in outputs else ""))


if __name__ == "__main__":
    main()
