// Per-channel normalisation, 8 channels per step. The difference in - mean
// is formed in 16-bit lanes (wrapping) before widening to 32 bits.
#include <smmintrin.h>

#include "kernels/normalize/normalize.h"

namespace qx_kernels {

// Pairing each value with its sign word (0 or -1 from srai by 15) sign-extends lanes 0-3
// (widen_lo) or 4-7 (widen_hi) to 32 bits.
static inline __m128i widen_lo(__m128i v) { return _mm_unpacklo_epi16(v, _mm_srai_epi16(v, 15)); }
static inline __m128i widen_hi(__m128i v) { return _mm_unpackhi_epi16(v, _mm_srai_epi16(v, 15)); }

void normalize_rows_i16_sse41(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                              size_t rows, size_t n) {
    for (size_t r = 0; r < rows; r++) {
        const int16_t *x = in + r * n;
        int16_t *y = out + r * n;
        // There is no tail: each row is read 8 values at a time up to n.
        for (size_t c = 0; c < n; c += 8) {
            const __m128i d = _mm_sub_epi16(_mm_loadu_si128((const __m128i *)(x + c)),
                                            _mm_loadu_si128((const __m128i *)(mean + c)));
            const __m128i s = _mm_loadu_si128((const __m128i *)(scale + c));
            // Both factors are sign-extended int16, so the 32-bit product cannot overflow. srai by
            // 10 rounds toward minus infinity, like the scalar >> 10.
            const __m128i lo = _mm_srai_epi32(_mm_mullo_epi32(widen_lo(d), widen_lo(s)), 10);
            const __m128i hi = _mm_srai_epi32(_mm_mullo_epi32(widen_hi(d), widen_hi(s)), 10);
            // packs_epi32 saturates to int16 and keeps the lanes in order.
            _mm_storeu_si128((__m128i *)(y + c), _mm_packs_epi32(lo, hi));
        }
    }
}

}  // namespace qx_kernels
