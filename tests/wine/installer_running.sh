#!/bin/bash
# The installer and the uninstaller beside a running qlmedit, in a new Wine prefix under Xvfb
# and openbox, driven as a player would: silently both end with exit code 2 and change
# nothing; in the wizard they ask for qlmedit to be closed (Retry/Cancel), ask again while
# it still runs, and go on once it has ended; Cancel changes nothing. The setup's last page
# starts qlmedit. A file another program holds keeps the entry in the list of programs.
source "$(dirname "$0")/lib.sh"
setup=${QLMEDIT_SETUP:?the installer for Windows}
unzip_program
new_prefix
start_x wm

dir="$WINEPREFIX/drive_c/Program Files/qlmedit"
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qlmedit'
uninstaller='C:\Program Files\qlmedit\uninstall.exe'
# The wizards' titles, which may end in a blank (a page's own caption); a message box of
# theirs has the same title.
setup_title="qlmedit $(basename "$setup" | cut -d- -f2) セットアップ ?"
uninstall_title="qlmedit アンインストール ?"
key_exists() { "$wine" reg query "$1" >/dev/null 2>&1; }
nothing_installed() {
  [ ! -e "$dir" ] && ! key_exists "$entry" && ! key_exists 'HKLM\Software\Classes\.QLM' ||
    fail "$1"
}
# all_installed WHY: every file of the zip, the uninstaller, the entry and the file type.
all_installed() {
  local f
  while read -r f; do
    [ -f "$dir/$f" ] || fail "$1: $f is gone"
  done < <(cd "$(dirname "$exe")" && find . -type f)
  [ -f "$dir/uninstall.exe" ] && key_exists "$entry" &&
    key_exists 'HKLM\Software\Classes\qlmedit.QLM' || fail "$1"
}
# another TITLE KNOWN...: a shown window of that title (a pattern) that is none of KNOWN, in
# FOUND.
another() {
  local title=$1 w
  shift
  for w in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
    [[ " $* " == *" $w "* ]] || { FOUND=$w && return 0; }
  done
  return 1
}
# press_until_asked WIZARD KEY TITLE: presses KEY in the wizard until a message box of its
# TITLE shows (a key sent before the wizard takes keys is lost); prints the box.
press_until_asked() {
  for _ in $(seq 10); do
    send_keys "$1" "$2" || true
    if wait_until -t 3 another "$3" "$1"; then
      echo "$FOUND"
      return 0
    fi
  done
  return 1
}
# rc COMMAND...: the command's exit code in RC.
rc() {
  RC=0
  "$@" || RC=$?
}

# qlmedit as the player runs it from the zip. (The wine server lives on while it runs: its
# end is no sign that a setup has ended.)
"$wine" "$exe" & app=$!
id=$(wait_window "$main" 60) || fail "qlmedit shows no window"
rc "$wine" "$setup" /S
[ "$RC" = 2 ] || fail "the silent setup beside a running qlmedit ended with $RC"
nothing_installed "the silent setup beside a running qlmedit installed something"

"$wine" "$setup" & running=$!
wiz=$(wait_window "$setup_title" 60) || fail "no setup wizard"
box=$(press_until_asked "$wiz" Return "$setup_title") || fail "installing beside a running qlmedit asked nothing"
nothing_installed "the setup installed something before qlmedit was closed"
send_keys "$box" Return # Retry
wait_until another "$setup_title" "$wiz" "$box" && box=$FOUND ||
  fail "Retry while qlmedit runs did not ask again"
nothing_installed "the setup installed something on Retry while qlmedit runs"
close_window "$id" "$app" || fail "qlmedit did not end"
send_keys "$box" Return # Retry
# The last page starts qlmedit (its box is ticked): the installation, then Return on it.
id=$(press_until_box "$wiz" Return "$main") || fail "the setup's last page started no qlmedit"
wait_exit "$running" 30 && [ "$RC" = 0 ] || fail "the setup ended with $RC"
all_installed "the setup did not finish once qlmedit was closed"

# The installed qlmedit, started by the setup (through the shell, not a child of ours), runs.
rc "$wine" "$uninstaller" /S
[ "$RC" = 2 ] || fail "the silent uninstaller beside a running qlmedit ended with $RC"
all_installed "the silent uninstaller beside a running qlmedit removed something"
"$wine" "$uninstaller" & running=$!
wiz=$(wait_window "$uninstall_title" 60) || fail "no uninstall wizard"
box=$(press_until_asked "$wiz" Return "$uninstall_title") || fail "uninstalling beside a running qlmedit asked nothing"
send_keys "$box" Escape # Cancel
wait_until unviewable "$box" || fail "the question stays after Cancel"
send_keys "$wiz" Escape || true
wait_exit "$running" 30 && [ "$RC" = 2 ] || fail "the cancelled uninstaller ended with $RC"
all_installed "the cancelled uninstaller removed something"

# (`wait` cannot give the exit code of a process not ours, and says so)
close_window "$id" "$(xdotool getwindowpid "$id")" 2>/dev/null || fail "qlmedit did not end"

# A DLL held by another program, as a copy in another session would hold it, whose mutex
# this session cannot see: the uninstaller ends with 3, the entry and the file type stay
# with what is left, and the next run removes the rest.
mkfifo "$work/hold"
"$wine" "${QLMEDIT_HOLDDLL:?the DLL holder}" 'C:\Program Files\qlmedit\Qt6Core.dll' \
  <"$work/hold" >"$work/held" & holder=$!
exec {hold}>"$work/hold"
wait_until grep -q "^held" "$work/held" || fail "the DLL holder holds nothing: $(cat "$work/held")"
rc "$wine" "$uninstaller" /S
[ "$RC" = 3 ] || fail "the uninstaller ended with $RC with a file it cannot remove"
[ -f "$dir/Qt6Core.dll" ] && [ -f "$dir/uninstall.exe" ] && key_exists "$entry" &&
  key_exists 'HKLM\Software\Classes\qlmedit.QLM' ||
  fail "the uninstaller removed the entry or the file type while a file stays"
exec {hold}>&-
wait_exit "$holder" || fail "the DLL holder did not end"

"$wineserver" -w
rc "$wine" "$uninstaller" /S
[ "$RC" = 0 ] || fail "the uninstaller ended with $RC once the files were free"
"$wineserver" -w
nothing_installed "the uninstaller left something once the files were free"
echo "1 passed, 0 failed"
