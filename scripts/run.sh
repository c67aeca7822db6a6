#!/usr/bin/env bash
# Sets up the machine, builds Karstwell and starts it. Without a Homebrew installation it runs on
# the shipped demonstration machine. Without a display it starts a virtual one with a tray, waits
# until Karstwell is ready, saves a screenshot of the tray in build/screenshots/ and keeps running
# until Ctrl-C. Arguments go to Karstwell (for example --configuration:PATH or --cli).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KARSTWELL_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target karstwell_program

program="$build/Karstwell/karstwell"
log="$build/karstwell-run.log"
mkdir -p "$build/screenshots"
pids=()

stop() {
  trap - INT TERM EXIT
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'echo; echo "Stopping Karstwell."; exit 0' INT TERM

virtual=0
if [ -z "${DISPLAY:-}" ]; then
  virtual=1
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  export DISPLAY=":$display"
  Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  # A tray along the top edge, as a menu bar would be.
  trayer --edge top --align right --widthtype request --height 32 --transparent false \
    --tint 0x202020 --SetDockType true --expand true >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  echo "Started a virtual display $DISPLAY with a tray."
fi

# --v makes the start-up's progress visible, the ready line included.
"$program" --v "$@" > >(tee "$log") 2>&1 &
pids+=($!)
karstwell=$!

ready=0
for _ in $(seq 1 600); do
  if grep -q "Karstwell is ready to serve!" "$log" 2>/dev/null; then ready=1; break; fi
  if ! kill -0 "$karstwell" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  echo "Karstwell did not become ready; see $log" >&2
  exit 1
fi

if [ "$virtual" -eq 1 ]; then
  sleep 1
  shot="$build/screenshots/karstwell-tray.png"
  # The tray's area of the screen, with a margin; the whole screen when no tray is found.
  tray="$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -n 1 || true)"
  geometry=""
  if [ -n "$tray" ]; then
    info="$(xwininfo -id "$tray")"
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    w=$(awk '/Width:/ {print $2}' <<<"$info")
    h=$(awk '/Height:/ {print $2}' <<<"$info")
    if [ -n "$w" ] && [ "$w" -gt 0 ]; then
      left=$((x > 40 ? x - 40 : 0))
      geometry="$((w + 80))x$((h + 20))+${left}+${y}"
    fi
  fi
  if [ -n "$geometry" ]; then
    import -window root -crop "$geometry" +repage "$shot"
  else
    import -window root "$shot"
  fi
  echo "Karstwell is ready; a screenshot of the tray is in $shot"
fi
echo "Karstwell is running (log: $log). Press Ctrl-C to stop it."
wait "$karstwell"
