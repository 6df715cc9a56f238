#!/bin/bash
# Runs a program of the Windows build under Wine: CTest's emulator for every Windows test.
#   run.sh [--qtest] PROGRAM.exe [ARGS...]
# The prefix (QLM_WINEPREFIX, one per build folder) is made by the first test that needs it;
# the DLLs come from the folders in QLM_WINEPATH, separated by colons (the Windows Qt and the
# compiler's runtime).
set -euo pipefail
: "${QLM_WINEPREFIX:?}" "${QLM_WINEPATH:?}"
export WINEPREFIX=$QLM_WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko to offer: nothing here is .NET or HTML.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINEPATH=
IFS=: read -ra dirs <<<"$QLM_WINEPATH"
for d in "${dirs[@]}"; do WINEPATH+="Z:${d//\//\\};"; done
export WINEPATH
wine=/usr/lib/wine/wine64
mkdir -p "$(dirname "$WINEPREFIX")"
# -o: the wine server started here must not inherit (and keep) the lock.
# The prefix is whole once its registry is on disk: the wine server has ended.
flock -o "$WINEPREFIX.lock" bash -c '[ -f "$WINEPREFIX/.made" ] && exit
  "$1" wineboot -i && "$2" -w && touch "$WINEPREFIX/.made"' _ "$wine" /usr/lib/wine/wineserver \
  >/dev/null 2>&1
# --qtest: a Qt Test program, which under Wine, without a console, writes its log where
# only a debugger sees it: the log goes to a file and is shown from there.
if [ "${1:-}" = --qtest ]; then
  shift
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  rc=0
  "$wine" "$@" -o "Z:${log//\//\\},txt" || rc=$?
  cat "$log"
  exit "$rc"
fi
exec "$wine" "$@"
