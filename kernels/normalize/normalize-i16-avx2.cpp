// Per-channel normalisation, 16 channels per step. The difference in - mean
// is formed in 16-bit lanes (wrapping) before widening to 32 bits.
#include <immintrin.h>

#include "kernels/normalize/normalize.h"

namespace qx_kernels {

// Widening by unpacking keeps the lane order that the per-lane pack restores.
static inline __m256i widen_lo(__m256i v) { return _mm256_unpacklo_epi16(v, _mm256_srai_epi16(v, 15)); }
static inline __m256i widen_hi(__m256i v) { return _mm256_unpackhi_epi16(v, _mm256_srai_epi16(v, 15)); }

void normalize_rows_i16_avx2(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                             size_t rows, size_t n) {
    for (size_t r = 0; r < rows; r++) {
        const int16_t *x = in + r * n;
        int16_t *y = out + r * n;
        for (size_t c = 0; c < n; c += 16) {
            const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256((const __m256i *)(x + c)),
                                               _mm256_loadu_si256((const __m256i *)(mean + c)));
            const __m256i s = _mm256_loadu_si256((const __m256i *)(scale + c));
            const __m256i lo = _mm256_srai_epi32(_mm256_mullo_epi32(widen_lo(d), widen_lo(s)), 10);
            const __m256i hi = _mm256_srai_epi32(_mm256_mullo_epi32(widen_hi(d), widen_hi(s)), 10);
            _mm256_storeu_si256((__m256i *)(y + c), _mm256_packs_epi32(lo, hi));
        }
    }
}

}  // namespace qx_kernels
