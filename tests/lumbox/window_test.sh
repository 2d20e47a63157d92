#!/usr/bin/env bash
# The program in a real X window: starts Xvfb with openbox, starts lumbox,
# checks that the start-up gradient is on screen, clicks Render, waits until
# the screen shows the finished picture pixel for pixel, then clicks OK and
# expects the program to end with status 0.
# Usage: window_test.sh LUMBOX SCREEN_PROBE OUTPUT_DIR
set -euo pipefail

lumbox=$1
probe=$2
out=$3
mkdir -p "$out"
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

fail() {
  echo "FAIL: $*" >&2
  [ -n "${DISPLAY:-}" ] && "$probe" save "$out/window_test_failure.png" 2>/dev/null || true
  exit 1
}

x_session_start "$work" || fail "no X server"
export QT_QPA_PLATFORM=xcb

"$lumbox" >"$work/lumbox.log" 2>&1 &
lumbox_pid=$!
x_session_track "$lumbox_pid"
if ! window=$(x_session_find_window "$lumbox_pid"); then
  kill -0 "$lumbox_pid" 2>/dev/null || fail "lumbox ended early: $(cat "$work/lumbox.log")"
  fail "no Lumbox window appeared"
fi
echo "window $window on $DISPLAY"

# The probes poll the screen until it matches; their limit only ends a hang.
"$probe" wait gradient "$window" "$x_session_limit" "$out/window_test_gradient.png" ||
  fail "the start-up gradient is not on screen"

# Render sits at 7, 49 dialog units, 51 x 28: client pixels 12, 80, 89 x 46.
# The window manager has made the window the active one before the click.
xdotool windowactivate --sync "$window" mousemove --window "$window" --sync 56 103 click 1
"$probe" wait picture "$window" "$x_session_limit" "$out/window_test_picture.png" ||
  fail "the finished picture is not on screen"
"$probe" save "$out/window_test_screen.png"

# OK at 7, 7 dialog units, 50 x 14: client pixels 12, 11, 88 x 23.
xdotool mousemove --window "$window" --sync 56 22 click 1
x_session_wait_exit "$lumbox_pid" || fail "lumbox did not end after OK"
[ "$exit_status" -eq 0 ] || fail "lumbox ended with status $exit_status: $(cat "$work/lumbox.log")"
echo "PASS: the screen shows the headless picture; lumbox ended with status 0"
