#!/usr/bin/env bash
# The Slurm examples in docs/cluster as written, on a single-node Slurm that
# this test starts and stops itself: a job array renders the parts, the merge
# waits for it (afterok), and the merged picture must be the frozen 256 x 256
# one and, at a larger size with samples, one run's bytes in every format.
# Then a part is killed by SIGKILL in the middle of its render: its job fails,
# its file never appears, the merge is cancelled, and submitting the whole
# array again renders only that part and merges the same bytes.
#
#   slurm_test.sh LUMBOX_RENDER DOCS_CLUSTER_DIR FROZEN_SHA256 WORK_DIR
set -euo pipefail
RENDER=$(readlink -f "$1")
docs=$2
frozen=$3
work=$4
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/cluster_checks.sh"
source "$here/slurm_node.sh"

if ! why=$(slurm_node_can_run); then
  echo "SKIP: $why"
  exit 77
fi

# The node's folder holds munge's socket, whose path may not exceed 107 bytes:
# it goes under the temporary folder, not the build folder.
node=$(mktemp -d "${TMPDIR:-/tmp}/lumbox-slurm.XXXXXX")
finish() {
  local status=$?
  if [ "$status" -ne 0 ] && [ -d "$node" ]; then
    echo "--- the daemons' last log lines" >&2
    tail -n 20 "$node"/*.log >&2 || true
  fi
  slurm_node_stop
  rm -rf "$node"
  exit "$status"
}
trap finish EXIT
slurm_node_start "$node" "$(nproc)" || fail "the Slurm node did not start"
echo "ok: Slurm runs on this node ($(nproc) CPUs), SLURM_CONF=$SLURM_CONF"
export LUMBOX_RENDER=$RENDER PARTS=16

# submit DIR OUTPUT SETTINGS...: slurm-submit.sh from DIR; sets parts_job and
# merge_job.
submit() {
  local dir=$1 said
  shift
  mkdir -p "$dir"
  said=$(cd "$dir" && "$docs/slurm-submit.sh" "$@") || fail "slurm-submit.sh $* failed"
  parts_job=$(sed -n 's/^parts: job \([0-9]*\), merge: job [0-9]*$/\1/p' <<<"$said")
  merge_job=$(sed -n 's/^parts: job [0-9]*, merge: job \([0-9]*\)$/\1/p' <<<"$said")
  [ -n "$parts_job" ] && [ -n "$merge_job" ] || fail "slurm-submit.sh said '$said'"
}

# expect_job_states JOB STATE DIR: waits until every task of JOB has ended and
# fails, with the job logs of DIR, unless each ended in STATE.
expect_job_states() {
  local job=$1 state=$2 dir=$3 states
  slurm_node_wait_job "$job" 600 || fail "job $job has not ended in ten minutes"
  states=$(slurm_node_job_states "$job" | sort | uniq -c | sed 's/^ *//')
  if [ "$states" != "$(slurm_node_job_states "$job" | wc -l) $state" ]; then
    tail -n 5 "$dir"/lumbox-*.log >&2 || true
    fail "job $job ended as: $states; expected all $state"
  fi
}

rm -rf "$work"
mkdir -p "$work"
submit "$work/room-256" merged.ppm
room_parts=$parts_job room_merge=$merge_job
submit "$work/room-640x360-4" merged.png --size 640x360 --samples 4
expect_job_states "$room_parts" COMPLETED "$work/room-256"
expect_job_states "$room_merge" COMPLETED "$work/room-256"
hash=$(frame_buffer_sha256 "$work/room-256/merged.ppm")
[ "$hash" = "$frozen" ] || fail "the merged 256 x 256 picture's frame buffer hashes to $hash, not the frozen $frozen"
echo "ok: 16 parts as a Slurm array merged to the frozen 256 x 256 picture"

dir=$work/room-640x360-4
expect_job_states "$parts_job" COMPLETED "$dir"
expect_job_states "$merge_job" COMPLETED "$dir"
expect_same_bytes "$(one_run "$dir" png --size 640x360 --samples 4)" "$dir/merged.png" "merged PNG against one run"
for format in ppm exr; do
  job=$(cd "$dir" && sbatch --parsable "$docs/slurm-merge.sbatch" "merged.$format")
  expect_job_states "${job%%;*}" COMPLETED "$dir"
  expect_same_bytes "$(one_run "$dir" "$format" --size 640x360 --samples 4)" "$dir/merged.$format" \
    "merged $format against one run"
done
echo "ok: the same parts merged by later jobs to PNG, PPM and EXR, each as one run writes it"

# A part killed mid-render, as a node's out-of-memory killer would. Each part
# takes a while on one thread; part 5 is stopped (SIGSTOP) as soon as it is
# seen rendering, so it cannot finish before the kill whatever the machine's
# speed, and then killed by SIGKILL; Slurm sees its job fail.
dir=$work/killed
settings=(--size 2048 --samples 256)
submit "$dir" merged.png "${settings[@]}"
victim=5
wait_until 300 eval '[ -n "$(cd "$dir" && render_pid "$victim/16")" ]' || fail "part $victim never started"
pid=$(cd "$dir" && render_pid "$victim/16")
wait_until 300 is_rendering "$pid" || fail "part $victim (pid $pid) never began to render"
kill -STOP "$pid"
kill -KILL "$pid"
expect_job_states "${parts_job}_$victim" FAILED "$dir"
exit_code=$(scontrol -o show job "${parts_job}_$victim" | sed -n 's/.* ExitCode=\([0-9:]*\) .*/\1/p')
[ "$exit_code" = 0:9 ] || fail "part $victim's job ended with exit code '$exit_code', not by signal 9"
expect_job_states "$merge_job" CANCELLED "$dir"
[ ! -e "$dir/merged.png" ] || fail "the merge wrote a picture with part $victim killed"
victim_file=$(printf 'lumbox.part-%02d-of-16.exr' "$victim")
[ ! -e "$dir/$victim_file" ] || fail "the killed part left $victim_file"
others=("$dir"/lumbox.part-*-of-16.exr)
[ "${#others[@]}" -eq 15 ] || fail "${#others[@]} parts besides the killed one, not 15"
status=0
(cd "$dir" && "$RENDER" --merge --quiet -o merged.png lumbox.part-*-of-16.exr 2>"$dir/refusal.txt") || status=$?
[ "$status" -eq 2 ] || fail "the merge without part $victim exited $status, not 2"
[ ! -e "$dir/merged.png" ] || fail "the refused merge wrote a picture"
echo "ok: part $victim killed by SIGKILL under Slurm failed its job and left no file, and the merge refused the set ($(head -n 1 "$dir/refusal.txt"))"

before=$(file_identities "${others[@]}")
submit "$dir" merged.png "${settings[@]}"
expect_job_states "$parts_job" COMPLETED "$dir"
expect_job_states "$merge_job" COMPLETED "$dir"
[ "$(file_identities "${others[@]}")" = "$before" ] || fail "the resubmitted array rendered complete parts again"
[ -e "$dir/$victim_file" ] || fail "the resubmitted array did not render part $victim"
expect_same_bytes "$(one_run "$dir" png "${settings[@]}")" "$dir/merged.png" "the resumed farm's PNG against one run"
echo "ok: the whole array submitted again rendered only part $victim, and the merge is one run's picture"
echo "PASS"
