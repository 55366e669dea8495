#!/usr/bin/env bash
# Layering: every project include must point at the including file's own
# layer or a lower one. Layers, lowest first (the longest matching path
# prefix decides; tools, tests, bench and examples sit on top, unchecked):
#   0 base      errors, memory, the public header
#   1 kernels   kernels/, plus the device records kernels run on
#   2 runtime   runtime/
#   3 backends  backends/ (one folder per device kind)
#   4 engine    engine subsystems (decoder, model, frontend, vad), textnorm/
#   5 engine    the engine object (engine/*.h, engine/*.cpp)
#   6 platform  platform/
# Usage: check_includes.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

layer_of() {
  case "$1" in
    engine/errors.* | engine/memory.* | engine/include/*) echo 0 ;;
    runtime/device.h | runtime/cpu/cpu_device.h) echo 1 ;;
    kernels/*) echo 1 ;;
    runtime/*) echo 2 ;;
    backends/*) echo 3 ;;
    engine/*/*) echo 4 ;;
    textnorm/*) echo 4 ;;
    engine/*) echo 5 ;;
    platform/*) echo 6 ;;
    *) echo "" ;;
  esac
}

status=0
checked=0
while IFS= read -r file; do
  from="$(layer_of "$file")"
  [ -n "$from" ] || continue
  checked=$((checked + 1))
  while IFS= read -r hit; do
    line="${hit%%:*}"
    target="$(sed -E 's/^[^"]*"([^"]+)".*/\1/' <<<"${hit#*:}")"
    to="$(layer_of "$target")"
    if [ -n "$to" ] && [ "$to" -gt "$from" ]; then
      echo "$file:$line: includes $target (layer $to) from layer $from"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find engine runtime kernels backends textnorm platform -type f \
           \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) 2>/dev/null | sort)
echo "checked includes of $checked files"
exit $status
