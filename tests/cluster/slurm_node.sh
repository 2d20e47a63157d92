# shellcheck shell=bash
# A single-node Slurm of our own on localhost: munged with its own key and
# socket, slurmctld and slurmd from a slurm.conf in one folder, on ports no one
# listens on. Needs root (slurmd starts jobs as their user) and no systemd.
# Sourced, not run; the caller sets a trap that calls slurm_node_stop.
#
#   slurm_node_can_run          prints why not and fails where it cannot run
#   slurm_node_start DIR CPUS   starts the three daemons, exports SLURM_CONF;
#                               SLURM_NODE_EXTRA_CONF adds lines to slurm.conf
#   slurm_node_wait_job ID SECS waits until job ID (every task of an array)
#                               has ended; fails when SECS pass first
#   slurm_node_stop             stops what slurm_node_start started
source "$(dirname "${BASH_SOURCE[0]}")/wait_until.sh"

slurm_node_can_run() {
  local tool
  if [ "$(id -u)" -ne 0 ]; then
    echo "a private Slurm node needs root: slurmd starts each job as its user"
    return 1
  fi
  for tool in munged mungekey slurmctld slurmd sbatch squeue sinfo scontrol scancel ss; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$tool is missing (Debian packages slurm-wlm, munge and iproute2; scripts/test.sh installs them)"
      return 1
    fi
  done
}

# A TCP port from 20000 to 59999 that nothing listens on now. Two starts at
# once could pick the same one; slurm_node_start then tries other ports.
slurm_node_free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Htln "sport = :$port")" ] && break
  done
  echo "$port"
}

slurm_node_is_idle() {
  local state
  state=$(sinfo -h -n lumbox-node -o %t 2>/dev/null) || return 1
  [ "$state" = idle ]
}

slurm_node_write_conf() {
  local dir=$1 cpus=$2 ctld_port=$3 slurmd_port=$4
  cat >"$dir/slurm.conf" <<EOF
ClusterName=lumbox
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
# Short jobs on an idle node: look for work every second, not every 30.
SchedulerParameters=bf_interval=1
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
MailProg=/bin/true
# A merge whose parts failed is cancelled rather than left pending forever.
DependencyParameters=kill_invalid_depend
ReturnToService=2
SlurmdTimeout=300
InactiveLimit=0
KillWait=5
NodeName=lumbox-node NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=lumbox Nodes=lumbox-node Default=YES MaxTime=INFINITE State=UP
${SLURM_NODE_EXTRA_CONF:-}
EOF
}

slurm_node_start_munge() {
  local dir=$1
  mungekey -c -k "$dir/munge.key" >/dev/null 2>&1 ||
    { head -c 1024 /dev/urandom >"$dir/munge.key" && chmod 0400 "$dir/munge.key"; }
  munged -f --socket="$dir/munge.socket" --key-file="$dir/munge.key" --pid-file="$dir/munged.pid" \
    --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" || return 1
  wait_until 30 test -S "$dir/munge.socket"
}

slurm_node_start() {
  SLURM_NODE_DIR=$1
  local cpus=$2 attempt
  mkdir -p "$SLURM_NODE_DIR/state" "$SLURM_NODE_DIR/spool"
  chmod 0700 "$SLURM_NODE_DIR"
  slurm_node_start_munge "$SLURM_NODE_DIR" || { echo "munged did not start" >&2; return 1; }
  export SLURM_CONF=$SLURM_NODE_DIR/slurm.conf
  for attempt in 1 2 3; do
    slurm_node_write_conf "$SLURM_NODE_DIR" "$cpus" "$(slurm_node_free_port)" "$(slurm_node_free_port)"
    # Both fork into the background once they listen and write their pid
    # files; the state folder is new, so there is nothing to recover.
    slurmctld && slurmd -N lumbox-node && wait_until 60 slurm_node_is_idle && return 0
    echo "Slurm did not come up (attempt $attempt); its logs:" >&2
    tail -n 5 "$SLURM_NODE_DIR"/slurm*.log >&2 || true
    slurm_node_stop_daemons slurmd slurmctld
  done
  return 1
}

# Stops the named daemons (slurmd, slurmctld, munged) by their pid files and
# waits until each has gone. The pid is read once: a daemon removes its file as
# it ends.
slurm_node_stop_daemons() {
  local name pid
  for name in "$@"; do
    pid=$(cat "$SLURM_NODE_DIR/$name.pid" 2>/dev/null) || continue
    if kill "$pid" 2>/dev/null; then
      wait_until 30 eval "! kill -0 $pid 2>/dev/null" || kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$SLURM_NODE_DIR/$name.pid"
  done
}

slurm_node_queue_is_empty() {
  local queue
  queue=$(squeue -h -o %i 2>/dev/null) && [ -z "$queue" ]
}

# Jobs still running are cancelled first: stopping slurmd would leave their
# processes behind. The controller is ours, so every job it knows is ours.
slurm_node_stop() {
  [ -n "${SLURM_NODE_DIR:-}" ] || return 0
  if [ -f "$SLURM_NODE_DIR/slurmctld.pid" ] && ! slurm_node_queue_is_empty; then
    scancel --full --user="$(id -un)" 2>/dev/null || true
    wait_until 60 slurm_node_queue_is_empty || echo "jobs were still queued when Slurm stopped" >&2
  fi
  slurm_node_stop_daemons slurmd slurmctld munged
}

# slurm_node_job_states ID: the state of job ID, one line per task of an
# array (COMPLETED, FAILED, ...), from the controller's memory of it.
slurm_node_job_states() {
  scontrol -o show job "$1" | sed -n 's/.* JobState=\([A-Z_]*\) .*/\1/p'
}

slurm_node_job_is_over() {
  local states
  states=$(slurm_node_job_states "$1") && [ -n "$states" ] || return 1
  ! grep -q -E '^(PENDING|RUNNING|CONFIGURING|COMPLETING|SUSPENDED|REQUEUED|RESIZING)$' <<<"$states"
}

slurm_node_wait_job() {
  wait_until "$2" slurm_node_job_is_over "$1"
}
