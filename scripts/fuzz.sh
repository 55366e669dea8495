#!/usr/bin/env bash
# Fuzzes the model readers and the audio road with libFuzzer (clang,
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/: the
# whole-file road (qx_vellith_init on a file, one frame, a flush), each section
# reader, and audio through an engine on a small model (pcm), each for
# FUZZ_SECONDS (default 36) from the seeds qx_fuzz_seeds writes (the demo
# model, writer-made models, tones) plus the kept inputs under
# tests/data/fuzz/<target>/. Fails on any sanitizer report, crash, leak or
# slow input; the input is left in build-fuzz/artifacts/. Keep it as a
# regression file: copy it to tests/data/fuzz/<target>/, where a normal test
# (model_fuzz_inputs_test) replays it in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-36}"
targets="model_file network_section language_section graph_payload pcm"

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON \
  -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF >/dev/null
# Every target of the configuration (the fuzz targets, seeds, examples, tools).
cmake --build build-fuzz

rm -rf build-fuzz/seeds build-fuzz/corpus
mkdir -p build-fuzz/artifacts
build-fuzz/tests/fuzz/qx_fuzz_seeds models/en-demo.qx build-fuzz/seeds
status=0
for t in $targets; do
  mkdir -p "build-fuzz/corpus/$t"
  kept=()
  if [ -d "tests/data/fuzz/$t" ]; then kept=("tests/data/fuzz/$t"); fi
  echo "== fuzz_$t for ${seconds}s"
  # New inputs go to the first (scratch) directory; seeds and kept inputs are read only.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" \
      "build-fuzz/corpus/$t" "build-fuzz/seeds/$t" "${kept[@]}" 2>"build-fuzz/fuzz_$t.log"; then
    status=1
    echo "fuzz_$t found a fault:"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "build-fuzz/fuzz_$t.log" | head -20
  fi
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "build-fuzz/fuzz_$t.log" || true
done
exit "$status"
