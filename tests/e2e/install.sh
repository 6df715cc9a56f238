#!/bin/bash
# cmake --install lays out the program with its help file beside it, a bin/ link, the
# desktop entry and icon, and the machine-wide store; the linked program finds its help.
source "$(dirname "$0")/lib.sh"
stage=$work/stage
DESTDIR=$stage cmake --install "${QLMEDIT_BUILD:?}" --prefix /usr >/dev/null
lib=$stage/usr/lib/qlmedit
[ -x "$lib/qlmedit" ] || fail "no executable in lib/qlmedit"
[ -f "$lib/qlmedit.HLP" ] || fail "no help file beside the executable"
[ "$(readlink "$stage/usr/bin/qlmedit")" = "../lib/qlmedit/qlmedit" ] || fail "bin/qlmedit is no link"
[ -f "$stage/usr/share/applications/qlmedit.desktop" ] || fail "no desktop entry"
[ -f "$stage/usr/share/icons/hicolor/scalable/apps/qlmedit.svg" ] || fail "no icon"
for f in registry.sqlite3 registry.sqlite3-journal; do
  [ "$(stat -c %a "$stage/var/lib/qlmedit/$f")" = 666 ] || fail "$f is not writable by every user"
done
[ "$(stat -c %a "$stage/var/lib/qlmedit")" = 755 ] || fail "the store's folder is open to new files"

start_x wm
"$stage/usr/bin/qlmedit" & app=$!; pids+=("$app")
id=$(wait_window "ザ・クィルマー") || fail "the installed program shows no window"
# Help is the next control after Open while Clear and Write are disabled.
xdotool windowactivate --sync "$id" key --clearmodifiers Tab space
wait_window "ザ・クィルマー 改造プログラム ヘルプ" >/dev/null || fail "help did not open the help file"
echo "1 passed, 0 failed"
