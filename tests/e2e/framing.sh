#!/bin/bash
# Framing at scale factors 1, 1.5 and 2, and on a second screen, in device pixels as X11
# reports them: a placement on no screen is brought onto it; a window the user moved
# before the window manager came stays where it was put; a new window is centred within the
# part of its screen that a panel leaves free; a placement the user made comes back at the
# same frame.
source "$(dirname "$0")/lib.sh"
XVFB_SCREENS=(-screen 0 1280x1024x24 -screen 1 1920x1080x24)
passed=0

# start FACTOR [L T W H]: qlmedit at that scale, with that placement stored or none; its
# window in ID, its process in APP.
start() {
  local factor=$1
  shift
  rm -f "$QLMEDIT_REGISTRY" "$QLMEDIT_REGISTRY-journal"
  if [ $# -gt 0 ]; then
    [ "$("$TOOL" store-write "$UNIT1_KEY" "$@")" = ok ] || fail "cannot store a placement"
  fi
  QT_SCALE_FACTOR=$factor "$QLMEDIT" &
  APP=$!
  ID=$(wait_window "$MAIN") || fail "no window at scale $factor"
}

# expect WHAT WANTED: the window's frame becomes WANTED.
expect() {
  local now
  now=$(wait_frame "$ID" "$2")
  [ "$now" = "$2" ] || fail "$1: frame '$now', wanted '$2'"
  passed=$((passed + 1))
}

quit() {
  kill -9 "$APP"
  wait "$APP" 2>/dev/null || true
}

# openbox's frame is 1, 1, 20 and 5 device pixels (left, right, top, bottom); Qt rounds it to
# logical pixels, so a frame at a scale above 1 is a little narrower than the scaled form.
start_x
# A client that stays: Xvfb resets when its last client leaves, and a start in that moment
# finds no display.
xprop -root -spy _NET_WORKAREA >"$work/spy" 2>&1 &
# It prints the property, or that there is none, once connected.
wait_until test -s "$work/spy" || fail "xprop did not connect"
# No window manager: the client area is the frame. A placement beyond the screen, even
# beyond what X11 can hold, is brought onto it at every scale.
while read -r factor left want; do
  start "$factor" "$left" 20 260 500
  expect "bare X at scale $factor, Left $left" "$want"
  quit
done <<'ROWS'
1 20000 1020 20 260 500
2 20000 760 24 520 1000
1.5 30000 890 30 390 750
2 -20000 0 24 520 1000
1 -40000 0 20 260 500
ROWS

# Moved by the user on a bare X server, framed by a window manager that comes late.
while IFS='|' read -r factor moved want; do
  start "$factor"
  xdotool windowmove --sync "$ID" 300 200
  expect "moved at scale $factor before any window manager" "$moved"
  start_wm
  expect "framed late at scale $factor after a move" "$want"
  quit
  kill "$WM"
  wait "$WM" 2>/dev/null || true
done <<'ROWS'
1|300 200 202 446|300 200 202 446
2|300 200 404 892|301 200 402 891
ROWS

# A panel along the top takes 40 pixels of the first screen.
start_wm
xmessage -name qlmpanel -title qlmpanel panel >/dev/null 2>&1 &
panel=$(wait_window qlmpanel) || fail "no panel"
xprop -id "$panel" -f _NET_WM_STRUT_PARTIAL 32c \
  -set _NET_WM_STRUT_PARTIAL 0,0,40,0,0,0,0,0,0,1279,0,0
# openbox announces the free area only when it has taken the panel's strut.
panel_taken() { [[ "$(xprop -root _NET_WORKAREA)" == *"= 0, 40, 1280, 984"* ]]; }
wait_until panel_taken || fail "openbox took no panel"
while read -r factor want; do
  start "$factor"
  expect "first start at scale $factor" "$want"
  # Moved and sized by the user, closed, and back at the next start. The placement is kept
  # in logical pixels: these device pixels are whole logical ones at every scale here.
  xdotool windowsize --sync "$ID" 300 498
  xdotool windowmove --sync "$ID" 102 120
  before=$(frame "$ID")
  close_window "$ID" "$APP" && [ "$RC" = 0 ] || fail "closing did not end the program"
  [ "$("$TOOL" store-read "$UNIT1_KEY")" != "" ] || fail "nothing stored at scale $factor"
  QT_SCALE_FACTOR=$factor "$QLMEDIT" &
  APP=$!
  ID=$(wait_window "$MAIN") || fail "no window at the second start"
  expect "second start at scale $factor" "$before"
  quit
done <<'ROWS'
1 539 309 202 446
1.5 488 198 302 669
2 439 86 402 891
ROWS

# The second screen, 1920x1080 beside the first, with a window manager of its own.
export DISPLAY=$DISPLAY.1
start_wm
while read -r factor want; do
  start "$factor"
  expect "second screen at scale $factor" "$want"
  quit
done <<'ROWS'
1 859 317 202 446
1.5 809 205 302 669
2 759 94 402 891
ROWS
echo "$passed passed, 0 failed"
