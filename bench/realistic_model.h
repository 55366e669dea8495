// Options of the generated model of realistic size the benchmarks run: D 512,
// 12 layers, feed-forward 2048, 8 heads of 64, 64 outputs, 16 frames per
// chunk, a key/value cache of 64 frames, 4-bit quantised weights.
#pragma once

#include "tools/model_writer/model_writer.h"

inline qxmw::model_options realistic_model_options() {
    qxmw::model_options o;
    o.width = 512;
    o.ffn_inner = 2048;
    o.heads = 8;
    o.head_width = 64;
    o.layers = 12;
    o.outputs = 64;
    o.calls_per_chunk = 16;
    o.cache_frames = 64;
    o.kind = qxmw::weight_kind::quantised;
    o.bits = 4;
    return o;
}
