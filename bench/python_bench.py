#!/usr/bin/env python3
"""Times the Python package's read-out and write-in against the same calls from C++.

Reads the workload images that `fdipack_bench --write-images=DIR` writes and the
Google Benchmark JSON of fdipack_bench's read_out, write_in and write_only, times
the same operations through the Python package (the library from FDIPACK_LIBRARY
or wherever the package finds it), and prints one row per workload, format and
operation: the C++ median, the Python median and their ratio.

    python_bench.py IMAGES_DIR cpp.json [--repetitions 5] [--min-time 0.2]

What is timed in Python, as in C++:
- read_out: image.codeplug() on an open image (the C++ packer made and read out);
- write_in: fdipack.create() of a blank image and write_codeplug(blocks);
- write_only: write_codeplug(blocks) alone, the blank made outside the timing.
"""
import argparse
import json
import statistics
import sys
import time
from pathlib import Path

import fdipack

WORKLOADS = {"small": (8, 65536), "medium": (32, 65536), "large": (256, 131072)}
OPS = ["read_out", "write_in", "write_only"]


def cpp_medians(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        op, workload, fmt = name.split("/")[:3]
        medians[(op, workload, fmt)] = b["real_time"] * {"us": 1e-6, "ms": 1e-3, "ns": 1e-9}[b["time_unit"]]
    return medians


def median_time(run, repetitions, min_time):
    """The median over repetitions of the mean time of one call; each repetition
    runs for at least min_time seconds. run(n) runs n calls and returns the
    seconds they took."""
    n = 1
    while True:
        took = run(n)
        if took >= min_time:
            break
        n = max(n + 1, int(n * min_time / max(took, 1e-9) * 1.2))
    means = [took / n] + [run(n) / n for _ in range(repetitions - 1)]
    return statistics.median(means)


def timers(raw, fmt, block_count, block_size):
    image = fdipack.open(raw, fmt)
    blocks = image.codeplug()
    counter = time.perf_counter

    def read_out(n):
        start = counter()
        for _ in range(n):
            image.codeplug()
        return counter() - start

    def write_in(n):
        start = counter()
        for _ in range(n):
            with fdipack.create(block_count, block_size, 32, fmt) as blank:
                blank.write_codeplug(blocks)
        return counter() - start

    def write_only(n):
        took = 0.0
        for _ in range(n):
            blank = fdipack.create(block_count, block_size, 32, fmt)
            start = counter()
            blank.write_codeplug(blocks)
            took += counter() - start
            blank.close()
        return took

    return image, blocks, {"read_out": read_out, "write_in": write_in, "write_only": write_only}


def fmt_time(seconds):
    us = seconds * 1e6
    return f"{us / 1000:.1f} ms" if us >= 10000 else f"{us:.0f} us"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("images", type=Path)
    parser.add_argument("cpp_json", type=Path)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.2)
    args = parser.parse_args()

    cpp = cpp_medians(args.cpp_json)
    print("| workload | format | operation | C++ | Python | Python / C++ |")
    print("|---|---|---|---|---|---|")
    for workload, (block_count, block_size) in WORKLOADS.items():
        for version in ("v2", "v5"):
            path = args.images / f"{workload}-{version}.img"
            if not path.exists():
                continue
            image, blocks, runs = timers(path.read_bytes(), version + "le", block_count, block_size)
            with fdipack.create(block_count, block_size, 32, version + "le") as check:
                check.write_codeplug(blocks)
                if bytes(check) != path.read_bytes():
                    sys.exit(f"{path}: the Python write-in does not rebuild the image")
            for op in OPS:
                ours = median_time(runs[op], args.repetitions, args.min_time)
                theirs = cpp.get((op, workload, version))
                ratio = f"{ours / theirs:.2f}x" if theirs else "-"
                print(f"| {workload} | {version} | {op} | {fmt_time(theirs) if theirs else '-'} | "
                      f"{fmt_time(ours)} | {ratio} |", flush=True)
            image.close()


if __name__ == "__main__":
    main()
