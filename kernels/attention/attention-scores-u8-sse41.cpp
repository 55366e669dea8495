// Operator 24, SSE4.1 kernel: per (query, key) two four-lane accumulators over
// D in steps of 8, each element dequantised as code x scale + min; the last
// D mod 8 elements singly.
#include "kernels/attention/attention-sse41.h"

namespace {

inline __m128 dequant4(__m128i codes4, __m128 sc, __m128 mn) {
    return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(codes4)), sc), mn);
}

inline float dot_u8(const uint8_t *c, const float *pair, const float *qv, int32_t D) {
    const int32_t D8 = D & ~7;
    const __m128 sc = _mm_set1_ps(pair[0]), mn = _mm_set1_ps(pair[1]);
    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
    for (int32_t m = 0; m < D8; m += 8) {
        const __m128i c8 = _mm_loadl_epi64((const __m128i *)(c + m));
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(dequant4(c8, sc, mn), _mm_loadu_ps(qv + m)));
        acc1 = _mm_add_ps(acc1, _mm_mul_ps(dequant4(_mm_srli_si128(c8, 4), sc, mn), _mm_loadu_ps(qv + m + 4)));
    }
    return attn_u8_dot_from(attn_sse41_f32::sum2(acc0, acc1), c, pair, qv, D8, D);
}

}  // namespace

void attention_scores_u8_sse41(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1) {
    attn_scores_u8_tile(a, b0, b1, h0, h1, dot_u8);
}
