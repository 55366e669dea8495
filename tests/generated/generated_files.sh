#!/usr/bin/env bash
# The checked-in generated sources are what their generators write today, and
# a generator that cannot write its output says why and fails.
# Usage: generated_files.sh SOURCE_DIR WORK_DIR GEN_LOGMEL_TABLES GEN_OP_TABLES
#                           GEN_METAL_TABLES VAD_WEIGHTS_GEN
set -euo pipefail
root="$1" work="$2" logmel="$3" op="$4" metal="$5" vad="$6"
rm -rf "$work"
mkdir -p "$work"

"$logmel" >"$work/logmel_tables.cpp"
"$op" values >"$work/op_table_values.h"
"$op" >"$work/op_tables.cpp"
"$metal" >"$work/qx_tables.h"
"$vad" "$root/tools/vad_train/vad_weights.bin" "$work/vad_weights.cpp"

status=0
for file in engine/frontend/logmel_tables.cpp kernels/tables/op_table_values.h kernels/tables/op_tables.cpp \
    backends/metal/kernels/qx_tables.h engine/vad/vad_weights.cpp; do
  if ! diff -u "$root/$file" "$work/$(basename "$file")"; then
    echo "$file is not what its generator writes: regenerate it (see its first lines)"
    status=1
  fi
done
# Tables that cannot be written (a full disk, a closed standard output) are
# named with the system's reason, and the run fails.
unwritable() {  # unwritable NAME COMMAND...
  local full closed said
  full="$("${@:2}" 2>&1 >/dev/full)" && full="status 0: $full" || full="status $?: $full"
  closed="$("${@:2}" 2>&1 >&-)" && closed="status 0: $closed" || closed="status $?: $closed"
  for said in "$full|No space left on device" "$closed|Bad file descriptor"; do
    if [ "${said%|*}" != "status 1: $1: cannot write standard output: ${said#*|}" ]; then
      echo "${*:2} (${said#*|}): ${said%|*}"
      status=1
    fi
  done
}
unwritable gen_logmel_tables "$logmel"
unwritable gen_op_tables "$op" values
unwritable gen_op_tables "$op"
unwritable gen_metal_tables "$metal"
said="$("$vad" --zero /dev/full 2>&1)" && said="status 0: $said" || said="status $?: $said"
if [ "$said" != "status 1: vad_weights_gen: cannot write /dev/full: No space left on device" ]; then
  echo "$vad --zero /dev/full: $said"
  status=1
fi
exit "$status"
