#!/usr/bin/env bash
# Runs one example end to end under PVM, on a fresh Debian machine too: installs what is missing,
# builds the program (only it: the tests are built by scripts/test.sh), prepares runs/<name>/ and
# runs build/vyrant there with one slave per core.
#
#   scripts/run-example.sh [name]     (default: b10kev_si100_7deg; "--list" lists the examples)
#
# Physics tables are generated on first use into runs/tables/ and reused by later runs.
set -euo pipefail
source "$(dirname "$0")/example-lib.sh"

name="${1:-b10kev_si100_7deg}"
if [ "$name" = "--list" ] || [ "$name" = "-l" ]; then
  example_names
  exit 0
fi
check_example "$name"

"$VYRANT_ROOT/scripts/install-deps.sh"
"$VYRANT_ROOT/scripts/build.sh" vyrant

prepare_run "$name"
echo "Running example $name in runs/$name/ with $(slave_count) slaves"
start=$SECONDS
status=0
run_vyrant "$name" || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "vyrant ended with status $status" >&2
  exit "$status"
fi
echo "$((SECONDS - start))" > "$VYRANT_ROOT/runs/$name/elapsed"
echo "Example $name finished in $((SECONDS - start)) s"
print_results "$name"
