#!/usr/bin/env bash
#SBATCH --job-name=vyrant
#SBATCH --nodes=2
#SBATCH --ntasks-per-node=2
#SBATCH --output=vyrant-%j.out
# Runs Vyrant as a Slurm batch job: writes the host list "load" from the job's allocation (one
# slave per allocated task, SLURM_JOB_NODELIST and SLURM_TASKS_PER_NODE), runs the program in
# the directory the job was submitted from, with PVM starting the daemon of each other node
# through ssh (PVM_RSH), and ends with the program's status. The program halts every PVM
# daemon of the run at its end, and its guard does so even if the program is killed.
#
#   sbatch [--nodes=N --ntasks-per-node=K ...] scripts/slurm-job.sh INPUT_FILE [VYRANT]
#
# VYRANT is the program (default: $VYRANT, else build/vyrant of the submit directory); it, the
# input file and the table directories (TABLES3DDIR, EDTDIR, exported to the job as usual) must
# be at the same paths on every node. The job's exit status is the program's (docs/output.md),
# so that a cut-short run (143 after the scheduler's SIGTERM, with its results written) shows in
# sacct. The output of the run goes to vyrant-<job id>.out (--output).
set -euo pipefail

input="${1:?usage: sbatch scripts/slurm-job.sh INPUT_FILE [VYRANT]}"
submit="${SLURM_SUBMIT_DIR:-$PWD}"
vyrant="${2:-${VYRANT:-$submit/build/vyrant}}"
cd "$submit"
[ -x "$vyrant" ] || { echo "slurm-job.sh: no program at $vyrant (give it as the second argument)" >&2; exit 2; }
[ -n "${SLURM_JOB_NODELIST:-}" ] || { echo "slurm-job.sh: not in a Slurm job (no SLURM_JOB_NODELIST)" >&2; exit 2; }

# Tasks per node: SLURM_TASKS_PER_NODE is like "2(x3),1": two tasks on each of the first three
# nodes, one on the fourth.
counts=()
IFS=',' read -r -a groups <<< "${SLURM_TASKS_PER_NODE:-1}"
for group in "${groups[@]}"; do
  if [[ "$group" =~ ^([0-9]+)\(x([0-9]+)\)$ ]]; then
    for ((k = 0; k < BASH_REMATCH[2]; k++)); do counts+=("${BASH_REMATCH[1]}"); done
  else
    counts+=("$group")
  fi
done
mapfile -t nodes < <(scontrol show hostnames "$SLURM_JOB_NODELIST")
: > load
for ((k = 0; k < ${#nodes[@]}; k++)); do
  echo "${nodes[$k]} ${counts[$k]:-1}" >> load
done
echo "slurm-job.sh: host list for job ${SLURM_JOB_ID:-?}:"
sed 's/^/  /' load

# PVM starts the daemon of each other node through PVM_RSH: ssh (with keys between the nodes,
# as PVM needs) unless the environment names another program.
export PVM_RSH="${PVM_RSH:-$(command -v ssh)}"
[ "$(id -u)" -ne 0 ] || export PVM_ALLOW_ROOT=1

# The program starts a PVM daemon of its own, adds the other nodes and halts every daemon at the
# end (its guard does so even if the program is killed). The scheduler's SIGTERM reaches the
# program: it writes the results collected so far and ends with 143.
set +e
"$vyrant" "$input" &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT
while :; do
  wait "$pid"
  status=$?
  # Still running: the wait was cut short by a signal passed on to the program.
  kill -0 "$pid" 2>/dev/null || break
done
echo "slurm-job.sh: vyrant ended with status $status"
exit "$status"
