#!/usr/bin/env bash
# Implant-table sweep: one ion into one target over lists of energies, tilts, rotations, doses
# and screen-oxide thicknesses. Every point is a run of its own, in points/NNN/ of the work
# directory: its own input, a fresh wafer (no damage left by other points) and its own seeds, so
# that every table entry is the implant alone. Points run side by side when the cores allow. The
# summary rows of the finished points make one table, sweep.csv, with its export for process
# simulators (moments in micrometres), implant_table.csv, and a plot of Rp and dRp against
# energy, sweep.png.
#
#   scripts/sweep.sh --energies "5 10 20 40 80" [--tilts "0 7"] [--rotations "22"]
#                    [--doses "1e13 1e14"] [--oxides "0 10"] [--ions "N ..."]
#                    [--rare-event N] [--max-depth NM] [--input BASE.in] [--out DIR]
#                    [--jobs N] [--slaves N] [--seed S] [--flat-rotation A] [--resume]
#                    [--program PATH]
#
#   --energies       ion energies in keV (required)
#   --tilts          tilts Tha in degrees                        (default: the base input's)
#   --rotations      rotations Phi in degrees (also --rotation)  (default: the base input's)
#   --doses          doses in cm^-2                               (default: the base input's)
#   --oxides         screen-oxide thicknesses in nm, 0 for none: amorphous SiO2 in front of
#                    the base input's target, which must then be one layer given without XMin,
#                    XMax, NextLayer and RS0                      (default: none)
#   --ions           ions per point: one number, or one per energy (default: the base input's)
#   --rare-event     RareEvent of every point (decades of tail enhancement)
#   --max-depth      MaxDepth of every point, in nm
#   --input          base input: atoms, ion, target and models of one simulation, its beam given
#                    by Tha and Phi (default: examples/b10kev_si100_7deg, boron into Si(100))
#   --out            work directory (default: runs/sweep): points/NNN/ (each point's input
#                    point.in, load, results Dpoint.in/ and vyrant.log), sweep.csv,
#                    implant_table.csv, sweep.png and plot/ (its data)
#   --jobs           points run at once (default: one per core, at most the number of points)
#   --slaves         slave processes of each point (default: the cores shared among the jobs)
#   --seed           Seed1 of the first point; point k takes seed + k - 1 (default: 1234)
#   --flat-rotation  the Phi at which the beam's projection on the surface lies along the wafer
#                    flat (notch), for the twist column of the export, twist = this - Phi
#                    (default: 45, the <110> flat of a (100) wafer with the default FLAT [010])
#   --resume         keep the points an earlier sweep in the work directory finished with the
#                    same inputs, and run only the others (without it, an earlier sweep there is
#                    replaced)
#   --program        the vyrant executable (default: build/vyrant, built first)
#
# Points are numbered in the order energies (outer), tilts, rotations, doses, oxides (inner).
# Physics tables go to TABLES3DDIR and EDTDIR when set, otherwise to runs/tables/ (shared with the
# examples). Ctrl-C (or SIGTERM) stops the points in progress, keeps the finished ones in
# sweep.csv and ends with status 130 (143); --resume then runs the rest.
set -euo pipefail
source "$(dirname "$0")/example-lib.sh"

usage() { sed -n '2,46p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
fail() { echo "sweep: $*" >&2; exit 2; }

energies="" tilts="" rotations="" doses="" oxides="" ions="" rare_event="" max_depth=""
program="" slaves="" jobs="" seed=1234 flat_rotation=45 resume=0
given=" "
base="$VYRANT_ROOT/examples/b10kev_si100_7deg/b10kev_si100_7deg.in"
out="$VYRANT_ROOT/runs/sweep"
while [ "$#" -gt 0 ]; do
  if [ "$1" = "--resume" ]; then resume=1; shift; continue; fi
  [ "$#" -ge 2 ] || usage
  case "$1" in
    --energies) energies="$2" ;;
    --tilts) tilts="$2" ;;
    --rotations | --rotation) rotations="$2" ;;
    --doses) doses="$2" ;;
    --oxides) oxides="$2" ;;
    --ions) ions="$2" ;;
    --rare-event) rare_event="$2" ;;
    --max-depth) max_depth="$2" ;;
    --input) base="$2" ;;
    --out) out="$2" ;;
    --jobs) jobs="$2" ;;
    --slaves) slaves="$2" ;;
    --seed) seed="$2" ;;
    --flat-rotation) flat_rotation="$2" ;;
    --program) program="$2" ;;
    *) usage ;;
  esac
  given+="$1 "
  shift 2
