#!/usr/bin/env bash
# Installs what is missing, builds Lumbox with its tests and runs the whole
# suite headless: unit tests, the dialog tests on the offscreen platform, the
# real-window test under Xvfb and the determinism check. Ends with CTest's summary.
# Arguments are passed on to ctest.
#
#   ./scripts/test.sh [ctest arguments]
#   ./scripts/test.sh --stress[=release|asan] [ctest arguments]
#
# --stress runs the whole suite on the release build (build/) and on the
# sanitizer build (preset asan, build-asan/), or on the one named, each three
# ways, alternating the locales ja_JP.UTF-8 and de_DE.UTF-8 (generated with
# localedef where they are missing):
#   idle, three times in a row (ctest --repeat until-fail:3);
#   pinned to one core (taskset -c 0 on ctest and all it starts), one test at
#   a time, as on a one-core machine;
#   beside stress-ng --cpu $(nproc), which is stopped at the end, on failure
#   and on Ctrl+C too.
# Every run is timed; a summary follows, and the status is 1 if any run failed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stress_builds=()
case ${1:-} in
  --stress) stress_builds=(release asan); shift ;;
  --stress=release | --stress=asan) stress_builds=("${1#--stress=}"); shift ;;
  --stress=*) echo "test.sh: --stress takes release or asan, not '${1#--stress=}'" >&2; exit 2 ;;
esac
# Extra CMake options for build/, split on spaces (CI: -DLUMBOX_WERROR=ON).
read -r -a cmake_args <<< "${LUMBOX_CMAKE_ARGS:-}"

configure_release() {
  lumbox_configure "$LUMBOX_ROOT/build" -DLUMBOX_TESTS=ON "${cmake_args[@]}"
  lumbox_build "$LUMBOX_ROOT/build"
}

if [ "${#stress_builds[@]}" -eq 0 ]; then
  lumbox_install_packages "${LUMBOX_BUILD_PACKAGES[@]}" "${LUMBOX_TEST_PACKAGES[@]}"
  configure_release
  cd "$LUMBOX_ROOT/build"
  exec ctest --output-on-failure --parallel "$LUMBOX_JOBS" "$@"
fi

lumbox_install_packages "${LUMBOX_BUILD_PACKAGES[@]}" "${LUMBOX_TEST_PACKAGES[@]}" stress-ng locales
lumbox_ensure_locale ja_JP.UTF-8
lumbox_ensure_locale de_DE.UTF-8

stress_pid=
stop_stress() {
  [ -n "$stress_pid" ] || return 0
  # stress-ng stops its workers when it is asked to stop.
  kill -TERM "$stress_pid" 2>/dev/null || true
  wait "$stress_pid" 2>/dev/null || true
  stress_pid=
}
trap stop_stress EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# in_locale NAME COMMAND...: COMMAND with LANG=NAME and no other locale
# variable, which would override LANG.
in_locale() {
  local name=$1
  shift
  (
    unset LANGUAGE "${!LC_@}"
    export LANG=$name
    exec "$@"
  )
}

summary=()
failed=0
# stress_run BUILD CONDITION LOCALE [ctest arguments]: one timed run of the suite.
stress_run() {
  local build=$1 condition=$2 locale=$3
  shift 3
  local run=(ctest --output-on-failure)
  case $build in
    release) run+=(--test-dir "$LUMBOX_ROOT/build") ;;
    # The preset's sanitizer options and filter (no determinism check).
    asan) run+=(--preset asan) ;;
  esac
  case $condition in
    idle) run+=(--parallel "$LUMBOX_JOBS" --repeat until-fail:3) ;;
    one-core) run=(taskset -c 0 "${run[@]}" --parallel 1) ;;
    stress-ng) run+=(--parallel "$LUMBOX_JOBS") ;;
  esac
  echo
  echo "== $build, $condition, LANG=$locale: ${run[*]} $*"
  if [ "$condition" = stress-ng ]; then
    stress-ng --cpu "$(nproc)" --quiet &
    stress_pid=$!
  fi
  local start=$SECONDS status=0
  (cd "$LUMBOX_ROOT" && in_locale "$locale" "${run[@]}" "$@") || status=$?
  local seconds=$((SECONDS - start))
  stop_stress
  local verdict=passed
  if [ "$status" -ne 0 ]; then
    verdict="FAILED ($status)"
    failed=1
  fi
  summary+=("$(printf '%-8s %-10s %-12s %4d min %02d s  %s' "$build" "$condition" "$locale" \
    $((seconds / 60)) $((seconds % 60)) "$verdict")")
}

for build in "${stress_builds[@]}"; do
  case $build in
    release)
      configure_release
      first=ja_JP.UTF-8 second=de_DE.UTF-8
      ;;
    asan)
      (cd "$LUMBOX_ROOT" && cmake --preset asan >/dev/null)
      (cd "$LUMBOX_ROOT" && cmake --build --preset asan --parallel "$LUMBOX_JOBS")
      first=de_DE.UTF-8 second=ja_JP.UTF-8
      ;;
  esac
  stress_run "$build" idle "$first" "$@"
  stress_run "$build" one-core "$second" "$@"
  stress_run "$build" stress-ng "$first" "$@"
done

echo
echo "Stress summary (build, condition, locale, time, result):"
printf '  %s\n' "${summary[@]}"
exit "$failed"
