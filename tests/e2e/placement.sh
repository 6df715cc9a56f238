#!/bin/bash
# With a real window manager the stored rectangle is the outer frame, and it comes back
# exactly at the next start. Another user with no placement of their own opens where root's
# is; what they then store is theirs alone and leaves root's as it was.
source "$(dirname "$0")/lib.sh"
start_x wm
# centred on the 1280x1024 screen at its designed outer size
centred="539 289 202 446"

"$QLMEDIT" & app=$!
id=$(wait_window "$MAIN") || fail "no window"
first=$(wait_frame "$id" "$centred")
[ "$first" = "$centred" ] || fail "opened at '$first', not centred at its outer size: '$centred'"

xdotool windowsize --sync "$id" 260 500
xdotool windowmove --sync "$id" 100 120

before=$(frame "$id")
close_window "$id" "$app" && [ "$RC" = 0 ] || fail "closing did not end the program"
stored=$("$TOOL" store-read "$UNIT1_KEY")
[ "$stored" = "$before" ] || fail "stored '$stored', the frame was '$before'"

"$QLMEDIT" & app=$!
id=$(wait_window "$MAIN") || fail "no window at the second start"
after=$(wait_frame "$id" "$stored")
[ "$after" = "$stored" ] || fail "reopened at '$after', stored '$stored'"
if [ "$(id -u)" != 0 ]; then echo "1 passed, 0 failed"; skip "another user needs root"; fi
close_window "$id" "$app" || fail "closing did not end the program"

# Another user reads root's store as on a real machine: root's folder open to read.
chmod 711 "$work"
as_user 65534 "$work/other"
"${AS[@]}" "$QLMEDIT" & app=$!
id=$(wait_window "$MAIN") || fail "no window for another user"
theirs=$(wait_frame "$id" "$stored")
[ "$theirs" = "$stored" ] || fail "another user opened at '$theirs', root's is '$stored'"
xdotool windowmove --sync "$id" 40 50
moved=$(frame "$id")
close_window "$id" "$app" || fail "closing did not end the other user's program"
[ "$("$TOOL" store-read "$UNIT1_KEY")" = "$stored" ] || fail "another user changed root's placement"

"${AS[@]}" "$QLMEDIT" & app=$!
id=$(wait_window "$MAIN") || fail "no window for another user's second start"
theirs=$(wait_frame "$id" "$moved")
[ "$theirs" = "$moved" ] || fail "another user reopened at '$theirs', not at their own '$moved'"
echo "2 passed, 0 failed"
