#!/usr/bin/env bash
# The render path's copy for the base instruction set: lumbox-render on an
# emulated processor without AVX2 must give the frozen frame buffer. The probe
# first shows that the emulated processor really lacks AVX2, so that the copy
# under test is the one that ran. Then one part rendered there, merged with
# parts rendered natively, must give one native run's bytes: a node of either
# kind may join a farm.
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
echo "ok: the base instruction set's copy gives the frozen picture"

settings=(--size 640x360 --samples 4)
parts=16
emulated=5
rm -f "$out"/lumbox.part-*.exr
for ((k = 0; k < parts; k++)); do
  part=("$render" --part "$k/$parts" --quiet "${settings[@]}" -o "$out/lumbox.part-$k.exr")
  [ "$k" -eq "$emulated" ] && part=("${qemu[@]}" "${part[@]}")
  "${part[@]}" || { echo "FAIL: part $k/$parts failed" >&2; exit 1; }
done
for format in png exr; do
  "$render" --quiet "${settings[@]}" -o "$out/one-run.$format"
  "$render" --merge --quiet -o "$out/merged.$format" "$out"/lumbox.part-*.exr
  if ! cmp "$out/one-run.$format" "$out/merged.$format"; then
    echo "FAIL: with part $emulated rendered on $cpu, the merged $format differs from one native run" >&2
    exit 1
  fi
done
echo "ok: part $emulated of $parts rendered on $cpu and merged with native parts gives one native run's PNG and EXR"
echo "PASS"
