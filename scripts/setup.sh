#!/usr/bin/env bash
# Installs the build dependencies (Debian) and builds the library, tools,
# tests and benchmarks in build/ (Release).
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  libpthreadpool-dev libfxdiv-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  clang-14 libclang-rt-14-dev \
  qemu-user \
  nodejs \
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 llvm-14 python3 \
  libmecab-dev mecab-ipadic-utf8 \
  glslang-tools libvulkan-dev mesa-vulkan-drivers
# Node-API headers: part of some Node.js packages, Debian's libnode-dev otherwise.
if [ ! -e /usr/include/node/node_api.h ]; then
  $SUDO apt-get install -y -q --no-install-recommends libnode-dev
fi
# npm (scripts/test.sh packs and installs the Node package with it): part of
# some Node.js packages, Debian's npm otherwise.
if ! command -v npm >/dev/null; then
  $SUDO apt-get install -y -q --no-install-recommends npm
fi

# The CUDA toolkit (nvcc, static runtime) is not a Debian package here: the
# build uses it when it finds nvcc on the PATH or in /usr/local/cuda, and
# leaves the CUDA device kind out otherwise (QX_CUDA).

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_WERROR=ON
cmake --build build
