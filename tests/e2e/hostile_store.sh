#!/bin/bash
# Sizes in the shared store that no window should take, under a real window manager: each
# start maps the window within the platform's tracking sizes, Alt+F4 closes it with exit 0,
# and the next start, by another user too, works.
source "$(dirname "$0")/lib.sh"
start_x wm
main="ザ・クィルマー"
key='SOFTWARE\VEK\QUILLMAR\UNIT1'
read -r sw sh <<<"$(xdotool getdisplaygeometry)"
# Another user shares the store as on a real machine: the folder open, the store 0666.
chmod 711 "$work"
mkdir -m 755 "$work/store"
export QLMEDIT_REGISTRY=$work/store/registry.sqlite3
other=()
if [ "$(id -u)" = 0 ]; then
  mkdir -m 700 "$work/other" "$work/other/runtime"
  chown -R 65534:65534 "$work/other"
  other=(setpriv --reuid=65534 --regid=65534 --clear-groups
    env HOME="$work/other" XDG_RUNTIME_DIR="$work/other/runtime")
fi

# run_once [AS...]: starts the program, checks the frame, closes it with Alt+F4.
run_once() {
  local id now w h
  "$@" "$QLMEDIT" &
  app=$!
  id=$(wait_window "$main") || fail "no window${1:+ for another user}"
  now=$(frame "$id")
  read -r _ _ w h <<<"$now"
  [ "$w" -ge 136 ] && [ "$h" -ge 39 ] || fail "a window of $w x $h cannot be used"
  [ "$w" -le $((sw + 10)) ] && [ "$h" -le $((sh + 40)) ] || fail "a window of $w x $h is larger than the desktop"
  send_keys "$id" alt+F4
  wait_exit "$app" && [ "$RC" = 0 ] || fail "closing did not end the program with 0"
}

for size in "100000 100000" "2147483647 2147483647" "0 0" "-500 -500" "1 1"; do
  rm -f "$QLMEDIT_REGISTRY" "$QLMEDIT_REGISTRY-journal"
  # shellcheck disable=SC2086
  [ "$("$TOOL" store-write "$key" 10 20 $size)" = ok ] || fail "cannot store a placement"
  chmod 666 "$QLMEDIT_REGISTRY" "$QLMEDIT_REGISTRY-journal"
  run_once
  if [ ${#other[@]} -gt 0 ]; then run_once "${other[@]}"; else run_once; fi
done
echo "5 passed, 0 failed"
