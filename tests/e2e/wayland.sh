#!/bin/bash
# A Wayland session without X: the program starts and shows its window under the desktop
# entry's app id, a save is opened and
# written through the real window, and since Wayland keeps window positions to itself, the
# shared store is neither read nor written.
source "$(dirname "$0")/lib.sh"
unset DISPLAY QT_QPA_PLATFORM
command -v weston >/dev/null || fail "weston is not installed"
weston --backend=headless-backend.so --socket=qlm-wayland --idle-time=0 \
  >"$work/weston.log" 2>&1 &
# weston says it is ready by creating its socket.
wait_until test -S "$XDG_RUNTIME_DIR/qlm-wayland" ||
  fail "weston did not start: $(tail -5 "$work/weston.log")"
export WAYLAND_DISPLAY=qlm-wayland
[ "$("$TOOL" store-write "$UNIT1_KEY" -3 -30 300 400)" = ok ] || fail "cannot store a placement"
before=$(sha256sum "$QLMEDIT_REGISTRY")

# The program itself: its window is titled and drawn (the client's own protocol log says so).
WAYLAND_DEBUG=client "$QLMEDIT" 2>"$work/client.log" &
app=$!
# shown_or_ended: the client's log has the window titled and drawn, or the client ended.
shown_or_ended() {
  ended "$app" || { grep -q "set_title(\"$MAIN\")" "$work/client.log" &&
    grep -q 'wl_surface@[0-9]*\.attach(wl_buffer' "$work/client.log"; }
}
wait_until -t 30 shown_or_ended && ! ended "$app" ||
  fail "no window under Wayland: $(grep -v '^\[' "$work/client.log" | tail -5)"
# Its app id is the desktop entry's, so that a dock finds the entry and its icon.
ids=$(sed -n 's/.*set_app_id("\([^"]*\)").*/\1/p' "$work/client.log" | sort -u)
[ "$ids" = io.github.qlmedit.qlmedit ] || fail "the app id is '$ids'"
# Qt's own teardown of its Wayland connection can hang for good (an event thread told to quit
# just as it was woken to read leaves its read prepared, and the join of the other waits on
# it). Injected, the join never returns; the program ends without that teardown.
hung_teardown=(LD_PRELOAD="$QLMEDIT_TEST_HELPERS/qlm_hangjoin.so"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
# A later start hands its save to the running copy and ends.
make_save "$work/HANDED.QLM"
rc=0
env "${hung_teardown[@]}" timeout 60 "$QLMEDIT" "$work/HANDED.QLM" 2>"$work/later.err" || rc=$?
[ "$rc" != 124 ] || fail "a later start did not end: $(tail -3 "$work/later.err")"
[ "$rc" = 0 ] || fail "a later start failed ($rc): $(tail -3 "$work/later.err")"
! ended "$app" || fail "the running copy ended"
kill -9 "$app"
wait "$app" 2>/dev/null || true

# edit_pass SAVE [ENV...]: one editing pass through the real window and dialogs, closed as a
# user closes it, with ENV added to its environment; it writes 1234 as the funds. The pass
# must end by itself, as the program must.
edit_pass() {
  local save=$1 out rc=0
  shift
  head -c 30000 /dev/zero >"$save"
  out=$(env QT_QPA_PLATFORM=wayland "$@" timeout 60 "$QLMEDIT_TEST_HELPERS/qlm_edittool" \
    "$save" 1234 5678 2>"$work/pass.err") || rc=$?
  [ "$rc" != 124 ] || fail "the editing pass did not end: $(tail -3 "$work/pass.err")"
  [ "$rc" = 0 ] || fail "the editing pass failed ($rc): $(tail -3 "$work/pass.err")"
  grep -q "box: $WRITTEN" <<<"$out" || fail "the write did not succeed: $out"
  [ -f "${save%.QLM}.BAK" ] || fail "no backup"
  [ "$(od -An -tu4 -j"$FUNDS_AT" -N4 "$save" | tr -d ' ')" = 1234 ] || fail "funds not written"
}
edit_pass "$work/SAVE1.QLM"
edit_pass "$work/SAVE2.QLM" "${hung_teardown[@]}"
[ "$(sha256sum "$QLMEDIT_REGISTRY")" = "$before" ] || fail "the shared store was changed"
[ "$("$TOOL" store-read "$UNIT1_KEY")" = "-3 -30 300 400" ] || fail "the stored placement changed"
echo "4 passed, 0 failed"
