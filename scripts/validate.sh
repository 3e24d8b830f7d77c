#!/usr/bin/env bash
# Validation: runs every example through the program under PVM (as scripts/run-example.sh does,
# one slave per core), then regenerates docs/validation.md and the plots in docs/validation/ from
# the final profiles: moments, comparison with the LSS range tables, channeling against tilt,
# rare events, dose steps with damage, the molecular ion, and the run times.
#
#   scripts/validate.sh            all examples
#   scripts/validate.sh NAME...    only these examples; the report still covers every example
#                                  whose results are in runs/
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

cpu="$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ *//')"
{
  echo "machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr)"
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "slaves: $(slave_count)"
  echo "total: $((SECONDS - start)) s for ${#names[@]} example runs (build included)"
} > "$VYRANT_ROOT/runs/validation.info"

rm -f "$VYRANT_ROOT"/docs/validation/*.png
"$VYRANT_ROOT/build/tools/validation_report" "$VYRANT_ROOT"
echo "Validation took $((SECONDS - start)) s"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
