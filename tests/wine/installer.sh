#!/bin/bash
# The installer for Windows in a new Wine prefix, silently: qlmedit under Program Files with a
# Start menu entry, its entry in the list of programs, the version resource; the file type
# registered for the machine (HKLM\Software\Classes) as Windows asks: its own ProgID, an
# OpenWithProgids entry and the default where there was none, so that `start SAVE.QLM` opens
# the save in qlmedit; the uninstaller takes all of it away again. Then with the game's own
# type already the default in both hives: install and uninstall leave it as it was.
source "$(dirname "$0")/lib.sh"
setup=${QLMEDIT_SETUP:?the installer for Windows}
new_prefix
start_x wm

dir="$WINEPREFIX/drive_c/Program Files/qlmedit"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/qlmedit.lnk"
machine='HKLM\Software\Classes'
user='HKCU\Software\Classes'
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qlmedit'
uninstaller='"C:\Program Files\qlmedit\uninstall.exe"'
# exported: `reg query` shows text outside the console's code page as question marks
reg_export() {
  "$wine" reg export "$1" "$(winpath "$work/export.reg")" /y >/dev/null 2>&1 &&
    iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r'
}
key_exists() { "$wine" reg query "$1" >/dev/null 2>&1; }
install() {
  "$wine" "$setup" /S || fail "the installer failed"
  "$wineserver" -w
}
# The uninstaller's own file and the entry go once it has ended: the wine server's end
# includes that.
uninstall() {
  "$wine" "C:\\Program Files\\qlmedit\\uninstall.exe" /S || fail "the uninstaller failed"
  "$wineserver" -w
  [ ! -e "$dir" ] || fail "left after uninstalling: $(cd "$dir" && find . | head)"
  [ ! -e "$menu" ] || fail "the Start menu entry stays"
  for key in "$machine\\qlmedit.QLM" "$entry"; do
    ! key_exists "$key" || fail "$key stays"
  done
}

# The setup program's version resource, as Explorer shows it.
version=$(strings -el -n 3 "$setup" | grep -A 20 -x VS_VERSION_INFO | tr '\n' '|')
for pair in "ProductName|qlmedit|" "ProductVersion|$(basename "$setup" | cut -d- -f2)|"; do
  [[ "$version" == *"|$pair"* ]] || fail "the setup program's version resource lacks $pair: $version"
done

install
for f in qlmedit.exe qlmedit.HLP Qt6Core.dll qt.conf plugins/platforms/qwindows.dll uninstall.exe; do
  [ -f "$dir/$f" ] || fail "the installer left out $f"
done
[ -f "$menu" ] || fail "no Start menu entry"
[ "$(reg_value "$entry" UninstallString)" = "REG_SZ $uninstaller" ] &&
  [ "$(reg_value "$entry" QuietUninstallString)" = "REG_SZ $uninstaller /S" ] ||
  fail "the entry's uninstall commands: $(reg_value "$entry" UninstallString), $(reg_value "$entry" QuietUninstallString)"
size=$(reg_value "$entry" EstimatedSize)
installed=$(du -sk --apparent-size "$dir" | cut -f1)
[[ "$size" == REG_DWORD\ 0x* ]] && size=$((${size#REG_DWORD })) &&
  ((installed * 99 / 100 <= size && size <= installed * 101 / 100)) ||
  fail "the entry's size is '$size' KiB, the folder's $installed KiB"

# The file type for the machine; nothing in the user's own classes.
[ "$(reg_value "$machine\\.QLM")" = "REG_SZ qlmedit.QLM" ] ||
  fail ".QLM's default is '$(reg_value "$machine\\.QLM")'"
[[ "$(reg_value "$machine\\.QLM\\OpenWithProgids" qlmedit.QLM)" == REG_NONE* ]] ||
  fail "qlmedit is not among the programs for .QLM"
command=$(reg_value "$machine\\qlmedit.QLM\\shell\\open\\command")
[ "$command" = 'REG_SZ "C:\Program Files\qlmedit\qlmedit.exe" "%1"' ] ||
  fail "the open command is '$command'"
[ "$(reg_value "$machine\\qlmedit.QLM\\DefaultIcon")" = 'REG_SZ C:\Program Files\qlmedit\qlmedit.exe,0' ] ||
  fail "the icon is '$(reg_value "$machine\\qlmedit.QLM\\DefaultIcon")'"
grep -qx '@="ザ・クィルマー セーブデータ"' <<<"$(reg_export "$machine\\qlmedit.QLM")" ||
  fail "the file type's description: $(reg_export "$machine\\qlmedit.QLM")"
! key_exists "$user\\.QLM" && ! key_exists "$user\\qlmedit.QLM" ||
  fail "the installer wrote to the user's own classes"

# A double-click as the shell carries it out: the save opened in qlmedit, so a write gives
# its bytes back beside a backup of them.
save "$work/SAVE2.QLM"
cp "$work/SAVE2.QLM" "$work/original"
"$wine" start "$(winpath "$work/SAVE2.QLM")" || fail "start could not open the save"
id=$(wait_window "$main" 60) || fail "opening the save started no qlmedit"
box=$(press_until_box "$id" ctrl+s) || fail "no message after Ctrl+S"
send_keys "$box" Return
cmp "$work/SAVE2.BAK" "$work/original" || fail "the save opened through the file type was not the one loaded"
# Started by the shell, not a child of this script: `wait` cannot give its exit code, and
# says so.
close_window "$id" "$(xdotool getwindowpid "$id")" 2>/dev/null || fail "closing did not end the program"
"$wineserver" -w

uninstall
! key_exists "$machine\\.QLM" || fail ".QLM stays, though no program is left for it"

# The game's own type, the default for the machine and for the user.
game='"C:\Quillmar\QUILLMAR.EXE" "%1"'
for classes in "$machine" "$user"; do
  "$wine" reg add "$classes\\.QLM" /ve /d Quillmar.Save /f >/dev/null &&
    "$wine" reg add "$classes\\.QLM\\OpenWithProgids" /v Quillmar.Save /t REG_NONE /f >/dev/null &&
    "$wine" reg add "$classes\\Quillmar.Save\\shell\\open\\command" /ve /d "$game" /f >/dev/null ||
    fail "cannot register the game's type under $classes"
done
"$wineserver" -w
# game_kept: both hives still open .QLM with the game, which is still among the programs.
game_kept() {
  for classes in "$machine" "$user"; do
    [ "$(reg_value "$classes\\.QLM")" = "REG_SZ Quillmar.Save" ] ||
      fail "$1: .QLM's default under $classes is '$(reg_value "$classes\\.QLM")'"
    [[ "$(reg_value "$classes\\.QLM\\OpenWithProgids" Quillmar.Save)" == REG_NONE* ]] &&
      [ "$(reg_value "$classes\\Quillmar.Save\\shell\\open\\command")" = "REG_SZ $game" ] ||
      fail "$1: the game's type under $classes is not whole"
  done
}
install
game_kept "installed"
[[ "$(reg_value "$machine\\.QLM\\OpenWithProgids" qlmedit.QLM)" == REG_NONE* ]] ||
  fail "qlmedit is not among the programs for .QLM beside the game"
! key_exists "$user\\qlmedit.QLM" || fail "the installer wrote to the user's own classes"
uninstall
game_kept "uninstalled"
[ -z "$(reg_value "$machine\\.QLM\\OpenWithProgids" qlmedit.QLM)" ] ||
  fail "qlmedit stays among the programs for .QLM"
echo "1 passed, 0 failed"
