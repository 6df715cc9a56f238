#!/bin/bash
# The one library of the shell tests (the end-to-end tests, the package's tests and the
# benchmarks): the program's window titles and store key, failing, waiting for a condition
# with a time limit, a private X server with openbox, waiting for windows and reading their
# frames, running a command as another user. stop_x ends what was started.
# Its variables are for the scripts that source it:
# shellcheck disable=SC2034

# What the tests expect of the program, written down once: its windows' titles, the
# message of a write, the funds' range message, the exit question, the key of the main window's placement, where a save keeps its funds
# and population.
MAIN="ザ・クィルマー"
HELP="ザ・クィルマー 改造プログラム ヘルプ"
BOX=qlmedit # every message box carries the application's title
EXIT_BOX="終了"
RANGE_BOX="入力確認"
CONFIRM_BOX="確認" # the questions of a write, and the one before typed values are given up
FUNDS_RANGE="値が無効です。有効値は（0～2000000000）です。"
WRITTEN="データを書き換えました。"
EXIT_QUESTION="作業を終了しますか？"
UNIT1_KEY='SOFTWARE\VEK\QUILLMAR\UNIT1'
FUNDS_AT=25960
POPULATION_AT=27032

# put_le32 FILE OFFSET VALUE: VALUE as a little-endian 32-bit integer at OFFSET in FILE.
put_le32() {
  local hex
  hex=$(printf '%08x' "$3")
  printf '%b' "\\x${hex:6:2}\\x${hex:4:2}\\x${hex:2:2}\\x${hex:0:2}" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# make_save FILE: a save of 30000 bytes of noise whose fields hold values in range, 1000 and
# 5000: a write stores no value outside its field's range.
make_save() {
  head -c 30000 /dev/urandom >"$1"
  put_le32 "$1" "$FUNDS_AT" 1000
  put_le32 "$1" "$POPULATION_AT" 5000
}

# fail WHY: the test fails; with SHOT set, a screenshot of the display goes there.
fail() {
  echo "FAIL: $*"
  if [ -n "${SHOT:-}" ]; then import -window root "$SHOT" || true; fi
  exit 1
}

# skip WHY: the test, or what is left of it, cannot run here; CTest counts it as skipped.
skip() {
  echo "SKIP: $*"
  exit 77
}

# wait_until [-t SECONDS] COMMAND...: runs COMMAND every 0.1 s until it succeeds; false when
# it has not within SECONDS (20). For what can only be asked, not waited on (X windows, a
# socket, a log, a process that is not a child): the limit only ends a wait that has failed.
wait_until() {
  local limit=20
  if [ "$1" = -t ]; then
    limit=$2
    shift 2
  fi
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Conditions for wait_until.
# ended PID: no such process (any more).
ended() { ! kill -0 "$1" 2>/dev/null; }
# windows_are NAME COUNT: that many visible windows have that name.
windows_are() { [ "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l)" = "$2" ]; }
# frame_is WINDOW "L T W H": the window's outer frame is that.
frame_is() { [ "$(frame "$1")" = "$2" ]; }

# start_x [wm]: a fresh Xvfb on a free display, with openbox when asked; its screens as
# XVFB_SCREENS says (an array of Xvfb's -screen options) or one of 1280x1024. The display is
# claimed through its lock file, which Xvfb makes only when no live server holds it (with
# -displayfd it makes none, and two servers started together can take the same display).
# -noreset: a server that resets when its last client leaves refuses the clients that
# connect meanwhile, and each case here ends all of its clients.
lock_pid() { tr -d ' ' 2>/dev/null <"/tmp/.X$1-lock"; }
# display_taken N: a server already listens for :N. The lock file shows only servers that
# share this /tmp; the abstract socket, listed per network namespace, also shows those of
# another root or container, which clients would reach before ours.
display_taken() {
  kill -0 "$(lock_pid "$1")" 2>/dev/null && return 0
  [ -S "/tmp/.X11-unix/X$1" ] && DISPLAY=":$1" xdpyinfo >/dev/null 2>&1 && return 0
  grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix 2>/dev/null
}
# server_answers PID N: the server PID has display N and answers there, or has ended.
server_answers() {
  ended "$1" || { [ "$(lock_pid "$2")" = "$1" ] && DISPLAY=":$2" xdpyinfo >/dev/null 2>&1; }
}
start_x() {
  local n xv guard screens=(-screen 0 1280x1024x24)
  [ -n "${XVFB_SCREENS+set}" ] && screens=("${XVFB_SCREENS[@]}")
  # One start at a time on this machine: a server that loses the race for a display can
  # still spoil the winner's socket.
  exec {guard}>"${TMPDIR:-/tmp}/qlmedit-xstart-$(id -u).lock"
  flock "$guard"
  for n in $(seq 10 99); do
    # A lock or socket left by a killed server Xvfb takes over itself.
    display_taken "$n" && continue
    # Without the start-up lock: the server would hold it for as long as it runs.
    Xvfb ":$n" "${screens[@]}" -nolisten tcp -noreset {guard}>&- >/dev/null 2>&1 &
    xv=$!
    # Ours once its lock names it and a client gets through; taken when it ends first.
    if wait_until server_answers "$xv" "$n" && ! ended "$xv"; then
      export DISPLAY=":$n"
      exec {guard}>&-
      if [ "${1:-}" = wm ]; then start_wm; fi
      return 0
    fi
    kill -9 "$xv" 2>/dev/null || true
    wait "$xv" 2>/dev/null || true
  done
  echo "no display for Xvfb"
  exit 1
}

# stop_x: ends the background jobs of this shell that still run: asked first, so that the X
# server removes its lock and socket. Only live jobs: a pid of ours that has been reaped may
# by now be another process's (pids wrap at 32768 here).
stop_x() {
  local live
  live=$(jobs -p)
  [ -n "$live" ] || return 0
  # shellcheck disable=SC2086 # one pid a word
  kill $live 2>/dev/null || true
  wait 2>/dev/null || true
}

# probe_framed: the window manager has framed the probe window.
probe_framed() { [[ "$(xprop -name qlmprobe _NET_FRAME_EXTENTS 2>/dev/null)" == *=* ]]; }

# start_wm: openbox (its pid in WM), returning once it frames new windows.
start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  WM=$! # for tests that stop openbox again
  # A window mapped while openbox starts can be lost to it for good: wait until a probe
  # window is framed, and map a fresh one when a probe was lost.
  local probe framed
  for _ in $(seq 10); do
    xmessage -name qlmprobe -title qlmprobe probe >/dev/null 2>&1 &
    probe=$!
    framed=0
    wait_until -t 5 probe_framed || framed=$?
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    [ "$framed" = 0 ] && return 0
  done
  echo "openbox frames no window"
  exit 1
}

# wait_window NAME [SECONDS]: prints the id of the first visible window with that name.
wait_window() {
  # The id is the one the wait found: a second search could come while a window manager at
  # work hides the window briefly.
  if wait_until -t "${2:-20}" window_found "$1"; then
    echo "$FOUND"
    return 0
  fi
  echo "no window named $1; windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr "\n" ,)" >&2
  return 1
}
# window_found NAME: a visible window has that name; the first one's id goes to FOUND.
window_found() {
  FOUND=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
  [ -n "$FOUND" ]
}

# stacked_above WINDOW OTHER: WINDOW is stacked above OTHER.
stacked_above() {
  local order
  order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr -d , | tr ' ' '\n')
  order=$(grep -n -x -e "$(printf '0x%x' "$1")" -e "$(printf '0x%x' "$2")" <<<"$order" |
    cut -d: -f2 | tr '\n' ' ')
  [ "$order" = "$(printf '0x%x 0x%x ' "$2" "$1")" ]
}
# on_top WINDOW OTHER [SECONDS]: waits up to SECONDS (5) for WINDOW to be stacked above OTHER.
on_top() { wait_until -t "${3:-5}" stacked_above "$1" "$2"; }

