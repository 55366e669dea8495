// Fixed-point softmax, 4 lanes of 32 bits: table entries loaded one by one,
// Q31 products by unsigned 32 x 32 -> 64-bit multiplies. Same bits as the
// scalar form (see the AVX2 variant for why no saturation test is needed).
#include <smmintrin.h>

#include "kernels/softmax/softmax.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {

// (a·b + 2^30) >> 31 per 32-bit lane for a and b below 2^31; the product stays below 2^62, so each
// shifted result fits the low 32 bits of its 64-bit half.
static inline __m128i mul_q31(__m128i a, __m128i b) {
    const __m128i half = _mm_set1_epi64x(1ll << 30);
    const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(a, b), half), 31);
    // _mm_mul_epu32 uses only lanes 0 and 2; shifting each 64-bit half right by 32 brings lanes 1
    // and 3 into those slots.
    const __m128i odd =
        _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)), half), 31);
    // Mask 0xCC picks 16-bit words 2, 3, 6 and 7, that is lanes 1 and 3, from the shifted odd
    // results.
    return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
}

void softmax_row_i16_sse41(const int16_t *in, int32_t *out, size_t n) {
    __m128i mv = _mm_loadu_si128((const __m128i *)in);
    // Eight 16-bit values per load, matching the header's n % 8 == 0.
    for (size_t j = 8; j < n; j += 8) mv = _mm_max_epi16(mv, _mm_loadu_si128((const __m128i *)(in + j)));
    int16_t lanes[8];
    _mm_storeu_si128((__m128i *)lanes, mv);
    int16_t m = lanes[0];
    for (int k = 1; k < 8; k++) m = lanes[k] > m ? lanes[k] : m;
    const __m128i mb = _mm_set1_epi32(m), cap = _mm_set1_epi32(16383);
    uint64_t s = 0;
    for (size_t j = 0; j < n; j += 4) {
        const __m128i x = _mm_cvtepi16_epi32(_mm_loadl_epi64((const __m128i *)(in + j)));
        int32_t q[4];
        // m is the maximum, so m − x ≥ 0; capped at 16383 it splits into q >> 7 and q & 127, e.g.
        // 300 reads MSB entry 2 and LSB entry 44.
        _mm_storeu_si128((__m128i *)q, _mm_min_epi32(_mm_sub_epi32(mb, x), cap));
        const __m128i msb = _mm_setr_epi32((int32_t)QX_EXP_MSB_TABLE[q[0] >> 7], (int32_t)QX_EXP_MSB_TABLE[q[1] >> 7],
                                           (int32_t)QX_EXP_MSB_TABLE[q[2] >> 7], (int32_t)QX_EXP_MSB_TABLE[q[3] >> 7]);
        const __m128i lsb =
            _mm_setr_epi32((int32_t)QX_EXP_LSB_TABLE[q[0] & 127], (int32_t)QX_EXP_LSB_TABLE[q[1] & 127],
                           (int32_t)QX_EXP_LSB_TABLE[q[2] & 127], (int32_t)QX_EXP_LSB_TABLE[q[3] & 127]);
        const __m128i e = mul_q31(msb, lsb);
        _mm_storeu_si128((__m128i *)(out + j), e);
        // Lanes 0, 1 and 2, 3 are widened to 64 bits and added, so the running sum does not wrap.
        const __m128i w = _mm_add_epi64(_mm_cvtepu32_epi64(e), _mm_cvtepu32_epi64(_mm_unpackhi_epi64(e, e)));
        s += (uint64_t)_mm_cvtsi128_si64(w) + (uint64_t)_mm_extract_epi64(w, 1);
    }
    // inv is 2^62 / s capped at 2^31 − 1; each output (inv·e + 2^30) >> 31 is then about e/s in
    // Q31, e.g. s = 2^32 gives inv = 2^30 and outputs near e/2.
    int64_t inv = (int64_t)((1ull << 62) / s);
    if (inv > 2147483647) inv = 2147483647;
    const __m128i iv = _mm_set1_epi32((int32_t)inv);
    for (size_t j = 0; j < n; j += 4) {
        const __m128i e = _mm_loadu_si128((const __m128i *)(out + j));
        _mm_storeu_si128((__m128i *)(out + j), mul_q31(iv, e));
    }
}

}  // namespace qx_kernels
