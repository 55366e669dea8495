// Operator 22, AVX2 kernel: blocks of 32 output elements in four eight-lane
// accumulators, acc = fma(fma(code, scale, min), p, acc); the last D mod 32
// elements by the scalar rule.
#include <immintrin.h>

#include "kernels/attention/attention.h"

namespace {

inline void block32(float *o, const uint8_t *codes, size_t row_stride, const float *pairs, const float *prow,
                    int32_t Tk) {
    __m256 acc[4];
    for (int c = 0; c < 4; c++) acc[c] = _mm256_setzero_ps();
    for (int32_t k = 0; k < Tk; k++) {
        const uint8_t *c = codes + (size_t)k * row_stride;
        const __m256 sc = _mm256_set1_ps(pairs[2 * k]), mn = _mm256_set1_ps(pairs[2 * k + 1]);
        const __m256 p = _mm256_set1_ps(prow[k]);
        for (int v = 0; v < 4; v++) {
            const __m128i c8 = _mm_loadl_epi64((const __m128i *)(c + 8 * v));
            const __m256 x = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(c8)), sc, mn);
            acc[v] = _mm256_fmadd_ps(x, p, acc[v]);
        }
    }
    for (int v = 0; v < 4; v++) _mm256_storeu_ps(o + 8 * v, acc[v]);
}

}  // namespace

void attention_values_u8_avx2(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1) {
    attn_values_u8_tile<32>(a, b0, b1, h0, h1, block32);
}
