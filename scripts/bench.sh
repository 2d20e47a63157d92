#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and runs them on one core:
# the core's own benchmarks, the dialog's render timing on the offscreen
# platform and on a real X server (Xvfb with openbox), then the same rays
# through Embree 3 for comparison. Last, unpinned, lumbox-render's render path
# on 1, 2, 4, 8 and all cores.
# Arguments go to the peer benchmark (the number of timed rounds, 31 unless given).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumbox_install_packages "${LUMBOX_BUILD_PACKAGES[@]}" libbenchmark-dev libembree-dev xvfb xauth openbox
build=$LUMBOX_ROOT/build-bench
lumbox_configure "$build" -DCMAKE_BUILD_TYPE=Release -DLUMBOX_TESTS=OFF -DLUMBOX_BENCH=ON
lumbox_build "$build"

# Pinned to one core when possible: on a shared machine the timings then vary
# far less from run to run.
pin=()
if command -v taskset >/dev/null 2>&1; then
  core=$(( $(nproc) - 1 ))
  pin=(taskset -c "$core")
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"${pin[@]}" "$build/bin/core_bench"
echo
echo "Dialog (Render click to the last paint):"
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$build/bin/gui_bench"
# The X server runs on the other cores; the window manager maps the window
# as on a desktop.
xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$@" 2>/dev/null
  status=$?
  kill "$wm"
  exit "$status"' gui_bench "${pin[@]}" "$build/bin/gui_bench"
echo
echo "Peer benchmark (ours against Embree on the same rays):"
"${pin[@]}" "$build/bin/peer_bench" "$@"
echo
echo "lumbox-render's render path, 2048 x 2048 with 4 samples, on 1 to all cores (unpinned):"
"$build/bin/picture_bench"
