#!/usr/bin/env bash
# Speed of the parallel run against the in-process driver, side by side on this machine: boron at
# 10 keV into Si(100), 7 degrees tilt and 22 degrees rotation (examples/b10kev_si100_7deg), the
# same number of ions
#   - by tools/transport_run (one process, transport and collection in turn, one core),
#   - by vyrant with 1 slave and with 2 slaves (its own PVM daemon, started and halted by it).
# Each run is timed whole (wall clock, /usr/bin/time) with the physics tables already generated;
# the three runs are repeated in turn, and the ratios of ions per second to the in-process run
# are taken round by round (the machine may be shared: compare only runs made side by side).
# Also given: the master's CPU time (user + system) per ion and the bytes of messages per ion
# from the master's summary line; each program's time outside its ion loop (start-up, tables,
# result files, plots; for vyrant also its PVM daemon and the slaves' start), the whole wall
# time less the loop time the program prints; and, as the yardstick of what two processes get
# from this machine at once, two in-process runs of half the ions each started together (a
# machine whose two cores slow each other down bounds the 2-slave ratio by theirs). Writes its
# section of docs/benchmarks.md.
#
#   scripts/parallel-speed.sh [IONS [ROUNDS]]     (defaults: 4000 ions, 3 rounds)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/doc-section.sh

ions="${1:-4000}"
rounds="${2:-3}"
example=b10kev_si100_7deg
build="$root/build"
tables="$root/runs/tables"
scripts/build.sh vyrant transport_run > /dev/null
# PVM refuses to run as root unless told it may.
[ "$(id -u)" -ne 0 ] || export PVM_ALLOW_ROOT=1

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
cd "$work"
sed "s/^NumberOfImplants .*/NumberOfImplants $ions/" "$root/examples/$example/$example.in" \
  > "$example.in"
mkdir -p "$tables"
export TABLES3DDIR="$tables/" EDTDIR="$tables/"

# Tables first, outside the timing.
"$build/tools/transport_run" "$example.in" 2 "$tables" "$root/data/density" > /dev/null

# timed NAME COMMAND...: runs the command in a directory of its own (with the input, and "load"
# when there is one); "wall user system" on standard output, the command's standard output in
# NAME.out and its standard error in NAME.err.
timed() {
  local name="$1"
  shift
  rm -rf "$work/$name" && mkdir "$work/$name" && cp "$example.in" "$work/$name/"
  [ ! -f "$work/load" ] || cp "$work/load" "$work/$name/"
  (
    cd "$work/$name"
    /usr/bin/time -f "%e %U %S" -o "$work/$name.time" "$@" > "$work/$name.out" \
      2> "$work/$name.err"
  )
  cat "$work/$name.time"
}

# in_process NAME IONS: the in-process driver on IONS ions.
in_process() {
  timed "$1" "$build/tools/transport_run" "$example.in" "$2" "$tables" "$root/data/density"
}

# Seconds of a run outside its ion loop: wall time (first field of "wall user system") less the
# loop time in FILE (transport_run's "(S s)", vyrant's "collected in S s").
outside() {
  local loop
  loop="$(sed -n -e 's/.*(\([0-9.]*\) s)$/\1/p' -e 's/.* collected in \([0-9.]*\) s:.*/\1/p' "$2")"
  awk -v wall="${1%% *}" -v loop="${loop:-nan}" 'BEGIN { printf "%.2f", wall - loop }'
}

# vyrant with N slaves and a daemon of its own.
vyrant() {
  echo "localhost $1" > "$work/load"
  local pvm
  pvm="$(mktemp -d)"
  timed "slaves$1" env PVM_TMP="$pvm" "$build/vyrant" "$example.in"
  rm -rf "$pvm" "$work/load"
}

