#!/usr/bin/env bash
# Runs test programs on emulated processors, so that a kernel carrying an
# instruction of a higher level than its own dies with SIGILL, and the cases
# of each level the emulated processor has run there as they would on such
# a processor.
#   qemu-levels.sh sse41 TESTS_DIR     SSE4.1, no AVX: the SSE4.1 cases
#   qemu-levels.sh avx TESTS_DIR       AVX, no AVX2: the SSE4.1 and AVX kernel
#                                      cases, the AVX network cases
#   qemu-levels.sh avx2 TESTS_DIR      AVX2, no AVX-512: the AVX2 kernel tests,
#                                      the SSE4.1, AVX and AVX2 kernel cases,
#                                      the AVX2 network cases
#   qemu-levels.sh portable TESTS_DIR  no SSE4.1: the portable road of the
#                                      programs that run CPU kernels
# A case of a level is named ".../<level>" (or "<network>_<level>" for the
# forward pass's networks). The cases of the levels the emulated processor
# has must run, not skip.
set -euo pipefail
mode="$1"
dir="$2"
qemu="${QEMU_X86_64:-qemu-x86_64}"

run() {  # cpu program [gtest arguments]
  local cpu="$1" program="$2"
  shift 2
  echo "== $cpu: $program $*"
  local out
  out="$("$qemu" -cpu "$cpu" "$dir/$program" --gtest_brief=1 "$@" 2>&1)" || {
    echo "$out"
    echo "FAILED under $cpu: $program"
    exit 1
  }
  echo "$out" | tail -n 1
  if [ "${expect_run:-0}" = 1 ] && echo "$out" | grep -q "SKIPPED"; then
    echo "$out"
    echo "skipped a level that $cpu has: $program"
    exit 1
  fi
  if [ "${expect_run:-0}" = 1 ] && ! echo "$out" | grep -q "PASSED"; then
    echo "$out"
    echo "ran no case: $program"
    exit 1
  fi
}

# The gtest filter of the cases of the given levels.
cases_of() {
  local filter="" level
  for level in "$@"; do filter="$filter${filter:+:}Levels/*/$level:*_$level"; done
  echo "$filter"
}

# The cases of the given levels in the programs parameterised by level
# (besides the kernel tests run by name below): the operator, product and
# detector cases of every level the emulated processor has; the layer and
# network cases of its own level (the first given; the lower ones run in
# their own modes).
level_cases() {  # cpu level...
  local cpu="$1"
  shift
  local all own program
  all="$(cases_of "$@")"
  own="$(cases_of "$1")"
  for program in qmatmul_row_packed_test qmatmul_product_test qmatmul_repack_test ops_levels_test vad_detector_test; do
    expect_run=1 run "$cpu" "$program" --gtest_filter="$all"
  done
  for program in model_layers_test forward_pass_test; do
    expect_run=1 run "$cpu" "$program" --gtest_filter="$own"
  done
}

case "$mode" in
  sse41)
    expect_run=1 run Nehalem qmatmul_levels_test --gtest_filter='Levels/*/sse41:QmatmulLevelTables.*'
    expect_run=1 run Nehalem cpu_kernels_levels_test --gtest_filter='Levels/*/sse41:KernelTables.*'
    level_cases Nehalem sse41
    ;;
  avx)
    expect_run=1 run SandyBridge qmatmul_levels_test --gtest_filter='Levels/*'
    expect_run=1 run SandyBridge cpu_kernels_levels_test --gtest_filter='Levels/*/sse41:Levels/*/avx:KernelTables.*'
    level_cases SandyBridge avx sse41
    ;;
  avx2)
    # Every kernel path; the many-thread and copy-out cases add no
    # instructions and emulated threads are slow.
    expect_run=1 run Haswell qmatmul_avx2_test --gtest_filter='-*ThreadCounts*:*OutputOffsets*:*CopyOut*'
    expect_run=1 run Haswell cpu_kernels_levels_test --gtest_filter='Levels/*/sse41:Levels/*/avx:Levels/*/avx2:KernelTables.*'
    level_cases Haswell avx2 avx sse41
    ;;
  portable)
    for program in foundation_ops_test cpu_kernels_levels_test ops_generic_test ops_levels_test ops_tables_test \
        qmatmul_format_test qmatmul_product_test qmatmul_repack_test \
        attention_ops_test attention_composite_test attention_rotary_test model_layers_test frontend_logmel_test \
        vad_detector_test forward_pass_test; do
      run Nehalem,-sse4.1,-sse4.2 "$program"
    done
    ;;
  *)
    echo "usage: $0 sse41|avx|avx2|portable TESTS_DIR" >&2
    exit 2
    ;;
esac
