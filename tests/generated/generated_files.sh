#!/usr/bin/env bash
# The checked-in generated sources are what their generators write today.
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
exit "$status"
