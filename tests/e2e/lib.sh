#!/bin/bash
# Its variables are for the tests that source it:
# shellcheck disable=SC2034
# The end-to-end tests' start: an isolated environment (a temporary folder with its own
# home, runtime folder and settings store), the X client platform, and the shell test
# library (xsession.sh); the X server that a test starts is ended with the folder.
set -euo pipefail
QLMEDIT=${QLMEDIT:?path to qlmedit}
TOOL=${QLMEDIT_TEST_HELPERS:?folder of the test helpers}/qlm_filetool
work=$(mktemp -d)
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

# use_machine_store PATH: the machine-wide store at PATH for the programs the test starts:
# QLMEDIT_REGISTRY names it for every user but root; root's has one place, /var/lib/qlmedit,
# which in the test's own mount namespace (tools/private_var_lib.sh) shows PATH's folder.
use_machine_store() {
  export QLMEDIT_REGISTRY=$1
  [ "$(id -u)" = 0 ] || return 0
  [ "${QLMEDIT_PRIVATE_VAR_LIB:-}" = 1 ] && [ "$(stat -f -c %T /var/lib)" = tmpfs ] ||
    fail "as root, run this through ctest or tests/tools/private_var_lib.sh"
  [ "${1##*/}" = registry.sqlite3 ] || fail "root's store is named registry.sqlite3"
  while umount --lazy /var/lib/qlmedit 2>/dev/null; do :; done
  mount --bind "${1%/*}" /var/lib/qlmedit || fail "cannot show ${1%/*} as root's store folder"
}
use_machine_store "$work/registry.sqlite3"
