#!/bin/bash
# The desktop's way to a save, on a system where qlmedit is installed: the MIME database
# names the saves' type, the desktop entry is its default application, and opening a save
# from outside (gio open, xdg-open) starts the installed program with that save loaded.
#   tests/package/mime.sh [EXECUTABLE]
# EXECUTABLE: the program the desktop entry must start (default /usr/lib/qlmedit/qlmedit).
# Takes the system as it is: the installed files found through XDG_DATA_DIRS and PATH, the
# MIME and desktop databases already built, DISPLAY an X server with a window manager, and
# no copy of qlmedit running for this user. Works in a folder of its own; prints
# "mime: 1 passed, 0 failed", or "FAIL: ..." and ends with 1.
set -euo pipefail
expected=${1:-/usr/lib/qlmedit/qlmedit}
source "$(dirname "$0")/../e2e/xsession.sh"
dir=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
type=application/x-quillmar-save

make_save "$dir/original"
for name in SAVE1.QLM save2.qlm; do
  cp "$dir/original" "$dir/$name"
  got=$(xdg-mime query filetype "$dir/$name")
  [ "$got" = "$type" ] || fail "xdg-mime names $name $got"
  got=$(gio info -a standard::content-type "$dir/$name" | sed -n 's/.*standard::content-type: //p')
  [ "$got" = "$type" ] || fail "gio names $name $got"
done
# The type's icon as an icon theme finds it: GIO names it by the type too, and there is an
# icon of that name among hicolor's type icons in a data folder, as a picture and to scale.
got=$(gio info -a standard::icon "$dir/SAVE1.QLM" | sed -n 's/.*standard::icon: //p')
grep -q '\bapplication-x-quillmar-save\b' <<<"$got" || fail "gio gives the icons '$got'"
found=
IFS=: read -ra data <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
for d in "${data[@]}"; do
  [ -f "$d/icons/hicolor/48x48/mimetypes/application-x-quillmar-save.png" ] &&
    [ -f "$d/icons/hicolor/scalable/mimetypes/application-x-quillmar-save.svg" ] && found=$d
done
[ -n "$found" ] || fail "no hicolor icon application-x-quillmar-save in ${data[*]}"
got=$(xdg-mime query default "$type")
[ "$got" = io.github.qlmedit.qlmedit.desktop ] || fail "the default for $type is '$got'"
# Read whole first: gio writes line by line, and grep -q, done at the first line, would leave
# it a broken pipe, which pipefail counts as a failure.
got=$(gio mime "$type")
grep -q io.github.qlmedit.qlmedit.desktop <<<"$got" || fail "gio offers no qlmedit for $type"

for opener in "gio open" xdg-open; do
  cp "$dir/original" "$dir/SAVE1.QLM"
  rm -f "$dir/SAVE1.BAK"
  # shellcheck disable=SC2086 # the opener is a command and its first word
  (cd "$dir" && $opener "$dir/SAVE1.QLM") >/dev/null 2>&1 </dev/null &
  id=$(wait_window "$MAIN") || fail "$opener started no qlmedit"
  pid=$(xdotool getwindowpid "$id")
  [ "$(readlink "/proc/$pid/exe")" = "$expected" ] ||
    fail "$opener started $(readlink "/proc/$pid/exe"), not $expected"
  # The open of the save shows nothing: Write takes its key once the save is loaded, and
  # gives the same bytes back, with the backup beside it.
  box=$(press_until_box "$id" ctrl+s) || fail "$opener: no save loaded, Ctrl+S wrote nothing"
  cmp -s "$dir/SAVE1.BAK" "$dir/original" || fail "$opener: the backup is not the save"
  cmp -s "$dir/SAVE1.QLM" "$dir/original" || fail "$opener: the fields were not the save's"
  send_keys "$box" Return
  # Ctrl+Q, and Yes: the program ends.
  send_keys "$id" ctrl+q
  box=$(wait_window "$EXIT_BOX") || fail "$opener: Ctrl+Q did not ask"
  send_keys "$box" Return
  # Not our child (the opener started it): it can only be asked whether it still runs.
  wait_until ended "$pid" || fail "$opener: qlmedit did not end"
  pid=
  wait 2>/dev/null || true
done
echo "mime: 1 passed, 0 failed"
