#!/bin/bash
# Merges the parts in the submission folder into the whole picture, in the
# format of its name (PNG, PPM or EXR). Submitted to start once every task of
# the part array has succeeded:
#
#   sbatch --dependency=afterok:PART_JOB slurm-merge.sbatch room.png
#
# With a failed part the dependency can never be met, and Slurm keeps the
# merge pending (or, with DependencyParameters=kill_invalid_depend, cancels it).
#SBATCH --job-name=lumbox-merge
#SBATCH --cpus-per-task=1
#SBATCH --output=lumbox-merge-%j.log
set -euo pipefail

shopt -s nullglob
exec "${LUMBOX_RENDER:-lumbox-render}" --merge -o "${1:-lumbox.png}" lumbox.part-*-of-*.exr
