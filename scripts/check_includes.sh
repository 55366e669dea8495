#!/usr/bin/env bash
# Layering: every project include must point at the including file's own
# layer or a lower one. Layers, lowest first (the first matching pattern
# decides; tools, tests, bench and examples sit on top, unchecked):
#   0 base      errors, memory, the public header
#   1 kernels   kernels/, plus the device records kernels run on
#   2 runtime   runtime/
#   3 backends  backends/ (one folder per device kind)
#   4 engine    engine subsystems (decoder, model, frontend, vad), textnorm/
#   5 engine    the engine object (engine/*.h, engine/*.cpp)
#   6 platform  platform/
# One grep over every file, one awk over its hits.
# Usage: check_includes.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

mapfile -d '' files < <(find engine runtime kernels backends textnorm platform -type f \
  \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) -print0 2>/dev/null | sort -z)
if [ "${#files[@]}" -eq 0 ]; then
  echo "checked includes of 0 files"
  exit 0
fi
# The file names first (one line each, "F" before them), then the include lines
# as grep prints them: file:line:text.
{
  printf 'F%s\n' "${files[@]}"
  grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" || true
} | awk '
  function layer(path) {
    if (path ~ /^engine\/(errors\.|memory\.|include\/)/) return 0
    if (path == "runtime/device.h" || path == "runtime/cpu/cpu_device.h") return 1
    if (path ~ /^kernels\//) return 1
    if (path ~ /^runtime\//) return 2
    if (path ~ /^backends\//) return 3
    if (path ~ /^engine\/.*\//) return 4
    if (path ~ /^textnorm\//) return 4
    if (path ~ /^engine\//) return 5
    if (path ~ /^platform\//) return 6
    return ""
  }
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
    if (to != "" && to > from) {
      printf "%s:%s: includes %s (layer %d) from layer %d\n", file, line, target, to, from
      status = 1
    }
  }
  END { printf "checked includes of %d files\n", checked; exit status }
'
