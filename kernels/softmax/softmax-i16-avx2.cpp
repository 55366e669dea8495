// Fixed-point softmax, 8 lanes of 32 bits: table entries by gathers, Q31
// products by unsigned 32 x 32 -> 64-bit multiplies. Same bits as the scalar
// form: distances are capped at 16383 (every larger one gives 242 there too),
// and neither saturation test can fire, since table products stay at or
// below (2^31 - 1)^2 and probabilities below 2^31 - 1.
#include <immintrin.h>

#include "kernels/softmax/softmax.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {

// (a × b + 2^30) >> 31 per 32-bit lane, a and b unsigned below 2^31.
static inline __m256i mul_q31(__m256i a, __m256i b) {
    const __m256i half = _mm256_set1_epi64x(1ll << 30);
    const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(a, b), half), 31);
    const __m256i odd = _mm256_srli_epi64(
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), half), 31);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

static inline uint64_t sum_u32(__m256i v) {
    const __m256i w = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                       _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
    const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    return (uint64_t)_mm_cvtsi128_si64(h) + (uint64_t)_mm_extract_epi64(h, 1);
}

void softmax_row_i16_avx2(const int16_t *in, int32_t *out, size_t n) {
    __m256i mv = _mm256_loadu_si256((const __m256i *)in);
    for (size_t j = 16; j < n; j += 16) mv = _mm256_max_epi16(mv, _mm256_loadu_si256((const __m256i *)(in + j)));
    int16_t lanes[16];
    _mm256_storeu_si256((__m256i *)lanes, mv);
    int16_t m = lanes[0];
    for (int k = 1; k < 16; k++) m = lanes[k] > m ? lanes[k] : m;
    const __m256i mb = _mm256_set1_epi32(m), cap = _mm256_set1_epi32(16383), low7 = _mm256_set1_epi32(127);
    uint64_t s = 0;
    for (size_t j = 0; j < n; j += 8) {
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(in + j)));
        const __m256i q = _mm256_min_epi32(_mm256_sub_epi32(mb, x), cap);
        const __m256i msb = _mm256_i32gather_epi32((const int *)QX_EXP_MSB_TABLE, _mm256_srli_epi32(q, 7), 4);
        const __m256i lsb = _mm256_i32gather_epi32((const int *)QX_EXP_LSB_TABLE, _mm256_and_si256(q, low7), 4);
        const __m256i e = mul_q31(msb, lsb);
        _mm256_storeu_si256((__m256i *)(out + j), e);
        s += sum_u32(e);
    }
    int64_t inv = (int64_t)((1ull << 62) / s);
    if (inv > 2147483647) inv = 2147483647;
    const __m256i iv = _mm256_set1_epi32((int32_t)inv);
    for (size_t j = 0; j < n; j += 8) {
        const __m256i e = _mm256_loadu_si256((const __m256i *)(out + j));
        _mm256_storeu_si256((__m256i *)(out + j), mul_q31(iv, e));
    }
}

}  // namespace qx_kernels
