// Fused attention tile step, AVX2: scores with two eight-lane FMA
// accumulators over D in steps of 16; outputs of two queries at a time in
// 32-element blocks with FMA. D is a multiple of 32.
#include "kernels/attention/attention-avx2.h"

void attention_tile_f32_avx2(const float *Q, const float *K, const float *V, float *O, float *S,
                             float *M, float scale, float *L, int32_t nq, int32_t nk, int32_t q0,
                             int32_t k0, int32_t H, int32_t Hkv, int32_t h, int32_t g, int32_t D) {
    attention_tile_simd<attn_avx2_f32>(Q, K, V, O, S, M, scale, L, nq, nk, q0, k0, H, Hkv, h, g, D);
}
