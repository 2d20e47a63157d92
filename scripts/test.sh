#!/usr/bin/env bash
# Installs what is missing, builds Lumbox with its tests and runs the whole
# suite headless: unit tests, the dialog tests on the offscreen platform, the
# real-window test under Xvfb and the determinism check. Ends with CTest's summary.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumbox_install_packages "${LUMBOX_BUILD_PACKAGES[@]}" "${LUMBOX_TEST_PACKAGES[@]}"
# shellcheck disable=SC2086
lumbox_configure "$LUMBOX_ROOT/build" -DLUMBOX_TESTS=ON ${LUMBOX_CMAKE_ARGS:-}
lumbox_build "$LUMBOX_ROOT/build"

cd "$LUMBOX_ROOT/build"
exec ctest --output-on-failure --parallel "$LUMBOX_JOBS" "$@"
