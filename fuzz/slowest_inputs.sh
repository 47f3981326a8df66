#!/usr/bin/env bash
# Replays each committed corpus under the asan build, one process per harness,
# and reports each corpus's slowest input. Fails when one takes longer than the
# limit (100 ms unless given), so that no seed slows the replay tests or the
# fuzzers down.
#   fuzz/slowest_inputs.sh [BUILD_DIR [LIMIT_MS]]    (default build/asan, 100)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/asan}"
limit_ms="${2:-100}"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset asan -S "$root" >/dev/null
fi
harnesses=$(sed -n 's/^set(FDIPACK_FUZZ_HARNESSES \(.*\))$/\1/p' "$root/fuzz/CMakeLists.txt")
targets=()
for harness in $harnesses; do targets+=("replay_$harness"); done
cmake --build "$build" --target "${targets[@]}" >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
printf '%-12s %8s %10s  %s\n' harness inputs slowest input
for harness in $harnesses; do
  report=$("$build/fuzz/replay_$harness" --slowest "$root/fuzz/corpus/$harness")
  inputs=$(sed -n 's/^replayed \([0-9]*\) inputs$/\1/p' <<<"$report")
  read -r ms input < <(sed -n 's/^slowest \([0-9.]*\) ms \(.*\)$/\1 \2/p' <<<"$report")
  printf '%-12s %8s %8s ms  %s\n' "$harness" "$inputs" "$ms" "${input#"$root"/}"
  if awk -v ms="$ms" -v limit="$limit_ms" 'BEGIN { exit !(ms > limit) }'; then
    echo "  slower than $limit_ms ms" >&2
    status=1
  fi
done
exit $status
