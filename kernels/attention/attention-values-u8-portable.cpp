// Operator 22, portable kernel: blocks of 64 output elements kept in
// accumulators across the keys; each output equals the scalar rule.
#include "kernels/attention/attention.h"

namespace {

void block64(float *o, const uint8_t *codes, size_t row_stride, const float *pairs, const float *prow,
             int32_t Tk) {
    float acc[64] = {};
    for (int32_t k = 0; k < Tk; k++) {
        const uint8_t *c = codes + (size_t)k * row_stride;
        const float sc = pairs[2 * k], mn = pairs[2 * k + 1], p = prow[k];
        for (int e = 0; e < 64; e++) acc[e] = ((float)c[e] * sc + mn) * p + acc[e];
    }
    for (int e = 0; e < 64; e++) o[e] = acc[e];
}

}  // namespace

void attention_values_u8_portable(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1) {
    attn_values_u8_tile<64>(a, b0, b1, h0, h1, block64);
}
