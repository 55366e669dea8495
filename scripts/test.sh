#!/usr/bin/env bash
# Runs every test twice: in the Release build (build/) and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

echo "== Release"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_SANITIZE=ON \
  -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer: engines on separate threads, with and without pools"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_TSAN=ON \
  -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target engine_threads_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/engine_threads_test
