#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and runs them on one core:
# the core's own benchmarks, then the same rays through Embree 3 for comparison.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumbox_install_packages "${LUMBOX_BUILD_PACKAGES[@]}" libbenchmark-dev libembree-dev
build=$LUMBOX_ROOT/build-bench
lumbox_configure "$build" -DCMAKE_BUILD_TYPE=Release -DLUMBOX_TESTS=OFF -DLUMBOX_BENCH=ON
lumbox_build "$build"

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"$build/bin/core_bench"
echo
echo "Peer benchmark (ours against Embree on the same rays):"
"$build/bin/peer_bench" "$@"
