// Operator 24, AVX2 kernel: per (query, key) two eight-lane accumulators over D
// in steps of 16, elements dequantised and accumulated with FMA; the last
// D mod 16 elements singly.
#include "kernels/attention/attention-avx2.h"

namespace {

inline __m256 dequant8(__m128i codes8, __m256 sc, __m256 mn) {
    return _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes8)), sc, mn);
}

inline float dot_u8(const uint8_t *c, const float *pair, const float *qv, int32_t D) {
    const int32_t D16 = D & ~15;
    const __m256 sc = _mm256_set1_ps(pair[0]), mn = _mm256_set1_ps(pair[1]);
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    for (int32_t m = 0; m < D16; m += 16) {
        const __m128i c16 = _mm_loadu_si128((const __m128i *)(c + m));
        acc0 = _mm256_fmadd_ps(dequant8(c16, sc, mn), _mm256_loadu_ps(qv + m), acc0);
        acc1 = _mm256_fmadd_ps(dequant8(_mm_srli_si128(c16, 8), sc, mn), _mm256_loadu_ps(qv + m + 8), acc1);
    }
    return attn_u8_dot_from(attn_avx2_f32::sum2(acc0, acc1), c, pair, qv, D16, D);
}

}  // namespace

void attention_scores_u8_avx2(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1) {
    attn_scores_u8_tile(a, b0, b1, h0, h1, dot_u8);
}
