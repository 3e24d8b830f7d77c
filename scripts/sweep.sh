#!/usr/bin/env bash
# Implant-table sweep: one ion into one target over lists of energies, tilts and doses. Writes one
# input file with one simulation per point, runs it under PVM (with a PVM daemon of its own), and
# collects the summary rows of all points into one table, sweep.csv, with a plot of Rp and dRp
# against energy, sweep.png.
#
#   scripts/sweep.sh --energies "5 10 20 40 80" [--tilts "7"] [--doses "1e14"] [--rotation 22]
#                    [--ions N] [--input BASE.in] [--out DIR] [--slaves N] [--program PATH]
#
#   --energies  ion energies in keV (required)
#   --tilts     tilts in degrees                  (default: the base input's Tha)
#   --doses     doses in cm^-2                    (default: the base input's Dose)
#   --rotation  rotation in degrees               (default: the base input's Phi)
#   --ions      ions simulated per point          (default: the base input's NumberOfImplants)
#   --input     base input: atoms, ion, target and models of one simulation, its beam given by
#               Tha and Phi (default: examples/b10kev_si100_7deg, boron into Si(100))
#   --out       work directory (default: runs/sweep); it receives sweep.in, load, the results
#               directory Dsweep.in/, vyrant.log, sweep.csv and sweep.png
#   --slaves    slave processes (default: one per core)
#   --program   the vyrant executable (default: build/vyrant, built first)
#
# Points are simulated in the order energies (outer), tilts, doses (inner). Physics tables go to
# TABLES3DDIR and EDTDIR when set, otherwise to runs/tables/ (shared with the examples).
set -euo pipefail
source "$(dirname "$0")/example-lib.sh"

usage() { sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
fail() { echo "sweep: $*" >&2; exit 2; }

energies="" tilts="" doses="" rotation="" ions="" program="" slaves=""
base="$VYRANT_ROOT/examples/b10kev_si100_7deg/b10kev_si100_7deg.in"
out="$VYRANT_ROOT/runs/sweep"
while [ "$#" -gt 0 ]; do
  [ "$#" -ge 2 ] || usage
  case "$1" in
    --energies) energies="$2" ;;
    --tilts) tilts="$2" ;;
    --doses) doses="$2" ;;
    --rotation) rotation="$2" ;;
    --ions) ions="$2" ;;
    --input) base="$2" ;;
    --out) out="$2" ;;
    --slaves) slaves="$2" ;;
    --program) program="$2" ;;
    *) usage ;;
  esac
  shift 2
done

# Every value must be a plain number (it is written into the input file as it stands).
number='^[0-9]+([.][0-9]*)?([eE][-+]?[0-9]+)?$'
signed='^[-+]?[0-9]+([.][0-9]*)?([eE][-+]?[0-9]+)?$'
[ -n "$energies" ] || fail "--energies is required (keV)"
for v in $energies $doses; do [[ "$v" =~ $number ]] || fail "not a positive number: $v"; done
for v in $tilts $rotation; do [[ "$v" =~ $signed ]] || fail "not a number: $v"; done
[ -z "$ions" ] || [[ "$ions" =~ ^[1-9][0-9]*$ ]] || fail "--ions takes a whole number"
[ -z "$slaves" ] || [[ "$slaves" =~ ^[1-9][0-9]?$ ]] || fail "--slaves takes 1 to 99"
[ -f "$base" ] || fail "no base input $base"
# The base input must describe one simulation: the sweep adds the others.
if grep -qw NextSimulation "$base" || grep -Eqw 'DoseSplitting[[:space:]]+(On|Yes|1)' "$base"; then
  fail "the base input $base must describe one simulation without dose steps"
fi

if [ -z "$program" ]; then
  "$VYRANT_ROOT/scripts/install-deps.sh"
  "$VYRANT_ROOT/scripts/build.sh" vyrant
  program="$VYRANT_ROOT/build/vyrant"
fi
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
[ -x "$program" ] || fail "cannot run $program"

# The work directory, fresh results, and the input: the base, then one block per point.
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -rf "$out/Dsweep.in" "$out/plot"
rm -f "$out/sweep.csv" "$out/sweep.png" "$out/Total_time" "$out/DDBC.dat" \
  "$out/CrossSectionOrvald_vs_Energy"
echo "localhost ${slaves:-$(slave_count)}" > "$out/load"
points=0
{
  cat "$base"
  echo
  for e in $energies; do
    for t in ${tilts:-"-"}; do
      for d in ${doses:-"-"}; do
        [ "$points" -eq 0 ] || echo "NextSimulation"
        echo "ENERGY $(awk -v k="$e" 'BEGIN { printf "%.10g", k * 1000 }')"
        [ "$t" = "-" ] || echo "Tha $t"
        [ -z "$rotation" ] || echo "Phi $rotation"
        [ "$d" = "-" ] || echo "Dose $d"
        [ -z "$ions" ] || echo "NumberOfImplants $ions"
        points=$((points + 1))
      done
    done
  done
} > "$out/sweep.in"

