#!/bin/bash
# A window manager that arrives after the window: at its first framing the outer rectangle
# is put where it was wanted, centred or as stored; before it, on a bare X server, the
# client rectangle is the outer one.
source "$(dirname "$0")/lib.sh"

# case DELAY [STORED]: openbox starts DELAY seconds after the window is shown.
case_wm_after() {
  local delay=$1 stored=${2:-} want id now
  rm -f "$QLMEDIT_REGISTRY" "$QLMEDIT_REGISTRY-journal"
  if [ -n "$stored" ]; then
    # shellcheck disable=SC2086
    [ "$("$TOOL" store-write "$UNIT1_KEY" $stored)" = ok ] || fail "cannot store a placement"
    want=$stored
  else
    want="539 289 202 446" # centred on the 1280x1024 screen at its designed outer size
  fi
  "$QLMEDIT" &
  app=$!
  id=$(wait_window "$MAIN") || fail "no window"
  now=$(wait_frame "$id" "$want")
  [ "$now" = "$want" ] || fail "without a window manager at '$now', wanted '$want'"
  # A late window manager is the case itself, and no event can stand in for lateness.
  sleep "$delay"
  start_wm
  xprop -id "$id" _NET_FRAME_EXTENTS | grep -q = || fail "openbox did not frame the window"
  now=$(wait_frame "$id" "$want")
  [ "$now" = "$want" ] || fail "wm after ${delay} s${stored:+, stored '$stored'}: framed at '$now', wanted '$want'"
  kill -9 "$app" "$WM"
  wait "$app" "$WM" 2>/dev/null || true
}

start_x
case_wm_after 0
case_wm_after 0 "100 120 260 500"
case_wm_after 5
case_wm_after 5 "700 60 300 420"
echo "4 passed, 0 failed"
