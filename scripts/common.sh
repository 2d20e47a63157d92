# Shared by run.sh, test.sh and bench.sh: installs the Debian packages that are
# missing and configures and builds one build folder. Sourced, not run.

LUMBOX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMBOX_JOBS=${LUMBOX_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Packages to build and run the program; OpenEXR, zlib and Nettle for
# lumbox-render, tinyobjloader and TinyGLTF for scene files.
# Ninja builds on every core by default, which the CMake presets rely on.
LUMBOX_BUILD_PACKAGES=(g++ cmake make ninja-build qt6-base-dev libgl-dev libopenexr-dev libdeflate-dev zlib1g-dev nettle-dev fonts-ipafont-gothic
                       libtinyobjloader-dev libtinygltf-dev)
# Added for the tests: unit test frameworks, libpng and pngcheck to read
# the PNG files back, a real X server with a window
# manager for the window test, Clang for the determinism check and Clang's
# runtime for the fuzzers, qemu-user to run the baseline-processor path, the
# tools that build and check the Debian package, and GNU parallel, Slurm with
# munge, iproute2's ss (free ports) and procps' pgrep for the tests of parts on a
# cluster.
LUMBOX_TEST_PACKAGES=(libgtest-dev libbenchmark-dev libpng-dev pngcheck xvfb xauth openbox xdotool clang libclang-rt-14-dev acl
                      qemu-user dpkg-dev lintian appstream desktop-file-utils help2man
                      parallel slurm-wlm munge iproute2 procps)

# No pipe into grep -q here or anywhere under pipefail: grep -q ends at its
# first match, the writer dies of SIGPIPE, and the pipeline counts as failed.
lumbox_missing_packages() {
  local pkg status
  for pkg in "$@"; do
    status=$(dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null) || status=
    [[ $'\n'$status$'\n' == *$'\ninstall ok installed\n'* ]] || echo "$pkg"
  done
}

# lumbox_can_be_root: true when this user may run commands as root, and sets
# LUMBOX_AS_ROOT to the prefix that does so (empty for root, else sudo).
# sudo is used only when it works without a password, or when there is a
# terminal to ask for one on; a user sudo refuses is no user that may.
lumbox_can_be_root() {
  LUMBOX_AS_ROOT=()
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null 2>&1 || return 1
  if sudo -n true 2>/dev/null || { (: </dev/tty) 2>/dev/null && sudo -v; }; then
    LUMBOX_AS_ROOT=(sudo)
    return 0
  fi
  return 1
}

# lumbox_ask_administrator WHAT COMMAND: says what is missing and what an
# administrator has to run, and stops.
lumbox_ask_administrator() {
  {
    echo "$1"
    echo "This user is not root and may not use sudo here. An administrator can run:"
    echo "  $2"
    echo "Then run this command again."
  } >&2
  exit 1
}

# Installs whatever of the given packages is missing; nothing when all are there.
lumbox_install_packages() {
  local missing=()
  mapfile -t missing < <(lumbox_missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  if ! lumbox_can_be_root; then
    lumbox_ask_administrator "These Debian packages are missing: ${missing[*]}" \
      "apt-get update && apt-get install -y ${missing[*]}"
  fi
  echo "Installing missing Debian packages: ${missing[*]}"
  "${LUMBOX_AS_ROOT[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${LUMBOX_AS_ROOT[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# lumbox_locale_works NAME: true when the C library takes the locale NAME
# (ja_JP.UTF-8) as a UTF-8 locale. A locale that is not generated falls back to
# C with a "Cannot set" warning, which the output compared here would hold.
lumbox_locale_works() {
  local charmap
  charmap=$(LC_ALL=$1 locale charmap 2>&1) || return 1
  [ "$charmap" = UTF-8 ]
}

# lumbox_ensure_locale NAME: generates the UTF-8 locale NAME (ja_JP.UTF-8)
# where it is missing, and stops unless it then works.
lumbox_ensure_locale() {
  local name=$1
  local command=(localedef -i "${name%%.*}" -f UTF-8 "$name")
  lumbox_locale_works "$name" && return 0
  if ! lumbox_can_be_root; then
    lumbox_ask_administrator "The locale $name is not generated." "${command[*]}"
  fi
  echo "Generating the locale $name"
  # localedef warns, and may exit non-zero, on locales that work: the check
  # below decides.
  "${LUMBOX_AS_ROOT[@]}" "${command[@]}" || true
  if ! lumbox_locale_works "$name"; then
    echo "The locale $name could not be generated; LC_ALL=$name locale charmap says:" >&2
    LC_ALL=$name locale charmap >&2 || true
    exit 1
  fi
}

# lumbox_configure DIR [cmake options...]: (re)configures DIR with the options.
# A new folder gets Ninja, as the presets do; an existing one keeps its generator.
lumbox_configure() {
  local dir=$1
  shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S "$LUMBOX_ROOT" -B "$dir" "${generator[@]}" "$@" >/dev/null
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
