# Sourced by the real-window tests: a private X server with a window manager,
# and a temporary folder $work for the test's logs. Both go when the shell exits.

x_session_pids=()
work=$(mktemp -d)
trap 'x_session_stop; rm -rf "$work"' EXIT

# x_session_start WORK_DIR [SCREEN]: starts Xvfb (a 1280x1024x24 screen unless
# given) and openbox, exports DISPLAY for them and clears what would lead Qt
# elsewhere. Logs go to WORK_DIR.
x_session_start() {
  local work=$1 screen=${2:-1280x1024x24}
  # -displayfd lets the server pick a free display, so parallel runs never clash.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  x_session_pids+=($!)
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  local number
  read -r number <"$work/display"
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  export XDG_RUNTIME_DIR=$work/run
  mkdir -m 700 "$XDG_RUNTIME_DIR"

  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  x_session_pids+=($!)
  # A window mapped while the window manager is still taking over can be left
  # unmapped: give openbox a moment.
  sleep 1
}

# x_session_track PID: stopped together with the server.
x_session_track() { x_session_pids+=("$1"); }

x_session_stop() {
  local pid
  for pid in "${x_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${x_session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# x_session_find_window PID [SECONDS]: the first visible window titled exactly
# Lumbox, waiting while PID runs, ten seconds unless given. Prints its id;
# fails otherwise.
x_session_find_window() {
  local pid=$1 found _
  for _ in $(seq $((${2:-10} * 5))); do
    # Captured whole: a pipe into head would kill xdotool with SIGPIPE.
    found=$(xdotool search --onlyvisible --name '^Lumbox$' 2>/dev/null) || found=
    if [ -n "$found" ]; then
      echo "${found%%$'\n'*}"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# x_session_wait_exit PID: waits up to ten seconds for PID to end and sets
# exit_status to its status; fails if it is still running then. Not to be run
# in a subshell, which cannot wait for this shell's children.
x_session_wait_exit() {
  local pid=$1 _
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && return 1
  exit_status=0
  wait "$pid" || exit_status=$?
}
