#!/bin/bash
# qlmedit FILE opens FILE once its window is up: the fields hold that save's values, so a
# write by its key (Ctrl+S) gives the same bytes back, in a new file, beside a backup of it.
# A missing file fails as a failed open does; a second start hands its file to the first.
source "$(dirname "$0")/lib.sh"
start_x wm
cd "$work"
make_save SAVE1.QLM
cp SAVE1.QLM original

"$QLMEDIT" SAVE1.QLM & app=$!
id=$(wait_window "$MAIN") || fail "no window"
# A successful open shows nothing, so the key is pressed until the write answers: before the
# load, Write is disabled and takes no key.
inode=$(stat -c %i SAVE1.QLM)
box=$(press_until_box "$id" ctrl+s) || fail "no message after Ctrl+S"
cmp -s SAVE1.BAK original || fail "the backup is not the save as it was"
cmp -s SAVE1.QLM original || fail "the fields did not hold the save's values"
[ "$(stat -c %i SAVE1.QLM)" != "$inode" ] || fail "the save was not written"
send_keys "$box" Return

# A second start with a file hands it to the first copy and ends; the first copy goes on,
# and shows the failed open of that missing file.
"$QLMEDIT" other.QLM & second=$!
wait_exit "$second" && [ "$RC" = 0 ] || fail "the second copy did not end with 0"
box=$(wait_window "$BOX") || fail "the first copy did not try the file handed over"
[ "$(count_windows "$MAIN")" = 1 ] || fail "the second copy made a main window"
send_keys "$box" Return
kill -0 "$app" || fail "the first copy ended"
close_window "$id" "$app" && [ "$RC" = 0 ] || fail "closing did not end the program"

# A missing file: the failed open's message over the window, which stays without a file.
"$QLMEDIT" none.QLM & app=$!
id=$(wait_window "$MAIN") || fail "no window for a missing file"
box=$(wait_window "$BOX") || fail "no message for a missing file"
send_keys "$box" Return
# Ctrl+S does nothing there: the exit question that Ctrl+Q asks next is the only box.
send_keys "$id" ctrl+s ctrl+q
box=$(wait_window "$EXIT_BOX") || fail "Ctrl+Q did not ask to end"
[ "$(count_windows "$BOX")" = 0 ] || fail "Ctrl+S wrote without a loaded file"
[ ! -e none.QLM ] && [ ! -e none.BAK ] || fail "a failed open made a file"
send_keys "$box" Return
wait_exit "$app" && [ "$RC" = 0 ] || fail "Yes to the exit question did not end the program"
echo "1 passed, 0 failed"
