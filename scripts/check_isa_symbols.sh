#!/usr/bin/env bash
# Objects built for AVX2 or AVX-512 must not define a weak or global symbol
# that a portable or SSE4.1 object also defines: the linker could keep the
# wide copy for a portable caller (an illegal instruction on older
# processors). Usage: check_isa_symbols.sh BUILD_DIR
set -euo pipefail
build="${1:?build directory}"
mapfile -t objects < <(find "$build" -path '*/CMakeFiles/qx_*.dir/*' -name '*.o' | sort)
if [ "${#objects[@]}" -eq 0 ]; then
  echo "no library objects under $build" >&2
  exit 2
fi
# Defined symbols that another object could bind to: global (upper-case
# type letter) or weak (W, V, u). DW.ref.* are the compiler's own pointers to
# the exception personality routine: data, the same in every object.
defined() { nm --defined-only "$1" | awk '$2 ~ /^[A-Z]$|^u$/ && $3 !~ /^DW\.ref\./ { print $3 }' | sort -u; }
wide=() low=()
for o in "${objects[@]}"; do
  name="$(basename "$o")"
  case "$name" in
    *-avx2.c*.o | *-avx512.c*.o) wide+=("$o") ;;
    *-avx.c*.o) ;;  # AVX objects are neither side of this check
    *) low+=("$o") ;;
  esac
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for o in "${low[@]}"; do defined "$o"; done | sort -u >"$tmp/low"
status=0
for o in "${wide[@]}"; do
  defined "$o" >"$tmp/wide"
  shared="$(comm -12 "$tmp/wide" "$tmp/low")"
  if [ -n "$shared" ]; then
    echo "$o also defined by a portable or SSE4.1 object:"
    sed 's/^/  /' <<<"$shared"
    status=1
  fi
done
echo "checked ${#wide[@]} AVX2/AVX-512 objects against ${#low[@]} portable and SSE4.1 objects"
exit $status
