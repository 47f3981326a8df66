#!/usr/bin/env python3
"""Prints the benchmark medians as ratios to a fresh copy of the image.

Reads Google Benchmark JSON (run with --benchmark_repetitions and aggregates) and
prints, per workload and format, each operation's median time, its throughput and
its ratio to the fresh_copy median of the same workload and format.
"""
import json
import sys
from collections import defaultdict


def main(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    rates = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        medians[name] = b["real_time"]
        rates[name] = b.get("bytes_per_second", 0.0)
    rows = defaultdict(dict)
    for name, t in medians.items():
        op, workload, fmt = name.split("/")[:3]
        rows[(workload, fmt)][op] = (t, rates[name])
    ops = ["fresh_copy", "memset_ff", "open", "read_out", "write_in", "raw_stream"]
    print("| workload | format | " + " | ".join(ops) + " |")
    print("|---|---|" + "---|" * len(ops))
    for (workload, fmt), cells in rows.items():
        base = cells.get("fresh_copy", (None,))[0]
        out = []
        for op in ops:
            if op not in cells:
                out.append("-")
                continue
            t, rate = cells[op]
            ratio = f"{t / base:.2f}x" if base else "?"
            out.append(f"{t:.0f} us ({ratio}, {rate / 1e9:.2f} GB/s)")
        print(f"| {workload} | {fmt} | " + " | ".join(out) + " |")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench.json")