# wait_gone NAME [SECONDS]: no visible window has that name any more.
wait_gone() { wait_until -t "${2:-20}" windows_are "$1" 0; }

# count_windows NAME [WANTED]: how many visible windows have that name; with WANTED, waits
# up to 5 s for that count first, since a window manager at work can hide a window briefly.
count_windows() {
  if [ -n "${2:-}" ]; then wait_until -t 5 windows_are "$1" "$2" || true; fi
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l
}

# wait_exit PID [SECONDS]: waits for a child to end; its exit code goes to RC.
wait_exit() {
  if ! wait_until -t "${2:-20}" ended "$1"; then
    echo "process $1 did not end" >&2
    return 1
  fi
  RC=0
  wait "$1" || RC=$?
}

# close_window WINDOW PID [SECONDS]: Alt+F4 on the window, as a user closes it, and waits for
# the child PID to end (SECONDS, 20); its exit code goes to RC. A machine under load can lose
# the key between the window manager and the window: while the window is still shown after
# a while, the key is pressed again.
close_window() {
  local deadline=$((SECONDS + ${3:-20}))
  while :; do
    send_keys "$1" alt+F4 || true
    wait_until -t 3 gone_or_ended "$1" "$2" && break
    [ $SECONDS -lt "$deadline" ] || break
  done
  wait_exit "$2" $((deadline - SECONDS > 1 ? deadline - SECONDS : 1))
}
# gone_or_ended WINDOW PID: the process has ended, or its window is no longer shown.
gone_or_ended() { ended "$2" || unviewable "$1"; }
# unviewable WINDOW: the window is not shown (unmapped or gone).
unviewable() { [[ "$(xwininfo -id "$1" 2>/dev/null)" != *IsViewable* ]]; }

