#!/bin/bash
# What a screen reader gets over AT-SPI from the real program, read on the accessibility bus
# by screen_reader.py: the full-width buttons by their names, Tab from About straight to the
# funds, the write's result a dialog and the questions and warnings alerts that say their text
# once, each edit box's value whole, and after the range message the funds box's new text "0"
# while the focus stays where it went.
source "$(dirname "$0")/lib.sh"
client=$(realpath "$(dirname "$0")/screen_reader.py")
python=/usr/bin/python3 # Debian's, with its GObject bindings
"$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  skip "no AT-SPI client library (python3-gi, gir1.2-atspi-2.0)"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "no AT-SPI bus (at-spi2-core)"
command -v dbus-run-session >/dev/null || skip "no dbus-run-session (dbus-daemon)"
start_x wm
cd "$work"
make_save SAVE1.QLM

# A session bus of the test's own, which starts the accessibility bus when the client asks
# for it, in this runtime folder; both end with the client. Qt talks to it without waiting
# for a desktop setting that turns it on.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export MAIN BOX RANGE_BOX EXIT_BOX WRITTEN FUNDS_RANGE EXIT_QUESTION
dbus-run-session -- "$python" "$client" "$QLMEDIT" "$work/SAVE1.QLM" ||
  fail "the accessibility bus did not carry what a screen reader needs"
echo "1 passed, 0 failed"
