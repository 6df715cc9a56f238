#!/bin/bash
# piuparts on the packages that CHANGES lists, in a clean Debian 12 root that mmdebstrap
# makes from Debian's archive: install, remove and purge with nothing left behind and nothing
# else broken, then the same after an upgrade from 1.0, which a small local archive beside
# Debian's offers (1.0 built once from its release commit). Needs root and the network.
#   tests/package/piuparts.sh CHANGES
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
changes=$(realpath "${1:?the .changes to test}")
[ "$(id -u)" = 0 ] || { echo "piuparts: needs root" >&2; exit 1; }
"$here/../../scripts/install-deps" --qa
old=$(bash "$here/release-1.0.sh")
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
# piuparts unpacks its chroots under /var/tmp as well: a tmpfs /tmp may be too small
work=$(mktemp -d /var/tmp/qlmedit-piuparts.XXXXXX)
trap 'rm -rf "$work"' EXIT
# its whole log goes beside the packages
log=$(dirname "$changes")/piuparts.log

# the name's ending tells mmdebstrap to write a gzip tarball, as piuparts reads it
mmdebstrap --variant=minbase bookworm "$work/base.tar.gz" "$mirror" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -20 "$work/mmdebstrap.log"; exit 1; }
mkdir "$work/release-1.0"
cp "$old" "$work/release-1.0/"
(cd "$work/release-1.0" && apt-ftparchive packages . >Packages)

rc=0
piuparts --distribution=bookworm --mirror="$mirror" --basetgz="$work/base.tar.gz" \
  --tmpdir=/var/tmp --bindmount="$work/release-1.0" \
  --extra-repo="deb [trusted=yes] file://$work/release-1.0 ./" \
  --log-file="$log.new" "$changes" >/dev/null 2>&1 || rc=$?
mv "$log.new" "$log"
grep -E '^[0-9]+m[0-9.]+s (ERROR|WARN|INFO: (PASS|FAIL))' "$log" || true
if [ "$rc" != 0 ]; then
  tail -60 "$log"
  echo "piuparts ended with $rc; its log: $log"
  exit 1
fi
# piuparts leaves the upgrade out, and still passes, when the old version cannot be had
grep -q 'Unpacking qlmedit (.*) over (1.0)' "$log" &&
  grep -q 'PASS: Installation, upgrade and purging tests' "$log" ||
  { echo "piuparts did not upgrade from 1.0; its log: $log"; exit 1; }
echo "piuparts: 1 passed, 0 failed"
