// Fused attention tile step, SSE4.1: scores with two four-lane accumulators
// over D in steps of 8; outputs of two queries at a time in 16-element
// blocks with separate multiplies and adds. D is a multiple of 16.
#include "kernels/attention/attention-sse41.h"

void attention_tile_f32_sse41(const float *Q, const float *K, const float *V, float *O, float *S,
                              float *M, float scale, float *L, int32_t nq, int32_t nk, int32_t q0,
                              int32_t k0, int32_t H, int32_t Hkv, int32_t h, int32_t g, int32_t D) {
    attention_tile_simd<attn_sse41_f32>(Q, K, V, O, S, M, scale, L, nq, nk, q0, k0, H, Hkv, h, g, D);
}
