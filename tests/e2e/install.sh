#!/bin/bash
# cmake --install lays out the program with its help file beside it, a bin/ link, the desktop
# entry, metainfo, icons and man page, inside DESTDIR + prefix and nowhere else; a user may
# install into a prefix of their own. The store is a step of its own; the linked program finds
# its help.
source "$(dirname "$0")/lib.sh"
stage=$work/stage
DESTDIR=$stage cmake --install "${QLMEDIT_BUILD:?}" --prefix /usr >/dev/null
[ "$(ls "$stage")" = usr ] || fail "the install wrote outside its prefix: $(ls "$stage")"
lib=$stage/usr/lib/qlmedit
[ -x "$lib/qlmedit" ] || fail "no executable in lib/qlmedit"
[ -f "$lib/qlmedit.HLP" ] || fail "no help file beside the executable"
[ "$(readlink "$stage/usr/bin/qlmedit")" = "../lib/qlmedit/qlmedit" ] || fail "bin/qlmedit is no link"
share=$stage/usr/share
for f in applications/io.github.qlmedit.qlmedit.desktop metainfo/io.github.qlmedit.qlmedit.metainfo.xml \
  icons/hicolor/scalable/apps/qlmedit.svg icons/hicolor/16x16/apps/qlmedit.png \
  icons/hicolor/256x256/apps/qlmedit.png man/man1/qlmedit.1 mime/packages/io.github.qlmedit.qlmedit.xml; do
  [ -f "$share/$f" ] || fail "$f not installed"
done
# The version is the project's.
grep -q "^\.TH QLMEDIT 1 .* \"qlmedit ${QLMEDIT_VERSION:?}\"" "$share/man/man1/qlmedit.1" ||
  fail "the man page does not say qlmedit $QLMEDIT_VERSION"
grep -q "<release version=\"$QLMEDIT_VERSION\"" "$share/metainfo/io.github.qlmedit.qlmedit.metainfo.xml" ||
  fail "the metainfo has no release $QLMEDIT_VERSION"

# The store, prepared as the package does it: only its owner writes it, and no journal; a
# second run changes nothing. Then once more over the layout of 1.0, where every user wrote
# the store and its journal: the store starts afresh, since anyone could have written what it
# held, and a descriptor that someone opened for writing under 1.0 does not reach it.
store=$stage/var/lib/qlmedit
db=$store/registry.sqlite3
"$lib/prepare-store" "$store"
for old in "" 1.0; do
  if [ "$old" = 1.0 ]; then
    chmod 0777 "$store"
    printf 'placement of 1.0' >"$db"
    printf 'planted' >"$db-journal"
    chmod 0666 "$db" "$db-journal"
    exec 7<>"$db"
    "$lib/prepare-store" "$store"
    [ ! -s "$db" ] || fail "the store kept what anyone could write under 1.0"
    printf 'WAL' >&7
    exec 7>&-
    [ ! -s "$db" ] || fail "a descriptor of 1.0's still writes the store"
  else
    before=$(stat -c '%i' "$db")$(sha1sum <"$db")
    "$lib/prepare-store" "$store"
    [ "$(stat -c '%i' "$db")$(sha1sum <"$db")" = "$before" ] || fail "a second run changed the store"
  fi
  [ "$(stat -c '%a %u' "$store")" = "755 $(id -u)" ] || fail "the store's folder is open to others${old:+ after $old}"
  [ "$(stat -c '%a %u' "$db")" = "644 $(id -u)" ] ||
    fail "the store is writable by others${old:+ after $old}"
  [ ! -e "$db-journal" ] || fail "a journal is left beside the store${old:+ after $old}"
done

# A user installs into a prefix of their own.
if [ "$(id -u)" = 0 ]; then
  mkdir -m 700 "$work/user"
  chown 65534:65534 "$work/user"
  chmod 711 "$work"
  # The user's own build would be theirs: let them write its install manifest.
  manifest=$QLMEDIT_BUILD/install_manifest.txt
  touch "$manifest"
  chmod 666 "$manifest"
  as_user 65534 "$work/user-home"
  "${AS[@]}" cmake --install "$QLMEDIT_BUILD" --prefix "$work/user/.local" >/dev/null ||
    fail "a user cannot install into a prefix of their own"
  chmod 644 "$manifest"
  [ -x "$work/user/.local/lib/qlmedit/qlmedit" ] || fail "nothing installed in the user's prefix"
fi

start_x wm
"$stage/usr/bin/qlmedit" &
id=$(wait_window "$MAIN") || fail "the installed program shows no window"
# Its own icon in the sizes a title bar or switcher draws, and no more: the window manager
# reads them all before it shows the window.
icons=$(xprop -id "$id" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
[ "$icons" = "Icon (16 x 16) Icon (32 x 32) Icon (48 x 48) " ] ||
  fail "the window's own icon is not 16, 32 and 48 px: ${icons:-none}"
# Help is the next control after Open while Clear and Write are disabled.
send_keys "$id" Tab space
wait_window "$HELP" >/dev/null || fail "help did not open the help file"
echo "1 passed, 0 failed"
[ "$(id -u)" = 0 ] || skip "a user's own prefix needs root to act as that user"
