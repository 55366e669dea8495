#!/usr/bin/env bash
# An object built for a wider instruction set must not define a weak or global
# symbol that an object of a narrower set also defines: the linker could keep
# the wide copy for the narrow caller (an illegal instruction on processors
# without the wider set). Levels by file name, narrowest first: portable (any
# other name), *-sse41, *-avx, *-avx2, *-avx512. One nm over every library
# object, one awk over its output. Usage: check_isa_symbols.sh BUILD_DIR
set -euo pipefail
build="${1:?build directory}"
# The build's own library objects, not those of builds that tests configure
# inside it (they come and go while the tests run).
mapfile -t nested < <(find "$build" -mindepth 2 -name CMakeCache.txt -printf '%h\n')
prune=()
for dir in "${nested[@]}"; do prune+=(-path "$dir" -prune -o); done
mapfile -t objects < <(find "$build" "${prune[@]}" -path '*/CMakeFiles/qx_*.dir/*' -name '*.o' -print | sort)
if [ "${#objects[@]}" -eq 0 ]; then
  echo "no library objects under $build" >&2
  exit 2
fi
# Defined symbols that another object could bind to: global (upper-case
# type letter) or weak (W, V, u). DW.ref.* are the compiler's own pointers to
# the exception personality routine: data, the same in every object.
nm --defined-only -A "${objects[@]}" | awk '
  BEGIN { split("portable SSE4.1 AVX AVX2 AVX-512", level_name, " ") }
  function level(object) {
    if (object ~ /-avx512\.c[^\/]*\.o$/) return 5
    if (object ~ /-avx2\.c[^\/]*\.o$/) return 4
    if (object ~ /-avx\.c[^\/]*\.o$/) return 3
    if (object ~ /-sse41\.c[^\/]*\.o$/) return 2
    return 1
  }
  # First the object list (all objects, in order), then nm: "object:address type name".
  FNR == NR { order[++objects] = $0; object_level[$0] = level($0); next }
  {
    colon = index($0, ":")
    object = substr($0, 1, colon - 1)
    split(substr($0, colon + 1), field, " ")
    if (field[2] !~ /^[A-Z]$|^u$/ || field[3] ~ /^DW\.ref\./) next
    l = object_level[object]
    if ((object, field[3]) in seen) next
    seen[object, field[3]] = 1
    symbols[object] = symbols[object] field[3] "\n"
    # The narrowest level that defines the symbol.
    if (!(field[3] in narrowest) || l < narrowest[field[3]]) narrowest[field[3]] = l
  }
  END {
    for (i = 1; i <= objects; i++) {
      object = order[i]
      l = object_level[object]
      checked[l]++
      n = split(symbols[object], defined, "\n")
      shared = ""
      for (j = 1; j < n; j++)
        if (narrowest[defined[j]] < l) shared = shared defined[j] "\n"
      if (shared == "") continue
      printf "%s (%s) also defined by a narrower object:\n", object, level_name[l]
      indent = "sort | sed \"s/^/  /\""
      printf "%s", shared | indent
      close(indent)
      status = 1
    }
    printf "checked %d AVX-512, %d AVX2, %d AVX and %d SSE4.1 objects against %d portable ones\n",
      checked[5], checked[4], checked[3], checked[2], checked[1]
    exit status
  }
' <(printf '%s\n' "${objects[@]}") -
