#!/bin/bash
# For the tests of the installed package (debian/tests and tests/package), which source it
# after tests/e2e/xsession.sh, with an X server of their own and WORK, a temporary folder
# that other users can pass through (0711). Each wait asks until its condition holds: the X
# tools can only be asked, not waited on; the limit only ends a wait that has failed.
# shellcheck disable=SC2034 # APP, ID and QLMEDIT are for the tests
QLMEDIT=/usr/bin/qlmedit
MAIN="ザ・クィルマー"

fail() { echo "FAIL: $*"; exit 1; }

# user UID: AS runs a command as that user (0 is root), with a home, a runtime folder and a
# key to the X server of its own; the command becomes that process (one pid throughout).
user() {
  local home=$WORK/home-$1
  if [ ! -d "$home" ]; then
    mkdir -m 700 "$home" "$home/runtime"
    if [ -n "${XAUTHORITY:-}" ]; then cp "$XAUTHORITY" "$home/.Xauthority"; fi
    chown -R "$1:$1" "$home"
  fi
  AS=(setpriv --reuid="$1" --regid="$1" --clear-groups env HOME="$home"
    XDG_RUNTIME_DIR="$home/runtime")
  if [ -n "${XAUTHORITY:-}" ]; then AS+=(XAUTHORITY="$home/.Xauthority"); fi
}

# start UID: the installed qlmedit as that user; its pid in APP, its window in ID.
start() {
  user "$1"
  "${AS[@]}" "$QLMEDIT" &
  APP=$!
  ID=$(wait_window "$MAIN") || fail "no window for user $1"
}

# close: Alt+F4 on the window; the program ends with 0 within 20 s.
close() {
  send_keys "$ID" alt+F4 || fail "no keys for the window"
  local rc=0 deadline=$((SECONDS + 20))
  # a child can be waited on only without a limit: ask until it has gone
  while kill -0 "$APP" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill -0 "$APP" 2>/dev/null && fail "qlmedit did not end after Alt+F4"
  wait "$APP" || rc=$?
  [ "$rc" = 0 ] || fail "qlmedit ended with $rc"
}

# at "L T W H" [WHAT]: waits up to 20 s for the window's frame to be that.
at() {
  local now deadline=$((SECONDS + 20))
  # the window manager frames the window after it is mapped
  while now=$(frame "$ID"); [ "$now" != "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  [ "$now" = "$1" ] || fail "${2:-the window} is at '$now', not at '$1'"
}

# leave X Y: moves the window there; its frame then goes to LEFT.
leave() {
  timeout 10 xdotool windowmove --sync "$ID" "$1" "$2" || fail "the window was not moved"
  LEFT=$(frame "$ID")
}

# gone NAME: waits up to 20 s for the last visible window of that name to go.
gone() {
  local deadline=$((SECONDS + 20))
  while xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "the window '$1' stays"
    sleep 0.1
  done
}

# mode PATH: "mode uid gid" of PATH.
mode() { stat -c '%a %u %g' "$1"; }
