#!/bin/bash
# With a real window manager the stored rectangle is the outer frame, and it comes back
# exactly at the next start.
source "$(dirname "$0")/lib.sh"
start_x wm
main="ザ・クィルマー"
# centred on the 1280x1024 screen at its designed outer size
centred="539 289 202 446"

"$QLMEDIT" & app=$!
id=$(wait_window "$main") || fail "no window"
first=$(wait_frame "$id" "$centred")
[ "$first" = "$centred" ] || fail "opened at '$first', not centred at its outer size: '$centred'"

xdotool windowsize --sync "$id" 260 500
xdotool windowmove --sync "$id" 100 120

before=$(frame "$id")
xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4
wait_exit "$app" && [ "$RC" = 0 ] || fail "closing did not end the program"
stored=$("$TOOL" store-read 'SOFTWARE\VEK\QUILLMAR\UNIT1')
[ "$stored" = "$before" ] || fail "stored '$stored', the frame was '$before'"

"$QLMEDIT" & app=$!
id=$(wait_window "$main") || fail "no window at the second start"
after=$(wait_frame "$id" "$stored")
[ "$after" = "$stored" ] || fail "reopened at '$after', stored '$stored'"
echo "1 passed, 0 failed"
