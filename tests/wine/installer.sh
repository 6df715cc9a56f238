#!/bin/bash
# The installer for Windows in a new Wine prefix: installed silently, qlmedit is under
# Program Files with a Start menu entry and an uninstaller, .QLM is registered for the user
# (HKCU\Software\Classes, "%1") and the command registered there opens a save in qlmedit;
# the uninstaller then takes all of it away again.
source "$(dirname "$0")/lib.sh"
setup=${QLMEDIT_SETUP:?the installer for Windows}
new_prefix
start_x wm

"$wine" "$setup" /S || fail "the installer failed"
"$wineserver" -w
dir="$WINEPREFIX/drive_c/Program Files/qlmedit"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/qlmedit.lnk"
for f in qlmedit.exe qlmedit.HLP Qt6Core.dll qt.conf plugins/platforms/qwindows.dll uninstall.exe; do
  [ -f "$dir/$f" ] || fail "the installer left out $f"
done
[ -f "$menu" ] || fail "no Start menu entry"
classes='HKCU\Software\Classes'
[ "$(reg_value "$classes\\.QLM")" = "REG_SZ qlmedit.QLM" ] ||
  fail ".QLM is not registered: $(reg_value "$classes\\.QLM")"
command=$(reg_value "$classes\\qlmedit.QLM\\shell\\open\\command")
[ "$command" = 'REG_SZ "C:\Program Files\qlmedit\qlmedit.exe" "%1"' ] ||
  fail "the open command is '$command'"

# A save opened as Explorer opens it: the registered command, the save's name for "%1".
# (Wine's own shell looks up HKEY_CLASSES_ROOT alone, without the user's classes that
# Windows merges into it, so it is run here as Explorer runs it.)
save "$work/SAVE2.QLM"
cp "$work/SAVE2.QLM" "$work/original"
program=${command#REG_SZ \"}
program=${program%%\"*}
"$wine" "$program" "$(winpath "$work/SAVE2.QLM")" & app=$!
id=$(wait_window "$main" 60) || fail "opening the save started no qlmedit"
box=$(press_until_box "$id" ctrl+s) || fail "no message after Ctrl+S"
send_keys "$box" Return
cmp "$work/SAVE2.BAK" "$work/original" || fail "the save opened through the association was not the one loaded"
close_window "$id" "$app" && [ "$RC" = 0 ] || fail "closing did not end the program"
"$wineserver" -w

"$wine" "C:\\Program Files\\qlmedit\\uninstall.exe" /S || fail "the uninstaller failed"
"$wineserver" -w
[ ! -e "$dir" ] || fail "left after uninstalling: $(cd "$dir" && find . | head)"
[ ! -e "$menu" ] || fail "the Start menu entry stays"
for key in "$classes\\.QLM" "$classes\\qlmedit.QLM" \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qlmedit'; do
  ! "$wine" reg query "$key" >/dev/null 2>&1 || fail "$key stays"
done
echo "1 passed, 0 failed"
