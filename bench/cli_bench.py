#!/usr/bin/env python3
"""The command-line tool against what its work costs at least, in one run.

  cli_bench.py TOOL FRESH_READ WRITE_FILES_SYNC WORK [--repeat N]

TOOL is the fdipack program, FRESH_READ and WRITE_FILES_SYNC the baselines of
bench/ (fresh_read.cpp, write_files_sync.cpp), WORK a folder on the file
system to measure (the unpacks write there). Makes in WORK a 256 MiB image
(the example codeplug packed into 4096 blocks) and an 8 MiB image of 4,000
small blocks, then prints the median wall time of each command and its ratio
to its baseline:

- `info` and `verify` of the 256 MiB image, with and without `--format`,
  against `cat IMAGE > /dev/null` and one read into a fresh buffer;
- `unpack` of the 4,000 blocks into a new folder in WORK against writing
  the same files there and syncing the file system once; and over an
  earlier unpack (`--force`), which also removes the old folder's files,
  against the same plus removing a folder of those files.
"""

import argparse
import hashlib
import json
import random
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parent.parent / "examples" / "codeplug"
SMALL_BLOCKS = 4000


def run(args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kwargs)


def wall(args, repeat, before=None):
    """Median seconds of `repeat` runs of `args`, `before()` outside the clock."""
    times = []
    for _ in range(repeat):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def block_ids():
    """RT, then ids of two letter bytes (A-Z, a-z, 0x80-0xBE) in order."""
    letters = [*range(0x41, 0x5B), *range(0x61, 0x7B), *range(0x80, 0xBF)]
    yield 0x5452
    for first in letters:
        for second in letters:
            if first | second << 8 != 0x5452:
                yield first | second << 8


def small_blocks_folder(folder):
    """A codeplug of 4,000 blocks of 300 to 800 bytes, in 64 flash blocks of 128 KiB."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    rng = random.Random(4000)
    blocks = []
    for i, number in zip(range(SMALL_BLOCKS), block_ids()):
        block_id = "0x%04X" % number
        data = rng.randbytes(rng.randrange(300, 801))
        name = "b%04d.bin" % i
        (folder / name).write_bytes(data)
        blocks.append({"id": block_id, "file": name, "size": len(data),
                       "sha256": hashlib.sha256(data).hexdigest()})
    manifest = {
        "schema_version": 2,
        "format": {"name": "v5le", "version": 5, "byte_order": "little"},
        "geometry": {"block_size": 131072, "block_count": 64, "granularity": 32},
        "blocks": blocks,
    }
    (folder / "codeplug.json").write_text(json.dumps(manifest, indent=2))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool")
    parser.add_argument("fresh_read")
    parser.add_argument("write_files_sync")
    parser.add_argument("work", type=Path)
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()
    tool, work, repeat = options.tool, options.work, options.repeat
    work.mkdir(parents=True, exist_ok=True)

    big = work / "big.img"
    if not big.exists():
        run([tool, "pack", str(EXAMPLES), "-o", str(big), "--format", "v5le", "--blocks", "4096"])
    many = work / "many.img"
    if not many.exists():
        small_blocks_folder(work / "many-source")
        run([tool, "pack", str(work / "many-source"), "-o", str(many)])
    run(["cat", str(big)])  # into the page cache

    rows = []
    cat = wall(["cat", str(big)], repeat)
    fresh = wall([options.fresh_read, str(big)], repeat)
    rows.append(("`cat big.img > /dev/null`", cat, "", ""))
    rows.append(("fresh-buffer read of big.img", fresh, "%.1fx" % (fresh / cat), "1.0x"))
    for command in (["info"], ["info", "--format", "v5le"], ["verify"], ["verify", "--format", "v5le"]):
        seconds = wall([tool, *command, str(big)], repeat)
        rows.append(("`fdipack %s big.img`" % " ".join(command), seconds,
                     "%.1fx" % (seconds / cat), "%.2fx" % (seconds / fresh)))

    out = work / "unpacked"
    copy = work / "files-copy"
    run([tool, "unpack", str(many), "-o", str(out), "--force"])
    shutil.rmtree(copy, ignore_errors=True)
    written = []
    removed = []
    for _ in range(repeat):
        result = subprocess.run([options.write_files_sync, str(out), str(copy)], check=True,
                                capture_output=True, text=True)
        written.append(float(result.stdout.split()[-2]))
        start = time.perf_counter()
        shutil.rmtree(copy)
        removed.append(time.perf_counter() - start)
    baseline = statistics.median(written)
    removal = statistics.median(removed)
    files = sum(1 for _ in out.iterdir())
    fresh_out = work / "unpacked-new"
    new_folder = wall([tool, "unpack", str(many), "-o", str(fresh_out)], repeat,
                      before=lambda: shutil.rmtree(fresh_out, ignore_errors=True))
    shutil.rmtree(fresh_out, ignore_errors=True)
    replacing = wall([tool, "unpack", str(many), "-o", str(out), "--force"], repeat)

    print("| command | median wall time | / cat | / fresh-buffer read |")
    print("|---|---|---|---|")
    for name, seconds, to_cat, to_fresh in rows:
        print("| %s | %.3f s | %s | %s |" % (name, seconds, to_cat, to_fresh))
    print()
    print("| command | median wall time | / baseline |")
    print("|---|---|---|")
    print("| baseline: the %d files of many.img written, then one `syncfs` | %.3f s | 1.0x |" % (files, baseline))
    print("| `fdipack unpack many.img -o new` | %.3f s | %.2fx |" % (new_folder, new_folder / baseline))
    print("| baseline: the same, and a folder of those files removed | %.3f s | 1.0x |" % (baseline + removal))
    print("| `fdipack unpack many.img -o unpacked --force`, over an earlier unpack | %.3f s | %.2fx |"
          % (replacing, replacing / (baseline + removal)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
