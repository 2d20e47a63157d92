#!/usr/bin/env bash
# The render path's copy for the base instruction set: lumbox-render on an
# emulated processor without AVX2 must give the frozen frame buffer. The probe
# first shows that the emulated processor really lacks AVX2, so that the copy
# under test is the one that ran.
# Usage: baseline_cpu_test.sh CPU_PROBE LUMBOX_RENDER EXPECTED_SHA256 OUTPUT_DIR
set -euo pipefail

probe=$1
render=$2
expected=$3
out=$4
cpu=Nehalem  # SSE4.2, no AVX: the oldest processor the copies are told apart on

if ! command -v qemu-x86_64 >/dev/null; then
  echo "SKIP: qemu-x86_64 is missing (Debian package qemu-user; scripts/test.sh installs it)"
  exit 77
fi
qemu=(qemu-x86_64 -cpu "$cpu")

said=$("${qemu[@]}" "$probe")
echo "emulated $cpu: $said"
[ "$said" = "avx2 no" ] || { echo "FAIL: the emulated $cpu offers AVX2, so this test would run the AVX2 copy" >&2; exit 1; }

mkdir -p "$out"
said=$("${qemu[@]}" "$render" -o "$out/picture.ppm" --sha256)
echo "$said"
hash=$(sed -n 's/^frame buffer sha256 //p' <<<"$said")
if [ "$hash" != "$expected" ]; then
  echo "FAIL: on $cpu the frame buffer hashes to ${hash:-nothing}, not $expected" >&2
  exit 1
fi
echo "PASS: the base instruction set's copy gives the frozen picture"