done

# Every value is written into an input file as it stands: each list must be plain numbers.
number='^[0-9]+([.][0-9]*)?([eE][-+]?[0-9]+)?$'
signed='^[-+]?[0-9]+([.][0-9]*)?([eE][-+]?[0-9]+)?$'
whole='^[0-9]+$'
# check_list OPTION "VALUES" PATTERN WHAT: an option given must hold at least one value, each a
# WHAT.
check_list() {
  local option="$1" values="$2" pattern="$3" what="$4" v
  case "$given" in *" $option "*) ;; *) return 0 ;; esac
  [ -n "${values//[[:space:]]/}" ] || fail "$option is empty: it takes one or more values"
  for v in $values; do
    [[ "$v" =~ $pattern ]] || fail "$option: \"$v\" (in \"$values\") is not $what"
  done
}
[ -n "$energies" ] || fail "--energies is required (keV)"
check_list --energies "$energies" "$number" "an energy in keV"
check_list --tilts "$tilts" "$signed" "an angle in degrees"
check_list --rotations "$rotations" "$signed" "an angle in degrees"
check_list --rotation "$rotations" "$signed" "an angle in degrees"
check_list --doses "$doses" "$number" "a dose in cm^-2"
check_list --oxides "$oxides" "$number" "a thickness in nm"
check_list --ions "$ions" "$whole" "a whole number of ions"
check_list --rare-event "$rare_event" "$whole" "a whole number"
check_list --max-depth "$max_depth" "$number" "a depth in nm"
check_list --seed "$seed" "$whole" "a whole number"
check_list --flat-rotation "$flat_rotation" "$signed" "an angle in degrees"
for v in $energies $doses; do
  awk -v x="$v" 'BEGIN { exit !(x > 0) }' || fail "energies and doses must be above 0: $v"
done
for v in $ions; do [ "$v" -gt 0 ] || fail "--ions: at least 1 ion per point"; done
for option in "--rare-event $rare_event" "--max-depth $max_depth" "--seed $seed" \
  "--flat-rotation $flat_rotation"; do
  set -- $option
  [ "$#" -le 2 ] || fail "$1 takes one value"
done
energy_count=$(echo $energies | wc -w)
ion_count=$(echo $ions | wc -w)
[ "$ion_count" -le 1 ] || [ "$ion_count" -eq "$energy_count" ] ||
  fail "--ions takes one number, or one per energy ($energy_count)"
