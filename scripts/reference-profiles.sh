#!/usr/bin/env bash
# Writes the reference depth profiles of the transport equivalence test: every input
# tests/transport/reference/NAME.in is run in one process by tools/depth_profile with IONS ions
# (default 20000) and its profile written to tests/transport/reference/NAME.profile.
#
#   scripts/reference-profiles.sh [IONS [NAME...]]
#
# Run it on the build whose results the engine must keep (the references were made by the
# engine before its speed-up); physics tables go to build/tables.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
ions="${1:-20000}"
shift || true
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j2 --target depth_profile > /dev/null

dir="$root/tests/transport/reference"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for input in "$dir"/*.in; do names+=("$(basename "$input" .in)"); done
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
for name in "${names[@]}"; do
  cp "$dir/$name.in" .
  /usr/bin/time -f "$name: %e s" "$root/build/tools/depth_profile" "$name.in" "$ions" \
    "$dir/$name.profile" "$root/build/tables" "$root/data/density"
done
