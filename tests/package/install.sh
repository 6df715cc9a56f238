#!/bin/bash
# The Debian package as a user gets it: built the Debian way, clean for lintian, installed
# with apt, used end to end by two users under Xvfb with openbox (open a save, write it,
# close; the second sees the placement the first left; the window has its own icon), then
# purged without a trace. Needs root; leaves the machine as it found it, and so does nothing
# on a machine that already has the package or its store.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" != 0 ]; then echo "package: skipped, needs root"; exit 0; fi
if dpkg-query -W -f='${Status}' qlmedit 2>/dev/null | grep -q installed || [ -e /var/lib/qlmedit ]; then
  echo "package: skipped, this machine already has qlmedit or its store"
  exit 0
fi
"$root/scripts/package" >/dev/null
deb=$(ls "$root"/dist/qlmedit_*_amd64.deb)
lintian --fail-on error,warning "$root"/dist/qlmedit_*_amd64.changes

work=$(mktemp -d)
before=$(dpkg-query -W -f='${Package}\n' | sort)
QLMEDIT=/usr/bin/qlmedit
cleanup() {
  declare -F stop_x >/dev/null && stop_x
  if dpkg-query -W -f='${Status}' qlmedit 2>/dev/null | grep -q installed; then
    apt-get purge -y -qq qlmedit >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
[ "$(readlink -f /usr/bin/qlmedit)" = /usr/lib/qlmedit/qlmedit ] || fail "no /usr/bin/qlmedit"
[ -f /usr/lib/qlmedit/qlmedit.HLP ] || fail "no help file beside the program"
[ "$(stat -c %a /var/lib/qlmedit/registry.sqlite3)" = 666 ] || fail "the store is not shared"

source "$root/tests/e2e/xsession.sh"
unset WAYLAND_DISPLAY QLMEDIT_REGISTRY
export QT_QPA_PLATFORM=xcb
chmod 711 "$work"
start_x wm
main="ザ・クィルマー"

# as UID: runs the installed program as that user, with a home and runtime folder of its own.
as() {
  local uid=$1
  shift
  mkdir -p "$work/$uid/runtime"
  chmod 700 "$work/$uid" "$work/$uid/runtime"
  chown -R "$uid:$uid" "$work/$uid"
  setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    env HOME="$work/$uid" XDG_RUNTIME_DIR="$work/$uid/runtime" "$@"
}
# The first user opens a save, writes it, moves the window and closes it.
save=$work/60001/SAVE1.QLM
as 60001 true
head -c 30000 /dev/urandom >"$save"
chown 60001:60001 "$save"
as 60001 "$QLMEDIT" &
app=$!
id=$(wait_window "$main") || fail "no window for the first user"
xprop -id "$id" _NET_WM_ICON | grep -q 'Icon (16 x 16)' || fail "the window has no icon of its own"
xdotool windowactivate --sync "$id" key --clearmodifiers space # Open has the focus
for _ in $(seq 200); do [ "$(xdotool getactivewindow)" != "$id" ] && break; sleep 0.1; done
xdotool type --delay 5 "$save"
xdotool key --clearmodifiers Return
for _ in $(seq 200); do [ "$(xdotool getactivewindow)" = "$id" ] && break; sleep 0.1; done
# Write is two stops after Open once a save is loaded.
xdotool windowactivate --sync "$id" key --clearmodifiers Tab Tab space
box=$(wait_window qlmedit) || fail "no message after the write"
xdotool windowactivate --sync "$box" key --clearmodifiers Return
[ -f "$work/60001/SAVE1.BAK" ] || fail "the write made no backup"
xdotool windowmove --sync "$id" 100 120
left=$(frame "$id")
xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4
wait "$app" || fail "the first user's run did not end with 0"

# The second user sees where the first left the window.
as 60002 "$QLMEDIT" &
app=$!
id=$(wait_window "$main") || fail "no window for the second user"
now=
for _ in $(seq 200); do now=$(frame "$id"); [ "$now" = "$left" ] && break; sleep 0.1; done
[ "$now" = "$left" ] || fail "the second user's window is at '$now', the first left it at '$left'"
xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4
wait "$app" || fail "the second user's run did not end with 0"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq qlmedit >/dev/null
for f in /usr/bin/qlmedit /usr/lib/qlmedit /var/lib/qlmedit \
  /usr/share/applications/io.github.qlmedit.qlmedit.desktop /usr/share/man/man1/qlmedit.1.gz; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after the purge"
done
[ "$(dpkg-query -W -f='${Package}\n' | sort)" = "$before" ] || fail "the installed packages changed"
echo "package: 1 passed, 0 failed"
