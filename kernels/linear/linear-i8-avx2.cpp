// int8 x int16 dot products, 16 inputs per step; 32-bit lane sums are
// widened into 64-bit totals every 128 steps (each step adds at most 2^23).
#include <immintrin.h>

#include "kernels/linear/linear.h"

namespace qx_kernels {

// 128 steps of at most 2^23 per lane reach at most 2^30, which stays inside int32 until widen_add
// empties the block sum.
enum { BLOCK_STEPS = 128 };

// Sign-extends the low four and high four int32 lanes and adds both into the four int64 lanes.
// Which lane a term lands in does not matter, because only the lanes_sum total is used.
static inline __m256i widen_add(__m256i acc64, __m256i acc32) {
    acc64 = _mm256_add_epi64(acc64, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(acc32)));
    return _mm256_add_epi64(acc64, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(acc32, 1)));
}

static inline int64_t lanes_sum(__m256i acc64) {
    const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(acc64), _mm256_extracti128_si256(acc64, 1));
    return _mm_cvtsi128_si64(h) + _mm_extract_epi64(h, 1);
}

// Sign-extends 16 int8 weights to int16 so that _mm256_madd_epi16 can multiply them pairwise with
// x.
static inline __m256i weights16(const int8_t *w) {
    return _mm256_cvtepi8_epi16(_mm_loadu_si128((const __m128i *)w));
}

// Each outer pass sums up to 128 steps of 16 inputs and then widens. k ends at the last multiple
// of 16 not above n: for n = 37 this loop covers 0..31 and linear_dot_i8_from adds 32..36.
int64_t linear_dot_i8_avx2(const int16_t *x, const int8_t *w, size_t n) {
    __m256i acc64 = _mm256_setzero_si256();
    size_t k = 0;
    while (k + 16 <= n) {
        __m256i acc32 = _mm256_setzero_si256();
        for (size_t s = 0; s < BLOCK_STEPS && k + 16 <= n; s++, k += 16)
            acc32 = _mm256_add_epi32(acc32,
                                     _mm256_madd_epi16(_mm256_loadu_si256((const __m256i *)(x + k)), weights16(w + k)));
        acc64 = widen_add(acc64, acc32);
    }
    return linear_dot_i8_from(lanes_sum(acc64), x, w, k, n);
}

// Each x block is loaded once and used for both weight rows. Both totals use the same blocking and
// tail as the single-row form.
void linear_dot2_i8_avx2(const int16_t *x, const int8_t *w0, const int8_t *w1, size_t n, int64_t out[2]) {
    __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256();
    size_t k = 0;
    while (k + 16 <= n) {
        __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
        for (size_t s = 0; s < BLOCK_STEPS && k + 16 <= n; s++, k += 16) {
            const __m256i xv = _mm256_loadu_si256((const __m256i *)(x + k));
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(xv, weights16(w0 + k)));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(xv, weights16(w1 + k)));
        }
        a0 = widen_add(a0, s0);
        a1 = widen_add(a1, s1);
    }
    out[0] = linear_dot_i8_from(lanes_sum(a0), x, w0, k, n);
    out[1] = linear_dot_i8_from(lanes_sum(a1), x, w1, k, n);
}

}  // namespace qx_kernels
