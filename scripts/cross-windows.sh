#!/usr/bin/env bash
# Cross-builds the Windows DLL (qx_vellith.dll, also the Node addon), the
# CUDA library's stand-in and the Windows test programs with mingw-w64 in
# build-windows/, then runs them under wine: the C interface, an embedding
# application that exports Node-API, the DLL's import and export tables, and
# the demo samples against the Linux build's words (build/; skipped where
# it has not been built), on the CPU and on the CUDA library's stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build="$(pwd)/build"
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQX_WERROR=ON -DQX_BUILD_BENCH=OFF \
  -DQX_LINUX_BUILD_DIR="$linux_build" >/dev/null
cmake --build build-windows
# wine keeps its own prefix, made once before the tests start in parallel.
export WINEPREFIX="${WINEPREFIX:-$(pwd)/build-windows/wine}" WINEDEBUG=-all
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot --init 2>/dev/null
  /usr/lib/wine/wineserver -w
fi
ctest --test-dir build-windows --output-on-failure -j "$(nproc)"
