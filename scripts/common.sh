# Shared by run.sh, test.sh and bench.sh: installs the Debian packages that are
# missing and configures and builds one build folder. Sourced, not run.

LUMBOX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMBOX_JOBS=${LUMBOX_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Packages to build and run the program; OpenEXR for lumbox-render's HDR files.
LUMBOX_BUILD_PACKAGES=(g++ cmake make qt6-base-dev libgl-dev libopenexr-dev fonts-ipafont-gothic)
# Added for the tests: unit test frameworks, a real X server with a window
# manager for the window test, Clang for the determinism check and Clang's
# runtime for the fuzzers, qemu-user to run the baseline-processor path, and the
# tools that build and check the Debian package.
LUMBOX_TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xauth openbox xdotool clang libclang-rt-14-dev
                      qemu-user dpkg-dev lintian appstream desktop-file-utils help2man)

# No pipe into grep -q here or anywhere under pipefail: grep -q ends at its
# first match, the writer dies of SIGPIPE, and the pipeline counts as failed.
lumbox_missing_packages() {
  local pkg status
  for pkg in "$@"; do
    status=$(dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null) || status=
    [[ $'\n'$status$'\n' == *$'\ninstall ok installed\n'* ]] || echo "$pkg"
  done
}

# Installs whatever of the given packages is missing; nothing when all are there.
lumbox_install_packages() {
  local missing
  missing=$(lumbox_missing_packages "$@")
  [ -z "$missing" ] && return 0
  # shellcheck disable=SC2086
  echo "Installing missing Debian packages:" $missing
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "These packages are missing and this user can neither install them nor use sudo:" >&2
      # shellcheck disable=SC2086
      echo "  as root, run:  apt-get update && apt-get install -y" $missing >&2
      echo "then run this command again." >&2
      exit 1
    fi
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

# lumbox_configure DIR [cmake options...]: (re)configures DIR with the options.
lumbox_configure() {
  local dir=$1
  shift
  cmake -S "$LUMBOX_ROOT" -B "$dir" "$@" >/dev/null
}

# lumbox_build DIR [cmake --build options...]: builds incrementally.
lumbox_build() {
  local dir=$1
  shift
  cmake --build "$dir" --parallel "$LUMBOX_JOBS" "$@"
}

# lumbox_cache_is_on DIR VARIABLE: true when DIR's CMake cache has VARIABLE set
# to a true constant (ON, TRUE, YES, Y or a non-zero number).
lumbox_cache_is_on() {
  local value
  value=$(sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt")
  case ${value^^} in
    ON | TRUE | YES | Y | [1-9]*) return 0 ;;
    *) return 1 ;;
  esac
}
