// Acoustic network forward pass: the per-utterance state it keeps in the
// attention blocks (rotary position and the uint8 key/value cache) and how
// that state is released and reset.
#pragma once

#include "engine/engine.h"
#include "runtime/device.h"

#ifdef __cplusplus
extern "C" {
#endif

struct attention_cache;

// Frees the cache's arrays (value pairs, value codes, key pairs, key codes,
// then the second set the same way) and sets their pointers to null; the
// other fields are the caller's.
void attention_cache_release(device_context *ctx, struct attention_cache *cache);

// Returns every layer to its load-time per-utterance state: rotary position
// 0, cache arrays released, arrays-made flag, count and width 0. Capacity is
// kept. Null layers are skipped (a partly loaded engine).
void acoustic_model_reset(qx_vellith_t *e);

#ifdef __cplusplus
}
#endif
