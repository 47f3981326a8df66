#!/usr/bin/env python3
"""Prints the benchmark medians as ratios to a fresh copy of the image.

Reads Google Benchmark JSON (run with --benchmark_repetitions and aggregates) and
prints, per workload and format, each operation's median time, its throughput and
its ratio to the fresh_copy median of the same workload and format; then the
scaling rows: how much longer each operation takes when the data doubles. Given
a second file, a run of an earlier build, it also prints each operation's ratio
in both runs side by side.

    ratios.py bench.json [earlier.json]
"""
import json
import sys
from collections import defaultdict

OPS = ["fresh_copy", "memset_ff", "open", "read_out", "write_in", "write_only", "raw_stream"]
SCALING = ["large-1q", "large-2q", "large"]
SCALED_OPS = ["fresh_copy", "read_out", "write_in", "write_only"]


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
        rows[(workload, fmt)][op] = (b["real_time"], b.get("bytes_per_second", 0.0))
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
            ratio = f"{t / base:.2f}x" if base else "?"
            out.append(f"{fmt_time(t)} ({ratio}, {rate / 1e9:.2f} GB/s)")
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

    if earlier:
        compare(rows, load(earlier)[1])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench.json", sys.argv[2] if len(sys.argv) > 2 else None)
