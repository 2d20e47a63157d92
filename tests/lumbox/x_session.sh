# Sourced by the real-window tests: a private X server with a window manager,
# and a temporary folder $work for the test's logs. Both go when the shell exits.
#
# Every wait here is for an event (a file written, a property set, a window
# shown, a process ended), polled, with a limit of x_session_limit seconds that
# only turns a hang into a failure: no step depends on how fast the machine is.
x_session_limit=${X_SESSION_LIMIT:-120}

x_session_pids=()
work=$(mktemp -d)
trap 'x_session_stop; rm -rf "$work"' EXIT

# x_session_start_server WORK_DIR SCREEN: starts Xvfb, waits for its display
# number and exports DISPLAY.
x_session_start_server() {
  local work=$1 screen=$2
  rm -f "$work/display"
  # -displayfd lets the server pick a free display, so parallel runs never clash.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  x_session_server=$!
  x_session_pids+=("$x_session_server")
  # The server writes its display number once it accepts connections.
  x_session_until "$x_session_limit" test -s "$work/display" || true
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  local number
  read -r number <"$work/display"
  export DISPLAY=:$number
}

# x_session_owns_display: whether the socket of $DISPLAY is held by the
# server x_session_start_server started.
x_session_owns_display() {
  local path=/tmp/.X11-unix/X${DISPLAY#:} inode
  for inode in $(awk -v path="$path" '$8 == path { print $7 }' /proc/net/unix); do
    find "/proc/$x_session_server/fd" -lname "socket:\[$inode\]" 2>/dev/null | grep -q . && return 0
  done
  return 1
}

# x_session_start WORK_DIR [SCREEN]: starts Xvfb (a 1280x1024x24 screen unless
# given) and openbox, exports DISPLAY for them and clears what would lead Qt
# elsewhere. Logs go to WORK_DIR.
x_session_start() {
  local work=$1 screen=${2:-1280x1024x24} attempt
  for attempt in 1 2 3 4 5; do
    x_session_start_server "$work" "$screen" || return 1
    # Servers started side by side with -displayfd race for a number without
    # a lock file: one may report a display whose socket another removed, or
    # that another server took over. So go on only with a display whose socket
    # is this server's; else start another server.
    x_session_owns_display && break
    echo "display $DISPLAY is not this test's server (attempt $attempt); starting another" >&2
    kill "$x_session_server" 2>/dev/null || true
    wait "$x_session_server" 2>/dev/null || true
    [ "$attempt" -lt 5 ] || return 1
  done
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  export XDG_RUNTIME_DIR=$work/run
  mkdir -m 700 "$XDG_RUNTIME_DIR"

  # A server that has just reported its display can still refuse the first
  # client for a moment while others start beside it; openbox then ends at
  # once, and is started again while the server lives.
  local wm deadline=$((SECONDS + x_session_limit))
  for attempt in 1 2 3 4 5; do
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm=$!
    x_session_pids+=("$wm")
    # A window mapped while the window manager is still taking over can be left
    # unmapped. openbox sets the desktops' count on the root window once it has
    # taken the screen over, so a window mapped after that is its to manage.
    until xdotool get_num_desktops >/dev/null 2>&1; do
      kill -0 "$wm" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || break
      sleep 0.1
    done
    xdotool get_num_desktops >/dev/null 2>&1 && break
    kill -0 "$x_session_server" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || break
  done
  if ! xdotool get_num_desktops >/dev/null 2>&1; then
    echo "openbox did not take over the screen $DISPLAY: $(cat "$work/openbox.log")" >&2
    echo "Xvfb (pid $x_session_server) said: $(cat "$work/xvfb.log")" >&2
    kill -0 "$x_session_server" 2>/dev/null || echo "Xvfb has ended" >&2
    return 1
  fi
}

# x_session_until SECONDS COMMAND...: runs COMMAND (its output dropped) until it
# succeeds; fails once SECONDS have passed without success.
x_session_until() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# x_session_track PID: stopped together with the server.
x_session_track() { x_session_pids+=("$1"); }

x_session_stop() {
  local pid
  for pid in "${x_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${x_session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# x_session_find_window PID [SECONDS]: the first visible window titled exactly
# Lumbox, waiting while PID runs, up to the session's limit unless given.
# Prints its id; fails otherwise, at once when PID has ended.
x_session_find_window() {
  local pid=$1 found
  local deadline=$((SECONDS + ${2:-$x_session_limit}))
  while [ "$SECONDS" -lt "$deadline" ]; do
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

# x_session_wait_exit PID: waits up to the session's limit for PID to end and
# sets exit_status to its status; fails if it is still running then. Not to be
# run in a subshell, which cannot wait for this shell's children.
x_session_wait_exit() {
  local pid=$1
  x_session_until "$x_session_limit" eval "! kill -0 $pid" || return 1
  exit_status=0
  wait "$pid" || exit_status=$?
}
