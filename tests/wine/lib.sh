#!/bin/bash
# Its variables are for the tests that source it:
# shellcheck disable=SC2034
# Shared by the Windows end-to-end tests: a new Wine prefix of their own, a private X server
# with openbox and the waits of tests/e2e/xsession.sh, and the Windows program's window names.
set -euo pipefail
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A UTF-8 locale: what Wine shows and passes on as text.
export LANG=C.UTF-8
unset WINEPATH DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
main="ザ・クィルマー"
cleanup() {
  # everything this prefix runs, then the X server
  "$wineserver" -k 2>/dev/null || true
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/xsession.sh"

# The prefix, made whole before a window shows: its registry is on disk once the wine
# server has ended.
new_prefix() {
  "$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot cannot make a prefix"
  "$wineserver" -w
}

# unzip_program: the zip's qlmedit.exe (QLMEDIT_ZIP) unzipped into the test's folder; its
# path in exe.
unzip_program() {
  unzip -q "${QLMEDIT_ZIP:?the zip for Windows}" -d "$work/unzipped"
  exe=$(echo "$work"/unzipped/*/qlmedit.exe)
  [ -f "$exe" ] || fail "no qlmedit.exe in the zip"
}

# winpath PATH: the name Windows programs in the prefix see for a Linux path.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# reg_value KEY [NAME]: the data `reg query` shows for a value (without NAME, the key's
# default value), as "TYPE DATA".
reg_value() {
  local query=(/ve) shown="(Default)"
  [ -n "${2:-}" ] && query=(/v "$2") && shown=$2
  "$wine" reg query "$1" "${query[@]}" 2>/dev/null | tr -d '\r' |
    awk -v n="$shown" '$1 == n { $1 = ""; sub(/^ +/, ""); print; exit }'
}

# le32 OFFSET FILE: the signed 32-bit little-endian number at OFFSET.
le32() { od -An -td4 -j"$1" -N4 "$2" | tr -d ' '; }
# poke FILE OFFSET VALUE: writes a 32-bit little-endian number.
poke() {
  printf "$(printf '%08x' "$3" | sed -E 's/(..)(..)(..)(..)/\\x\4\\x\3\\x\2\\x\1/')" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# save FILE: a save of 30000 bytes with funds 1000 and population 5000.
save() {
  head -c 30000 /dev/urandom >"$1"
  poke "$1" 25960 1000
  poke "$1" 27032 5000
}
