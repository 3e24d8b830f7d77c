# Shared by the scripts that write figures into docs/benchmarks.md (sourced, not run).

# replace_section FILE NAME CONTENT: replaces the lines between "<!-- begin NAME -->" and
# "<!-- end NAME -->" in FILE with the file CONTENT, or appends the marked part at the end when FILE
# has none (FILE is created when missing). Everything else in FILE is kept as it is.
replace_section() {
  local file="$1" name="$2" content="$3" out
  out="$(mktemp)"
  touch "$file"
  awk -v begin="<!-- begin $name -->" -v end="<!-- end $name -->" -v content="$content" '
    function put() {
      print begin
      while ((getline line < content) > 0) print line
      close(content)
      print end
      done = 1
    }
    $0 == begin { put(); skip = 1; next }
    $0 == end { skip = 0; next }
    !skip { print }
    END {
      if (!done) {
        if (NR > 0) print ""
        put()
      }
    }
  ' "$file" > "$out"
  mv "$out" "$file"
}
