#!/usr/bin/env bash
# Checks that a change which is meant to leave the program's behaviour alone (a refactor) does:
# builds an earlier commit and the working tree, runs every example (a reduced copy with fewer
# ions) under each build with one slave and the input's fixed seeds (Seed1, Seed2), and compares
# byte for byte every file the runs write: the result directory, the files appended in the work
# directory ("DDBC.dat", "CrossSectionOrvald_vs_Energy") and the generated tables. Only what the
# clock decides is left out: the run_time_s and run_id columns of summary.csv and the
# "Total_time" file.
#
#   scripts/refactor-check.sh [--base COMMIT] [--ions N] [example ...]
#
#   --base COMMIT  the earlier commit. Default: where this branch leaves main (the merge base),
#                  or HEAD^ when neither the branch nor the working tree holds anything that
#                  main does not.
#   --ions N       NumberOfImplants of the reduced copies (default 300); 0 runs the examples as
#                  they stand (an hour or more for all of them).
#   example ...    the examples to run (default: all; scripts/run-example.sh --list names them).
#
# Work goes to build/refactor-check/: the build of each earlier commit is kept (base-<hash>/) and
# reused, the runs (runs/base, runs/tree) are made afresh, tables included. Each run's terminal
# output is in runs/<side>/<example>.log. The lock file of a result directory (a process id) is
# not compared either. Exit status 0 when every file agrees, 1 when some
# differ or a run fails (each named), 2 for a bad argument.
set -euo pipefail
source "$(dirname "$0")/example-lib.sh"
root="$VYRANT_ROOT"
cd "$root"

base=""
ions=300
examples=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --base) base="${2:?--base needs a commit}"; shift 2 ;;
    --ions) ions="${2:?--ions needs a number}"; shift 2 ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "Unknown option $1" >&2; exit 2 ;;
    *) check_example "$1"; examples+=("$1"); shift ;;
  esac
done
if ! [[ "$ions" =~ ^[0-9]+$ ]]; then
  echo "--ions needs a whole number, not '$ions'" >&2
  exit 2
fi
[ "${#examples[@]}" -gt 0 ] || mapfile -t examples < <(example_names)

if [ -z "$base" ]; then
  base="$(git merge-base HEAD main)"
  if [ "$base" = "$(git rev-parse HEAD)" ] && git diff --quiet HEAD; then base="HEAD^"; fi
fi
hash="$(git rev-parse --verify --short=12 "$base^{commit}")"
work="$root/build/refactor-check"
mkdir -p "$work"

# The earlier commit, built once from its files alone (git archive: nothing of the working tree).
base_dir="$work/base-$hash"
if [ ! -x "$base_dir/build/vyrant" ]; then
  echo "Building $hash into $base_dir"
  rm -rf "$base_dir"
  mkdir -p "$base_dir/src"
  git archive "$hash" | tar -x -C "$base_dir/src"
  cmake -S "$base_dir/src" -B "$base_dir/build" -DCMAKE_BUILD_TYPE=Release \
    -DVYRANT_BUILD_TESTS=OFF -DVYRANT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$base_dir/build" -j"$(nproc)" --target vyrant >/dev/null
fi
echo "Building the working tree"
"$root/scripts/build.sh" vyrant >/dev/null

# Runs <example> with the program <exe> in <dir>/<example>/, tables in <dir>/tables/.
run_side() {
  local exe="$1" dir="$2" name="$3"
  local run="$dir/$name"
  mkdir -p "$run"
  if [ "$ions" -gt 0 ]; then
    sed -E "s/^NumberOfImplants[[:space:]]+[0-9]+/NumberOfImplants $ions/" \
      "$root/examples/$name/$name.in" > "$run/$name.in"
  else
    cp "$root/examples/$name/$name.in" "$run/$name.in"
  fi
  echo "localhost 1" > "$run/load"
  (
    cd "$run"
    export TABLES3DDIR="$dir/tables/" EDTDIR="$dir/tables/" VYRANT_ION_LINES=off
    # A virtual machine of the run's own; no display: no live gnuplot windows.
    PVM_TMP="$(mktemp -d)"
    export PVM_TMP
    unset DISPLAY PVM_VMID
    [ "$(id -u)" -ne 0 ] || export PVM_ALLOW_ROOT=1
    status=0
    "$exe" "$name.in" > "$dir/$name.log" 2>&1 || status=$?
    rm -rf "$PVM_TMP"
    return "$status"
  )
}

# The content of <file> as compared: summary.csv without its run_time_s and run_id columns.
comparable() {
  local file="$1"
  if [ "$(basename "$file")" = "summary.csv" ]; then
    awk -F, -v OFS=, '
      NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "run_time_s" || $i == "run_id") skip[i] = 1 }
      { out = ""; n = 0
        for (i = 1; i <= NF; ++i) if (!(i in skip)) out = out (n++ ? OFS : "") $i
        print out }' "$file"
  else
    cat "$file"
  fi
}

# Lists every regular file below <dir>, relative to <dir>, but the logs, "Total_time" and the
# lock of the result directory (it holds the process id).
written_files() {
  (cd "$1" && find . -type f ! -name '*.log' ! -name Total_time ! -name .vyrant.lock |
    sed 's|^\./||' | sort)
}

# Both sides run in the same directory, runs/work, moved to runs/<side> afterwards: some files
# record the paths they were written under (the electron density tables do).
failed=0
runs="$work/runs"
rm -rf "$runs"
mkdir -p "$runs"
for side in base tree; do
  if [ "$side" = base ]; then exe="$base_dir/build/vyrant" what="$hash"
  else exe="$root/build/vyrant" what="the working tree"; fi
  echo "Running the examples ($([ "$ions" -gt 0 ] && echo "$ions ions" || echo "as they stand")) with $what"
  link_densities "$runs/work/tables"
  for name in "${examples[@]}"; do
    echo "  $name"
    run_side "$exe" "$runs/work" "$name" || {
      echo "    failed: see $runs/$side/$name.log"; failed=1; }
  done
  mv "$runs/work" "$runs/$side"
done

echo "Comparing"
differ=0
while read -r f; do
  a="$runs/base/$f" b="$runs/tree/$f"
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    echo "  only in $([ -f "$a" ] && echo "$hash" || echo "the working tree"): $f"
    differ=$((differ + 1))
  elif ! cmp -s <(comparable "$a") <(comparable "$b"); then
    echo "  differs: $f"
    differ=$((differ + 1))
  fi
done < <(sort -u <(written_files "$runs/base") <(written_files "$runs/tree"))
count="$(written_files "$runs/base" | wc -l)"
if [ "$differ" -gt 0 ] || [ "$failed" -ne 0 ]; then
  echo "Not the same: $differ of the files differ between $hash and the working tree"
  exit 1
fi
echo "Same: all $count files written by $hash and by the working tree agree"
