#!/usr/bin/env bash
# Sets up the machine, builds Karstwell with its tests and runs them. KARSTWELL_BUILD_DIR picks the
# build folder, KARSTWELL_CMAKE_ARGS adds options (the sanitizer run of .ci/run uses both); the
# arguments go to ctest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KARSTWELL_BUILD_DIR:-$here/build}"
jobs="$(nproc)"

"$here/scripts/setup.sh"
read -r -a extra <<<"${KARSTWELL_CMAKE_ARGS:-}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
