#!/bin/bash
# The zip for Windows, unzipped into a new Wine prefix under Xvfb and openbox, driven as a
# user would: a save opened through the dialog, its funds changed and written (the bytes and
# the .BAK checked from Linux); a second start refused; the placement back at the next start
# and in the registry as REG_DWORDs; a save under a Japanese name opened from the command
# line and written. Before that, the zip's binaries: stripped, each linked to its own debug
# file in the debug zip.
source "$(dirname "$0")/lib.sh"

# Every binary without symbols or debugging information, its debug link naming a file at the
# same place in the debug zip whose checksum is the one the link holds; with the debug zip
# unzipped over the program, gdb finds the program's functions in its source.
mkdir "$work/debug"
unzip -q "$QLMEDIT_ZIP" -d "$work/debug"
unzip -q "${QLMEDIT_DEBUG_ZIP:?the debug zip for Windows}" -d "$work/debug"
folder=$(echo "$work"/debug/*)
mapfile -t binaries < <(cd "$folder" && find . -name '*.exe' -o -name '*.dll' | sort)
[ "${#binaries[@]}" -ge 10 ] || fail "only ${#binaries[@]} binaries in the zip"
for binary in "${binaries[@]}"; do
  dump=$(x86_64-w64-mingw32-objdump -h -t "$folder/$binary")
  grep -qx "no symbols" <<<"$dump" || fail "$binary keeps its symbols"
  ! grep -q ' \.debug_' <<<"$dump" || fail "$binary keeps debugging information"
done
python3 - "$folder" "${binaries[@]}" <<'EOF' || fail "the debug links"
import os, subprocess, sys, tempfile, zlib
folder = sys.argv[1]
for binary in sys.argv[2:]:
    path = os.path.join(folder, binary)
    with tempfile.TemporaryDirectory() as tmp:
        section, copy = os.path.join(tmp, "link"), os.path.join(tmp, "copy")
        subprocess.run(["x86_64-w64-mingw32-objcopy", "--dump-section",
                        ".gnu_debuglink=" + section, path, copy], check=True)
        link = open(section, "rb").read()
    name = link[:link.index(b"\0")].decode()
    debug = os.path.join(os.path.dirname(path), name)
    if name != os.path.basename(binary) + ".debug" or not os.path.isfile(debug):
        sys.exit(f"{binary} links to {name}, not to its debug file beside it")
    if zlib.crc32(open(debug, "rb").read()) != int.from_bytes(link[-4:], "little"):
        sys.exit(f"{binary}'s debug file is not the one it links to")
EOF
line=$(gdb -batch -ex 'info line TForm1::Button1Click' "$folder/qlmedit.exe" 2>&1)
[[ "$line" == *'Unit1.cpp"'* ]] || fail "gdb finds no source line of the program: $line"

unzip_program
new_prefix
start_x wm

# Open through the dialog, change the funds, write.
mkdir "$work/saves"
save "$work/saves/SAVE1.QLM"
cp "$work/saves/SAVE1.QLM" "$work/original"
"$wine" "$exe" & app=$!
id=$(wait_window "$main" 60) || fail "the program shows no window"
# A key sent before the window takes keys is lost: pressed until the dialog answers.
dialog=$(press_until_box "$id" ctrl+o "開く") || fail "no open dialog"
send_keys "$dialog" ctrl+a || fail "no keys for the dialog"
# the system's own dialog: the name as Windows writes it
xdotool type --delay 10 "$(winpath "$work/saves/SAVE1.QLM")"
xdotool key --clearmodifiers Return
wait_until unviewable "$dialog" || fail "the open dialog stays"
send_keys "$id" shift+Tab shift+Tab shift+Tab ctrl+a || fail "no keys for the window"
xdotool type --delay 10 1234567
xdotool key --clearmodifiers Tab Tab Tab Tab Tab space
box=$(wait_window qlmedit) || fail "no message after the write"
send_keys "$box" Return
wait_gone qlmedit || fail "the message stays"
[ "$(le32 25960 "$work/saves/SAVE1.QLM")" = 1234567 ] || fail "the funds are not 1234567"
cp "$work/original" "$work/expected"
poke "$work/expected" 25960 1234567
cmp "$work/saves/SAVE1.QLM" "$work/expected" || fail "the save is not the loaded one with the new funds"
cmp "$work/saves/SAVE1.BAK" "$work/original" || fail "the .BAK is not the save as it was"
[ "$(find "$work/saves" -type f | wc -l)" = 2 ] || fail "files left beside the save: $(ls -A "$work/saves")"

# A second start is refused and ends with 0; the first copy goes on.
"$wine" "$exe" & second=$!
box=$(wait_window qlmedit 60) || fail "the second copy shows no refusal"
[ "$(count_windows "$main")" = 1 ] || fail "the second copy made a main window"
send_keys "$box" Return
wait_exit "$second" 30 || fail "the second copy did not end"
[ "$RC" = 0 ] || fail "the second copy ended with $RC"
kill -0 "$app" || fail "the first copy ended"

# Moved and resized, closed: the placement is stored in the registry and is there again at
# the next start.
xdotool windowmove --sync "$id" 100 120
timeout 10 xdotool windowsize --sync "$id" 260 520 || fail "the window was not resized"
close_window "$id" "$app" || fail "closing did not end the program"
[ "$RC" = 0 ] || fail "the program ended with $RC"
key='HKLM\SOFTWARE\VEK\QUILLMAR\UNIT1'
stored=()
for name in Top Left Width Height; do
  value=$(reg_value "$key" "$name")
  [[ "$value" == REG_DWORD\ 0x* ]] || fail "$key $name is '$value', not a REG_DWORD"
  stored+=("$value")
done
"$wine" "$exe" & app=$!
id=$(wait_window "$main" 60) || fail "no window at the next start"
close_window "$id" "$app" && [ "$RC" = 0 ] || fail "closing did not end the program"
again=()
for name in Top Left Width Height; do again+=("$(reg_value "$key" "$name")"); done
[ "${again[*]}" = "${stored[*]}" ] ||
  fail "the window did not open where it was closed: ${stored[*]}, then ${again[*]}"

# A save under a Japanese name, from the command line: opened, so a write gives its bytes
# back, in a new file beside a backup of it.
mkdir "$work/セーブ"
save "$work/セーブ/ザ・クィルマー1.QLM"
cp "$work/セーブ/ザ・クィルマー1.QLM" "$work/original"
inode=$(stat -c %i "$work/セーブ/ザ・クィルマー1.QLM")
"$wine" "$exe" "$(winpath "$work/セーブ/ザ・クィルマー1.QLM")" & app=$!
id=$(wait_window "$main" 60) || fail "no window with a file to open"
box=$(press_until_box "$id" ctrl+s) || fail "no message after Ctrl+S"
send_keys "$box" Return
cmp "$work/セーブ/ザ・クィルマー1.BAK" "$work/original" || fail "the Japanese name's backup"
cmp "$work/セーブ/ザ・クィルマー1.QLM" "$work/original" || fail "the Japanese name's save"
[ "$(stat -c %i "$work/セーブ/ザ・クィルマー1.QLM")" != "$inode" ] || fail "the save was not written"
close_window "$id" "$app" && [ "$RC" = 0 ] || fail "closing did not end the program"
echo "1 passed, 0 failed"
