#!/usr/bin/env bash
# The viewer's frame rate, latency, key-to-frame time and memory at 1280x720,
# 1920x1080 and 3840x2160, each size in a process of its own (so that one
# size's freed memory does not count towards the next), on the offscreen
# platform and on Xvfb with openbox. Unpinned: the viewer needs every core.
# Usage: view_frame_rate.sh VIEW_FRAME_RATE [offscreen|xcb|both] [ARGS...]
# ARGS go to view_frame_rate (--threads, --frames, --keys, --samples).
set -euo pipefail

bench=$1
platforms=${2:-both}
shift $(($# < 2 ? $# : 2))
sizes=(1280x720 1920x1080 3840x2160)

run_sizes() {
  local size header=1
  for size in "${sizes[@]}"; do
    # Every size's header line is the same: printed once.
    "$bench" --size "$size" "$@" 2>/dev/null | if [ "$header" = 1 ]; then cat; else tail -n +2; fi
    header=0
  done
}

if [ "$platforms" = offscreen ] || [ "$platforms" = both ]; then
  QT_QPA_PLATFORM=offscreen run_sizes "$@"
fi
if [ "$platforms" = xcb ] || [ "$platforms" = both ]; then
  source "$(dirname "${BASH_SOURCE[0]}")/../../tests/lumbox/x_session.sh"
  # Room for a 3840x2160 window with openbox's frame around it.
  x_session_start "$work" 4096x2400x24 || exit 1
  QT_QPA_PLATFORM=xcb run_sizes "$@"
fi
