#!/usr/bin/env bash
# Runs every test twice: in the Release build (build/) and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). Between the
# two, installs the Release build into a temporary prefix and builds and runs
# the C example against it, and cross-builds the Windows DLL and runs its
# tests under wine (scripts/cross-windows.sh); at the end, fuzzes the model readers for a few
# minutes (build-fuzz/, scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

echo "== Release"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Install, then the C examples built with pkg-config alone"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
pcdir="$(dirname "$(find "$prefix" -name qx_vellith.pc)")"
# shellcheck disable=SC2046  # the flags are meant to split into words
cc -o "$prefix/transcribe" examples/transcribe.c $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs qx_vellith)
libdir="$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir qx_vellith)"
heard="$(LD_LIBRARY_PATH="$libdir" "$prefix/transcribe" -m models/en-demo.qx tests/data/demo/percent.wav cpu:1)"
echo "$heard"
grep -q '^Twenty three' <<<"$heard"
# The README's program, built as the README says (the library's directory
# recorded with -rpath), starts without LD_LIBRARY_PATH.
(
  export PKG_CONFIG_PATH="$pcdir"
  # shellcheck disable=SC2046
  cc -o "$prefix/app" examples/quickstart.c $(pkg-config --cflags --libs qx_vellith) \
    -Wl,-rpath,"$(pkg-config --variable=libdir qx_vellith)"
)
heard="$(tail -c +45 tests/data/demo/percent.wav | "$prefix/app" models/en-demo.qx)"
echo "$heard"
[ "$heard" = "Twenty three point five percent" ]

echo "== Windows: cross-built with mingw-w64, run under wine"
bash scripts/cross-windows.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_SANITIZE=ON \
  -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Fuzzing the model readers (libFuzzer)"
bash scripts/fuzz.sh

echo "== ThreadSanitizer: engines on separate threads, with and without pools"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_TSAN=ON \
  -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target engine_threads_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/engine_threads_test
