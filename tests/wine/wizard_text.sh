#!/bin/bash
# The installer's and the uninstaller's pages as a Japanese player sees them, in a new Wine
# prefix under Xvfb and openbox in a Japanese locale: on every page that waits for the
# player, each label, button and check box is wide and tall enough for its text in the
# wizard's own font (qlm_textfits), so that no word is cut.
source "$(dirname "$0")/lib.sh"
setup=${QLMEDIT_SETUP:?the installer for Windows}
fits_tool=${QLMEDIT_TEXTFITS:?the text measurer}
# The wizards' language, for Wine alone, which takes it from the variable (no system locale
# is needed); the X tools keep the test's own, in which they read the windows' titles.
ja() { LANG=ja_JP.UTF-8 "$@"; }
ja new_prefix
start_x wm

setup_title="qlmedit $(basename "$setup" | cut -d- -f2) セットアップ"
uninstall_title="qlmedit アンインストール"
# As X sees them: Wine gives its windows' X titles in the system locale's text, which has no
# Japanese (question marks), so the X tools look only for the beginning.
wizard="qlmedit .*"
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
# fits TITLE TEXT: the page of the wizard TITLE that shows TEXT, once it shows, fits its texts.
fits() {
  local out rc=0
  out=$(ja "$wine" "$fits_tool" "$(hex "$1")" "$(hex "$2")" 2>/dev/null | tr -d '\r') || rc=$?
  [ "$rc" = 0 ] || fail "the page showing $2 (exit $rc): $out"
}

ja "$wine" "$setup" & running=$!
wiz=$(wait_window "$wizard" 60) || fail "no setup wizard"
fits "$setup_title" "インストール先のフォルダ"
send_keys "$wiz" Return # インストール
fits "$setup_title" "セットアップの完了"
# The last page without starting qlmedit: its box unticked, then 完了.
send_keys "$wiz" alt+r Return
wait_exit "$running" 60 || fail "the setup did not end"
"$wineserver" -w

ja "$wine" 'C:\Program Files\qlmedit\uninstall.exe' & running=$!
wiz=$(wait_window "$wizard" 60) || fail "no uninstall wizard"
fits "$uninstall_title" "削除するフォルダ"
send_keys "$wiz" Return # アンインストール
fits "$uninstall_title" "アンインストールの完了"
send_keys "$wiz" Return # 閉じる
wait_exit "$running" 60 || fail "the uninstaller did not end"
echo "1 passed, 0 failed"