# wait_frame WINDOW "L T W H" [SECONDS]: waits until the frame is there; prints the last one.
wait_frame() {
  wait_until -t "${3:-20}" frame_is "$1" "$2" || true
  frame "$1"
}

# press_until_box WINDOW KEY [TITLE]: presses KEY in WINDOW until a box of that title (a
# message box by default) answers, each press waiting for it a while first: a key that the
# window does not take yet (Write before the save is loaded) shows nothing. Prints the box.
press_until_box() {
  local box
  for _ in $(seq 10); do
    send_keys "$1" "$2" || true
    if box=$(wait_window "${3:-$BOX}" 3 2>/dev/null); then
      echo "$box"
      return 0
    fi
  done
  echo "no box titled ${3:-$BOX} after $2" >&2
  return 1
}

# as_user UID HOME [OPTION...]: AS becomes the prefix that runs a command as that user (0 is
# root), with HOME as its home (made with a runtime folder, the user's alone, when missing)
# and its own key to the X server; the command becomes that process (one pid throughout).
# The options go to setpriv (capabilities, say).
as_user() {
  local home=$2
  if [ ! -d "$home" ]; then
    mkdir -m 700 "$home" "$home/runtime"
    if [ -n "${XAUTHORITY:-}" ]; then cp "$XAUTHORITY" "$home/.Xauthority"; fi
    chown -R "$1:$1" "$home"
  fi
  AS=(setpriv --reuid="$1" --regid="$1" --clear-groups "${@:3}" env HOME="$home"
    XDG_RUNTIME_DIR="$home/runtime")
  if [ -n "${XAUTHORITY:-}" ]; then AS+=(XAUTHORITY="$home/.Xauthority"); fi
}

# send_keys WINDOW KEY...: activates the window, then types the keys into it. A request to
# activate a window that openbox has only begun to manage is dropped, and xdotool's --sync
# would then wait for good: each try is bounded, and the request is sent again.
send_keys() {
  local win=$1 try
  shift
  for try in 1 2 3 4 5; do
    if timeout 5 xdotool windowactivate --sync "$win" 2>/dev/null; then
      xdotool key --clearmodifiers "$@"
      return 0
    fi
  done
  echo "window $win could not be activated in $try tries" >&2
  return 1
}

# frame WINDOW: "left top width height" of the window's outer frame.
frame() {
  local info x y w h ext l r t b
  info=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$info")
  w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")
  h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r l r t b <<<"${ext:-0,0,0,0}"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
