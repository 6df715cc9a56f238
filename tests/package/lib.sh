#!/bin/bash
# For the tests of the installed package (debian/tests and tests/package), which source it
# after tests/e2e/xsession.sh, with an X server of their own and WORK, a temporary folder
# that other users can pass through (0711): the installed program started and closed as a
# user, and its window's frame.
# shellcheck disable=SC2034 # APP, ID and QLMEDIT are for the tests
QLMEDIT=/usr/bin/qlmedit

# start UID: the installed qlmedit as that user (0 is root), with a home of their own in
# WORK; its pid in APP, its window in ID.
start() {
  as_user "$1" "$WORK/home-$1"
  "${AS[@]}" "$QLMEDIT" &
  APP=$!
  ID=$(wait_window "$MAIN") || fail "no window for user $1"
}

# close: Alt+F4 on the window; the program ends with 0 within 20 s.
close() {
  close_window "$ID" "$APP" || fail "qlmedit did not end after Alt+F4"
  [ "$RC" = 0 ] || fail "qlmedit ended with $RC"
}

# at "L T W H" [WHAT]: waits up to 20 s for the window's frame to be that (the window
# manager frames the window after it is mapped).
at() {
  local now
  now=$(wait_frame "$ID" "$1")
  [ "$now" = "$1" ] || fail "${2:-the window} is at '$now', not at '$1'"
}

# leave X Y: moves the window there; its frame then goes to LEFT.
leave() {
  timeout 10 xdotool windowmove --sync "$ID" "$1" "$2" || fail "the window was not moved"
  LEFT=$(frame "$ID")
}

# mode PATH: "mode uid gid" of PATH.
mode() { stat -c '%a %u %g' "$1"; }
