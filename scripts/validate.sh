#!/usr/bin/env bash
# Validation: runs every example through the program under PVM (as scripts/run-example.sh does,
# one slave per core) and the calibration cases against measured profiles (scripts/calibrate.sh),
# then regenerates docs/validation.md and the plots in docs/validation/ from the final profiles:
# moments, comparison with the LSS range tables, channeling against tilt, rare events, dose steps
# with damage, the molecular ion, the measured profiles, and the run times.
#
#   scripts/validate.sh            all examples and the calibration cases
#   scripts/validate.sh NAME...    only these examples; the report still covers every example
#                                  and calibration case whose results are in runs/
#
# Each run's output goes to runs/<name>/vyrant.log.
set -euo pipefail
source "$(dirname "$0")/example-lib.sh"

start=$SECONDS
"$VYRANT_ROOT/scripts/install-deps.sh"
"$VYRANT_ROOT/scripts/build.sh" vyrant validation_report

if [ "$#" -gt 0 ]; then
  names=("$@")
  for name in "${names[@]}"; do check_example "$name"; done
else
  mapfile -t names < <(example_names)
fi

failed=()
for name in "${names[@]}"; do
  prepare_run "$name"
  printf '%-32s' "$name"
  run_start=$SECONDS
  status=0
  run_vyrant "$name" > "$VYRANT_ROOT/runs/$name/vyrant.log" 2>&1 || status=$?
  seconds=$((SECONDS - run_start))
  if [ "$status" -eq 0 ]; then
    echo "$seconds" > "$VYRANT_ROOT/runs/$name/elapsed"
    echo "${seconds} s"
  else
    rm -f "$VYRANT_ROOT/runs/$name/elapsed"
    echo "FAILED with status $status (see runs/$name/vyrant.log)"
    failed+=("$name")
  fi
done

if [ "$#" -eq 0 ]; then
  echo "Calibration cases against measured profiles:"
  "$VYRANT_ROOT/scripts/calibrate.sh" || failed+=("calibration")
fi

cpu="$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ *//')"
{
  echo "machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr)"
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "slaves: $(slave_count)"
  echo "total: $((SECONDS - start)) s for ${#names[@]} example runs$([ "$#" -gt 0 ] || echo " and the calibration cases") (build included)"
} > "$VYRANT_ROOT/runs/validation.info"

# The plots of the measured profiles are drawn by the calibration, not by the report.
find "$VYRANT_ROOT/docs/validation" -name '*.png' ! -name 'measured_*' -delete
"$VYRANT_ROOT/build/tools/validation_report" "$VYRANT_ROOT"
echo "Validation took $((SECONDS - start)) s"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
