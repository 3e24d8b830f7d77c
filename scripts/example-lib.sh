# Shared by run-example.sh and validate.sh (sourced, not run): the work directory of an example
# and one run of the program in it under PVM.
#
# Layout, all below the repository root:
#   examples/<name>/<name>.in   the example's input (and its own "load" for manual runs)
#   runs/<name>/                work directory of a run: input copy, "load", results D<name>.in/
#   runs/tables/                physics tables shared by every run (generated on first use), with
#                               links to the radial electron densities data/density/N*.den

VYRANT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VYRANT_TABLES="$VYRANT_ROOT/runs/tables"

# Names of the examples, one per line.
example_names() {
  local dir
  for dir in "$VYRANT_ROOT"/examples/*/; do
    dir="${dir%/}"
    [ -f "$dir/$(basename "$dir").in" ] && basename "$dir"
  done
}

# Fails with the list of examples when <name> is not one of them.
check_example() {
  local name="$1"
  if [ ! -f "$VYRANT_ROOT/examples/$name/$name.in" ]; then
    echo "No example named '$name'. Examples:" >&2
    example_names | sed 's/^/  /' >&2
    return 2
  fi
}

# Number of slave processes: one per core of this machine (the program takes at most 99).
slave_count() {
  local n
  n="$(nproc 2>/dev/null || echo 1)"
  [ "$n" -le 99 ] || n=99
  echo "$n"
}

# Makes runs/<name>/ ready for a fresh run: the input, a "load" naming this machine's cores, and
# the shared table directory. Results, appended files and the recorded run time ("elapsed",
# seconds, read by the validation report) of an earlier run there are removed.
prepare_run() {
  local name="$1" work="$VYRANT_ROOT/runs/$1"
  mkdir -p "$work"
  rm -rf "$work/D$name.in"
  rm -f "$work/Total_time" "$work/DDBC.dat" "$work/CrossSectionOrvald_vs_Energy" "$work/elapsed"
  cp "$VYRANT_ROOT/examples/$name/$name.in" "$work/$name.in"
  echo "localhost $(slave_count)" > "$work/load"
  link_densities "$VYRANT_TABLES"
}

# Links the radial electron densities data/density/N*.den into the table directory <dir> (made
# when missing), where the program looks for them through EDTDIR.
link_densities() {
  local dir="$1" den
  mkdir -p "$dir"
  for den in "$VYRANT_ROOT"/data/density/N*.den; do
    [ -e "$dir/$(basename "$den")" ] || ln -s "$den" "$dir/"
  done
}

# Runs build/vyrant on the example in runs/<name>/ (a subshell: the caller's directory and
# environment stay as they are). Standard output and error go where the caller sends them.
# Returns the program's exit status.
run_vyrant() {
  local name="$1"
  (
    cd "$VYRANT_ROOT/runs/$name"
    export TABLES3DDIR="$VYRANT_TABLES/" EDTDIR="$VYRANT_TABLES/"
    # PVM refuses to run as root unless told it may.
    [ "$(id -u)" -ne 0 ] || export PVM_ALLOW_ROOT=1
    exec "$VYRANT_ROOT/build/vyrant" "$name.in"
  )
}

# Lists the result files of runs/<name>/ that a user looks at first.
print_results() {
  local name="$1" out="$VYRANT_ROOT/runs/$1/D$1.in" f
  echo "Results of $name in $out/"
  echo "  Final depth profiles (depth nm, concentration at/cm3, error band):"
  for f in "$out"/.Histo1D.[0-9][0-9]_[0-9][0-9]; do [ -e "$f" ] && echo "    $f"; done
  echo "  Joined profiles (depth nm, concentration at/cm3):"
  for f in "$out"/Histo1D.[0-9][0-9]_[0-9][0-9]; do [ -e "$f" ] && echo "    $f"; done
  if compgen -G "$out/PearsonIV_*.dat" >/dev/null; then
    echo "  Moments and Pearson IV profiles:"
    for f in "$out"/PearsonIV_*.dat; do echo "    $f"; done
  fi
  echo "  Plots (PNG):"
  for f in "$out"/*.png; do [ -e "$f" ] && echo "    $f"; done
  echo "  Run parameters: $out/Parameters.out"
}
