#!/bin/bash
# One copy at a time: a second start shows the refusal and ends with 0; after the first copy
# is killed, a new start runs.
source "$(dirname "$0")/lib.sh"
start_x wm

"$QLMEDIT" & first=$!
wait_window "$MAIN" >/dev/null || fail "the first copy shows no window"

"$QLMEDIT" & second=$!
box=$(wait_window "$BOX") || fail "the second copy shows no refusal"
[ "$(count_windows "$MAIN")" = 1 ] || fail "the second copy made a main window"
send_keys "$box" Return
wait_exit "$second" || fail "the second copy did not end after the refusal"
[ "$RC" = 0 ] || fail "the second copy ended with $RC"
kill -0 "$first" || fail "the first copy ended"
[ "$(count_windows "$MAIN" 1)" = 1 ] || fail "the first copy's window is gone"

kill -9 "$first"; wait "$first" 2>/dev/null || true
"$QLMEDIT" & third=$!
id=$(wait_window "$MAIN") || fail "a start after the kill shows no window"
[ "$(count_windows "$BOX")" = 0 ] || fail "a start after the kill was refused"
close_window "$id" "$third" || fail "closing the window did not end the program"
[ "$RC" = 0 ] || fail "the program ended with $RC"
echo "1 passed, 0 failed"
