#!/bin/sh
# Builds the demo model from scratch: synthesised speech, front-end features,
# training, export and evaluation through the C API.
#
#   tools/demo_model/run.sh WORK_DIR BUILD_DIR [TRAIN_MINUTES [TUNE_MINUTES]]
#
# Training runs in two stages: espeak-ng speech alone (TRAIN_MINUTES), then
# TUNE_MINUTES on espeak-ng plus the perturbed speech of all three
# synthesisers, with masking augmentation and dropout.
# BUILD_DIR is a configured build of this repository (the tools under
# tools/demo_model are built there). Needs tools/demo_model/setup.sh first.
# Uses at most 8 threads.
set -e
WORK=$1
BUILD=$2
MINUTES=${3:-42}
TUNE_MINUTES=${4:-60}
EXPORT_OPTIONS=${EXPORT_OPTIONS:-"scale=0.5 blank=0.6 beam=12 outbeam=8 w0=0.66 w1=-0.42 w2=-0.58 w3=0.93"}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
PY=/usr/bin/python3
# Debian's torch: jemalloc without returning memory to the system (page
# faults are costly), passive OpenMP threads (the machine is shared).
export LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libjemalloc.so.2
export MALLOC_CONF="dirty_decay_ms:-1,muzzy_decay_ms:-1"
export OMP_WAIT_POLICY=PASSIVE
export DEMO_THREADS=5

ninja -C "$BUILD" demo_model_features demo_model_export demo_model_eval transcribe
mkdir -p "$WORK/data"
cd "$HERE"
[ -f "$WORK/data/train.tsv" ] || $PY gen_data.py "$WORK/data" train 24000 11
[ -f "$WORK/data/mixed.tsv" ] || DEMO_JOBS=8 $PY gen_data.py "$WORK/data" mixed 14000 12
[ -f "$WORK/data/test.tsv" ] || $PY gen_data.py "$WORK/data" test 300 22
[ -f "$WORK/data/timing.tsv" ] || $PY gen_data.py "$WORK/data" timing 100 33
[ -f "$WORK/dev/test.tsv" ] || $PY gen_data.py "$WORK/dev" test 100 55  # for tuning the decoder values
[ -f "$WORK/held/festival.tsv" ] || $PY gen_data.py "$WORK/held" festival 150 66
[ -f "$WORK/held/flite.tsv" ] || $PY gen_data.py "$WORK/held" flite 150 67
for s in train mixed test timing; do
  [ -f "$WORK/data/$s.feats" ] || "$BUILD/tools/demo_model/demo_model_features" "$WORK/data/$s.audio" "$WORK/data/$s.feats" 16
done
if [ ! -f "$WORK/model.weights" ]; then
  DEMO_OUT=stage1.weights $PY train.py "$WORK" "$MINUTES" | tee "$WORK/train1.log"
  DEMO_INIT="$WORK/stage1.weights" DEMO_LR=1e-3 DEMO_SPLITS=train,mixed DEMO_SPECAUG=1 DEMO_DROPOUT=0.1 \
    DEMO_THREADS=8 $PY train.py "$WORK" "$TUNE_MINUTES" | tee "$WORK/train2.log"
fi
$PY lexicon.py "$WORK" 100000 44
# Decoder values tuned and word-confidence weights fitted (logistic
# regression on held-out words, demo_model_eval -c) on a separate held-out set.
"$BUILD/tools/demo_model/demo_model_export" "$WORK/model.weights" "$WORK/graph.txt" "$ROOT/models/en-demo.qx" 4 \
  $EXPORT_OPTIONS
for s in data/test data/timing held/flite held/festival; do
  "$BUILD/tools/demo_model/demo_model_eval" "$ROOT/models/en-demo.qx" "$WORK/$s.audio" "$WORK/$s.tsv" \
    cpu:1 > "$WORK/eval_$(basename $s).txt"
  tail -n 30 "$WORK/eval_$(basename $s).txt"
done
