#!/bin/bash
# A private X server with openbox, waiting for windows and reading their frames, for the
# end-to-end tests, the package test and the benchmarks. stop_x ends what was started.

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
    # Neither can be waited on, only asked.
    for _ in $(seq 200); do
      kill -0 "$xv" 2>/dev/null || break
      if [ "$(lock_pid "$n")" = "$xv" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$n"
        exec {guard}>&-
        [ "${1:-}" = wm ] && start_wm
        return 0
      fi
      sleep 0.1
    done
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

# start_wm: openbox (its pid in WM), returning once it frames new windows.
start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  # shellcheck disable=SC2034 # for tests that stop openbox again
  WM=$!
  # A window mapped while openbox starts can be lost to it for good: wait until a probe
  # window is framed, and map a fresh one when a probe was lost.
  local probe framed=
  for _ in $(seq 10); do
    xmessage -name qlmprobe -title qlmprobe probe >/dev/null 2>&1 &
    probe=$!
    # X tools can only be asked whether the probe is framed, not waited on.
    for _ in $(seq 50); do
      xprop -name qlmprobe _NET_FRAME_EXTENTS 2>/dev/null | grep -q = && { framed=1; break; }
      sleep 0.1
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    [ -n "$framed" ] && return 0
  done
  echo "openbox frames no window"
  exit 1
}

# wait_window NAME [SECONDS]: prints the id of the first visible window with that name.
wait_window() {
  local deadline=$((SECONDS + ${2:-20}))
  # xdotool can only be asked, not waited on.
  while [ $SECONDS -lt $deadline ]; do
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window named $1; windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr "\n" ,)" >&2
  return 1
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
