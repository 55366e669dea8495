#!/bin/sh
# Reproduces the voice-activity weights: builds the helpers, generates the
# data, trains, evaluates through the library's detector, and regenerates
# engine/vad/vad_weights.cpp from tools/vad_train/vad_weights.bin.
#   tools/vad_train/train_all.sh [BUILD_DIR] [DATA_DIR]
# Needs the packages of setup.sh. About 20 minutes (training on one core).
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-vadtrain}
DATA=${2:-/tmp/vad_train_data}
PY="env LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libjemalloc.so.2 /usr/bin/python3"
WEIGHTS=$ROOT/tools/vad_train/vad_weights.bin

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$BUILD" vad_tool vad_weights_gen
cd "$ROOT/tools/vad_train"
[ -f "$DATA/heldout.npz" ] || $PY gen_data.py --tool "$BUILD/tools/vad_train/vad_tool" --out "$DATA"
$PY train.py --data "$DATA" --out "$WEIGHTS"
$PY eval.py --tool "$BUILD/tools/vad_train/vad_tool" --data "$DATA" --weights "$WEIGHTS" --compare "$WEIGHTS.sim.npy"
rm -f "$WEIGHTS.sim.npy"
"$BUILD/tools/vad_weights/vad_weights_gen" "$WEIGHTS" "$ROOT/engine/vad/vad_weights.cpp"
