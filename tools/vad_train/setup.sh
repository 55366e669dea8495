#!/bin/sh
# Installs what the voice-activity training needs (Debian packages only; the
# training runs under /usr/bin/python3). Not used by CI.
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    python3-torch python3-numpy espeak-ng espeak-ng-data sox \
    libjemalloc2 libopenblas0-openmp cmake ninja-build
