#!/usr/bin/env bash
# The display going away under an open window: lumbox(1) says the program then
# ends with status 1 (Qt's own exit once the X connection breaks), not with a
# crash or a hang. Starts Xvfb with openbox and lumbox, waits for the window,
# ends the server and expects status 1 with Qt's line about the connection.
# Usage: display_lost_test.sh LUMBOX
set -euo pipefail

lumbox=$1
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/lumbox.log" ] && { echo "--- lumbox's output"; cat "$work/lumbox.log"; } >&2
  exit 1
}

x_session_start "$work" || fail "no X server"
export QT_QPA_PLATFORM=xcb
"$lumbox" >"$work/lumbox.log" 2>&1 &
lumbox_pid=$!
x_session_track "$lumbox_pid"
window=$(x_session_find_window "$lumbox_pid") || fail "no Lumbox window appeared"
echo "window $window on $DISPLAY"

kill "$x_session_server"
x_session_wait_exit "$lumbox_pid" || fail "lumbox did not end after its X server had gone"
[ "$exit_status" -eq 1 ] || fail "lumbox ended with status $exit_status, not 1"
grep -q "X11 connection broke" "$work/lumbox.log" || fail "Qt did not say that the connection broke"
echo "PASS: with its X server gone lumbox ended with status 1"
