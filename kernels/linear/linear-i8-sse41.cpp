// int8 x int16 dot products, 8 inputs per step. Each 32-bit lane of a
// multiply-add holds at most 2^23 in magnitude, so up to 128 steps are summed
// in 32 bits before the lanes are widened into 64-bit totals.
#include <smmintrin.h>

#include "kernels/linear/linear.h"

namespace qx_kernels {

// 128 × 2^23 = 2^30, so a block sum stays inside int32.
enum { BLOCK_STEPS = 128 };

// Loads 8 int16 inputs and 8 int8 weights (a 64-bit load) and sign-extends the weights. It returns
// four int32 lanes, lane i holding x[2i]w[2i] + x[2i+1]w[2i+1].
static inline __m128i madd8(const int16_t *x, const int8_t *w) {
    const __m128i xv = _mm_loadu_si128((const __m128i *)x);
    const __m128i wv = _mm_cvtepi8_epi16(_mm_loadl_epi64((const __m128i *)w));
    return _mm_madd_epi16(xv, wv);
}

// First adds lanes 0 and 1 of acc32, sign-extended, to the two int64 lanes. Then it adds lanes 2
// and 3, which the unpack moves down.
static inline __m128i widen_add(__m128i acc64, __m128i acc32) {
    acc64 = _mm_add_epi64(acc64, _mm_cvtepi32_epi64(acc32));
    return _mm_add_epi64(acc64, _mm_cvtepi32_epi64(_mm_unpackhi_epi64(acc32, acc32)));
}

static inline int64_t lanes_sum(__m128i acc64) {
    return _mm_cvtsi128_si64(acc64) + _mm_extract_epi64(acc64, 1);
}

// k stops at the last multiple of 8 not above n (n = 21 gives k = 16), and linear_dot_i8_from adds
// the remaining terms onto the vector total.
int64_t linear_dot_i8_sse41(const int16_t *x, const int8_t *w, size_t n) {
    __m128i acc64 = _mm_setzero_si128();
    size_t k = 0;
    while (k + 8 <= n) {
        __m128i acc32 = _mm_setzero_si128();
        for (size_t s = 0; s < BLOCK_STEPS && k + 8 <= n; s++, k += 8) acc32 = _mm_add_epi32(acc32, madd8(x + k, w + k));
        acc64 = widen_add(acc64, acc32);
    }
    return linear_dot_i8_from(lanes_sum(acc64), x, w, k, n);
}

// Each x load is shared by both weight rows; blocking and tails match the single-row form.
void linear_dot2_i8_sse41(const int16_t *x, const int8_t *w0, const int8_t *w1, size_t n, int64_t out[2]) {
    __m128i a0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
    size_t k = 0;
    while (k + 8 <= n) {
        __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
        for (size_t s = 0; s < BLOCK_STEPS && k + 8 <= n; s++, k += 8) {
            const __m128i xv = _mm_loadu_si128((const __m128i *)(x + k));
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(xv, _mm_cvtepi8_epi16(_mm_loadl_epi64((const __m128i *)(w0 + k)))));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(xv, _mm_cvtepi8_epi16(_mm_loadl_epi64((const __m128i *)(w1 + k)))));
        }
        a0 = widen_add(a0, s0);
        a1 = widen_add(a1, s1);
    }
    out[0] = linear_dot_i8_from(lanes_sum(a0), x, w0, k, n);
    out[1] = linear_dot_i8_from(lanes_sum(a1), x, w1, k, n);
}

}  // namespace qx_kernels
