#!/usr/bin/env bash
# Installs what is missing, builds Lumbox and starts it. Without a display, or
# when the display cannot be opened, it renders the picture to a PNG file
# instead and says where it went.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumbox_install_packages "${LUMBOX_BUILD_PACKAGES[@]}"
build=$LUMBOX_ROOT/build
# A build folder the test command made already has the tests; keep them.
[ -f "$build/CMakeCache.txt" ] || lumbox_configure "$build" -DLUMBOX_TESTS=OFF -DLUMBOX_BENCH=OFF
bin=$build/bin
render_instead() {
  echo "$1: rendering to $PWD/lumbox.png instead."
  exec "$bin/lumbox-render" -o "$PWD/lumbox.png"
}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  lumbox_build "$build" --target lumbox-render
  render_instead "No display found (DISPLAY and WAYLAND_DISPLAY are unset)"
fi
# The dialog program exists unless the build folder was configured without it.
if ! lumbox_cache_is_on "$build" LUMBOX_GUI; then
  lumbox_build "$build" --target lumbox-render
  render_instead "This build folder has no dialog program (LUMBOX_GUI is off)"
fi
lumbox_build "$build" --target lumbox lumbox-render

# lumbox ends with status 3 only when it cannot open the display; it has said
# why on its own.
status=0
"$bin/lumbox" "$@" || status=$?
[ "$status" -eq 3 ] && render_instead "The window could not be opened"
exit "$status"
