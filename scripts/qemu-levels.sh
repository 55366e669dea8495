#!/usr/bin/env bash
# Runs test programs on emulated processors, so that a kernel carrying an
# instruction of a higher level than its own dies with SIGILL.
#   qemu-levels.sh sse41 TESTS_DIR     SSE4.1, no AVX: the SSE4.1 level tests
#   qemu-levels.sh avx TESTS_DIR       AVX, no AVX2: the SSE4.1 and AVX level tests
#   qemu-levels.sh avx2 TESTS_DIR      AVX2, no AVX-512: the AVX2 kernel tests
#   qemu-levels.sh portable TESTS_DIR  no SSE4.1: the portable road of the
#                                      programs that run CPU kernels
# The level tests must run, not skip, the levels the emulated processor has.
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
}

case "$mode" in
  sse41)
    expect_run=1 run Nehalem qmatmul_levels_test --gtest_filter='Levels/*/sse41:QmatmulLevelTables.*'
    expect_run=1 run Nehalem qmatmul_row_packed_test
    expect_run=1 run Nehalem cpu_kernels_levels_test --gtest_filter='Levels/*/sse41:KernelTables.*'
    run Nehalem qmatmul_product_test --gtest_filter='QmatmulProduct.ThreadCountAndLevelsAgree'
    ;;
  avx)
    expect_run=1 run SandyBridge qmatmul_levels_test --gtest_filter='Levels/*'
    run SandyBridge qmatmul_row_packed_test
    expect_run=1 run SandyBridge cpu_kernels_levels_test --gtest_filter='Levels/*/sse41:Levels/*/avx:KernelTables.*'
    run SandyBridge qmatmul_product_test --gtest_filter='QmatmulProduct.ThreadCountAndLevelsAgree'
    ;;
  avx2)
    # Every kernel path; the many-thread and copy-out cases add no
    # instructions and emulated threads are slow.
    expect_run=1 run Haswell qmatmul_avx2_test --gtest_filter='-*ThreadCounts*:*OutputOffsets*:*CopyOut*'
    run Haswell qmatmul_row_packed_test
    expect_run=1 run Haswell cpu_kernels_levels_test --gtest_filter='Levels/*/sse41:Levels/*/avx:Levels/*/avx2:KernelTables.*'
    run Haswell qmatmul_product_test --gtest_filter='QmatmulProduct.ThreadCountAndLevelsAgree'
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
