#!/usr/bin/env bash
# docs/cluster/parallel-parts.sh as written: GNU parallel renders 16 parts and
# the merge joins them into the frozen 256 x 256 picture, and into the bytes of
# one run at a larger size with samples in every format. A second run of the
# script with the same settings must render nothing and only merge again.
#
#   parallel_test.sh LUMBOX_RENDER DOCS_CLUSTER_DIR FROZEN_SHA256 WORK_DIR
set -euo pipefail
RENDER=$(readlink -f "$1")
docs=$2
frozen=$3
work=$4
source "$(dirname "${BASH_SOURCE[0]}")/cluster_checks.sh"

if ! command -v parallel >/dev/null; then
  echo "SKIP: GNU parallel is missing (Debian package parallel; scripts/test.sh installs it)"
  exit 77
fi
export LUMBOX_RENDER=$RENDER PARTS=16

# picture_in_parts NAME SETTINGS...: renders the picture through the script in
# WORK/NAME, once per format, the first time in parts and then from the parts
# already there, and compares each merge with one run.
picture_in_parts() {
  local name=$1
  shift
  local dir=$work/$name format before
  rm -rf "$dir"
  mkdir -p "$dir"
  for format in ppm png exr; do
    (cd "$dir" && "$docs/parallel-parts.sh" "merged.$format" "$@") || fail "$name: parallel-parts.sh to $format failed"
    if [ "$format" = ppm ]; then
      local parts=("$dir"/lumbox.part-*-of-16.exr)
      [ "${#parts[@]}" -eq 16 ] || fail "$name: ${#parts[@]} part files, not 16"
      before=$(file_identities "${parts[@]}")
    fi
    expect_same_bytes "$(one_run "$dir" "$format" "$@")" "$dir/merged.$format" "$name: merged $format against one run"
  done
  [ "$(file_identities "$dir"/lumbox.part-*-of-16.exr)" = "$before" ] ||
    fail "$name: a complete part was rendered again; --skip-existing should have kept it"
  echo "ok: $name, 16 parts through GNU parallel, merged to PPM, PNG and EXR as one run writes them"
}

picture_in_parts room-256
hash=$(frame_buffer_sha256 "$work/room-256/merged.ppm")
[ "$hash" = "$frozen" ] || fail "the merged 256 x 256 picture's frame buffer hashes to $hash, not the frozen $frozen"
echo "ok: the merged 256 x 256 picture is the frozen one"

# Through the script's --sshlogin path too, with parallel's ":", this machine
# as if it were a remote one: the parts must land in the same folder.
SSHLOGIN=: picture_in_parts room-640x360-4 --size 640x360 --samples 4
echo "PASS"
