#!/bin/bash
# Its variables are for the tests that source it:
# shellcheck disable=SC2034
# Shared by the end-to-end tests: a private X server, an isolated environment, and waiting
# for windows with a time limit. The X tools can only be asked, not waited on, so each wait
# asks every 0.1 s until its condition holds; the limit only ends a wait that has failed.
set -euo pipefail
QLMEDIT=${QLMEDIT:?path to qlmedit}
TOOL=${QLMEDIT_TEST_HELPERS:?folder of the test helpers}/qlm_filetool
work=$(mktemp -d)
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export QLMEDIT_REGISTRY=$work/registry.sqlite3
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

# count_windows NAME [WANTED]: how many visible windows have that name; with WANTED, waits
# up to 5 s for that count first, since a window manager at work can hide a window briefly.
count_windows() {
  local n deadline=$((SECONDS + 5))
  while :; do
    n=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l)
    [ -z "${2:-}" ] || [ "$n" = "$2" ] || [ $SECONDS -ge $deadline ] && break
    sleep 0.1
  done
  echo "$n"
}

# wait_exit PID [SECONDS]: waits for a child to end; its exit code goes to RC.
wait_exit() {
  local deadline=$((SECONDS + ${2:-20}))
  while kill -0 "$1" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then echo "process $1 did not end" >&2; return 1; fi
  RC=0
  wait "$1" || RC=$?
}

# wait_frame WINDOW "L T W H" [SECONDS]: waits until the frame is there; prints the last one.
wait_frame() {
  local deadline=$((SECONDS + ${3:-20})) now
  while :; do
    now=$(frame "$1")
    [ "$now" = "$2" ] || [ $SECONDS -ge $deadline ] && break
    sleep 0.1
  done
  echo "$now"
}

fail() { echo "FAIL: $*"; [ -n "${SHOT:-}" ] && import -window root "$SHOT"; exit 1; }
