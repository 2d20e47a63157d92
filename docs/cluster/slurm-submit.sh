#!/usr/bin/env bash
# Submits a picture to Slurm in parts: a job array that renders PARTS parts
# and a merge job that runs once all of them have succeeded. Run it from a
# folder every node shares; the parts, their logs and the picture are written
# there. Prints the two job ids.
#
#   slurm-submit.sh OUTPUT [SETTINGS...]
#   PARTS=64 CPUS=4 slurm-submit.sh room.exr --size 16384 --samples 256
#
# Environment: PARTS=16 parts, CPUS=1 CPUs (and render threads) per part,
# LUMBOX_RENDER=lumbox-render the program on the nodes; further sbatch options
# (a partition, a time limit) in SBATCH_PARTITION, SBATCH_TIMELIMIT and the
# other variables sbatch reads.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 OUTPUT [lumbox-render settings...]" >&2
  exit 2
fi
output=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export PARTS=${PARTS:-16}

# --parsable prints "id" or "id;cluster".
parts_job=$(sbatch --parsable --array=0-$((PARTS - 1)) --cpus-per-task="${CPUS:-1}" \
  "$here/slurm-part.sbatch" "$@")
parts_job=${parts_job%%;*}
merge_job=$(sbatch --parsable --dependency=afterok:"$parts_job" "$here/slurm-merge.sbatch" "$output")
merge_job=${merge_job%%;*}
echo "parts: job $parts_job, merge: job $merge_job"
