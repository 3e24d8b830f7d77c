#!/usr/bin/env bash
# Checks that the library's subsystems depend downward only: a file of src/<subsystem> includes
# headers of its own level or of a lower one, never of a higher one:
#
#   run  ->  transport, results  ->  damage, target, physics  ->  input  ->  support
#
# (subsystems of one level may include each other).
#
#   scripts/check-layers.sh [SRC_DIR]     (default: the src/ next to this script)
#
# Exit status 0 when every include goes downward; 1 listing each include that goes up or names
# a subsystem outside the list (a new subsystem gets its level here).
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"

level() {
  case "$1" in
    support) echo 0 ;;
    input) echo 1 ;;
    damage | target | physics) echo 2 ;;
    transport | results) echo 3 ;;
    run) echo 4 ;;
    *) echo -1 ;;
  esac
}

status=0
for dir in "$src"/*/; do
  from="$(basename "$dir")"
  from_level="$(level "$from")"
  if [ "$from_level" -lt 0 ]; then
    echo "src/$from: a subsystem without a level"
    status=1
    continue
  fi
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    to="$(sed -E 's/^[^:]*:[0-9]+:#include "([a-z_]+)\/.*/\1/' <<<"$hit")"
    to_level="$(level "$to")"
    if [ "$to_level" -lt 0 ] || [ "$to_level" -gt "$from_level" ]; then
      echo "${hit#"$src"/}: $from may not include $to/"
      status=1
    fi
  done <<<"$(grep -Hn '^#include "[a-z_]*/' "$dir"* 2>/dev/null || true)"
done
[ "$status" -eq 0 ] && echo "Every include of $src goes downward"
exit "$status"
