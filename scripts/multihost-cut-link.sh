#!/usr/bin/env bash
# What a lost host costs: a run on two hosts (the multi-host test's network namespaces, see
# tests/parallel/multihost/hosts.sh) whose link to the second host is cut in the middle of the
# run. Prints when the link was cut, when the master reported the host lost, when the run ended,
# its status and how many ions it collected. Root only; takes several minutes, as PVM notices a
# lost host only when its own host timeout runs out, so it is not part of the test suite.
#
#   scripts/multihost-cut-link.sh [BUILD_DIR] [local|remote]
#
# "remote" (the default) puts both slaves on node2, so that the run loses every slave with the
# link; "local" puts one on each host, so that the run goes on with node1's slave.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
layout="${2:-remote}"
hosts="$PWD/tests/parallel/multihost/hosts.sh"
state="$build/tests/cut-link-state"
work="$build/tests/cut-link-work"
trap '"$hosts" cleanup "$state"; rm -rf "$work"' EXIT
"$hosts" setup "$state"
[ ! -e "$state/skip" ] || { echo "cannot run here: $(cat "$state/skip")"; exit 1; }

rm -rf "$work"
mkdir -p "$work/tables"
ln -sf "$PWD"/data/density/N*.den "$work/tables/"
# The tables the test suite made, when there are.
[ ! -d "$build/tests/parallel-tables" ] || cp -a "$build/tests/parallel-tables/." "$work/tables/"
cd "$work"
cat > bsi.in <<'EOF'
Atom B 5 11.009 1400
Atom Si 14 28.086 519
XTal 2 6 0 0 0 15
XTal 2 6 0.25 0.25 0.25 15
Projectiles 1 0
Tha 7 Phi 22
Dose 1e13
ENERGY 1000
EOF
# Both slaves on node2: the run waits for them until PVM gives up on the host. One on each host:
# the run goes on with node1's slave and ends when its ions are in.
if [ "$layout" = local ]; then echo "NumberOfImplants 20000" >> bsi.in; else echo "NumberOfImplants 200000" >> bsi.in; fi
if [ "$layout" = local ]; then printf 'node1 1\nnode2 1\n' > load; else printf 'node2 2\n' > load; fi
export PVM_RSH="$state/rsh" PVM_ALLOW_ROOT=1 TABLES3DDIR="$work/tables/" EDTDIR="$work/tables/" \
  VYRANT_ION_LINES=on
nsenter -t "$(cat "$state/node1.pid")" -n -u -m --wd="$work" -- "$build/vyrant" bsi.in \
  > out.txt 2> err.txt &
pid=$!
# The ion lines (asked for: the output is a file): "<ion> <depth> <weight, 10 decimals> ...".
ions() { grep -cE '^ *[0-9]+ +-?[0-9]+\.[0-9]{4} +[0-9]+\.[0-9]{10} ' out.txt 2>/dev/null || true; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
start=$(date +%s.%N)
until [ "$(ions)" -ge 2000 ]; do
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { echo "the run ended early:"; cat err.txt; exit 1; }
done
ions_before=$(ions)
ip -n "$(cat "$state/node2.netns")" link set eth0 down
cut=$(date +%s.%N)
echo "link to node2 cut after $ions_before ions, $(seconds "$start" "$cut") s into the run"
lost=""
collected=""
total=$(awk '$1 == "NumberOfImplants" { print $2 }' bsi.in)
while kill -0 "$pid" 2>/dev/null; do
  if [ -z "$lost" ] && grep -q "# Host node2 lost" err.txt; then
    lost=$(date +%s.%N)
    echo "master reported node2 lost $(seconds "$cut" "$lost") s after the cut"
  fi
  if [ -z "$collected" ] && [ "$(ions)" -ge "$total" ]; then
    collected=$(date +%s.%N)
    echo "every ion collected $(seconds "$cut" "$collected") s after the cut"
  fi
  sleep 0.5
done
set +e
wait "$pid"
status=$?
set -e
end=$(date +%s.%N)
echo "run ended $(seconds "$cut" "$end") s after the cut with status $status"
[ -z "$collected" ] || echo "  $(seconds "$collected" "$end") s after its last ion"
echo "ions collected: $(ions)"
grep -E "^# (Host|Error|Slave|[0-9]+ of)" err.txt || true
