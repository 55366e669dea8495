// Scalar forms of the float activations, shared by the generic operators.
#pragma once

#include <math.h>

namespace qx_ops {

// x * sigmoid(u): the branch keeps the exponential from overflowing.
static inline float x_sigmoid_f32(float x, float u) {
    if (u >= 0.0f) return x / (expf(-u) + 1.0f);
    const float e = expf(u);
    return (e / (1.0f + e)) * x;
}

static inline float silu_f32(float x) { return x_sigmoid_f32(x, x); }

static inline float gelu_f32(float x) {
    const float k = 1.702f;  // bits 0x3FD9DB23
    return x_sigmoid_f32(x, k * x);
}

}  // namespace qx_ops
