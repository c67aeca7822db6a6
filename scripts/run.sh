#!/usr/bin/env bash
# Sets up the machine, builds Karstwell and starts it. Without a Homebrew installation it runs on
# the shipped demonstration machine. Without a display it starts a virtual one with a tray. It waits
# until Karstwell is ready or shows its first window (the onboarding wizard, a start-up alert),
# saves a screenshot of the tray in build/screenshots/ once it is ready, and keeps running until
# Ctrl-C or until Karstwell ends; it never ends a Karstwell that is still starting or waiting for
# you. Arguments go to Karstwell (for example --configuration:PATH or --cli).
# KARSTWELL_NO_BUILD=1 starts the program already built in the build folder, without setting up
# or building; KARSTWELL_JOBS caps the build's parallel jobs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KARSTWELL_BUILD_DIR:-$here/build}"
program="$build/Karstwell/karstwell"

if [ "${KARSTWELL_NO_BUILD:-}" != 1 ]; then
  if [ ! -x "$program" ]; then
    echo "The first run installs what the build needs and builds Karstwell; this may take several minutes."
  fi
  "$here/scripts/setup.sh"
  # Configured once; later builds re-run the configuration themselves when a CMake file changed.
  if [ ! -f "$build/build.ninja" ]; then
    echo "Configuring the build in $build..."
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  # The build runs when a source of the program is newer than the program (a quick look, so that a
  # second start with nothing changed starts about as fast as the program alone).
  sources=("$here/CMakeLists.txt" "$here/Karstwell" "$here/KwAlert" "$here/KwAppUpdater" "$here/Karstwell_Self_Updater" "$here/Karstwell_Ownership" "$here/KwNetwork" "$here/version.txt")
  if [ ! -x "$program" ] || [ -n "$(find "${sources[@]}" -newer "$program" -print -quit 2>/dev/null)" ]; then
    echo "Building Karstwell ([steps done/all, share done] before each step)..."
    NINJA_STATUS="[%f/%t, %p] " cmake --build "$build" -j "${KARSTWELL_JOBS:-$(nproc)}" --target karstwell_program
  fi
elif [ ! -x "$program" ]; then
  echo "There is no built Karstwell in $build." >&2
  exit 1
fi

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
  # A light bar, as a macOS menu bar is by default, so the icon reads in the screenshot.
  trayer --edge top --align right --widthtype request --height 32 --transparent false \
    --tint 0xececec --SetDockType true --expand true >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do xdotool search --class trayer >/dev/null 2>&1 && break; sleep 0.05; done
  echo "Started a virtual display $DISPLAY with a tray."
fi

# --v makes the start-up's progress visible, the ready line included.
"$program" --v "$@" > >(tee "$log") 2>&1 &
pids+=($!)
karstwell=$!

# Whether Karstwell shows a window of its own on this display (the tray icon is not one).
shows_window() {
  [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null || return 1
  local id
  for id in $(xdotool search --onlyvisible --pid "$karstwell" 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q OVERRIDE && continue
    [ -n "$(xdotool getwindowname "$id" 2>/dev/null)" ] && return 0
  done
  return 1
}

# Waits for the ready line; a window shown first, or a slow start, only changes what is said.
# The program is never ended here: only Ctrl-C or its own end stops this script.
ready=0
said=""
started=$SECONDS
while :; do
  if grep -q "Karstwell is ready to serve!" "$log" 2>/dev/null; then ready=1; break; fi
  if ! kill -0 "$karstwell" 2>/dev/null; then break; fi
  if [ -z "$said" ] && shows_window; then
    echo "Karstwell shows a window (the onboarding wizard or a start-up alert); it goes on once you answer it."
    said=window
  elif [ -z "$said" ] && [ $((SECONDS - started)) -ge "${KARSTWELL_READY_WAIT:-60}" ]; then
    echo "Karstwell is not ready after ${KARSTWELL_READY_WAIT:-60} seconds; it keeps running (log: $log)."
    said=slow
  fi
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  status=0
  wait "$karstwell" || status=$?
  echo "Karstwell ended before it was ready (status $status); see $log" >&2
  exit "$status"
fi

if [ "$virtual" -eq 1 ]; then
  # The icon is drawn a moment after the ready line.
  sleep 0.5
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
      geometry="${w}x${h}+${x}+${y}"
    fi
  fi
  if [ -n "$geometry" ]; then
    # The tray alone, four times as large with its pixels kept sharp (a tray icon is small), on a
    # strip of the bar's colour.
    import -window root -crop "$geometry" +repage png:- |
      convert png:- -filter point -resize 400% -bordercolor '#ececec' -border 96x0 "$shot"
  else
    import -window root "$shot"
  fi
  echo "Karstwell is ready; a screenshot of the tray is in $shot"
fi
echo "Karstwell is running (log: $log). Press Ctrl-C to stop it."
wait "$karstwell"
