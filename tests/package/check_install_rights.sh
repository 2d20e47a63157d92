#!/usr/bin/env bash
# check_install_rights.sh SCRIPTS_DIR
# scripts/common.sh for a user who is not root: with no sudo, or a sudo that
# refuses it (and no terminal to ask a password on), it names what is missing
# and the command for an administrator, and stops with status 1 without running
# apt-get or localedef; with a sudo that allows it, it runs them through sudo.
# The user runs with a PATH of stand-ins that only record their calls, so
# nothing is ever installed. As root the check runs as nobody, from a copy of
# the script in a folder of its own that nobody can reach.
set -euo pipefail
scripts=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/lumbox-install-rights.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/scripts" "$work/bin" "$work/no-sudo" "$work/sudo-refuses" "$work/sudo-allows"
cp "$scripts/common.sh" "$work/scripts/"
# The tools common.sh needs, and nothing else: no real sudo, apt-get or localedef.
for tool in bash dirname nproc id sed dpkg-query locale env; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
log=$work/calls.log

stand_in() {  # stand_in FILE BODY: a program that logs its call, then runs BODY
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n%s\n' "${1##*/}" "$log" "$2" > "$1"
  chmod 755 "$1"
}
for dir in no-sudo sudo-refuses sudo-allows; do
  stand_in "$work/$dir/apt-get" 'exit 0'
  stand_in "$work/$dir/localedef" 'exit 0'
done
stand_in "$work/sudo-refuses/sudo" 'echo "sudo: a password is required" >&2; exit 1'
stand_in "$work/sudo-allows/sudo" 'exit 0'

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! command -v setpriv >/dev/null 2>&1; then
    echo "setpriv (util-linux) is missing: cannot run the check as another user"
    exit 77
  fi
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

failures=0
# check SUDO CALL STATUS OUTPUT LOGGED: runs CALL (a function of common.sh) with
# the stand-ins of SUDO first on PATH, without a controlling terminal; expects
# STATUS, OUTPUT within its output and exactly the calls LOGGED.
check() {
  local sudo=$1 call=$2 status=$3 output=$4 logged=$5
  : > "$log"
  chmod 666 "$log"
  local got=0 out
  out=$(cd "$work" && setsid -w "${as_user[@]}" "$work/bin/env" -i \
          "PATH=$work/$sudo:$work/bin" HOME=/nonexistent \
          bash -c 'source "$1/common.sh"; '"$call" _ "$work/scripts" 2>&1 </dev/null) || got=$?
  local calls
  calls=$(cat "$log")
  if [ "$got" -ne "$status" ] || [[ $out != *"$output"* ]] || [ "$calls" != "$logged" ]; then
    failures=$((failures + 1))
    printf 'FAILED: %s, %s\n  status %s (expected %s)\n  output:\n%s\n  expected within it: %s\n' \
      "$sudo" "$call" "$got" "$status" "$out" "$output"
    printf '  calls:\n%s\n  expected:\n%s\n' "$calls" "$logged"
  else
    echo "ok: $sudo, $call"
  fi
}

package=lumbox-test-missing-package
install_line="apt-get update && apt-get install -y $package"
check no-sudo "lumbox_install_packages $package" 1 "$install_line" ""
check sudo-refuses "lumbox_install_packages $package" 1 "$install_line" "sudo -n true"
check sudo-allows "lumbox_install_packages $package" 0 "Installing missing Debian packages: $package" \
  "sudo -n true
sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $package"

# A locale that no system has: it is never generated, so it always fails; the
# point is who is asked to generate it.
locale=xx_LUMBOX.UTF-8
localedef_line="localedef -i xx_LUMBOX -f UTF-8 $locale"
check no-sudo "lumbox_ensure_locale $locale" 1 "$localedef_line" ""
check sudo-refuses "lumbox_ensure_locale $locale" 1 "$localedef_line" "sudo -n true"
check sudo-allows "lumbox_ensure_locale $locale" 1 "The locale $locale could not be generated" \
  "sudo -n true
sudo $localedef_line"

[ "$failures" -eq 0 ]
