#!/usr/bin/env bash
# Builds lumbox-render with GCC and Clang at -O0, -O2, -O3 and -O3 -march=native,
# renders the picture with each, and checks that all of them write the same
# bytes, that the frame buffer hashes to the frozen SHA-256, and that the
# pictures of several samples per pixel hash to theirs.
#
#   determinism.sh BUILD_DIR [--expect SHA256] [--expect-samples N SHA256]...
#
# Each variant keeps its own build folder under BUILD_DIR, so a second run only
# rebuilds what changed. Only the core and the tool are built.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The frame buffer of the finished picture and the multi-sample pictures,
# from the one place they are kept; the test passes the same values.
frozen() {
  sed -n "s/^set($1 \\([0-9a-f]\\{64\\}\\))\$/\\1/p" "$LUMBOX_ROOT/CMakeLists.txt"
}
expected=$(frozen LUMBOX_PICTURE_SHA256)
default_samples=(4 "$(frozen LUMBOX_PICTURE_4_SAMPLES_SHA256)" 16 "$(frozen LUMBOX_PICTURE_16_SAMPLES_SHA256)")
samples=()

usage() {
  echo "usage: $0 BUILD_DIR [--expect SHA256] [--expect-samples N SHA256]..." >&2
  exit 2
}
[ $# -ge 1 ] || usage
root=$1
shift
while [ $# -gt 0 ]; do
  case $1 in
    --expect) [ $# -ge 2 ] || usage; expected=$2; shift 2 ;;
    --expect-samples) [ $# -ge 3 ] || usage; samples+=("$2" "$3"); shift 3 ;;
    *) usage ;;
  esac
done
[ ${#samples[@]} -gt 0 ] || samples=("${default_samples[@]}")

for cxx in g++ clang++; do
  if ! command -v "$cxx" >/dev/null; then
    echo "$cxx is missing: scripts/test.sh installs it (Debian packages g++ and clang)." >&2
    exit 1
  fi
done

variants=(
  "gcc-O0 g++ -O0"
  "gcc-O2 g++ -O2"
  "gcc-O3 g++ -O3"
  "gcc-native g++ -O3 -march=native"
  "clang-O0 clang++ -O0"
  "clang-O2 clang++ -O2"
  "clang-O3 clang++ -O3"
  "clang-native clang++ -O3 -march=native"
)

mkdir -p "$root"
reference=
failed=0
for line in "${variants[@]}"; do
  read -r name cxx flags <<<"$line"
  dir=$root/$name
  # Build type None: the flags below are the only optimisation flags used.
  # The project's own flags (no contraction, no fast-math) still apply.
  lumbox_configure "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$flags" -DLUMBOX_GUI=OFF -DLUMBOX_TESTS=OFF -DLUMBOX_BENCH=OFF \
    -DLUMBOX_SANITIZE= -DLUMBOX_WERROR=OFF
  if ! lumbox_build "$dir" --target lumbox-render >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "$name: build failed" >&2
    exit 1
  fi

  picture=$dir/picture.ppm
  if ! out=$("$dir/bin/lumbox-render" -o "$picture" --sha256); then
    echo "$name: lumbox-render failed" >&2
    exit 1
  fi
  hash=$(sed -n 's/^frame buffer sha256 //p' <<<"$out")

  problems=()
  [ "$hash" = "$expected" ] || problems+=("frame buffer differs from the frozen hash")
  if ! bash "$LUMBOX_ROOT/tests/determinism/sample_hashes.sh" "$dir/bin/lumbox-render" "${samples[@]}" \
      >"$dir/samples.log" 2>&1; then
    cat "$dir/samples.log" >&2
    problems+=("a multi-sample picture differs from its frozen hash")
  fi
  if [ -z "$reference" ]; then
    reference=$name
  elif ! cmp -s "$root/$reference/picture.ppm" "$picture"; then
    problems+=("file differs from $reference's")
  fi
  verdict=ok
  if [ ${#problems[@]} -gt 0 ]; then
    verdict=$(printf '%s; ' "${problems[@]}")
    verdict=${verdict%; }
    failed=1
  fi
  printf '%-13s %-26s %s  %s\n' "$name" "$cxx $flags" "$hash" "$verdict"
done

if [ "$failed" -ne 0 ]; then
  echo "A picture depends on the compiler or its flags, or differs from its frozen hash" \
    "(the frame buffer's is $expected)." >&2
  exit 1
fi
counts=()
for ((i = 0; i < ${#samples[@]}; i += 2)); do counts+=("${samples[i]}"); done
echo "All ${#variants[@]} builds give the same picture, SHA-256 $expected,"
list=$(printf '%s, ' "${counts[@]}")
echo "and the frozen pictures of ${list%, } samples per pixel."
