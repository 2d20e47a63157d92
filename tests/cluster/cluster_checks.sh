# shellcheck shell=bash
# Checks shared by the cluster tests. Sourced, not run; the caller has set -e
# and defines RENDER (lumbox-render).
source "$(dirname "${BASH_SOURCE[0]}")/wait_until.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# frame_buffer_sha256 PPM: the SHA-256 of the dialog's frame buffer for a
# binary PPM's pixels, R, G, B and a zero byte per pixel, worked out here
# rather than printed by the program under test.
frame_buffer_sha256() {
  perl -e 'binmode STDIN; binmode STDOUT; local $/; my $d = <STDIN>;
           $d =~ s/\AP6\s+\d+\s+\d+\s+255\s//s or die "not a binary PPM\n";
           print pack("(a3x)*", unpack("(a3)*", $d));' <"$1" | sha256sum | cut -d' ' -f1
}

# expect_same_bytes EXPECTED ACTUAL WHAT: fails, with the first difference,
# unless the two files are equal byte for byte.
expect_same_bytes() {
  local difference
  if ! difference=$(cmp "$1" "$2" 2>&1); then
    fail "$3: ${difference:-the files differ}"
  fi
}

# file_identities FILE...: one line per file of its inode and modification
# time to the nanosecond, which a file rendered again (a new file renamed into
# place) cannot keep.
file_identities() {
  stat -c '%n %i %y' "$@"
}

# one_run DIR FORMAT SETTINGS...: renders the whole picture in one run into
# DIR/one-run.FORMAT and prints that path.
one_run() {
  local dir=$1 format=$2
  shift 2
  "$RENDER" --quiet "$@" -o "$dir/one-run.$format" || fail "one run of $* failed"
  echo "$dir/one-run.$format"
}

# render_pid K/N: the pid of the running lumbox-render of part K/N that this
# test started in the current folder; nothing while there is none.
render_pid() {
  local pid here exe
  here=$(pwd -P)
  exe=$(readlink -f "$RENDER")
  for pid in $(pgrep -f -- "--part $1( |$)"); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$exe" ] || continue
    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$here" ] || continue
    echo "$pid"
    return 0
  done
}

# cpu_ticks PID: the user time PID has spent, in clock ticks.
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  local fields
  # The name in parentheses may hold spaces: count the fields after it, from
  # the state (field 3); user time is field 14.
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[11]}"
}

# is_rendering PID: PID is alive and has spent CPU time beyond its start-up
# (50 ms): the render has begun.
is_rendering() {
  local ticks
  ticks=$(cpu_ticks "$1") && [ "$ticks" -ge 5 ]
}
