#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and runs them on one core:
# the core's own benchmarks, the dialog's render timing on the offscreen
# platform and on a real X server (Xvfb with openbox), then the same rays
# through Embree 3 for comparison. Last, unpinned, lumbox-render's render path
# on 1, 2, 4 and 8 cores (those below the machine's count) and on all cores,
# the hierarchy of a mesh against Embree on one to all cores, the viewer's
# frame rate on all cores, offscreen and on Xvfb, with its render pass taken
# apart, a large picture as one job against 16 parts under a private Slurm
# (as root, where Slurm is installed), and last lumbox-render's whole job
# from outside: its start-up against /bin/true, and each format against its
# render alone and the disk's write floor.
# Arguments go to the peer benchmark (the number of timed rounds, 31 unless given).
# Colour only on a terminal: redirected, the output is plain text.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumbox_install_packages "${LUMBOX_BUILD_PACKAGES[@]}" libbenchmark-dev libembree-dev xvfb xauth openbox xdotool \
  hyperfine python3
build=$LUMBOX_ROOT/build-bench
lumbox_configure "$build" -DCMAKE_BUILD_TYPE=Release -DLUMBOX_TESTS=OFF -DLUMBOX_BENCH=ON
lumbox_build "$build"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

# Pinned to one core when possible: on a shared machine the timings then vary
# far less from run to run. The last core this process may use, which need not
# be core nproc - 1 when it already runs on a subset.
pin=()
if command -v taskset >/dev/null 2>&1; then
  core=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',-' '\n\n' | tail -n 1)
  pin=(taskset -c "$core")
fi

# Debian compiles Google Benchmark without NDEBUG, so every program linked to
# it warns "Library was built as DEBUG" whatever its own build type. The
# benchmarks themselves are built as said below; that line is dropped.
debug_warning='***WARNING*** Library was built as DEBUG'
bench() {
  "$@" 2> >(grep --line-buffered -v -F "$debug_warning" >&2)
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Benchmarks built as $build_type, linked to the system's Google Benchmark (built by Debian without NDEBUG)"
bench "${pin[@]}" "$build/bin/core_bench"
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
bench "$build/bin/picture_bench"
echo
echo "Mesh peer benchmark (the exact hierarchy against Embree on the same rays, 1 to all cores, unpinned):"
"$build/bin/mesh_peer_bench"
echo
echo "Loading a scene file of about 50 MB (unpinned, wall time):"
bench "$build/bin/load_bench"
echo
echo "lumbox-view's render pass taken apart, on all cores (unpinned):"
bench "$build/bin/view_pass_bench"
echo
echo "lumbox-view while the camera moves every frame, a size a process (unpinned):"
"$LUMBOX_ROOT/bench/view/view_frame_rate.sh" "$build/bin/view_frame_rate" both
echo
echo "A large picture in parts: one job against 16 parts under Slurm, and their merge (unpinned):"
"$LUMBOX_ROOT/bench/cluster/parts_bench.sh" "$build/bin/lumbox-render"
echo
echo "lumbox-render's start-up (hyperfine, 60 runs each, wall time; goal: within 5 ms of /bin/true):"
hyperfine -N --warmup 10 --runs 60 --style basic /bin/true "$build/bin/lumbox-render --version" \
  "$build/bin/lumbox-render --size 1 -q -o ${TMPDIR:-/tmp}/lumbox-bench-size1.png" 2>&1 | grep -E '^(Benchmark|  Time)'
rm -f "${TMPDIR:-/tmp}/lumbox-bench-size1.png"
echo
echo "lumbox-render's whole job (medians of alternating runs; goals: whole/(render+floor) <= 1.25," \
  "scaling from 1 to 8 threads >= 6, the 16384 x 16384 PNG under 2 s within 1.1 x the image's memory):"
python3 "$LUMBOX_ROOT/bench/whole/whole_bench.py" "$build/bin/lumbox-render"
