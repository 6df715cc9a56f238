#!/bin/bash
# The upgrade from 1.0 on a machine where 1.0 was used: under 1.0 every user wrote the one
# shared store (0666, its journal beside it), a user first, then root, and then the user
# made it a sparse file of 8 GiB. The upgrade to the package given finishes and leaves the
# store root's alone (folder 0755, store 0644, no journal), started afresh: nothing of what
# anyone could write is copied or kept as root's placement. Root's window opens centred,
# and root's next close stores its placement again, which the user then starts at.
# Configuring the package again, as dpkg-reconfigure or a repeated upgrade does, changes
# nothing. Needs root and a machine without qlmedit; purges it again.
#   tests/package/upgrade.sh DEB
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
new=$(realpath "${1:?the .deb to upgrade to}")
# The 1.0 package first, then an X server of its own, as the package's own test has it.
if [ -z "${QLMEDIT_TEST_XVFB:-}" ]; then
  old=$(bash "$here/release-1.0.sh")
  exec env QLMEDIT_TEST_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset -r" \
    bash "$0" "$new" "$old"
fi
old=$2
export LANG=C.UTF-8 QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QLMEDIT_REGISTRY XDG_STATE_HOME XDG_CONFIG_HOME
source "$here/../e2e/xsession.sh"
source "$here/lib.sh"
folder=/var/lib/qlmedit
store=$folder/registry.sqlite3

WORK=$(mktemp -d)
chmod 711 "$WORK"
cleanup() {
  stop_x
  if dpkg-query -W -f='${Status}' qlmedit 2>/dev/null | grep -q installed; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq qlmedit \
      >/dev/null 2>&1 || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "$1" >"$WORK/apt.log" 2>&1 ||
    { cat "$WORK/apt.log"; fail "apt-get install $1"; }
}
# state: every path under the store's folder with its mode and owner, every file's sha256.
state() {
  find "$folder" -printf '%p %m %u %g\n' | sort
  find "$folder" -type f -exec sha256sum {} + | sort
}

apt_install "$old"
[ "$(mode "$store")" = "666 0 0" ] || fail "1.0 left its store $(mode "$store"), not shared"
start_wm
# centred on the 1280x1024 screen at its designed outer size
centred="539 289 202 446"
start 60001
# 1.0 maps its window first and puts its frame right once it is framed: what it shows at
# first is no placement to compare with, and a move before then would be undone.
wait_frame "$ID" "$centred" >/dev/null
leave 300 200
close
start 0
timeout 10 xdotool windowsize --sync "$ID" 260 500 || fail "the window was not resized"
leave 100 120
root_left=$LEFT
close
[ -e "$store-journal" ] || fail "1.0 left no journal beside its store"
# Sparse: it takes no room of its own, a copy of it would fill the disk.
as_user 60001 "$WORK/home-60001"
"${AS[@]}" truncate -s 8G "$store" || fail "the user could not grow 1.0's store"
[ "$(stat -c %s "$store")" = 8589934592 ] || fail "1.0's store is not of 8 GiB"

apt_install "$new"
[ "$(mode "$folder")" = "755 0 0" ] || fail "after the upgrade the store's folder is $(mode "$folder")"
[ "$(mode "$store")" = "644 0 0" ] || fail "after the upgrade the store is $(mode "$store")"
[ ! -e "$store-journal" ] && [ ! -L "$store-journal" ] || fail "the upgrade left 1.0's journal"
[ "$(stat -c %s "$store")" -lt 1048576 ] ||
  fail "the upgrade kept 1.0's store of $(stat -c %s "$store") bytes"
start 0
at "$centred" "root's window after the upgrade, which nothing of 1.0's places"
[ "$(frame "$ID")" != "$root_left" ] || fail "root's window took 1.0's placement"
leave 150 130
root_left=$LEFT
close
start 0
at "$root_left" "root's window at its next start"
close
upgraded=$(state)
start 60001
at "$root_left" "the user's window after the upgrade"
close
[ "$(state)" = "$upgraded" ] || fail "a user's close after the upgrade changed the machine-wide store"

# Configuring again changes nothing: modes, owners, contents.
configured=$(state)
DEBIAN_FRONTEND=noninteractive dpkg-reconfigure qlmedit >/dev/null
[ "$(state)" = "$configured" ] ||
  fail "dpkg-reconfigure changed the store: $(diff <(echo "$configured") <(state))"
/var/lib/dpkg/info/qlmedit.postinst configure 1.0
[ "$(state)" = "$configured" ] || fail "the upgrade's configure, run again, changed the store"
echo "upgrade: 1 passed, 0 failed"
