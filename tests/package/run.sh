#!/bin/bash
# The Debian package checked the way Debian checks packages, on this machine: built (source
# and binary), clean for lintian, its autopkgtest (debian/tests) run by autopkgtest on the
# installed package with this machine as the testbed, and the upgrade from 1.0; then purged.
# piuparts needs Debian's archive, so it is not here: `scripts/package --qa` runs it.
# Needs root, and does nothing on a machine that already has the package or its store; it
# leaves the machine as it found it, and checks that it did.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" != 0 ]; then echo "package: skipped, needs root"; exit 0; fi
installed() { dpkg-query -W -f='${Status}' qlmedit 2>/dev/null | grep -q 'ok installed'; }
if installed || [ -e /var/lib/qlmedit ]; then
  echo "package: skipped, this machine already has qlmedit or its store"
  exit 0
fi
work=$(mktemp -d)
purge() {
  if dpkg-query -W qlmedit >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq qlmedit \
      >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; return 1; }
  fi
}
trap 'purge || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
passed=0

"$root/scripts/package" >"$work/package.log" 2>&1 ||
  { tail -40 "$work/package.log"; fail "scripts/package"; }
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$root/dist/qlmedit_${version}_$arch.deb
lintian --fail-on error,warning "$root/dist/qlmedit_${version}_$arch.changes"
echo "lintian: clean"
passed=$((passed + 1))
before=$(dpkg-query -W -f='${Package}\n' | sort)

# autopkgtest installs the package and the tests' dependencies with apt-get, which waits for
# other installs on this machine as ours do.
printf 'DPkg::Lock::Timeout "600";\n' >"$work/apt.conf"
rc=0
APT_CONFIG=$work/apt.conf autopkgtest -B --timeout-test=600 --output-dir "$work/autopkgtest" \
  "$root/dist/qlmedit_$version.dsc" "$deb" -- null >"$work/autopkgtest.log" 2>&1 || rc=$?
if [ "$rc" != 0 ]; then
  tail -40 "$work/autopkgtest.log"
  fail "autopkgtest ended with $rc"
fi
cat "$work/autopkgtest/summary"
passed=$((passed + 1))

# The desktop's way to a save (the MIME type, the default application, gio open and
# xdg-open), on the package that autopkgtest installed, in an X session with openbox.
if [ -f "$root/tests/package/mime.sh" ]; then
  dpkg-query -W -f='${Status}' qlmedit | grep -q 'ok installed' || fail "autopkgtest left no qlmedit"
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" bash -c \
    'source "$1/tests/e2e/xsession.sh"; trap stop_x EXIT; start_wm; bash "$1/tests/package/mime.sh"' \
    mime "$root"
  passed=$((passed + 1))
fi
purge

bash "$root/tests/package/upgrade.sh" "$deb"
passed=$((passed + 1))
purge

for f in /usr/bin/qlmedit /usr/lib/qlmedit /var/lib/qlmedit; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left on this machine after the purge"
done
[ "$(dpkg-query -W -f='${Package}\n' | sort)" = "$before" ] || fail "the installed packages changed"
echo "package: $passed passed, 0 failed"
