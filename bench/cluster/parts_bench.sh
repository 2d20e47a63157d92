#!/usr/bin/env bash
# What rendering in parts costs on one machine: a 4096 x 4096 picture with 64
# samples as one job on every core, against 16 parts under a private
# single-node Slurm (docs/cluster/slurm-submit.sh as written) and against 16
# parts run one after another with no scheduler; then the merge's time and
# peak memory. One run each; wall times from the submission to the merged
# file. Needs root, Slurm and munge (as the Slurm test).
#
#   parts_bench.sh [LUMBOX_RENDER] [SIZE] [SAMPLES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
render=$(readlink -f "${1:-$root/build/bin/lumbox-render}")
size=${2:-4096}
samples=${3:-64}
cores=$(nproc)
source "$root/tests/cluster/slurm_node.sh"
if ! why=$(slurm_node_can_run); then
  echo "parts benchmark skipped: $why"
  exit 0
fi
[ -x /usr/bin/time ] || { echo "parts benchmark skipped: /usr/bin/time is missing (Debian package time)"; exit 0; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumbox-parts-bench.XXXXXX")
trap 'slurm_node_stop; rm -rf "$scratch"' EXIT
settings=(--size "$size" --samples "$samples")
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# A wrapper in place of lumbox-render that logs each run's wall, user and
# system seconds and peak memory, so the parts' own costs are known too.
cat >"$scratch/timed-render" <<WRAPPER
#!/bin/sh
exec /usr/bin/time -a -o "$scratch/runs.txt" -f '%e %U %S %M' "$render" "\$@"
WRAPPER
chmod +x "$scratch/timed-render"
sum_runs() { awk '{ e += $1; c += $2 + $3; if ($4 > m) m = $4 } END { printf "%.2f s wall summed, %.2f s CPU, peak %d MB", e, c, m / 1024 }' "$scratch/runs.txt"; }

echo "Machine: $cores cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Picture: $size x $size, $samples samples, PNG; load average before: $(cut -d" " -f1-3 /proc/loadavg)"

start=$(now)
"$scratch/timed-render" --quiet "${settings[@]}" --threads "$cores" -o "$scratch/one-run.png"
one=$(seconds "$start" "$(now)")
echo "1 job on $cores threads:                     $one s ($(sum_runs))"

# run_slurm NAME CPUS_OF_NODE CPUS_PER_PART: 16 parts and the merge under a
# fresh node declaring CPUS_OF_NODE CPUs.
run_slurm() {
  local name=$1 node_cpus=$2 part_cpus=$3 dir=$scratch/$1 said parts_job merge_job parts_elapsed elapsed
  mkdir -p "$dir"
  slurm_node_start "$scratch/node-$name" "$node_cpus" >/dev/null || { echo "Slurm did not start"; return 1; }
  : >"$scratch/runs.txt"
  start=$(now)
  said=$(cd "$dir" && LUMBOX_RENDER=$scratch/timed-render PARTS=16 CPUS=$part_cpus \
    "$root/docs/cluster/slurm-submit.sh" merged.png "${settings[@]}")
  merge_job=${said##* }
  parts_job=${said#parts: job }
  parts_job=${parts_job%%,*}
  slurm_node_wait_job "$parts_job" 3600
  parts_elapsed=$(seconds "$start" "$(now)")
  slurm_node_wait_job "$merge_job" 3600
  elapsed=$(seconds "$start" "$(now)")
  cmp -s "$scratch/one-run.png" "$dir/merged.png" || { echo "$name: the merged picture differs from one run"; return 1; }
  slurm_node_stop
  printf '%-44s %s s, the parts done at %s s (%s), the same bytes\n' "16 parts under Slurm, $4:" \
    "$elapsed" "$parts_elapsed" "$(sum_runs)"
}

# Slurm shares: the node declares a CPU for each part, so all 16 one-thread
# parts run at once and the kernel shares the cores among them.
SLURM_NODE_EXTRA_CONF=SlurmdParameters=config_overrides run_slurm shared 16 1 "16 CPUs declared, 1 thread each"
run_slurm cores "$cores" 1 "$cores CPUs, 1 thread each"
run_slurm whole "$cores" "$cores" "each part on all $cores threads"

dir=$scratch/serial
mkdir -p "$dir"
: >"$scratch/runs.txt"
start=$(now)
for ((k = 0; k < 16; k++)); do
  (cd "$dir" && "$scratch/timed-render" --part "$k/16" --quiet "${settings[@]}" --threads "$cores")
done
parts_only=$(seconds "$start" "$(now)")
echo "16 parts one after another, $cores threads each: $parts_only s, no merge ($(sum_runs))"

for format in png exr; do
  : >"$scratch/runs.txt"
  (cd "$dir" && "$scratch/timed-render" --merge --quiet -o "merged.$format" lumbox.part-*-of-16.exr)
  read -r wall user system peak <"$scratch/runs.txt"
  echo "merge of the 16 parts to $format:               $wall s wall, $user s user, $system s system, peak $((peak / 1024)) MB"
done
