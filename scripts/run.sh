#!/usr/bin/env bash
# Installs what is missing, builds Lumbox and starts it. Without a display it
# renders the picture to a PNG file instead and says where it went.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumbox_install_packages "${LUMBOX_BUILD_PACKAGES[@]}"
build=$LUMBOX_ROOT/build
# A build folder the test command made already has the tests; keep them.
[ -f "$build/CMakeCache.txt" ] || lumbox_configure "$build" -DLUMBOX_TESTS=OFF -DLUMBOX_BENCH=OFF
lumbox_build "$build" --target lumbox-render $(cmake --build "$build" --target help | grep -qw lumbox && echo lumbox)

bin=$build/bin
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): rendering without a window."
  exec "$bin/lumbox-render" -o "$PWD/lumbox.png"
fi
if [ ! -x "$bin/lumbox" ]; then
  echo "The dialog program is not built yet; rendering to a file instead."
  exec "$bin/lumbox-render" -o "$PWD/lumbox.png"
fi
exec "$bin/lumbox" "$@"
