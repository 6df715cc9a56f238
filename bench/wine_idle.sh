#!/bin/bash
# The Windows program's idle CPU under Wine: the zip's qlmedit.exe in a new Wine prefix under
# Xvfb and openbox, started with a 30 KB save, its window viewable and focused; then the CPU
# (user + system) its process takes over SECONDS of no input. The reference is Wine's own
# notepad, measured the same way: what Wine costs a window that does nothing.
# Each is measured twice: with the pointer away from the window (judged), and resting on it.
# A Qt window asks to be told when the pointer leaves it (TrackMouseEvent); Windows tracks
# that as the pointer moves, but Wine polls the pointer from a timer every hover time
# (400 ms) until it has left, so there a window under a still pointer wakes up. That second
# row is Wine's cost, for information.
#   bash bench/wine_idle.sh [SECONDS]    prints two ROW lines for bench/run's table
# Needs the zip (QLMEDIT_ZIP, by default dist/'s, made by `cmake --build build-windows
# --target dist`); without it, or without Wine, it says so and prints no row.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
wine=/usr/lib/wine/wine64
zip=${QLMEDIT_ZIP:-$(ls "$root"/dist/qlmedit-*-windows-x86_64.zip 2>/dev/null | head -1)}
if [ ! -x "$wine" ] || [ ! -f "$zip" ]; then
  echo "wine_idle: no Wine or no zip for Windows (${zip:-none}): not measured" >&2
  exit 0
fi
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
unset WINEPATH DISPLAY WAYLAND_DISPLAY
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/tests/e2e/xsession.sh"

# cpu_ms PID: the user and system time the process has taken so far.
cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$1/stat"
}

# idle on|off TITLE COMMAND...: the CPU COMMAND's process takes over the seconds once its
# window TITLE is viewable and focused, the pointer on the window or off it, and a moment
# given to what it does once at its start.
idle() {
  local where=$1 title=$2 pid id before
  shift 2
  "$wine" "$@" >/dev/null 2>&1 &
  pid=$!
  id=$(wait_window "$title" 60) || { echo "wine_idle: no window $title" >&2; exit 1; }
  wait_until -t 20 focused "$id" || true
  point "$where" "$id"
  # Start-up's own work (fonts, the first drawing) ends within this; it is not idling. A
  # fixed time is what this figure is: CPU over a span with nothing happening.
  sleep 2
  before=$(cpu_ms "$pid")
  sleep "$seconds" # the span measured

  echo $(($(cpu_ms "$pid") - before))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
focused() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# point on|off WINDOW: the pointer to the middle of the window's frame, or to a corner of the
# screen that the frame does not cover.
point() {
  local x y w h sw sh
  read -r x y w h < <(frame "$2")
  read -r sw sh < <(xdotool getdisplaygeometry)
  if [ "$1" = on ]; then
    xdotool mousemove $((x + w / 2)) $((y + h / 2))
    return
  fi
  for corner in "0 0" "$((sw - 1)) 0" "0 $((sh - 1))" "$((sw - 1)) $((sh - 1))"; do
    read -r cx cy <<<"$corner"
    if [ "$cx" -lt "$x" ] || [ "$cx" -ge $((x + w)) ] || [ "$cy" -lt "$y" ] || [ "$cy" -ge $((y + h)) ]; then
      xdotool mousemove "$cx" "$cy"
      return
    fi
  done
  echo "wine_idle: the window covers the screen" >&2
  exit 1
}

unzip -q "$zip" -d "$work/unzipped"
exe=$(echo "$work"/unzipped/*/qlmedit.exe)
make_save "$work/save.QLM"
"$wine" wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -w
start_x wm
save="Z:${work//\//\\}\\save.QLM"
for where in off on; do
  program=$(idle "$where" "ザ・クィルマー" "$exe" "$save")
  floor=$(idle "$where" "Untitled - Notepad" notepad)
  if [ "$where" = off ]; then
    echo "ROW|Idle CPU under Wine over $seconds s with a save loaded, the pointer elsewhere (reference: Wine's notepad)|$program ms|$floor ms|-|< 10 ms|$([ "$program" -lt 10 ] && echo met || echo "NOT MET")"
  else
    echo "ROW|  the same, the pointer resting on the window (Wine polls it for the window's leave)|$program ms|$floor ms|-|-|-"
  fi
done