results="$work/results.txt"
: > "$results"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
half=$(( (ions + 1) / 2 ))
for round in $(seq "$rounds"); do
  echo "Round $round of $rounds ($ions ions each)" >&2
  local_run="$(in_process local "$ions")"
  one="$(vyrant 1)"
  bytes1="$(sed -n 's/.* \([0-9.]*\) kB of messages per ion$/\1/p' "$work/slaves1.err")"
  two="$(vyrant 2)"
  bytes2="$(sed -n 's/.* \([0-9.]*\) kB of messages per ion$/\1/p' "$work/slaves2.err")"
  # Two in-process runs at once: the wall time until both have ended.
  start="$(date +%s.%N)"
  in_process pairA "$half" > /dev/null &
  in_process pairB "$half" > /dev/null
  wait
  pair="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')"
  echo "$round $local_run $one ${bytes1:-nan} $two ${bytes2:-nan} $pair" \
    "$(outside "$local_run" "$work/local.out") $(outside "$one" "$work/slaves1.err")" \
    "$(outside "$two" "$work/slaves2.err")" >> "$results"
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# Columns of the results: 1 round; 2-4 wall, user and system time of the in-process run; 5-7 of
# 1 slave, 8 its kB per ion; 9-11 of 2 slaves, 12 its kB per ion; 13 wall time of the two
# in-process runs at once (2 x half the ions); 14-16 seconds outside the ion loop of the
# in-process run, 1 slave and 2 slaves.
section="$work/section.md"
cpu="$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ *//')"
{
  echo "## Parallel runs against the in-process driver"
  echo
  echo "Generated by \`scripts/parallel-speed.sh $ions $rounds\` (do not edit by hand): boron at 10 keV"
  echo "into Si(100) at 7/22 degrees, $ions ions per run, tables already generated; whole-process wall"
  echo "time (/usr/bin/time) of \`tools/transport_run\` (in-process, one core) and of \`vyrant\` with 1"
  echo "and 2 slaves (each with a PVM daemon of its own), run in turn, round by round. Ratios are ions"
  echo "per second against the in-process run of the same round. Master CPU: user + system time of"
  echo "the master process per ion, start-up and result files included; kB/ion: messages between"
  echo "master and slaves (the master's summary line). Two at once: two in-process runs of half"
  echo "the ions each, started together (what two independent processes get from the machine: the"
  echo "ceiling of the 2-slave ratio); 2 slaves / two at once is the parallel run's share of it."
  echo "Outside the loop: whole wall time less the ion loop time that each program prints (start-up,"
  echo "tables, result files and plots; for vyrant also its PVM daemon and the slaves' start)."
  echo
  echo "- Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr)"
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average before $load_before, after $load_after"
  echo
  echo "| round | in-process ions/s | 1 slave ions/s | ratio | 2 slaves ions/s | ratio | two at once: ratio | 2 slaves / two at once | outside the loop, s (in-process, 1, 2 slaves) | master CPU ms/ion (1, 2 slaves) | kB/ion (1, 2 slaves) |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  awk -v n="$ions" '{
    l = n / $2; a = n / $5; b = n / $9; p = n / $13
    printf "| %d | %.1f | %.1f | %.3f | %.1f | %.3f | %.3f | %.3f | %s, %s, %s | %.3f, %.3f | %s, %s |\n", \
      $1, l, a, a / l, b, b / l, p / l, b / p, $14, $15, $16, \
      1000 * ($6 + $7) / n, 1000 * ($10 + $11) / n, $8, $12
  }' "$results"
  echo
  awk -v n="$ions" '
    { r1[NR] = $2 / $5; r2[NR] = $2 / $9; rp[NR] = $2 / $13; rs[NR] = $13 / $9 }
    function median(a, k,   i, j, t) {
      for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
    }
    END {
      printf "Median ratios: 1 slave %.3f, 2 slaves %.3f; two in-process runs at once %.3f, of which", \
        median(r1, NR), median(r2, NR), median(rp, NR)
      printf " 2 slaves reach %.3f.\n", median(rs, NR)
    }
  ' "$results"
} > "$section"
cat "$section"
replace_section "$root/docs/benchmarks.md" "parallel-speed.sh" "$section"
echo "Wrote $root/docs/benchmarks.md" >&2
