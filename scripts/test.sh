#!/usr/bin/env bash
# Runs every test twice: in the Release build (build/) and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). Between the
# two, installs the Release build into a temporary prefix and builds and runs
# the C example against it, packs and installs the Node package from there
# with npm and loads it, and cross-builds the Windows DLL and runs its
# tests under wine (scripts/cross-windows.sh); at the end, fuzzes the model
# readers and the audio road for a few minutes (build-fuzz/, scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

echo "== Release"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Install, then the C example built with pkg-config alone"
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

echo "== The installed Node package, packed and installed with npm, from CommonJS and an ES module"
project="$prefix/node-project"
mkdir -p "$project"
export npm_config_cache="$prefix/npm-cache"
(cd "$project" && npm pack --silent "$prefix/lib/node_modules/qx-vellith" >/dev/null &&
  npm install --silent --no-audit --no-fund ./qx-vellith-*.tgz)
model="$PWD/models/en-demo.qx"
(cd "$project" && node -e "
  const v = require('qx-vellith');
  const { handle, status } = v.init('$model', 'cpu:1', 0, false, false);
  if (status !== 0) throw new Error(v.get_error_stack().message_stack.join('\\n'));
  if (v.process(handle, new Int16Array(v.frame_length())).status !== 0) throw new Error('process failed');
  v.delete(handle);" &&
  node --input-type=module -e "import { version } from 'qx-vellith'; console.log('qx-vellith', version());")

echo "== Windows: cross-built with mingw-w64, run under wine"
bash scripts/cross-windows.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_SANITIZE=ON \
  -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Fuzzing the model readers and the audio road (libFuzzer)"
bash scripts/fuzz.sh

echo "== ThreadSanitizer: engines on separate threads, with and without pools; one engine, two threads"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_TSAN=ON \
  -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target engine_threads_test
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/engine_threads_test
