#!/usr/bin/env bash
# Renders the 256 x 256 picture with lumbox-render at each sample count given
# and checks the pixel-bytes hash it prints against the frozen one.
#
#   sample_hashes.sh LUMBOX_RENDER SAMPLES SHA256 [SAMPLES SHA256]...
set -euo pipefail

usage() {
  echo "usage: $0 LUMBOX_RENDER SAMPLES SHA256 [SAMPLES SHA256]..." >&2
  exit 2
}
[ $# -ge 3 ] && [ $(($# % 2)) -eq 1 ] || usage
tool=$1
shift

failed=0
while [ $# -gt 0 ]; do
  samples=$1 expected=$2
  shift 2
  if ! out=$("$tool" --size 256 --samples "$samples" --sha256 --format ppm -o /dev/null --quiet); then
    echo "$samples samples: lumbox-render failed" >&2
    failed=1
    continue
  fi
  hash=$(sed -n 's/^pixel bytes sha256 //p' <<<"$out")
  if [ "$hash" = "$expected" ]; then
    echo "$samples samples: $hash ok"
  else
    echo "$samples samples: pixel bytes sha256 '$hash', expected $expected" >&2
    failed=1
  fi
done
exit "$failed"
