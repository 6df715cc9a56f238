#!/bin/bash
# The components reach QtCore and platform/core only: no system header of their own either,
# every system call goes through platform/core (fence.py, which fences forms/ as well). Each
# probe includes one spelling of a widget or GUI header and must fail to build on exactly
# that header being not found, not on some other error; and the components target links
# nothing else. Compilers word a missing header differently ("No such file or directory",
# "file not found"): the build's exit status says whether it failed, and its first error, a
# fatal one, has to name the header.
set -uo pipefail
build=${1:?build folder}
status=0
while IFS='|' read -r target header; do
  if out=$(cmake --build "$build" --target "$target" 2>&1); then
    echo "FAIL: $header builds in the components"
    status=1
    continue
  fi
  first=$(grep -m1 -E ':[0-9]+:[0-9]+: (fatal )?error: ' <<<"$out" || true)
  if [[ $first != *"fatal error"*"$header"* ]]; then
    echo "FAIL: $header failed for another reason:"
    grep -m5 -E ': (fatal )?error: ' <<<"$out" || tail -5 <<<"$out"
    status=1
  fi
done <"$build/layering-probes.txt"
if ! fence=$(python3 "$(dirname "$0")/fence.py"); then
  echo "FAIL: an include outside its folder's fence:"
  echo "$fence"
  status=1
fi
links=$(cat "$build/layering-links.txt")
if [ "$links" != "qlm_platform_core;qlm_qtcore;qlm_warnings" ]; then
  echo "FAIL: the components link '$links'"
  status=1
fi
core=$(cat "$build/layering-core-links.txt")
if [ "$core" != 'qlm_qtcore;$<LINK_ONLY:SQLite::SQLite3>;$<LINK_ONLY:qlm_warnings>' ]; then
  echo "FAIL: platform/core passes on '$core'"
  status=1
fi
qtcore=$(cat "$build/layering-qtcore-links.txt")
if [ "$qtcore" != '$<LINK_ONLY:Qt6::Core>' ]; then
  echo "FAIL: the QtCore fence passes on '$qtcore'"
  status=1
fi
# The warnings target carries compiler options alone.
warnings=$(cat "$build/layering-warnings-links.txt")
if [ -n "$warnings" ]; then
  echo "FAIL: the warnings target passes on '$warnings'"
  status=1
fi
[ $status = 0 ] && echo "1 passed, 0 failed"
exit $status
