#!/usr/bin/env bash
# A farm that loses a part and resumes. One part is killed by SIGKILL in the
# middle of its render, over each of the files a part's name may already hold:
# none, a truncated copy of the complete part, a complete part of other
# settings. Each time the name must keep what it held, the merge must refuse
# the set and write nothing, and running every part again with
# --skip-existing must render that part only and merge one run's bytes.
#
#   resume_test.sh LUMBOX_RENDER WORK_DIR
set -euo pipefail
RENDER=$(readlink -f "$1")
work=$2
source "$(dirname "${BASH_SOURCE[0]}")/cluster_checks.sh"

settings=(--size 2048 --samples 64)
parts=4
victim=2
victim_file=$(printf 'lumbox.part-%02d-of-%02d.exr' "$victim" "$parts")

rm -rf "$work"
mkdir -p "$work"
cd "$work"
reference=$(one_run "$work" ppm "${settings[@]}")

render_every_part() {
  local k
  for ((k = 0; k < parts; k++)); do
    "$RENDER" --part "$k/$parts" --skip-existing --quiet "${settings[@]}" || fail "part $k/$parts failed"
  done
}

expect_merge_refused() {
  local status=0
  "$RENDER" --merge --quiet -o merged.ppm lumbox.part-*-of-*.exr 2>refusal.txt || status=$?
  [ "$status" -eq 2 ] || fail "$1: the merge exited $status, not 2"
  [ ! -e merged.ppm ] || fail "$1: the refused merge wrote a picture"
  # Refused for this part, not for another reason.
  grep -q -e "part $victim of $parts" -e "$victim_file" refusal.txt ||
    fail "$1: the refusal does not name part $victim: $(cat refusal.txt)"
  echo "  the merge refused: $(head -n 1 refusal.txt)"
}

# The name's contents before the kill, one case each.
prepare_nothing() { rm -f "$victim_file"; }
prepare_truncated() { truncate -s $(($(stat -c %s "$victim_file") / 2)) "$victim_file"; }
prepare_other_settings() {
  rm -f "$victim_file"
  "$RENDER" --part "$victim/$parts" --quiet --size 2048 --samples 1 || fail "the part of other settings failed"
}

# The part is stopped (SIGSTOP) as soon as it is seen rendering, so it cannot
# finish before the kill however fast the machine, then killed.
kill_mid_render() {
  local pid status=0
  "$RENDER" --part "$victim/$parts" --threads 1 --quiet "${settings[@]}" &
  pid=$!
  wait_until 300 is_rendering "$pid" || fail "part $victim (pid $pid) never began to render"
  kill -STOP "$pid"
  kill -KILL "$pid"
  wait "$pid" || status=$?
  [ "$status" -eq 137 ] || fail "the killed part exited $status, not by SIGKILL"
}

render_every_part
for case in nothing truncated other_settings; do
  echo "case: $case under $victim_file"
  "prepare_$case"
  held=$(mktemp "$work/held.XXXXXX")
  if [ -e "$victim_file" ]; then cp "$victim_file" "$held"; else rm "$held"; fi
  kill_mid_render
  if [ -e "$held" ]; then
    expect_same_bytes "$held" "$victim_file" "$case: the killed part changed what $victim_file held"
    rm "$held"
  else
    [ ! -e "$victim_file" ] || fail "$case: the killed part left $victim_file"
  fi
  expect_merge_refused "$case"

  others=()
  for file in lumbox.part-*-of-*.exr; do [ "$file" = "$victim_file" ] || others+=("$file"); done
  before=$(file_identities "${others[@]}")
  render_every_part
  [ "$(file_identities "${others[@]}")" = "$before" ] || fail "$case: --skip-existing rendered a complete part again"
  "$RENDER" --merge --quiet -o merged.ppm lumbox.part-*-of-*.exr || fail "$case: the merge of the resumed set failed"
  expect_same_bytes "$reference" merged.ppm "$case: the resumed set's merge against one run"
  rm merged.ppm
  echo "ok: $case: killed, refused, resumed with part $victim only, merged to one run's bytes"
done
echo "PASS"
