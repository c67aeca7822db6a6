#!/usr/bin/env bash
# Shows the shared windows (the alert, the approval window, the progress panel and the command
# history), the domain list, the PHP management windows (the php.ini limits, the doctor, the extension and the
# version manager) and onboarding's windows (the wizard, the settings window, the welcome tour) against the demo machine on a virtual display, and saves a picture of each under
# docs/screenshots/. Run it after scripts/test.sh, which builds everything into build/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${KARSTWELL_BUILD_DIR:-build}
screens="$build/tools/screenshots/karstwell-screens"
windowScreens="$build/tools/windows-screens/karstwell-window-screens"
out=docs/screenshots
if [ ! -x "$screens" ] || [ ! -x "$windowScreens" ]; then
  cmake --build "$build" --target karstwell-screens karstwell-window-screens -j6
fi
for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
mkdir -p "$out"

# A display of our own: the first free number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
shown=""
cleanup() {
  [ -n "$shown" ] && kill "$shown" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
unset KARSTWELL_TEST_RUN XCTestConfigurationFilePath
# A grey desktop, so that the windows' edges show.
xsetroot -solid '#5b6378' 2>/dev/null || true

shoot() {
  local program=$1 window=$2
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  "$program" "$window" >"$fifo" 2>/dev/null &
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
}

# KARSTWELL_SCREENS names some of the windows, to take only those.
# menu-after-switch and domains-after-link: the demo machine after a switch to PHP 8.3, and after
# `valet link` and `valet proxy`, run as the program runs them.
for window in ${KARSTWELL_SCREENS:-alert approval progress history domains limits doctor extensions versions wizard settings tour menu-after-switch domains-after-link}; do
  case "$window" in
    limits | doctor | extensions | versions) shoot "$windowScreens" "$window" ;;
    *) shoot "$screens" "$window" ;;
  esac
done

# The status menu: Karstwell itself on the demo machine, in a tray along the top edge; a click on
# its icon opens the menu that Qt draws (the one with the services grid and the limits). It is
# taken twice: on the tall screen above, with the tray there first, and on a 1366x768 screen of its
# own, with the tray started only after Karstwell is ready (the icon must still come, and the
# menu must fit that screen in one column).
program="$build/Karstwell/karstwell"
[ -x "$program" ] || cmake --build "$build" --target karstwell_program -j6
karstwell=""
tray_pid=""
menu_xvfb=""
home=""
log=""
stop_menu() {
  for pid in "$karstwell" "$tray_pid" "$menu_xvfb"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  [ -n "$home" ] && rm -rf "$home" "$log"
  karstwell="" tray_pid="" menu_xvfb="" home="" log=""
}
trap 'stop_menu; cleanup' EXIT

start_tray() {
  trayer --edge top --align right --widthtype request --height 32 --transparent false \
    --tint 0x202020 --SetDockType true --expand true >/dev/null 2>&1 &
  tray_pid=$!
}

start_karstwell() {
  log=$(mktemp)
  home=$(mktemp -d)
  HOME="$home" "$program" --v >"$log" 2>&1 &
  karstwell=$!
  for _ in $(seq 300); do
    grep -q "Karstwell is ready to serve!" "$log" 2>/dev/null && break
    kill -0 "$karstwell" 2>/dev/null || { echo "Karstwell stopped; see its log:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  grep -q "Karstwell is ready to serve!" "$log" || { echo "Karstwell did not become ready" >&2; exit 1; }
}

# Clicks Karstwell's icon (the tray's only one) and saves the right-hand part of the screen.
click_and_save() {
  local file=$1 crop=$2 tray="" info x y w h
  for _ in $(seq 100); do
    tray="$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -n 1 || true)"
    [ -n "$tray" ] && break
    sleep 0.1
  done
  [ -n "$tray" ] || { echo "no tray came up" >&2; exit 1; }
  # The icon docks into the tray: the tray grows from nothing to the icon's width.
  for _ in $(seq 100); do
    w=$(xwininfo -id "$tray" | awk '/Width:/ {print $2}')
    [ "${w:-0}" -gt 8 ] && break
    sleep 0.1
  done
  sleep 1
  info="$(xwininfo -id "$tray")"
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  w=$(awk '/Width:/ {print $2}' <<<"$info")
  h=$(awk '/Height:/ {print $2}' <<<"$info")
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  sleep 1.5
  import -window root -crop "$crop" +repage "$out/$file"
  echo "saved $out/$file"
  xdotool key Escape
}

if [ -z "${KARSTWELL_SCREENS:-}" ] || [[ " $KARSTWELL_SCREENS " == *" status-menu "* ]]; then
  start_tray
  start_karstwell
  click_and_save status-menu.png 540x1024+740+0
  stop_menu

  # A screen of its own, 1366x768.
  small=$((display + 1))
  while [ -e "/tmp/.X11-unix/X$small" ] || [ -e "/tmp/.X$small-lock" ]; do small=$((small + 1)); done
  Xvfb ":$small" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
  menu_xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$small" ] && break; sleep 0.1; done
  export DISPLAY=":$small"
  xsetroot -solid '#5b6378' 2>/dev/null || true
  start_karstwell
  # The tray comes after Karstwell.
  start_tray
  click_and_save status-menu-1366x768.png 560x768+806+0
  stop_menu
fi
