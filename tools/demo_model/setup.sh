#!/bin/sh
# Installs what the demo-model training tools need (Debian packages only).
# Run once as root before tools/demo_model/run.sh; not used in CI.
set -e
apt-get update -q
apt-get install -y -q python3-torch python3-numpy espeak-ng flite festival festvox-kallpc16k \
  festvox-kdlpc16k festvox-us-slt-hts sox libopenblas0-openmp libjemalloc2
