// Acoustic network forward pass: the per-utterance state it keeps in the
// attention blocks (rotary position and the uint8 key/value cache) and how
// that state is released and reset.
#pragma once

#include "engine/engine.h"
#include "runtime/device.h"

// Returns every layer to its load-time per-utterance state: rotary position
// 0, cache arrays released, count and width 0 (attention_cache_clear).
// Capacity is kept. Null layers are skipped (a partly loaded engine).
void acoustic_model_reset(qx_vellith_t *e);
