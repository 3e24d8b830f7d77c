#!/usr/bin/env bash
# Speed of the transport engine against an earlier commit: builds transport_bench from REV
# (default: the engine before its speed-up) and from the working tree, then runs both in turn,
# ROUNDS times (default 5), for each benchmark, and prints the ions/s of every pair and their
# ratio (current / REV) with the median ratio. REV keeps its physics tables in build/tables-REV
# (their file format may differ from the working tree's, which uses build/tables).
#
#   scripts/compare-speed.sh [REV [ROUNDS]]
#
# Run it on an otherwise idle machine; each round costs about 10 s per benchmark and side.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
rev="${1:-0b8be17}"
rounds="${2:-5}"
benchmarks=(B10keV_Si100_7deg As40keV_Si100_0deg B10keV_Si100_7deg_FullCascade)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git archive "$rev" | tar -x -C "$work"
echo "Building $rev and the working tree"
cmake -S "$work" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DVYRANT_BUILD_TESTS=OFF > /dev/null
cmake --build "$work/build" -j2 --target transport_bench > /dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j2 --target transport_bench > /dev/null
mkdir -p "build/tables-$rev"
ln -sfn "$root/build/tables-$rev" "$work/build/tables"

# ions/s of one benchmark run.
speed() {
  "$1" --benchmark_filter="^$2/" --benchmark_format=csv 2> /dev/null |
    awk -F, -v name="$2" '/^name,/ { for (i = 1; i <= NF; ++i) if ($i == "\"ions/s\"") c = i; next }
                          c && index($1, "\"" name "/") == 1 { print $c }'
}

for name in "${benchmarks[@]}"; do
  echo
  echo "$name: ions/s of $rev, of the working tree, ratio"
  ratios=()
  for ((r = 1; r <= rounds; ++r)); do
    before="$(speed "$work/build/bench/transport_bench" "$name")"
    after="$(speed "$root/build/bench/transport_bench" "$name")"
    if [ -z "$before" ] || [ -z "$after" ]; then
      echo "compare-speed: no ions/s from $name" >&2
      exit 1
    fi
    ratio="$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.2f", a / b }')"
    ratios+=("$ratio")
    printf "  %10.1f %10.1f %6s\n" "$before" "$after" "$ratio"
  done
  printf "  median ratio %s\n" "$(printf "%s\n" "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"
done
