#!/usr/bin/env bash
# Layering: every project include must point at the including file's own
# layer or a lower one. The layers are the table of cmake/layers.txt (the
# build also gives each layer an include path that holds only what it may
# see); a file's layer is that of the longest path of the table holding it.
# The table's registry lines name the one exception: the registry of device
# kinds includes each kind's list from the kind's own folder.
# tools, tests, bench and examples sit on top, unchecked.
# One grep over every file, one awk over the table and the hits.
# Usage: check_includes.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

mapfile -d '' files < <(find base engine runtime kernels backends textnorm platform -type f \
  \( -name '*.h' -o -name '*.c' -o -name '*.cpp' -o -name '*.inc' -o -name '*.cu' \) -print0 2>/dev/null | sort -z)
if [ "${#files[@]}" -eq 0 ]; then
  echo "checked includes of 0 files"
  exit 0
fi
# The table first ("L" lines), then the file names ("F"), then the include
# lines as grep prints them: file:line:text.
{
  grep -E '^([0-9]|registry)' cmake/layers.txt | sed 's/^/L/'
  printf 'F%s\n' "${files[@]}"
  grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" || true
} | awk '
  # The layer of the longest table path that is the file or a folder holding it.
  function layer(path,   i, best, best_length) {
    best = ""; best_length = 0
    for (i = 1; i <= paths; i++) {
      if ((path == table_path[i] || index(path, table_path[i] "/") == 1) && length(table_path[i]) > best_length) {
        best = table_level[i]; best_length = length(table_path[i])
      }
    }
    return best
  }
  /^Lregistry/ { for (i = 3; i <= NF; i++) allowed[$2 SUBSEP $i] = 1; next }
  /^L/ { for (i = 3; i <= NF; i++) { paths++; table_path[paths] = $i; table_level[paths] = substr($1, 2) + 0 }; next }
  /^F/ { if (layer(substr($0, 2)) != "") checked++; next }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    from = layer(file)
    if (from == "") next
    # What the first pair of quotes holds; a line without it is taken whole
    # (and matches no layer).
    target = text
    if (match(text, /^[^"]*"[^"]+"/)) {
      target = substr(text, 1, RLENGTH - 1)
      sub(/^[^"]*"/, "", target)
    }
    to = layer(target)
    if (to != "" && to > from && !((file SUBSEP target) in allowed)) {
      printf "%s:%s: includes %s (layer %d) from layer %d\n", file, line, target, to, from
      status = 1
    }
  }
  END { printf "checked includes of %d files\n", checked; exit status }
'
