// Operator 22, SSE4.1 kernel: blocks of 8 output elements in two four-lane
// accumulators with the scalar rule's arithmetic (each output equals it);
// the last D mod 8 elements by the scalar rule.
#include <smmintrin.h>

#include "kernels/attention/attention.h"

namespace {

inline void block8(float *o, const uint8_t *codes, size_t row_stride, const float *pairs, const float *prow,
                   int32_t Tk) {
    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
    for (int32_t k = 0; k < Tk; k++) {
        const __m128i c8 = _mm_loadl_epi64((const __m128i *)(codes + (size_t)k * row_stride));
        const __m128 sc = _mm_set1_ps(pairs[2 * k]), mn = _mm_set1_ps(pairs[2 * k + 1]);
        const __m128 p = _mm_set1_ps(prow[k]);
        const __m128 x0 = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(c8)), sc), mn);
        const __m128 x1 =
            _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(c8, 4))), sc), mn);
        acc0 = _mm_add_ps(_mm_mul_ps(x0, p), acc0);
        acc1 = _mm_add_ps(_mm_mul_ps(x1, p), acc1);
    }
    _mm_storeu_ps(o, acc0);
    _mm_storeu_ps(o + 4, acc1);
}

}  // namespace

void attention_values_u8_sse41(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1) {
    attn_values_u8_tile<8>(a, b0, b1, h0, h1, block8);
}
