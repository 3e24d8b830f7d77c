#!/usr/bin/env bash
# Checks scripts/slurm-job.sh on a two-node Slurm made on this machine: the two hosts of the
# multi-host tests (tests/parallel/multihost/hosts.sh: network namespaces with their own host
# names, /tmp and sshd), slurmctld on node1, slurmd on both, munge with a key of its own. Submits
# a small boron run with sbatch --wait from node1 on both nodes, and prints the job's host list,
# the run's summary lines and its status. Root only; installs slurmctld, slurmd, slurm-client
# and munge when missing. Not part of the test suite (it takes about a minute).
#
#   scripts/slurm-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
build="$(cd "${1:-build}" && pwd)"
hosts="$repo/tests/parallel/multihost/hosts.sh"
state="$build/tests/slurm-state"
work="$build/tests/slurm-work"

[ "$(id -u)" -eq 0 ] || { echo "slurm-check.sh: needs root" >&2; exit 1; }
missing=()
for p in slurmctld slurmd slurm-client munge; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

munged_pid=""
cleanup() {
  "$hosts" cleanup "$state" || true
  [ -z "$munged_pid" ] || kill "$munged_pid" 2>/dev/null || true
  rm -rf "$work" "$build/tests/slurm-munge"
}
trap cleanup EXIT
"$hosts" setup "$state"
[ ! -e "$state/skip" ] || { echo "cannot run here: $(cat "$state/skip")"; exit 1; }

# One munge daemon with a key of its own serves both nodes: its socket is a file both see.
munge="$build/tests/slurm-munge"
rm -rf "$munge"
mkdir -p "$munge"
chmod 700 "$munge"
dd if=/dev/urandom of="$munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$munge/munge.key"
/usr/sbin/munged --force --key-file="$munge/munge.key" --socket="$munge/munge.socket" \
  --pid-file="$munge/munged.pid" --log-file="$munge/munged.log" --seed-file="$munge/munged.seed"
munged_pid="$(cat "$munge/munged.pid")"

cores="$(nproc)"
cat > "$state/slurm.conf" <<EOF
ClusterName=vyrantcheck
SlurmctldHost=node1(10.77.0.1)
AuthType=auth/munge
AuthInfo=socket=$munge/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
SlurmctldPort=6817
SlurmdPort=6818
StateSaveLocation=/tmp/slurmctld
SlurmdSpoolDir=/tmp/slurmd
SlurmctldPidFile=/tmp/slurmctld.pid
SlurmdPidFile=/tmp/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/linear
ReturnToService=2
NodeName=node1 NodeAddr=10.77.0.1 CPUs=$cores State=UNKNOWN
NodeName=node2 NodeAddr=10.77.0.2 CPUs=$cores State=UNKNOWN
PartitionName=check Nodes=node1,node2 Default=YES MaxTime=INFINITE State=UP
EOF
echo "CgroupPlugin=cgroup/v1" > "$state/cgroup.conf"
export SLURM_CONF="$state/slurm.conf"
"$hosts" run "$state" node1 /usr/sbin/slurmctld -f "$SLURM_CONF"
for node in node1 node2; do
  "$hosts" run "$state" "$node" /usr/sbin/slurmd -f "$SLURM_CONF" -N "$node"
done
for _ in $(seq 100); do
  idle="$("$hosts" run "$state" node1 sinfo -h -o '%D %t' 2>/dev/null | awk '$2 == "idle" { print $1 }')"
  [ "$idle" = 2 ] && break
  sleep 0.2
done
[ "${idle:-}" = 2 ] || {
  echo "the two nodes did not become idle:"
  "$hosts" run "$state" node1 sinfo || true
  tail -20 "$state"/slurm*.log
  exit 1
}
echo "Slurm ready: $("$hosts" run "$state" node1 sinfo -h -o '%P %D nodes %N %t')"

rm -rf "$work"
mkdir -p "$work/tables"
ln -sf "$repo"/data/density/N*.den "$work/tables/"
[ ! -d "$build/tests/parallel-tables" ] || cp -a "$build/tests/parallel-tables/." "$work/tables/"
cat > "$work/bsi.in" <<'EOF'
Atom B 5 11.009 1400
Atom Si 14 28.086 519
XTal 2 6 0 0 0 15
XTal 2 6 0.25 0.25 0.25 15
Projectiles 1 0
Tha 7 Phi 22
Dose 1e13
ENERGY 1000
NumberOfImplants 2000
EOF
set +e
"$hosts" run "$state" node1 env -C "$work" TABLES3DDIR="$work/tables/" EDTDIR="$work/tables/" \
  PVM_RSH="$state/rsh" VYRANT_ION_LINES=off \
  sbatch --wait --nodes=2 --ntasks-per-node=1 --output="$work/vyrant-%j.out" \
  "$repo/scripts/slurm-job.sh" bsi.in "$build/vyrant"
status=$?
set -e
echo "sbatch --wait ended with status $status"
out="$(ls "$work"/vyrant-*.out 2>/dev/null | head -1)"
[ -n "$out" ] || { echo "no job output"; tail -20 "$state"/slurm*.log; exit 1; }
echo "job output ($(basename "$out")), without the slaves' lines:"
grep -v '^\[t' "$out" | grep -E '^(slurm-job|  |# )' || true
grep -E '^(Rp|[0-9])' "$work/Dbsi.in/summary.csv" >/dev/null 2>&1 &&
  echo "summary.csv: $(tail -1 "$work/Dbsi.in/summary.csv" | cut -d, -f8-10) (ions, Rp nm, dRp nm)"
for node in node1 node2; do
  echo "$node /tmp after the job: $(ls "/proc/$(cat "$state/$node.pid")/root/tmp" | tr '\n' ' ')"
done
exit "$status"
