#!/bin/bash
# Prints the path of the 1.0 package, built the Debian way from the commit that released 1.0
# (the one that wrote its changelog entry) and kept in build-release-1.0/ under that
# commit's name, so it is built once per clone. Needs the project's git history.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$root" log --reverse --format=%H -S'qlmedit (1.0)' -- debian/changelog | head -n 1)
if [ -z "$commit" ]; then
  echo "release-1.0: no commit with the 1.0 changelog entry in this clone's history" >&2
  exit 1
fi
cache=$root/build-release-1.0/$commit
deb=$cache/qlmedit_1.0_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/qlmedit-1.0"
  git -C "$root" archive --format=tar "$commit" | tar -xf - -C "$work/qlmedit-1.0"
  (cd "$work/qlmedit-1.0" &&
    DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
    { tail -30 "$work/build.log" >&2; exit 1; }
  mkdir -p "$cache"
  mv "$work/$(basename "$deb")" "$deb.new"
  mv "$deb.new" "$deb"
fi
echo "$deb"
