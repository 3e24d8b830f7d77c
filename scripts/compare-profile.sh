#!/usr/bin/env bash
# Compares a measured depth profile (SIMS) with a simulated one: prints the same depth measures
# for both (dose, moments, depths holding 50/90/99 % of the dose, depths where the profile falls
# to 1e18/1e17/1e16 cm^-3), how far apart they are (rms of log10 concentration over the decades
# both cover, depth errors at those levels and shares) and overlays them in a PNG picture.
# Builds the comparison tool first.
#
#   scripts/compare-profile.sh [--columns D,C] [--depth-unit nm|um|A] [--depth-offset NM]
#                              [--png FILE] [--title TEXT] MEASURED SIMULATED
#
#   MEASURED        depth and concentration (cm^-3) in columns D and C (default 1,2), separated
#                   by commas, semicolons, tabs or spaces; lines without numbers there are
#                   skipped. Columns that cannot be depth and concentration (depths going up and
#                   down, a dose far from any implant, ...) are an error (status 1)
#   SIMULATED       a profile of the program: D<input>/Profile_NN_SS.dat (1 nm bins),
#                   .Histo1D.NN_SS or the joined Histo1D.OO_SS
#   --depth-unit    unit of the measured depths (default nm)
#   --depth-offset  nm added to the measured depths, after the unit
#   --png           the picture (default comparison.png in the current directory)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" profile_compare >&2
exec "$root/build/tools/profile_compare" "$@"
