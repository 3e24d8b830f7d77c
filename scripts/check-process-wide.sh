#!/usr/bin/env bash
# Checks that a built library defines no mutable namespace-scope or function-local static
# variable beyond those a list allows: every object symbol in a writable data section (.data,
# .bss and their thread-local forms; read-only-after-relocation sections are left out) must be
# named in the list, and every name in the list must still be defined, so that the list shrinks
# as variables move into objects. What the compiler and the standard library add for themselves
# (static-initialisation guards, std::__ioinit, exception-handling references) is not counted.
#
#   scripts/check-process-wide.sh LIBRARY LIST
#
# LIST holds one name a line as the check prints it (demangled, parameter lists shortened to
# "()"), then "  # " and the reason; blank lines and lines starting with "#" are ignored.
# Exit status 0 when the library and the list agree, 1 when they do not (each name printed),
# 2 for a bad argument or an unreadable library.
set -euo pipefail
if [ "$#" -ne 2 ] || [ ! -r "$1" ] || [ ! -r "$2" ]; then
  echo "usage: $0 LIBRARY LIST (both readable)" >&2
  exit 2
fi
library="$1"
list="$2"

# objdump -t: "VALUE FLAGS SECTION<tab>SIZE [.hidden] NAME"; objects carry the flag O.
symbols="$(objdump -t "$library")" || exit 2
defined="$(awk -F'\t' 'NF >= 2 && $1 ~ / O / {
    n = split($1, field, " "); section = field[n]
    if (section !~ /^\.t?(data|bss)(\.|$)/ || section ~ /^\.data\.rel\.ro/) next
    name = $2; sub(/^[0-9a-f]+ +/, "", name); sub(/^\.hidden +/, "", name); print name
  }' <<<"$symbols" | c++filt |
  sed -E 's/\(anonymous namespace\)/\x03/g; :a; s/\([^()]*\)/\x01\x02/; ta; s/\x01\x02/()/g; s/\x03/(anonymous namespace)/g' |
  grep -vE '^(guard variable for |std::|DW\.ref\.|vtable for |typeinfo (name )?for )' | sort -u)"
allowed="$(sed -E '/^[[:space:]]*(#|$)/d; s/[[:space:]]+#.*$//; s/[[:space:]]+$//' "$list" | sort -u)"

new="$(comm -23 <(printf '%s\n' "$defined") <(printf '%s\n' "$allowed") | sed '/^$/d')"
gone="$(comm -13 <(printf '%s\n' "$defined") <(printf '%s\n' "$allowed") | sed '/^$/d')"
status=0
if [ -n "$new" ]; then
  echo "Mutable variables of $library that $list does not allow (move them into an object):"
  sed 's/^/  /' <<<"$new"
  status=1
fi
if [ -n "$gone" ]; then
  echo "Names in $list that $library no longer defines (remove them from the list):"
  sed 's/^/  /' <<<"$gone"
  status=1
fi
[ "$status" -ne 0 ] || echo "$(wc -l <<<"$allowed") allowed process-wide variables, no other"
exit "$status"
