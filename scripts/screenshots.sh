#!/usr/bin/env bash
# Shows the shared windows (the alert, the approval window, the progress panel and the command
# history) against the demo machine on a virtual display, and saves a picture of each under
# docs/screenshots/. Run it after scripts/test.sh, which builds everything into build/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${KARSTWELL_BUILD_DIR:-build}
screens="$build/tools/screenshots/karstwell-screens"
out=docs/screenshots
if [ ! -x "$screens" ]; then
  cmake --build "$build" --target karstwell-screens -j6
fi
for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
mkdir -p "$out"

# A display of our own: the first free number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
shown=""
cleanup() {
  [ -n "$shown" ] && kill "$shown" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
unset TEST_MODE XCTestConfigurationFilePath
# A grey desktop, so that the windows' edges show.
xsetroot -solid '#5b6378' 2>/dev/null || true

for window in alert approval progress history; do
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  "$screens" "$window" >"$fifo" 2>/dev/null &
  shown=$!
  # The program logs to the same output; its window id comes on a line of its own.
  id=""
  exec 3<"$fifo"
  while read -r -t 30 line <&3; do
    case "$line" in WINDOW\ *) id=${line#WINDOW }; break ;; esac
  done
  [ -n "$id" ] || { echo "the $window window did not come up" >&2; exit 1; }
  # Keep reading, so that the program never blocks on a full pipe.
  cat <&3 >/dev/null &
  exec 3<&-
  rm -f "$fifo"
  sleep 0.5
  import -window "$id" "$out/$window.png"
  echo "saved $out/$window.png"
  kill "$shown" 2>/dev/null || true
  wait "$shown" 2>/dev/null || true
  shown=""
done
