#!/bin/bash
# Sizes in root's machine-wide store that no window should take, under a real window
# manager: each start maps the window within the platform's tracking sizes, Alt+F4 closes it
# with exit 0, and the next start works; another user with no placement of their own gets
# root's as stored, and closing keeps theirs in their own store, not in root's.
source "$(dirname "$0")/lib.sh"
start_x wm
read -r sw sh <<<"$(xdotool getdisplaygeometry)"
# Another user reads the store as on a real machine: root's folder 0755, the store 0644.
chmod 711 "$work"
mkdir -m 755 "$work/store"
use_machine_store "$work/store/registry.sqlite3"
other=()
own=
if [ "$(id -u)" = 0 ]; then
  as_user 65534 "$work/other"
  other=("${AS[@]}")
  own=$work/other/.local/state/qlmedit/registry.sqlite3
fi

# run_once [AS...]: starts the program, checks the frame, closes it with Alt+F4.
run_once() {
  local id now w h
  "$@" "$QLMEDIT" &
  app=$!
  id=$(wait_window "$MAIN") || fail "no window${1:+ for another user}"
  now=$(frame "$id")
  read -r _ _ w h <<<"$now"
  [ "$w" -ge 136 ] && [ "$h" -ge 39 ] || fail "a window of $w x $h cannot be used"
  [ "$w" -le $((sw + 10)) ] && [ "$h" -le $((sh + 40)) ] || fail "a window of $w x $h is larger than the desktop"
  close_window "$id" "$app" && [ "$RC" = 0 ] || fail "closing did not end the program with 0"
}

for size in "100000 100000" "2147483647 2147483647" "0 0" "-500 -500" "1 1"; do
  rm -f "$QLMEDIT_REGISTRY" ${own:+"$own"}
  # shellcheck disable=SC2086
  [ "$("$TOOL" store-write "$UNIT1_KEY" 10 20 $size)" = ok ] || fail "cannot store a placement"
  if [ ${#other[@]} -gt 0 ]; then
    stored=$("$TOOL" store-read "$UNIT1_KEY")
    run_once "${other[@]}"
    [ "$("$TOOL" store-read "$UNIT1_KEY")" = "$stored" ] || fail "another user's close changed root's placement"
    [ -f "$own" ] || fail "another user's close kept no placement of their own"
  fi
  run_once
done
echo "5 passed, 0 failed"
[ ${#other[@]} -gt 0 ] || skip "another user's starts need root"
