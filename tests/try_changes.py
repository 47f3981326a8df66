#!/usr/bin/env python3
"""Tries changes to the source against the library's test suite, one at a time.

Each change replaces one piece of text in one file. The piece must occur
exactly once in the file, so a change stays put while the lines around it
move. For each change the file is changed, the suite is built and run, and
the file is put back as it was, also when the run is interrupted.

A changes file holds one change per line (blank lines and lines starting with
'#' are skipped):

    src/core/element_lookup.cpp: if (validSeen) ++faults; => if (validSeen) --faults;
    src/analysis/block_ids.cpp: text.size() > 2 && => text.size() >= 2 &&  # equivalent: two characters are taken before
    src/analysis/verify_units.cpp: other->slot));\\n                    break; => other->slot));

("\\n" stands for a line break; a change of text to nothing ends in " =>".)

A path may carry a line number, "src/core/element_lookup.cpp:311: ++ => --",
for a piece of text that occurs on other lines too.

A change marked "# equivalent:" is one that no test can catch, for the reason
given (docs/TESTING.md lists them); it is reported as such and not counted as
a miss.

    tests/try_changes.py tests/changes_tried.txt
    tests/try_changes.py --build build/lib --filter 'ElementLookup*' changes.txt
    tests/try_changes.py --change 'src/analysis/block_ids.cpp: <= 0xFFFF => < 0xFFFF'
    tests/try_changes.py --tool --build build/lib-and-tool changes.txt

The build directory is configured on first use without the tool and the fuzz
harnesses, so that a change the tool's tests catch but the library's do not
shows as missed. The exit code is 1 when a change that is not marked
equivalent was missed by every test, or did not apply.
"""

import argparse
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SUITES = ["tests/fdipack_tests", "tests/fdipack_alloc_tests"]


def parse_change(line):
    text, _, note = line.partition("  # ")
    path, sep, rest = text.partition(": ")
    old, sep2, new = rest.partition(" => ")
    if not sep2 and rest.rstrip().endswith(" =>"):  # a change that removes the text
        old, sep2, new = rest.rstrip()[:-3], " =>", ""
    if not sep or not sep2 or not old:
        raise SystemExit(f"cannot read the change '{line}': expected 'path: old => new'")
    # "\\n" stands for a line break, for a change over two lines.
    return path.strip(), old.replace("\\n", "\n"), new.replace("\\n", "\n"), note.strip()


def read_changes(args):
    lines = list(args.change or [])
    if args.changes:
        lines += pathlib.Path(args.changes).read_text().splitlines()
    return [parse_change(l) for l in lines if l.strip() and not l.lstrip().startswith("#")]


def configure(build, tool):
    if (build / "build.ninja").exists():
        return
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", f"-DFDIPACK_BUILD_TOOLS={'ON' if tool else 'OFF'}",
                    f"-DFDIPACK_BUILD_FUZZERS={'ON' if tool else 'OFF'}", "-DFDIPACK_INSTALL=OFF"],
                   check=True, stdout=subprocess.DEVNULL)


def build_and_run(build, suites, gtest_filter, tool):
    targets = [pathlib.Path(s).name for s in suites]
    made = subprocess.run(["cmake", "--build", str(build)] + ([] if tool else ["--target", *targets]),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if made.returncode != 0:
        return "does not build"
    for suite in suites:
        cmd = [str(build / suite)]
        if gtest_filter:
            cmd.append(f"--gtest_filter={gtest_filter}")
        try:
            ran = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600, text=True)
        except subprocess.TimeoutExpired:
            return f"caught ({suite} timed out)"
        if ran.returncode != 0:
            lines = ran.stdout.splitlines()
            failed = [l.split("]", 1)[1].strip().split(" ")[0].rstrip(",") for l in lines
                      if l.startswith("[  FAILED  ]") and "listed below" not in l]
            if not failed:  # a crash, or a sanitizer's report: the test that was running
                failed = [l.split("]", 1)[1].strip() + " (ended it)" for l in lines if l.startswith("[ RUN      ]")][-1:]
            return "caught by " + (", ".join(sorted(set(failed))[:4]) or suite)
    if tool:
        replay = subprocess.run(["ctest", "--test-dir", str(build), "-L", "fuzz-replay", "-j6", "--output-on-failure"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if replay.returncode != 0:
            failed = [l.split(" - ")[1].split(" ")[0] for l in replay.stdout.splitlines() if " - " in l and "(Failed)" in l]
            return "caught by the corpus replay " + ", ".join(failed)
    return "missed"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("changes", nargs="?", help="file of changes, one a line")
    parser.add_argument("--change", action="append", help="one change, 'path: old => new'")
    parser.add_argument("--build", default="build/lib", help="build directory (default build/lib)")
    parser.add_argument("--filter", help="gtest filter, to run part of the suite")
    parser.add_argument("--tool", action="store_true",
                        help="also build the tool and the fuzz harnesses, and run the tool's tests and the corpus "
                             "replays (a build directory of its own)")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    configure(build, args.tool)
    suites = SUITES + (["tests/cli/fdipack_cli_tests"] if args.tool else [])

    misses = 0
    for path, old, new, note in read_changes(args):
        path, _, line = path.partition(":")
        source = ROOT / path
        text = source.read_text()
        lines = text.splitlines(keepends=True)
        # With a line number the text is looked for on that line only.
        start = sum(len(l) for l in lines[:int(line) - 1]) if line else 0
        scope = lines[int(line) - 1] if line else text
        if scope.count(old) != 1:
            print(f"{path}{':' + line if line else ''}: '{old}' occurs {scope.count(old)} times, not once: not applied")
            misses += 1
            continue
        at = start + scope.index(old)
        changed = text[:at] + new + text[at + len(old):]
        # Written back rather than moved back, so that its time is newer than
        # the changed build's and the next build compiles it again.
        try:
            source.write_text(changed)
            outcome = build_and_run(build, suites, args.filter, args.tool)
        finally:
            source.write_text(text)
        equivalent = note.startswith("equivalent")
        if outcome == "missed" and not equivalent:
            misses += 1
        if equivalent:
            outcome += f" ({note})" if outcome == "missed" else " (marked equivalent, but a test tells it apart)"
        print(f"{path}{':' + line if line else ''}: {old!r} => {new!r}: {outcome}", flush=True)
    # Build the source as it is again, so that the build directory matches it.
    subprocess.run(["cmake", "--build", str(build)], stdout=subprocess.DEVNULL)
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