[ -z "$slaves" ] || [[ "$slaves" =~ ^[1-9][0-9]?$ ]] || fail "--slaves takes 1 to 99"
[ -z "$jobs" ] || [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "--jobs takes a whole number from 1"
[ -f "$base" ] || fail "no base input $base"
# The base input must describe one simulation: the sweep makes the others.
if grep -qw NextSimulation "$base" || grep -Eqw 'DoseSplitting[[:space:]]+(On|Yes|1)' "$base"; then
  fail "the base input $base must describe one simulation without dose steps"
fi
with_oxide=0
for x in $oxides; do awk -v x="$x" 'BEGIN { exit !(x > 0) }' && with_oxide=1; done
if [ "$with_oxide" -eq 1 ]; then
  for word in XMin XMax NextLayer RS0; do
    if grep -qw "$word" "$base"; then
      fail "--oxides puts a screen oxide in front of a target of one layer: the base input" \
        "$base must not set $word"
    fi
  done
fi

if [ -z "$program" ]; then
  "$VYRANT_ROOT/scripts/install-deps.sh"
  "$VYRANT_ROOT/scripts/build.sh" vyrant
  program="$VYRANT_ROOT/build/vyrant"
fi
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
[ -x "$program" ] || fail "cannot run $program"

# The base input's atoms (symbol and Z of each Atom keyword, in order): the oxide's Si and O are
# taken from them, or added after them.
atoms="$(tr -s '[:space:]' '\n' < "$base" | awk 'p == "Atom" { s = $0 } p == s && s != "" \
  { print s, $0; s = "" } { p = $0 }')"
atom_count=$(printf '%s' "$atoms" | grep -c . || true)
added_atoms=""
if [ "$atom_count" -eq 0 ]; then
  # The program's default atoms, written out: the oxygen added comes third.
  added_atoms=$'Atom B 5 11.0 519\nAtom Si 14 28.086\n'
  atoms=$'B 5\nSi 14'
  atom_count=2
fi
species_of() {  # species number of the first atom of atomic number $1, or empty
  printf '%s\n' "$atoms" | awk -v z="$1" '$2 == z { print NR; exit }'
}
si=$(species_of 14)
if [ -z "$si" ]; then
  atom_count=$((atom_count + 1)); si=$atom_count; added_atoms+=$'Atom Si 14 28.086\n'
fi
oxygen=$(species_of 8)
if [ -z "$oxygen" ]; then
  atom_count=$((atom_count + 1)); oxygen=$atom_count; added_atoms+=$'Atom O 8 15.999 470\n'
fi

# The points, in order: energy, tilt, rotation, dose, oxide ("-": the base input's value), ions.
points_list=()
e_index=0
for e in $energies; do
  e_index=$((e_index + 1))
  n="-"
  [ -z "$ions" ] || n=$(echo $ions | awk -v i="$e_index" '{ print (NF == 1) ? $1 : $i }')
  for t in ${tilts:-"-"}; do
    for r in ${rotations:-"-"}; do
      for d in ${doses:-"-"}; do
        for x in ${oxides:-"-"}; do points_list+=("$e $t $r $d $x $n"); done
      done
    done
  done
done
points=${#points_list[@]}

# The input of point k (1-based) from its values.
point_input() {
  local k="$1" e t r d x n
  read -r e t r d x n <<< "${points_list[$((k - 1))]}"
  local oxide=0
  [ "$x" = "-" ] || oxide=$(awk -v x="$x" 'BEGIN { printf "%.10g", x * 10 }')  # [Angstrom]
  if [ "$oxide" != 0 ]; then
    echo "# Screen oxide of $x nm: amorphous SiO2 (2.2 g/cm3) in front of the base target"
    echo "Amorphous 2"
    echo "LatticeParameter 5.661 5.661 5.661"
    echo "XMin 0"
    echo "XMax $oxide"
    echo "XTal $si 6 0 0 0 15"
    echo "XTal $oxygen 6 0.25 0.25 0.25 28"
    echo "XTal $oxygen 6 0.75 0.75 0.75 28"
    echo "NextLayer"
    echo "XMin $oxide"
    echo
  fi
  cat "$base"
  echo
  [ "$oxide" = 0 ] || printf '%s' "$added_atoms"
  echo "# Sweep point $k of $points"
  echo "ENERGY $(awk -v k="$e" 'BEGIN { printf "%.10g", k * 1000 }')"
  [ "$t" = "-" ] || echo "Tha $t"
  [ "$r" = "-" ] || echo "Phi $r"
  [ "$d" = "-" ] || echo "Dose $d"
  [ "$n" = "-" ] || echo "NumberOfImplants $n"
  [ -z "$rare_event" ] || echo "RareEvent $rare_event"
  [ -z "$max_depth" ] || echo "MaxDepth $(awk -v x="$max_depth" 'BEGIN { printf "%.10g", x * 10 }')"
  echo "Seed1 $(((seed + k - 1) % 31329))"
}

# Jobs and slaves: the cores shared among the points that run at once.
cores=$(slave_count)
if [ -z "$jobs" ]; then
  if [ -n "$slaves" ]; then jobs=$((cores / slaves)); else jobs=$cores; fi
fi
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$points" ] || jobs=$points
[ -n "$slaves" ] || slaves=$((cores / jobs))
[ "$slaves" -ge 1 ] || slaves=1

# The work directory: fresh, or with --resume the points finished with the same input kept.
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -rf "$out/plot" "$out/sweep.in" "$out/Dsweep.in"
rm -f "$out/sweep.csv" "$out/implant_table.csv" "$out/sweep.png"
[ "$resume" -eq 1 ] || rm -rf "$out/points"
mkdir -p "$out/points"
point_dir() { printf '%s/points/%03d' "$out" "$1"; }
kept=0
for k in $(seq 1 "$points"); do
  dir="$(point_dir "$k")"
  if [ -f "$dir/done" ] && [ "$(point_input "$k")" = "$(cat "$dir/point.in" 2>/dev/null)" ]; then
    kept=$((kept + 1))
    continue
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  point_input "$k" > "$dir/point.in"
  echo "localhost $slaves" > "$dir/load"
done
# Points beyond this sweep's, left by a larger earlier one, are not part of it.
for dir in "$out"/points/*; do
  [ -d "$dir" ] || continue
  k=$((10#$(basename "$dir")))
  [ "$k" -le "$points" ] || rm -rf "$dir"
done

if [ -z "${TABLES3DDIR:-}" ]; then
  link_densities "$VYRANT_TABLES"
  export TABLES3DDIR="$VYRANT_TABLES/" EDTDIR="$VYRANT_TABLES/"
fi
export EDTDIR="${EDTDIR:-$TABLES3DDIR}"
# The points' PVM daemons (one per point, each its own virtual machine) keep their files here,
# away from any daemon of the user's; the points' output has no per-ion lines.
pvm_tmp="$(mktemp -d)"
export PVM_TMP="$pvm_tmp" VYRANT_ION_LINES=off
# PVM refuses to run as root unless told it may.
[ "$(id -u)" -ne 0 ] || export PVM_ALLOW_ROOT=1

# sweep.csv: the summary rows of the finished points in point order, each with the point's
# number and screen-oxide thickness in front.
write_table() {
  local k dir x header=""
  {
    for k in $(seq 1 "$points"); do
      dir="$(point_dir "$k")"
      [ -f "$dir/done" ] || continue
      read -r _ _ _ _ x _ <<< "${points_list[$((k - 1))]}"
      [ "$x" != "-" ] || x=0
      if [ -z "$header" ]; then
        header="point,screen_oxide_nm,$(head -n 1 "$dir/Dpoint.in/summary.csv")"
        echo "$header"
      fi
      tail -n +2 "$dir/Dpoint.in/summary.csv" | sed "s/^/$k,$x,/"
    done
  } > "$out/sweep.csv.tmp"
  mv "$out/sweep.csv.tmp" "$out/sweep.csv"
}

# The expected cost of a point, for the time left: ions times the square root of the energy
# (the time per ion grows about so: 32 s at 5 keV, 146 s at 80 keV for 2000 boron ions).
point_cost() {
  local e n
  read -r e _ _ _ _ n <<< "${points_list[$(($1 - 1))]}"
  [ "$n" != "-" ] || n=1
  awk -v e="$e" -v n="$n" 'BEGIN { printf "%.6g", n * sqrt(e) }'
}
clock() { awk -v s="$1" 'BEGIN { s = int(s + 0.5); if (s >= 3600) printf "%d:%02d:%02d", \
  s / 3600, s / 60 % 60, s % 60; else printf "%d:%02d", s / 60, s % 60 }'; }

declare -A running=()  # process id of a point's run -> point number
stop_signal=""
stop_points() {
  stop_signal="$1"
  local pid
  for pid in "${!running[@]}"; do kill -"$1" "$pid" 2>/dev/null || true; done
}
trap 'stop_points INT' INT
trap 'stop_points TERM' TERM
cleanup() {
  local pid
  for pid in "${!running[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$pvm_tmp"
}
trap cleanup EXIT

start_point() {
  local k="$1" dir
  dir="$(point_dir "$k")"
  # A session of its own: the terminal's Ctrl-C reaches the point only through this script,
  # once (a second interrupt would end it without results).
  (cd "$dir" && exec setsid "$program" point.in) > "$dir/vyrant.log" 2>&1 &
  running[$!]=$k
}

total_cost=0 done_cost=0
for k in $(seq 1 "$points"); do
  c=$(point_cost "$k")
  total_cost=$(awk -v a="$total_cost" -v b="$c" 'BEGIN { print a + b }')
  if [ -f "$(point_dir "$k")/done" ]; then
    done_cost=$(awk -v a="$done_cost" -v b="$c" 'BEGIN { print a + b }')
  fi
done
finished=$kept
echo "Sweep of $points points in $out: $jobs at a time, $slaves slave(s) each" \
  "(each point's output in points/NNN/vyrant.log)"
[ "$kept" -eq 0 ] || echo "  $kept points kept from the earlier sweep"
start=$SECONDS
run_cost=0 failed=0 next=1
while :; do
  while [ -z "$stop_signal" ] && [ "${#running[@]}" -lt "$jobs" ] && [ "$next" -le "$points" ]; do
    [ -f "$(point_dir "$next")/done" ] || start_point "$next"
    next=$((next + 1))
  done
  [ "${#running[@]}" -gt 0 ] || break
  status=0
  ended=""
  wait -n -p ended "${!running[@]}" || status=$?
  if [ -z "$ended" ]; then continue; fi  # a signal woke the wait
  k=${running[$ended]}
  unset "running[$ended]"
  dir="$(point_dir "$k")"
  read -r e t r d x _ <<< "${points_list[$((k - 1))]}"
  what="$e keV"
  [ "$t" = "-" ] || what+=", tilt $t"
  [ "$r" = "-" ] || what+=", rotation $r"
  [ "$d" = "-" ] || what+=", dose $d"
  [ "$x" = "-" ] || what+=", oxide $x nm"
  if [ "$status" -eq 0 ] && [ -s "$dir/Dpoint.in/summary.csv" ]; then
    date +%s > "$dir/done"
    finished=$((finished + 1))
    c=$(point_cost "$k")
    run_cost=$(awk -v a="$run_cost" -v b="$c" 'BEGIN { print a + b }')
    write_table
    elapsed=$((SECONDS - start))
    left=$(awk -v t="$elapsed" -v r="$run_cost" -v d="$done_cost" -v all="$total_cost" \
      'BEGIN { print (r > 0) ? t * (all - d - r) / r : 0 }')
    echo "  $finished of $points points done (point $k: $what); $(clock "$elapsed") elapsed," \
      "about $(clock "$left") left"
  elif [ -n "$stop_signal" ]; then
    echo "  point $k ($what) stopped"
  else
    failed=$((failed + 1))
    echo "sweep: point $k ($what) failed with status $status; the end of" \
      "$dir/vyrant.log:" >&2
    tail -n 15 "$dir/vyrant.log" >&2
  fi
done
write_table
elapsed=$((SECONDS - start))

if [ -n "$stop_signal" ]; then
  echo "Sweep interrupted after $(clock "$elapsed"): $finished of $points points in" \
    "$out/sweep.csv; run it again with --resume for the rest" >&2
  [ "$stop_signal" = INT ] && exit 130
  exit 143
fi
if [ "$finished" -eq 0 ]; then
  echo "sweep: no point finished" >&2
  exit 1
fi
echo "Sweep finished in $(clock "$elapsed"): $out/sweep.csv"

# The export for process simulators: moments in micrometres, one row per point and species.
awk -F, -v OFS=, -v flat="$flat_rotation" '
  function um(v) { return v == "" ? "" : sprintf("%.6g", v / 1000) }
  NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i
            print "ion", "species", "energy_keV", "tilt_deg", "rotation_deg", "twist_deg",
                  "dose_cm2", "screen_oxide_um", "ions", "Rp_um", "dRp_um", "skewness",
                  "kurtosis", "lateral_straggle_um", "tail_share", "Rp1_um", "dRp1_um",
                  "skewness1", "kurtosis1", "Rp2_um", "dRp2_um", "skewness2", "kurtosis2",
                  "amorphous_depth_um"
            next }
  { twist = flat - $col["rotation_deg"]
    while (twist > 180) twist -= 360
    while (twist <= -180) twist += 360
    print $col["ion"], $col["species"], $col["energy_keV"], $col["tilt_deg"],
          $col["rotation_deg"], sprintf("%.6g", twist), $col["dose_cm2"],
          um($col["screen_oxide_nm"]), $col["ions"], um($col["Rp_nm"]), um($col["dRp_nm"]),
          $col["skewness"], $col["kurtosis"], um($col["lateral_straggle_nm"]),
          $col["tail_share"], um($col["Rp1_nm"]), um($col["dRp1_nm"]), $col["skewness1"],
          $col["kurtosis1"], um($col["Rp2_nm"]), um($col["dRp2_nm"]), $col["skewness2"],
          $col["kurtosis2"], um($col["amorphous_depth_nm"]) }
' "$out/sweep.csv" > "$out/implant_table.csv"
echo "Implant table: $out/implant_table.csv"

# The table on the terminal: the point and its main measures.
awk -F, '
  NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i
            printf "%-5s %-7s %10s %6s %6s %10s %6s %8s %8s %8s %7s\n", "ion", "species",
                   "energy_keV", "tilt", "rot", "dose", "oxide", "Rp_nm", "dRp_nm", "d99_nm",
                   "R_tail"; next }
  { d99 = $col["depth_99pct_nm"]; r = $col["tail_share"]
    printf "%-5s %-7s %10s %6s %6s %10s %6s %8.1f %8.1f %8s %7s\n", $col["ion"],
           $col["species"], $col["energy_keV"], $col["tilt_deg"], $col["rotation_deg"],
           $col["dose_cm2"], $col["screen_oxide_nm"], $col["Rp_nm"], $col["dRp_nm"],
           d99 == "" ? "-" : sprintf("%.1f", d99), r == "" ? "-" : sprintf("%.3f", r) }
' "$out/sweep.csv"

# Against energy, one colour per species, tilt, rotation, dose and oxide: above, Rp (solid) and
# dRp (dashed) of the profiles; below, the tail share R of their dual Pearson fits.
if gnuplot -e "set terminal pngcairo" </dev/null >/dev/null 2>&1; then
  terminal="pngcairo size 1200,900"
elif gnuplot -e "set terminal png" </dev/null >/dev/null 2>&1; then
  terminal="png size 1200,900"
else
  echo "sweep: no plot (gnuplot with PNG output is needed)" >&2
  [ "$failed" -eq 0 ] || exit 1
  exit 0
fi
mkdir -p "$out/plot"
awk -F, -v dir="$out/plot" '
  NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
  { key = $col["species"] ", tilt " $col["tilt_deg"] ", rot " $col["rotation_deg"] ", " \
          $col["dose_cm2"] " cm^-2"
    if ($col["screen_oxide_nm"] != 0) key = key ", oxide " $col["screen_oxide_nm"] " nm"
    if (!(key in group)) { group[key] = ++n; print key > (dir "/groups") }
    r = $col["tail_share"] == "" ? "NaN" : $col["tail_share"]
    print $col["energy_keV"], $col["Rp_nm"], $col["dRp_nm"], r > (dir "/group" group[key] ".dat") }
' "$out/sweep.csv"
for data in "$out"/plot/group*.dat; do sort -g -o "$data" "$data"; done
# Text inside single quotes for gnuplot: a single quote is written twice.
quoted() { local text="$1"; printf "'%s'" "${text//\'/\'\'}"; }
# Line style of group g: 12 colours that tell apart, then the same with other points.
colours=(9400d3 009e73 56b4e9 e69f00 0072b2 d55e00 cc79a7 000000 8b4513 808000 ff1493 2f4f4f)
style() {
  local g=$(($1 - 1))
  printf "linecolor rgb '#%s' pointtype %d" "${colours[$((g % 12))]}" $((7 + 2 * (g / 12)))
}
{
  echo "set terminal $terminal"
  echo "set output $(quoted "$out/sweep.png")"
  echo "set multiplot layout 2,1"
  echo "set grid"
  # The same plot width above and below, the legend of both to the right of the upper one.
  echo "set lmargin at screen 0.08"
  echo "set rmargin at screen 0.62"
  # A single energy gets a range around it.
  awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
    { e = $col["energy_keV"]; if (NR == 2 || e < lo) lo = e; if (NR == 2 || e > hi) hi = e }
    END { if (lo == hi) printf "set xrange [%g:%g]\n", 0.9 * lo, 1.1 * hi }' "$out/sweep.csv"
  echo "set xlabel 'Energy (keV)'"
  echo "set key at screen 0.995, screen 0.96 right top noenhanced"
  echo "set title 'Projected range Rp (solid) and straggle dRp (dashed) against energy' noenhanced"
  echo "set ylabel 'Depth (nm)'"
  printf "plot "
  g=0
  while IFS= read -r key; do
    g=$((g + 1))
    data="$(quoted "$out/plot/group$g.dat")"
    [ "$g" -eq 1 ] || printf ", "
    printf "%s using 1:2 with linespoints %s title %s, " "$data" "$(style "$g")" "$(quoted "$key")"
    printf "%s using 1:3 with linespoints %s dashtype 2 notitle" "$data" "$(style "$g")"
  done < "$out/plot/groups"
  echo
  echo "set title 'Tail share R of the dual Pearson fit (0: no tail resolved)' noenhanced"
  echo "set ylabel 'R'"
  top=$(awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
    $col["tail_share"] > m { m = $col["tail_share"] } END { print (m > 0.1) ? 1.2 * m : 0.1 }' \
    "$out/sweep.csv")
  echo "set yrange [0:$top]"
  printf "plot "
  for ((k = 1; k <= g; ++k)); do
    [ "$k" -eq 1 ] || printf ", "
    printf "%s using 1:4 with linespoints %s notitle" "$(quoted "$out/plot/group$k.dat")" \
      "$(style "$k")"
  done
  echo
  echo "unset multiplot"
} | gnuplot
echo "Plot: $out/sweep.png"
[ "$failed" -eq 0 ] || { echo "sweep: $failed point(s) failed" >&2; exit 1; }
