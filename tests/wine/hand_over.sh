#!/bin/bash
# The zip's qlmedit.exe in a new Wine prefix under Xvfb and openbox: a later start with a file
# hands it to the running copy (one window, the new save loaded, the window in front and
# focused), asking first where typed values would be given up; a start without a file is refused and brings the window to the front; after a
# kill, a start with a file runs and takes files handed to it. Wine runs every program as one
# user: that another user can neither reach the running copy nor take its pipe's name is
# not tested here (tst_instancechannel_win checks the pipe's owner and access list instead).
source "$(dirname "$0")/lib.sh"
unzip_program
new_prefix
start_x wm
cd "$work"
mkdir elsewhere
save SAVE1.QLM
save elsewhere/SAVE2.QLM
cp elsewhere/SAVE2.QLM original2

# written_is FILE: Ctrl+S writes the save that is loaded; true when that was FILE (its
# backup is then the file as it was before). A successful open shows nothing, so the key is
# pressed until the write answers: before a load, Write is disabled and takes no key.
written_is() {
  local box
  rm -f SAVE1.BAK elsewhere/SAVE2.BAK
  box=$(press_until_box "$id" ctrl+s) || fail "no message after Ctrl+S"
  send_keys "$box" Return
  wait_gone qlmedit || fail "the message stays"
  [ -f "${1%.QLM}.BAK" ] && [ "$(find . -name '*.BAK' | wc -l)" = 1 ]
}

"$wine" "$exe" "$(winpath "$work/SAVE1.QLM")" & first=$!
id=$(wait_window "$main" 60) || fail "the first copy shows no window"
written_is SAVE1.QLM || fail "the first copy did not load SAVE1"
xmessage -name other -title other "in front" & other_pid=$!
other=$(wait_window other) || fail "no other window"
send_keys "$other" shift
on_top "$other" "$id" 10 || fail "the other window is not in front"

# A file named relative to the second start's own folder.
(cd elsewhere && exec "$wine" "$exe" SAVE2.QLM) & second=$!
wait_exit "$second" 60 && [ "$RC" = 0 ] || fail "the second start did not end with 0"
[ "$(count_windows qlmedit)" = 0 ] || fail "the second start was refused"
[ "$(count_windows "$main")" = 1 ] || fail "the second start made a window of its own"
on_top "$id" "$other" 10 || fail "the running window did not come to the front"
written_is elsewhere/SAVE2.QLM || fail "the running copy did not load SAVE2"
cmp -s elsewhere/SAVE2.BAK original2 || fail "the backup is not SAVE2 as it was"

# Typed and not written: a save handed over asks first. No (the default, Return) keeps the
# typed value and the loaded save; Yes opens the other.
type_funds() { # into the funds box (at 32, 32 in the field frame at 16, 8)
  xdotool mousemove --window "$id" 60 50 click 1
  send_keys "$id" ctrl+a BackSpace
  xdotool type --window "$id" --delay 10 "$1"
}
type_funds 1234
"$wine" "$exe" "$(winpath "$work/SAVE1.QLM")" & typed=$!
box=$(wait_window "$CONFIRM_BOX" 60) || fail "no question before the typed value was given up"
wait_exit "$typed" 60 && [ "$RC" = 0 ] || fail "the start that handed over did not end with 0"
send_keys "$box" Return
written_is elsewhere/SAVE2.QLM || fail "No did not keep the loaded save"
[ "$(le32 25960 elsewhere/SAVE2.QLM)" = 1234 ] || fail "No did not keep the typed value"
type_funds 4321
"$wine" "$exe" "$(winpath "$work/SAVE1.QLM")" & typed=$!
box=$(wait_window "$CONFIRM_BOX" 60) || fail "no question for the second hand-over"
send_keys "$box" alt+y
wait_exit "$typed" 60 && [ "$RC" = 0 ] || fail "the second start that handed over did not end with 0"
written_is SAVE1.QLM || fail "Yes did not open the save handed over"
[ "$(le32 25960 elsewhere/SAVE2.QLM)" = 1234 ] || fail "Yes wrote the typed value"

# Without a file: the refusal, and the running window in front of the other one.
send_keys "$other" shift
on_top "$other" "$id" 10 || fail "the other window did not come to the front again"
"$wine" "$exe" & third=$!
box=$(wait_window qlmedit 60) || fail "no refusal for a start without a file"
on_top "$id" "$other" 10 || fail "the refusal did not bring the running window to the front"
[ "$(count_windows "$main")" = 1 ] || fail "the refused start made a window"
send_keys "$box" Return
wait_exit "$third" 30 && [ "$RC" = 0 ] || fail "the refused start did not end with 0"
kill "$other_pid"

# Killed, the copy takes its pipe and its mutex with it: a start with a file runs, and
# takes the files handed to it.
kill -9 "$first"
wait "$first" 2>/dev/null || true
wait_until -t 20 windows_are "$main" 0 || fail "the killed copy's window stays"
"$wine" "$exe" "$(winpath "$work/SAVE1.QLM")" & fourth=$!
id=$(wait_window "$main" 60) || fail "a start with a file after the kill shows no window"
[ "$(count_windows qlmedit)" = 0 ] || fail "a start after the kill was refused"
written_is SAVE1.QLM || fail "the start after the kill did not load its file"
# A name relative to the drive's own folder, which the system resolves.
(cd elsewhere && exec "$wine" "$exe" Z:SAVE2.QLM) & fifth=$!
wait_exit "$fifth" 60 && [ "$RC" = 0 ] || fail "the start handing over to the new copy failed"
written_is elsewhere/SAVE2.QLM || fail "the new copy did not take the file handed over"
close_window "$id" "$fourth" && [ "$RC" = 0 ] || fail "closing did not end the program"
echo "1 passed, 0 failed"
