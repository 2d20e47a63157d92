#!/usr/bin/env bash
# Renders one picture in parts with GNU parallel (Debian package parallel) and
# merges them: the merged file is byte for byte the one that a single
# lumbox-render with the same settings writes.
#
#   parallel-parts.sh OUTPUT [SETTINGS...]
#   cd /scratch/room && parallel-parts.sh room.png --size 4096 --samples 64
#
# SETTINGS are lumbox-render's options for the picture (--size, --samples,
# --scene, the camera); every part gets the same ones. The parts are written
# to the current folder as lumbox.part-KK-of-NN.exr and stay there, so a second
# run with the same settings renders only the parts that are missing or
# incomplete (--skip-existing) and merges again, into another format too.
#
# Environment:
#   PARTS=16         how many parts; more parts than jobs even out the load
#   JOBS=            parts rendered at once (default: one per core of each machine)
#   THREADS=1        render threads of each part
#   SSHLOGIN=        render on other machines, as parallel's --sshlogin:
#                    "8/node1,8/node2" runs 8 parts at once on each, ":" is this
#                    one. Each needs lumbox-render, and the current folder (and
#                    any --scene file) shared at the same path, for example
#                    over NFS: the parts are written there. Without a shared
#                    folder, add parallel's --transferfile for the scene and
#                    --return for each part with --cleanup.
#   LUMBOX_RENDER=lumbox-render   the program
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 OUTPUT [lumbox-render settings...]" >&2
  exit 2
fi
output=$1
shift
parts=${PARTS:-16}
render=${LUMBOX_RENDER:-lumbox-render}

where=()
[ -n "${JOBS:-}" ] && where+=(--jobs "$JOBS")
# "--workdir ." runs each remote part in the folder of this name there.
[ -n "${SSHLOGIN:-}" ] && where+=(--sshlogin "$SSHLOGIN" --workdir .)

# -q passes each argument as it is (spaces in a scene's path stay); --halt
# stops the other parts as soon as one fails, since the merge would refuse the
# set anyway. {} is the part's number K, 0 to PARTS - 1.
seq 0 $((parts - 1)) |
  parallel -q "${where[@]}" --halt now,fail=1 \
    "$render" --part "{}/$parts" --threads "${THREADS:-1}" --skip-existing --quiet "$@"

# The merge takes every part by its name; one that is missing is named, and
# nothing is written.
shopt -s nullglob
"$render" --merge --quiet -o "$output" lumbox.part-*-of-*.exr
