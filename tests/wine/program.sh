#!/bin/bash
# The zip's qlmedit.exe in new Wine prefixes under Xvfb and openbox, for what a player meets
# first: the values drawn, and the shipped face registered and drawn where Wine's fontconfig
# sees no Japanese face (the values drawn also without that face), not registered where one
# is installed; a placement on no screen, in HKLM and then in both hives, brought onto the
# screen for both windows; the system's own open dialog, first in the user's documents. (A
# save deep in a folder tree is tst_fileops_win's: Wine cannot name such a folder.)
source "$(dirname "$0")/lib.sh"
unzip_program
export HOME=$work/home # the prefix's documents are the test's own
mkdir "$HOME"
new_prefix
start_x wm
save "$work/SAVE1.QLM"

# funds_drawn ID: the funds box holds dark pixels: its value's digits.
funds_drawn() {
  local dark
  dark=$(import -window "$1" png:- 2>/dev/null | convert - -crop 93x19+50+42 +repage \
    -colorspace gray -threshold 50% -negate -format '%[fx:round(mean*w*h)]' info:) || return 1
  [ "${dark:-0}" -gt 20 ]
}

# with_save WHAT [ENV...]: the program with the save, under ENV and Wine's font log; the funds
# drawn, then closed. The log is left in $work/font.log.
with_save() {
  local what=$1 app id
  shift
  env "$@" WINEDEBUG=-all,+font "$wine" "$exe" "$(winpath "$work/SAVE1.QLM")" \
    2>"$work/font.log" &
  app=$!
  id=$(wait_window "$main" 60) || fail "$what: no window"
  wait_until funds_drawn "$id" || fail "$what: the funds are not drawn"
  close_window "$id" "$app" && [ "$RC" = 0 ] || fail "$what: closing did not end the program"
}
# shipped_added: Wine took in the face beside the program.
shipped_added() { grep -q "unix_name $work/unzipped/.*/fonts/ipagp.ttf" "$work/font.log"; }

# The machine's fonts, IPA's among them: the shipped face stays out.
with_save "with a Japanese face"
shipped_added && fail "the shipped face was registered beside an installed Japanese face"
# DejaVu's faces alone, its math face among them, whose glyph boxes Wine gives taller than
# the funds box: the shipped face is registered and draws the captions.
cat >"$work/fonts.conf" <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir></fontconfig>
EOF
nojp=(FONTCONFIG_FILE="$work/fonts.conf" WINEPREFIX="$work/nojp")
env "${nojp[@]}" "$wine" wineboot -i >/dev/null 2>&1 || fail "no prefix without Japanese faces"
with_save "without a Japanese face" "${nojp[@]}"
shipped_added || fail "the shipped face was not registered"
grep -q 'Chosen: L"IPAPGothic" .*fonts\\\\ipagp.ttf' "$work/font.log" ||
  fail "the shipped face was not drawn"
mv "$(dirname "$exe")/fonts" "$work/fonts-aside"
with_save "without a Japanese face, none shipped" "${nojp[@]}"
mv "$work/fonts-aside" "$(dirname "$exe")/fonts"
env WINEPREFIX="$work/nojp" "$wineserver" -k

# on_screen ID: the window's frame lies within the 1280x1024 screen.
on_screen() {
  local l t w h
  read -r l t w h <<<"$(frame "$1")"
  [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ $((l + w)) -le 1280 ] && [ $((t + h)) -le 1024 ]
}
# place HIVE LEFT TOP: both windows' placements in HIVE at that place, the designed size.
place() {
  local key name value
  for key in UNIT1 Aboutman; do
    for name in Left Top Width Height; do
      case $name in Left) value=$2 ;; Top) value=$3 ;; Width) value=202 ;; Height) value=446 ;; esac
      "$wine" reg add "$1\\SOFTWARE\\VEK\\QUILLMAR\\$key" /v "$name" /t REG_DWORD \
        /d $((value & 0xFFFFFFFF)) /f >/dev/null 2>&1 || fail "cannot store $1 $key $name"
    done
  done
}
# both_on_screen WHAT: the editor, and the About box opened from it, come up on the screen.
both_on_screen() {
  local app id about
  "$wine" "$exe" & app=$!
  id=$(wait_window "$main" 60) || fail "$1: no window"
  wait_until -t 10 on_screen "$id" || fail "$1: the editor is at '$(frame "$id")'"
  right=$(read -r l _ w _ <<<"$(frame "$id")"; echo $((l + w)))
  # Help and About follow Open: Clear and Write are disabled without a save.
  send_keys "$id" Tab Tab space || fail "$1: no keys for the editor"
  about=$(wait_window "About..." 20) || fail "$1: no About box"
  wait_until -t 10 on_screen "$about" || fail "$1: the About box is at '$(frame "$about")'"
  send_keys "$about" Return
  wait_gone "About..." || fail "$1: the About box stays"
  close_window "$id" "$app" && [ "$RC" = 0 ] || fail "$1: closing did not end the program"
}
place HKLM -30000 -30000
both_on_screen "HKLM's -30000"
# 0x7FFFFFFF in both hives: it comes to the nearest corner. (Wine runs every program as an
# administrator, who sees HKLM's alone; tst_registry_win checks the layering for others.)
place HKLM 2147483647 2147483647
place HKCU 2147483647 2147483647
both_on_screen "0x7FFFFFFF in both hives"
[ "$right" = 1280 ] || fail "0x7FFFFFFF did not bring the editor to the right edge: $right"

# The system's own dialog, the first time in the user's documents: a name typed bare is
# found there, and written with its backup.
docs=$("$wine" winepath -u "$("$wine" cmd /c 'echo %USERPROFILE%' | tr -d '\r')\\Documents" |
  tr -d '\r')
mkdir -p "$docs"
save "$docs/SAVE9.QLM"
# as the first time: no folder remembered from the saves opened above
rm "$WINEPREFIX"/drive_c/users/*/AppData/Local/qlmedit/last-folder
"$wine" "$exe" & app=$!
id=$(wait_window "$main" 60) || fail "no window for the dialog"
dialog=$(press_until_box "$id" ctrl+o "開く") || fail "no open dialog"
send_keys "$dialog" ctrl+a || fail "no keys for the dialog"
xdotool type --delay 10 SAVE9.QLM
xdotool key --clearmodifiers Return
wait_until unviewable "$dialog" || fail "the open dialog stays"
box=$(press_until_box "$id" ctrl+s) || fail "no message after writing the documents' save"
send_keys "$box" Return
[ -f "$docs/SAVE9.BAK" ] || fail "the dialog did not start in the documents"
close_window "$id" "$app" && [ "$RC" = 0 ] || fail "closing did not end the program"
echo "1 passed, 0 failed"
