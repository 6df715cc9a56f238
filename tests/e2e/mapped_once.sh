#!/bin/bash
# A window manager that says which frame a window will get is asked before the window is
# mapped, and the window is mapped once, at the size that the frame needs around it, not
# resized after it is shown. One that says it answers and never does leaves the window shown
# as without a window manager, and framed as wanted when a real one comes.
source "$(dirname "$0")/lib.sh"
XMAP=$QLMEDIT_TEST_HELPERS/qlm_xmap

# mapped WANT: qlmedit's window is mapped at the client size WANT and never resized after.
mapped() {
  local seen
  seen=$("$XMAP" "$QLMEDIT") || fail "qlm_xmap did not see the window mapped"
  [ "$seen" = "MAPPED $1" ] || fail "$2: mapped as '$(tr '\n' ' ' <<<"$seen")', wanted 'MAPPED $1' and no resize"
}

start_x wm
# openbox frames with 1, 1, 20 and 5 pixels: the designed outer size 202x446 leaves 200x421.
mapped 200x421 "openbox"
rm -f "$QLMEDIT_REGISTRY" "$QLMEDIT_REGISTRY-journal"
[ "$("$TOOL" store-write "$UNIT1_KEY" 100 120 260 500)" = ok ] ||
  fail "cannot store a placement"
mapped 258x475 "openbox, a stored placement"
rm -f "$QLMEDIT_REGISTRY" "$QLMEDIT_REGISTRY-journal"

# openbox busy (stopped) from before the start until the program's event loop runs: its
# answer comes after the window stopped waiting for it, and the window's own requests of the
# meantime reach the server only then, before openbox frames it. The frame lands where it is
# wanted all the same, centred or as stored.
# The rows: a placement stored or none, and the frame wanted then.
rows='|539 289 202 446
100 120 260 500|100 120 260 500'
# store_row STORED: that placement stored, when the row has one.
store_row() {
  [ -n "$1" ] || return 0
  # shellcheck disable=SC2086 # the four numbers, a word each
  [ "$("$TOOL" store-write "$UNIT1_KEY" $1)" = ok ] || fail "cannot store a placement"
}
# framed_as WINDOW WANT WHAT: the window is framed at WANT; then its program ($app) ends and
# the store goes, for the next row.
framed_as() {
  local now
  now=$(wait_frame "$1" "$2")
  [ "$now" = "$2" ] || fail "$3: framed at '$now', wanted '$2'"
  kill -9 "$app"
  wait "$app" 2>/dev/null || true
  rm -f "$QLMEDIT_REGISTRY" "$QLMEDIT_REGISTRY-journal"
}
# named NAME: a window has that name, mapped or not; its id goes to FOUND.
named() {
  FOUND=$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)
  [ -n "$FOUND" ]
}
while IFS='|' read -r stored want; do
  store_row "$stored"
  kill -STOP "$WM"
  "$QLMEDIT" &
  app=$!
  shown=0
  { wait_until named "$MAIN" && "$QLMEDIT_TEST_HELPERS/qlm_xping" "$FOUND"; } || shown=$?
  kill -CONT "$WM"
  [ "$shown" = 0 ] || fail "no window whose program runs on while openbox is stopped"
  framed_as "$FOUND" "$want" "openbox late${stored:+, stored '$stored'}"
done <<<"$rows"
kill "$WM"
wait "$WM" 2>/dev/null || true

# The same, step by step: a window manager that answers only once the program's event loop
# runs, then carries out the window's requests of the meantime one by one, each seen by the
# program before the next, and only then frames the window as openbox does.
"$QLMEDIT_TEST_HELPERS/qlm_latewm" >"$work/latewm" 2>&1 &
late=$!
wait_until grep -q READY "$work/latewm" || fail "qlm_latewm did not start: $(cat "$work/latewm")"
while IFS='|' read -r stored want; do
  store_row "$stored"
  "$QLMEDIT" &
  app=$!
  id=$(wait_window "$MAIN") || fail "no window beside the late window manager"
  framed_as "$id" "$want" "a late window manager${stored:+, stored '$stored'}"
done <<<"$rows"
kill "$late"
wait "$late" 2>/dev/null || true

# A window manager that says it answers the request, and never does.
xmessage -name qlmsilent -title qlmsilent silent >/dev/null 2>&1 &
silent=$(wait_window qlmsilent) || fail "no window for the silent window manager"
xprop -id "$silent" -f _NET_SUPPORTING_WM_CHECK 32x -set _NET_SUPPORTING_WM_CHECK "$silent"
xprop -root -f _NET_SUPPORTING_WM_CHECK 32x -set _NET_SUPPORTING_WM_CHECK "$silent"
xprop -root -f _NET_SUPPORTED 32a -set _NET_SUPPORTED _NET_REQUEST_FRAME_EXTENTS,_NET_FRAME_EXTENTS
mapped 202x446 "a window manager that never answers"
"$QLMEDIT" &
app=$!
id=$(wait_window "$MAIN") || fail "no window beside the silent window manager"
want="539 289 202 446"
now=$(wait_frame "$id" "$want")
[ "$now" = "$want" ] || fail "beside the silent window manager at '$now', wanted '$want'"
start_wm
xprop -id "$id" _NET_FRAME_EXTENTS | grep -q = || fail "openbox did not frame the window"
now=$(wait_frame "$id" "$want")
[ "$now" = "$want" ] || fail "framed by openbox after the silent one at '$now', wanted '$want'"
kill -9 "$app"
wait "$app" 2>/dev/null || true
echo "8 passed, 0 failed"
