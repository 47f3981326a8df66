#!/usr/bin/env python3
"""Prints the benchmark medians as ratios to a fresh copy of the image.

Reads Google Benchmark JSON (run with --benchmark_repetitions and aggregates) and
prints, per workload and format, each operation's median time, its throughput and
its ratio to the fresh_copy median of the same workload and format; then the
scaling rows: how much longer each operation takes when the data doubles, and
the workloads where read_out and write_only miss their goals. Given
a second file, a run of an earlier build, it also prints each operation's ratio
in both runs side by side.

    ratios.py [--cpu] bench.json [earlier.json]

With --cpu the figures are CPU times instead of wall times: on a host shared
with other work, a benchmark waits for its core, and the wait is no part of it.
"""
import json
import sys
from collections import defaultdict

OPS = ["fresh_copy", "memset_ff", "open", "read_out", "write_in", "write_only", "raw_stream"]
SCALING = ["large-1q", "large-2q", "large"]
SCALED_OPS = ["fresh_copy", "read_out", "write_in", "write_only"]
# What each operation should cost at most, as a ratio to the fresh copy of the
# same run: the read-out hands out the codeplug's bytes, the write-in
# (WriteCodeplug alone) takes them in and proves they read back.
GOALS = {"read_out": 2.0, "write_only": 3.0}


TIME = "real_time"


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows = defaultdict(dict)
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        op, workload, fmt = name.split("/")[:3]
        rows[(workload, fmt)][op] = (b[TIME], b.get("bytes_per_second", 0.0))
    return data.get("context", {}), rows


def fmt_time(us):
    return f"{us / 1000:.1f} ms" if us >= 10000 else f"{us:.0f} us"


def ratio(cells, op):
    base = cells.get("fresh_copy", (None,))[0]
    return cells[op][0] / base if base and op in cells else None


def compare(rows, earlier_rows):
    ops = [op for op in OPS if op not in ("fresh_copy", "memset_ff")]
    print()
    print("| workload | format | " + " | ".join(f"{op} earlier, now" for op in ops) + " |")
    print("|---|---|" + "---|" * len(ops))
    for key, cells in rows.items():
        before = earlier_rows.get(key, {})
        out = []
        for op in ops:
            a, b = ratio(before, op), ratio(cells, op)
            out.append(f"{a:.2f}x, {b:.2f}x" if a is not None and b is not None else "-")
        print(f"| {key[0]} | {key[1]} | " + " | ".join(out) + " |")


def main(path, earlier=None):
    context, rows = load(path)
    print(f"{context.get('num_cpus', '?')} CPUs, load average {context.get('load_avg', '?')}")
    print()
    print("| workload | format | " + " | ".join(OPS) + " |")
    print("|---|---|" + "---|" * len(OPS))
    for (workload, fmt), cells in rows.items():
        base = cells.get("fresh_copy", (None,))[0]
        out = []
        for op in OPS:
            if op not in cells:
                out.append("-")
                continue
            t, rate = cells[op]
            share = f"{t / base:.2f}x" if base else "?"
            out.append(f"{fmt_time(t)} ({share}, {rate / 1e9:.2f} GB/s)")
        print(f"| {workload} | {fmt} | " + " | ".join(out) + " |")

    print()
    print("| scaling | format | " + " | ".join(SCALED_OPS) + " |")
    print("|---|---|" + "---|" * len(SCALED_OPS))
    for fmt in sorted({f for (_, f) in rows}):
        for smaller, larger in zip(SCALING, SCALING[1:]):
            a, b = rows.get((smaller, fmt), {}), rows.get((larger, fmt), {})
            if not a or not b:
                continue
            out = [f"{b[op][0] / a[op][0]:.2f}x" if op in a and op in b else "-" for op in SCALED_OPS]
            print(f"| {smaller} to {larger} | {fmt} | " + " | ".join(out) + " |")

    print()
    for op, goal in GOALS.items():
        ratios = {key: ratio(cells, op) for key, cells in rows.items() if op in cells}
        over = [f"{w} {f} {r:.2f}x" for (w, f), r in ratios.items() if r is not None and r > goal]
        if ratios:
            print(f"{op} at most {goal}x a fresh copy: " + ("met on every workload" if not over else "not met on " + ", ".join(over)))

    if earlier:
        compare(rows, load(earlier)[1])


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--cpu"]:
        TIME = "cpu_time"
        args = args[1:]
    main(args[0] if args else "bench.json", args[1] if len(args) > 1 else None)
