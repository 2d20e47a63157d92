#!/usr/bin/env bash
# The README's run command as a user runs it, on the build folder the test
# command made (so it finds nothing to install and little or nothing to build):
# without a display it must render lumbox.png and say so; under Xvfb with
# openbox it must open the window titled Lumbox, which the window manager's
# close then ends with status 0. Either way nothing may land on stderr (a
# broken pipe in the script once printed make's complaint there).
# Usage: run_command_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

src=$1
build=$2
# run.sh always builds SOURCE_DIR/build; any other build folder (the sanitizer
# preset's) would make it configure and build a second tree from scratch.
if [ "$(realpath "$build")" != "$(realpath "$src/build")" ]; then
  echo "SKIP: the run command builds $src/build, and this suite was built in $build"
  exit 77
fi

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.out "$work"/*.err; do
    [ -s "$log" ] && { echo "--- $log"; cat "$log"; } >&2
  done
  exit 1
}

# Nothing on stderr: every line the script or the build writes there is one a
# user would take for an error.
expect_quiet() {
  [ ! -s "$1" ] || fail "run.sh wrote to stderr: $(cat "$1")"
}

mkdir "$work/headless" "$work/window"
cd "$work/headless"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$src/scripts/run.sh" \
  >"$work/headless.out" 2>"$work/headless.err" || status=$?
[ "$status" -eq 0 ] || fail "without a display run.sh ended with status $status"
expect_quiet "$work/headless.err"
grep -q '^No display found.*lumbox\.png' "$work/headless.out" || fail "run.sh did not say that it renders to a file"
[ "$(head -c 8 lumbox.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "lumbox.png is not a PNG file"
echo "PASS: without a display run.sh wrote lumbox.png and said so"

x_session_start "$work" || fail "no X server"
cd "$work/window"
"$src/scripts/run.sh" >"$work/window.out" 2>"$work/window.err" &
run_pid=$!
x_session_track "$run_pid"
# Generous: a source change since the last build is rebuilt first.
window=$(x_session_find_window "$run_pid" 300) || fail "no window titled Lumbox appeared"
echo "window $window on $DISPLAY"

# The window manager's close (openbox binds it to Alt+F4), as a user closes it.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
x_session_wait_exit "$run_pid" || fail "run.sh did not end after the window was closed"
[ "$exit_status" -eq 0 ] || fail "run.sh ended with status $exit_status after the window was closed"
expect_quiet "$work/window.err"
[ ! -e lumbox.png ] || fail "run.sh rendered to a file although the window opened"
echo "PASS: with a display run.sh opened the Lumbox window; closing it ended the command with status 0"