if [ -z "${TABLES3DDIR:-}" ]; then
  link_densities "$VYRANT_TABLES"
  export TABLES3DDIR="$VYRANT_TABLES/" EDTDIR="$VYRANT_TABLES/"
fi
export EDTDIR="${EDTDIR:-$TABLES3DDIR}"

# A PVM daemon of its own: the program starts it in this directory and halts it at the end.
pvm_tmp="$(mktemp -d)"
watcher=""
cleanup() {
  [ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
  if [ -e "$pvm_tmp/pvmd.$(id -u)" ]; then
    echo halt | PVM_TMP="$pvm_tmp" timeout 10 pvm >/dev/null 2>&1 || true
  fi
  rm -rf "$pvm_tmp"
}
trap cleanup EXIT

summary="$out/Dsweep.in/summary.csv"
echo "Sweep of $points points in $out (program output in vyrant.log)"
(
  shown=0
  while sleep 2; do
    done_points=0
    [ -f "$summary" ] && done_points=$(($(wc -l < "$summary") - 1))
    if [ "$done_points" -gt "$shown" ]; then
      shown=$done_points
      echo "  $shown of $points points done"
    fi
  done
) &
watcher=$!
start=$SECONDS
status=0
(
  cd "$out"
  export PVM_TMP="$pvm_tmp"
  # PVM refuses to run as root unless told it may.
  [ "$(id -u)" -ne 0 ] || export PVM_ALLOW_ROOT=1
  exec "$program" sweep.in
) > "$out/vyrant.log" 2>&1 || status=$?
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
watcher=""
if [ "$status" -ne 0 ] || [ ! -f "$summary" ]; then
  tail -n 20 "$out/vyrant.log" >&2
  echo "sweep: vyrant ended with status $status (see $out/vyrant.log)" >&2
  exit 1
fi
cp "$summary" "$out/sweep.csv"
echo "Sweep finished in $((SECONDS - start)) s: $out/sweep.csv"

# The table on the terminal: the point and its main measures.
awk -F, '
  NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i
            printf "%-5s %-7s %10s %8s %10s %9s %9s %9s %9s\n", "ion", "species", "energy_keV",
                   "tilt", "dose", "Rp_nm", "dRp_nm", "d99_nm", "R_tail"; next }
  { d99 = $col["depth_99pct_nm"]; r = $col["tail_share"]
    printf "%-5s %-7s %10s %8s %10s %9.1f %9.1f %9s %9s\n", $col["ion"], $col["species"],
           $col["energy_keV"], $col["tilt_deg"], $col["dose_cm2"], $col["Rp_nm"],
           $col["dRp_nm"], d99 == "" ? "-" : sprintf("%.1f", d99),
           r == "" ? "-" : sprintf("%.4f", r) }
' "$out/sweep.csv"

# Rp (solid) and dRp (dashed) against energy, one colour per species, tilt and dose.
if gnuplot -e "set terminal pngcairo" </dev/null >/dev/null 2>&1; then
  terminal="pngcairo size 900,600"
elif gnuplot -e "set terminal png" </dev/null >/dev/null 2>&1; then
  terminal="png size 900,600"
else
  echo "sweep: no plot (gnuplot with PNG output is needed)" >&2
  exit 0
fi
mkdir -p "$out/plot"
awk -F, -v dir="$out/plot" '
  NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
  { key = $col["species"] ", tilt " $col["tilt_deg"] ", " $col["dose_cm2"] " cm^-2"
    if (!(key in group)) { group[key] = ++n; print key > (dir "/groups") }
    print $col["energy_keV"], $col["Rp_nm"], $col["dRp_nm"] > (dir "/group" group[key] ".dat") }
' "$out/sweep.csv"
for data in "$out"/plot/group*.dat; do sort -g -o "$data" "$data"; done
# Text inside single quotes for gnuplot: a single quote is written twice.
quoted() { local text="$1"; printf "'%s'" "${text//\'/\'\'}"; }
{
  echo "set terminal $terminal"
  echo "set output $(quoted "$out/sweep.png")"
  echo "set title 'Projected range Rp (solid) and straggle dRp (dashed) against energy' noenhanced"
  echo "set xlabel 'Energy (keV)'"
  echo "set ylabel 'Depth (nm)'"
  echo "set key top left noenhanced"
  echo "set grid"
  printf "plot "
  g=0
  while IFS= read -r key; do
    g=$((g + 1))
    data="$(quoted "$out/plot/group$g.dat")"
    [ "$g" -eq 1 ] || printf ", "
    printf "%s using 1:2 with linespoints linecolor %d pointtype 7 title %s, " \
      "$data" "$g" "$(quoted "Rp, $key")"
    printf "%s using 1:3 with linespoints linecolor %d dashtype 2 pointtype 6 title %s" \
      "$data" "$g" "$(quoted "dRp, $key")"
  done < "$out/plot/groups"
  echo
} | gnuplot
echo "Plot: $out/sweep.png"
