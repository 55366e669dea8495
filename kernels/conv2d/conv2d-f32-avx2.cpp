#include <immintrin.h>

#include "kernels/conv2d/conv2d.h"

namespace qx_kernels {

// Eight partial sums with fused multiply-add; the two halves are added
// first, then the four lanes as (l0 + l2) + (l1 + l3).
float conv_dot_f32_avx2(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span) {
    __m256 acc = _mm256_setzero_ps();
    for (size_t r = 0; r < kh; r++) {
        const float *x = in + r * in_row_stride, *wr = w + r * span;
        for (size_t k = 0; k < span; k += 8)
            acc = _mm256_fmadd_ps(_mm256_loadu_ps(x + k), _mm256_loadu_ps(wr + k), acc);
    }
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    float s[4];
    _mm_storeu_ps(s, half);
    return (s[0] + s[2]) + (s[1] + s[3]);
}

}  // namespace qx_kernels
