#!/bin/bash
# What cmake --install lays out makes the saves a MIME type of their own that opens in
# qlmedit: installed into a prefix of its own, its MIME and desktop databases built as the
# package's triggers build them, and the desktop's checks run against that prefix alone.
source "$(dirname "$0")/lib.sh"
prefix=$work/prefix
cmake --install "${QLMEDIT_BUILD:?}" --prefix "$prefix" >/dev/null
mime=$prefix/share/mime/packages/io.github.qlmedit.qlmedit.xml
[ -f "$mime" ] || fail "no MIME package installed"
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_DATA_DIRS=$prefix/share:/usr/share PATH=$prefix/bin:$PATH
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"
desktop-file-validate "$prefix/share/applications/io.github.qlmedit.qlmedit.desktop" ||
  fail "the desktop entry does not validate"
# Both languages' comments, and the program's icon.
grep -q '<comment>' "$mime" && grep -q '<comment xml:lang="ja">ザ・クィルマーのセーブデータ</comment>' "$mime" ||
  fail "the MIME type lacks its comments"
[ "$(grep -c qlmedit "$prefix/share/mime/icons")" = 1 ] || fail "the MIME type has not the program's icon"
# The same icon under the type's own name, in every size and drawn to scale.
for size in 16 22 24 32 48 64 128 256; do
  cmp -s "$prefix/share/icons/hicolor/${size}x$size/mimetypes/application-x-quillmar-save.png" \
    "$(dirname "$0")/../../resources/icons/qlmedit-$size.png" ||
    fail "no $size px icon under the type's name"
done
[ -f "$prefix/share/icons/hicolor/scalable/mimetypes/application-x-quillmar-save.svg" ] ||
  fail "no scalable icon under the type's name"
start_x wm
bash "$(dirname "$0")/../package/mime.sh" "$prefix/lib/qlmedit/qlmedit" || exit 1
echo "1 passed, 0 failed"
