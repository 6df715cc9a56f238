#!/bin/bash
# A later start hands its file to the running copy: one window, the new save loaded, the
# window in front, asking first where typed values would be given up. A start without a file
# is refused and brings the window to the front.
# Another user cannot reach the running copy; after a kill, a start with a file runs.
source "$(dirname "$0")/lib.sh"
start_x wm
cd "$work"
mkdir elsewhere
make_save SAVE1.QLM
make_save elsewhere/SAVE2.QLM
cp SAVE1.QLM original1
cp elsewhere/SAVE2.QLM original2

# focused WINDOW: WINDOW has the focus.
focused() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# written_is FILE: Ctrl+S writes the save that is loaded; true when that was FILE (its
# backup is then the file as it was before). A successful open shows nothing, so the key is
# pressed until the write answers: before a load, Write is disabled and takes no key.
written_is() {
  local box
  rm -f SAVE1.BAK elsewhere/SAVE2.BAK
  box=$(press_until_box "$id" ctrl+s) || fail "no message after Ctrl+S"
  send_keys "$box" Return
  [ "$(count_windows "$BOX" 0)" = 0 ] || fail "the message stayed"
  [ -f "${1%.QLM}.BAK" ] && [ "$(find . -name '*.BAK' | wc -l)" = 1 ]
}

"$QLMEDIT" SAVE1.QLM & first=$!
id=$(wait_window "$MAIN") || fail "the first copy shows no window"
written_is SAVE1.QLM || fail "the first copy did not load SAVE1"
xmessage -name other -title other "in front" & other_pid=$!
other=$(wait_window other) || fail "no other window"
send_keys "$other" shift
on_top "$other" "$id" || fail "the other window is not in front"

# A file named relative to the second start's own folder.
(cd elsewhere && exec "$QLMEDIT" SAVE2.QLM) & second=$!
wait_exit "$second" && [ "$RC" = 0 ] || fail "the second start did not end with 0"
[ "$(count_windows "$BOX")" = 0 ] || fail "the second start was refused"
[ "$(count_windows "$MAIN")" = 1 ] || fail "the second start made a window of its own"
on_top "$id" "$other" || fail "the running window did not come to the front"
wait_until -t 5 focused "$id" || fail "the running window did not get the focus"
written_is elsewhere/SAVE2.QLM || fail "the running copy did not load SAVE2"
cmp -s elsewhere/SAVE2.BAK original2 || fail "the backup is not SAVE2 as it was"

# funds FILE: the funds the save holds.
funds() { od -An -tu4 -j"$FUNDS_AT" -N4 "$1" | tr -d ' '; }
# type_funds VALUE: VALUE typed into the funds box (at 32, 32 in the field frame at 16, 8).
type_funds() {
  xdotool mousemove --window "$id" 60 50 click 1
  send_keys "$id" ctrl+a BackSpace
  xdotool type --window "$id" --delay 10 "$1"
}
# Typed and not written: a save handed over asks first. No (the default, Return) keeps the
# typed value and the loaded save; Yes opens the other.
type_funds 1234
"$QLMEDIT" SAVE1.QLM & typed=$!
box=$(wait_window "$CONFIRM_BOX") || fail "no question before the typed value was given up"
wait_exit "$typed" && [ "$RC" = 0 ] || fail "the start that handed over did not end with 0"
send_keys "$box" Return
written_is elsewhere/SAVE2.QLM || fail "No did not keep the loaded save"
[ "$(funds elsewhere/SAVE2.QLM)" = 1234 ] || fail "No did not keep the typed value"
type_funds 4321
"$QLMEDIT" SAVE1.QLM & typed=$!
box=$(wait_window "$CONFIRM_BOX") || fail "no question for the second hand-over"
send_keys "$box" alt+y
wait_exit "$typed" && [ "$RC" = 0 ] || fail "the second start that handed over did not end with 0"
written_is SAVE1.QLM || fail "Yes did not open the save handed over"
[ "$(funds elsewhere/SAVE2.QLM)" = 1234 ] || fail "Yes wrote the typed value"

# Without a file: the refusal, and the running window in front of the other one.
send_keys "$other" shift
on_top "$other" "$id" || fail "the other window did not come to the front again"
"$QLMEDIT" & third=$!
box=$(wait_window "$BOX") || fail "no refusal for a start without a file"
on_top "$id" "$other" || fail "the refusal did not bring the running window to the front"
[ "$(count_windows "$MAIN")" = 1 ] || fail "the refused start made a window"
send_keys "$box" Return
wait_exit "$third" && [ "$RC" = 0 ] || fail "the refused start did not end with 0"
kill "$other_pid"

if [ "$(id -u)" = 0 ]; then
  # Another user: kept out by the folder's and the socket's modes, and, past those, by the
  # running copy's check of who connects. The running copy keeps SAVE1.
  cp "$TOOL" "$work/qlm_filetool"
  chmod 755 "$work" "$work/qlm_filetool"
  cp SAVE1.QLM evil.QLM
  chmod 644 evil.QLM
  socket=$XDG_RUNTIME_DIR/AppMutex.socket
  as_user 65534 "$work/nobody"
  out=$("${AS[@]}" "$work/qlm_filetool" channel-connect "$socket" "$work/evil.QLM")
  [ "$out" = "error Permission denied" ] || fail "another user reached the socket: $out"
  as_user 65534 "$work/nobody" --inh-caps=+dac_override --ambient-caps=+dac_override
  out=$("${AS[@]}" "$work/qlm_filetool" channel-connect "$socket" "$work/evil.QLM")
  [ "$out" = refused ] || fail "the running copy took another user's file: $out"
  written_is SAVE1.QLM || fail "another user's file was opened"
fi

# Killed, the copy leaves its socket behind; a start with a file runs, and takes it over.
kill -9 "$first"
wait "$first" 2>/dev/null || true
[ -S "$XDG_RUNTIME_DIR/AppMutex.socket" ] || fail "no socket left by the kill"
"$QLMEDIT" SAVE1.QLM & fourth=$!
id=$(wait_window "$MAIN") || fail "a start with a file after the kill shows no window"
[ "$(count_windows "$BOX")" = 0 ] || fail "a start after the kill was refused"
written_is SAVE1.QLM || fail "the start after the kill did not load its file"
"$QLMEDIT" "$work/elsewhere/SAVE2.QLM" & fifth=$!
wait_exit "$fifth" && [ "$RC" = 0 ] || fail "the start handing over to the new copy failed"
written_is elsewhere/SAVE2.QLM || fail "the new copy did not take the file handed over"
close_window "$id" "$fourth" && [ "$RC" = 0 ] || fail "closing did not end the program"
echo "1 passed, 0 failed"
[ "$(id -u)" = 0 ] || skip "another user needs root"
