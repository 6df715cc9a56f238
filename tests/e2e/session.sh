#!/bin/bash
# The editing session through the real program: an open that fails (a sparse file over 2 GiB)
# leaves Ctrl+S writing the save that was loaded, and Ctrl+S with an out-of-range value typed shows the range message
# and writes nothing.
source "$(dirname "$0")/lib.sh"
start_x wm
cd "$work"
make_save SAVE1.QLM
cp SAVE1.QLM original
truncate -s 2147483649 BIG.QLM # sparse, and too large to load

"$QLMEDIT" SAVE1.QLM & app=$!
id=$(wait_window "$MAIN") || fail "no window"
# The load shows nothing; once Write answers, the save is loaded.
box=$(press_until_box "$id" ctrl+s) || fail "no message after Ctrl+S"
send_keys "$box" Return
cmp -s SAVE1.QLM original || fail "the first write changed the values"

# Ctrl+O, and a name that cannot be loaded typed into the dialog: its message, nothing else.
send_keys "$id" ctrl+o
# dialog_active: a window other than the main one has the focus; its id in dialog.
dialog_active() {
  dialog=$(xdotool getactivewindow 2>/dev/null || true)
  [ -n "$dialog" ] && [ "$dialog" != "$id" ]
}
wait_until -t 10 dialog_active || fail "no open dialog"
xdotool type --window "$dialog" --delay 10 "$work/BIG.QLM"
send_keys "$dialog" Return
box=$(wait_window "$BOX") || fail "no message for the failed open"
send_keys "$box" Return
rm original SAVE1.BAK
cp SAVE1.QLM original
send_keys "$id" ctrl+s
box=$(wait_window "$BOX") || fail "no message after Ctrl+S"
send_keys "$box" Return
[ "$(stat -c %s BIG.QLM)" = 2147483649 ] && [ ! -e BIG.BAK ] || fail "the failed open's file was written"
cmp -s SAVE1.BAK original || fail "Ctrl+S did not write the loaded save"

# 2000000001 typed into the funds: the range message, and no write.
cp SAVE1.QLM before
inode=$(stat -c %i SAVE1.QLM)
# Into the funds box (at 32, 32 in the field frame at 16, 8).
xdotool mousemove --window "$id" 60 50 click 1
send_keys "$id" ctrl+a BackSpace
xdotool type --window "$id" --delay 10 2000000001
send_keys "$id" ctrl+s
box=$(wait_window "$RANGE_BOX") || fail "no range message after Ctrl+S with 2000000001"
send_keys "$box" Return
[ "$(count_windows "$BOX")" = 0 ] || fail "Ctrl+S wrote after the range message"
[ "$(stat -c %i SAVE1.QLM)" = "$inode" ] && cmp -s SAVE1.QLM before || fail "the save changed"
close_window "$id" "$app" && [ "$RC" = 0 ] || fail "closing did not end the program"
echo "1 passed, 0 failed"
