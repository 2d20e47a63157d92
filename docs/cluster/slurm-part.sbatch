#!/bin/bash
# One part of a picture, as one task of a Slurm job array: task K renders part
# K of PARTS. Submit it from a folder that every node shares (the parts are
# written there as lumbox.part-KK-of-NN.exr), with the picture's settings as
# arguments, and the merge after it (slurm-submit.sh does both):
#
#   PARTS=16 sbatch --array=0-15 slurm-part.sbatch --size 4096 --samples 64
#
# The array's range and PARTS must agree: PARTS says into how many parts the
# picture is cut, the range which of them to render. After a failure, submit
# only the missing ones (--array=3,7), with the same PARTS; a part that is
# already complete is skipped in any case (--skip-existing).
#SBATCH --job-name=lumbox-part
#SBATCH --array=0-15
#SBATCH --cpus-per-task=1
#SBATCH --output=lumbox-part-%A_%a.log
set -euo pipefail

# lumbox-render uses as many threads as the task has CPUs.
exec "${LUMBOX_RENDER:-lumbox-render}" --part "$SLURM_ARRAY_TASK_ID/${PARTS:-16}" \
  --threads "${SLURM_CPUS_PER_TASK:-1}" --skip-existing "$@"
