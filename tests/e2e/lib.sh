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
export QLMEDIT_REGISTRY=$work/registry.sqlite3
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
cleanup() {
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
