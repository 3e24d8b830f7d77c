#!/usr/bin/env bash
# Compares a measured depth profile (SIMS) with a simulated one: prints the same depth measures
# for both (dose, moments, depths holding 50/90/99 % of the dose, depths where the profile falls
# to 1e18/1e17/1e16 cm^-3) and overlays them in a PNG picture. Builds the comparison tool first.
#
#   scripts/compare-profile.sh [--columns D,C] [--png FILE] [--title TEXT] MEASURED SIMULATED
#
#   MEASURED   depth (nm) and concentration (cm^-3) in columns D and C (default 1,2), separated
#              by commas, semicolons, tabs or spaces; lines without numbers there are skipped
#   SIMULATED  a profile of the program: D<input>/.Histo1D.NN_SS or the joined Histo1D.OO_SS
#   --png      the picture (default comparison.png in the current directory)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" profile_compare >&2
exec "$root/build/tools/profile_compare" "$@"
