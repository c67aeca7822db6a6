#!/usr/bin/env bash
# Sets up the machine, builds Karstwell with its tests and runs them. KARSTWELL_BUILD_DIR picks the
# build folder, KARSTWELL_CMAKE_ARGS adds options (the sanitizer run of .ci/run uses both),
# KARSTWELL_STEPS picks the steps ("build", "test" or both, the default), KARSTWELL_JOBS the
# parallel jobs; the arguments go to ctest. Each step prints the time it took.
#
# The tests run three times: each test in a process of its own (ctest's per-test entries), each
# test program once whole with its tests shuffled (the entries labelled "whole"), and each program
# twice over in one process (--gtest_repeat=2, the entries labelled "repeat"). The order of a
# shuffled run comes from GTEST_RANDOM_SEED when it is set, and gtest prints the seed it used.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KARSTWELL_BUILD_DIR:-$here/build}"
jobs="${KARSTWELL_JOBS:-$(nproc)}"
steps="${KARSTWELL_STEPS:-build test}"

timed() {
  local name="$1"
  shift
  local started=$SECONDS status=0
  echo "--- $name"
  "$@" || status=$?
  echo "--- $name: $((SECONDS - started)) s"
  return "$status"
}

if [[ " $steps " == *" build "* ]]; then
  timed "set-up" "$here/scripts/setup.sh"
  read -r -a extra <<<"${KARSTWELL_CMAKE_ARGS:-}"
  timed "configure ($build)" cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
  timed "build ($build)" cmake --build "$build" -j "$jobs"
fi
if [[ " $steps " == *" test "* ]]; then
  cd "$build"
  timed "tests ($build)" ctest --output-on-failure -j "$jobs" "$@"
fi
