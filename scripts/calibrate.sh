#!/usr/bin/env bash
# Calibration against measured profiles: runs the calibration cases (implants into crystalline
# Si(100) with published SIMS, listed in tools/calibration_report.cpp) through the program under
# PVM, then compares the depths that hold 50, 90 and 99 % of the dose and the depths where the
# profile falls to 1e18 and 1e17 at/cm3 with the measured ones, and draws both profiles.
#
#   scripts/calibrate.sh              every case
#   scripts/calibrate.sh CASE...      only these (B_15keV, P_30keV, ...); the report covers them
#   scripts/calibrate.sh --report     no runs: the report of every case with results in runs/
#
# CALIBRATION_IONS sets the ions per case (default 3000); CALIBRATION_DATA the directory of the
# measured data (default ../shared/data/implant-sims beside the repository). Each case runs in
# runs/calibration/<case>/ (program output in vyrant.log there) with a PVM daemon of its own;
# physics tables go to runs/tables/, shared with the examples. Results: the table on standard
# output, docs/validation/measured_<case>.png, and the section runs/calibration/measured.md
# that tools/validation_report takes into docs/validation.md; the section ends with the
# hand-written docs/validation/measured_limits.md (what keeps the measures from agreeing).
set -euo pipefail
source "$(dirname "$0")/example-lib.sh"

data="${CALIBRATION_DATA:-$VYRANT_ROOT/../shared/data/implant-sims}"
work="$VYRANT_ROOT/runs/calibration"
report="$VYRANT_ROOT/build/tools/calibration_report"

"$VYRANT_ROOT/scripts/install-deps.sh"
"$VYRANT_ROOT/scripts/build.sh" vyrant calibration_report >/dev/null

if [ "${1:-}" = "--report" ]; then
  exec "$report" report "$VYRANT_ROOT" "$data"
fi

mkdir -p "$work"
mapfile -t cases < <("$report" inputs "$work" "$@")
[ "${#cases[@]}" -gt 0 ] || { echo "No calibration case named: $*" >&2; exit 2; }
link_densities "$VYRANT_TABLES"

# A PVM daemon of its own: the program starts it and halts it at the end of each run.
pvm_tmp="$(mktemp -d)"
cleanup() {
  if [ -e "$pvm_tmp/pvmd.$(id -u)" ]; then
    echo halt | PVM_TMP="$pvm_tmp" timeout 10 pvm >/dev/null 2>&1 || true
  fi
  rm -rf "$pvm_tmp"
}
trap cleanup EXIT

failed=()
for name in "${cases[@]}"; do
  dir="$work/$name"
  rm -rf "$dir/D$name.in"
  rm -f "$dir/Total_time" "$dir/DDBC.dat" "$dir/CrossSectionOrvald_vs_Energy" "$dir/elapsed"
  echo "localhost $(slave_count)" > "$dir/load"
  printf '%-12s' "$name"
  start=$SECONDS
  status=0
  (
    cd "$dir"
    export TABLES3DDIR="$VYRANT_TABLES/" EDTDIR="$VYRANT_TABLES/" PVM_TMP="$pvm_tmp"
    # PVM refuses to run as root unless told it may.
    [ "$(id -u)" -ne 0 ] || export PVM_ALLOW_ROOT=1
    exec "$VYRANT_ROOT/build/vyrant" "$name.in"
  ) > "$dir/vyrant.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "$((SECONDS - start))" > "$dir/elapsed"
    echo "$((SECONDS - start)) s"
  else
    echo "FAILED with status $status (see $dir/vyrant.log)"
    failed+=("$name")
  fi
done

"$report" report "$VYRANT_ROOT" "$data" "${cases[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
