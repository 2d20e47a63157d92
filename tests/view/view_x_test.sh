#!/usr/bin/env bash
# The viewer in real X windows under Xvfb with openbox: the window tests on
# the xcb platform, then the program itself driven through the X server: C
# prints a lumbox-render command line, a drag through the server changes the
# picture that C describes, Ctrl+Q ends it with status 0; a scene file named
# on the line is shown under its name, and C's line names it.
# Usage: view_x_test.sh VIEW_WINDOW_TEST LUMBOX_VIEW
set -euo pipefail

window_test=$1
viewer=$2
source "$(dirname "${BASH_SOURCE[0]}")/../lumbox/x_session.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

x_session_start "$work" || fail "no X server"
export QT_QPA_PLATFORM=xcb

"$window_test" || fail "the window tests failed on xcb"

# A FIFO would block the viewer's stdout; a file is read as it grows.
"$viewer" --samples 2 >"$work/out" 2>"$work/err" &
pid=$!
x_session_track "$pid"
window=
deadline=$((SECONDS + x_session_limit))
until window=$(xdotool search --onlyvisible --name '^Lumbox View$' 2>/dev/null); do
  kill -0 "$pid" 2>/dev/null || fail "lumbox-view ended early: $(cat "$work/err")"
  [ "$SECONDS" -lt "$deadline" ] || fail "no Lumbox View window appeared"
  sleep 0.2
done
window=${window%%$'\n'*}
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"

# C prints the command of the shown picture, once one is shown: pressed
# until a line appears.
lines() { wc -l <"$work/out"; }
press_c_until() {
  local want=$1
  x_session_until "$x_session_limit" bash -c "xdotool key c; [ \$(wc -l <'$work/out') -ge $want ]"
}
press_c_until 1 || fail "C printed nothing: $(cat "$work/err")"
first=$(sed -n 1p "$work/out")
case $first in
  "lumbox-render --size "*" --eye 278,273,-800 --look-at 278,273,0 --up 0,1,0 --fov 45") ;;
  *) fail "C printed '$first'" ;;
esac

# A left drag through the server orbits the eye.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2)) mousedown 1 \
  mousemove --window "$window" $((WIDTH / 2 + 60)) $((HEIGHT / 2 - 20)) mouseup 1
count=$(lines)
until grep -v -- "--eye 278,273,-800 " "$work/out" >/dev/null; do
  press_c_until $((count + 1)) || fail "C printed nothing after the drag"
  count=$(lines)
  [ "$SECONDS" -lt "$deadline" ] || fail "the drag did not move the eye: $(tail -1 "$work/out")"
done

xdotool key ctrl+q
x_session_wait_exit "$pid" || fail "Ctrl+Q did not end lumbox-view"
[ "$exit_status" -eq 0 ] || fail "lumbox-view ended with $exit_status: $(cat "$work/err")"

# A scene file on the line: the window named after it, C's line with --scene.
scene=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../docs/scenes" && pwd)/torus.obj
"$viewer" --samples 1 "$scene" >"$work/out" 2>"$work/err" &
pid=$!
x_session_track "$pid"
deadline=$((SECONDS + x_session_limit))
until window=$(xdotool search --onlyvisible --name '^torus\.obj .* Lumbox View$' 2>/dev/null); do
  kill -0 "$pid" 2>/dev/null || fail "lumbox-view $scene ended early: $(cat "$work/err")"
  [ "$SECONDS" -lt "$deadline" ] || fail "no window named after torus.obj appeared"
  sleep 0.2
done
window=${window%%$'\n'*}
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
press_c_until 1 || fail "C printed nothing for the scene file: $(cat "$work/err")"
case $(sed -n 1p "$work/out") in
  "lumbox-render --scene $scene --size "*) ;;
  *) fail "C printed '$(sed -n 1p "$work/out")' for the scene file" ;;
esac
xdotool key ctrl+q
x_session_wait_exit "$pid" || fail "Ctrl+Q did not end lumbox-view with a scene file"
[ "$exit_status" -eq 0 ] || fail "lumbox-view $scene ended with $exit_status: $(cat "$work/err")"
echo "lumbox-view under X: keys, a drag, closing and a scene file work"
