#!/usr/bin/env bash
# Fuzzes every target in fuzz/ (or the ones named) for the given number of seconds each, with
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh [seconds-per-target] [target ...]     (default: 60 seconds, every target)
# New coverage-raising inputs collect in the build folder's own corpus; an input that crashes,
# breaks an invariant, leaks or hangs is saved in fuzz/crashes/<target>/, where the replay tests
# (ctest -R fuzz_replay) pick it up. Ends non-zero when a target found something.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
build="${KARSTWELL_FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${KARSTWELL_JOBS:-$(nproc)}"

cxx="${KARSTWELL_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
if [ -z "$cxx" ]; then
  echo "fuzz.sh: libFuzzer needs clang++ (scripts/setup.sh installs it)" >&2
  exit 2
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DKARSTWELL_FUZZ=ON -DKARSTWELL_SANITIZE=ON -DKARSTWELL_BUILD_TESTS=OFF -DKARSTWELL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets <"$build/fuzz-targets.txt"
fi

export QT_QPA_PLATFORM=offscreen LANG=C LC_ALL=C KARSTWELL_TEST_RUN=1
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$build/fuzz-logs"
found=0
printf '%-24s %8s %12s %8s %s\n' target seconds inputs corpus findings
for target in "${targets[@]}"; do
  work="$build/fuzz-corpus/$target"
  crashes="$here/fuzz/crashes/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$work" "$crashes"
  options=(-max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
    -artifact_prefix="$crashes/")
  [ -f "$here/fuzz/dict/$target.dict" ] && options+=(-dict="$here/fuzz/dict/$target.dict")
  before="$(find "$crashes" -type f | wc -l)"
  start="$(date +%s)"
  status=0
  "$build/fuzz/fuzz_$target" "${options[@]}" "$work" "$here/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  elapsed=$(($(date +%s) - start))
  after="$(find "$crashes" -type f | wc -l)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  size="$(find "$work" -type f | wc -l)"
  findings=$((after - before))
  note="$findings"
  if [ "$status" -ne 0 ] || [ "$findings" -gt 0 ]; then
    found=1
    note="$findings (exit $status, see $log)"
  fi
  printf '%-24s %8s %12s %8s %s\n' "$target" "$elapsed" "${runs:-?}" "$size" "$note"
done
exit "$found"
