#include <smmintrin.h>

#include "kernels/conv2d/conv2d.h"

namespace qx_kernels {

// Four partial sums over groups of 4 channels, added as (s0 + s2) + (s1 + s3).
float conv_dot_f32_sse41(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span) {
    __m128 acc = _mm_setzero_ps();
    for (size_t r = 0; r < kh; r++) {
        const float *x = in + r * in_row_stride, *wr = w + r * span;
        for (size_t k = 0; k < span; k += 4)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(x + k), _mm_loadu_ps(wr + k)));
    }
    float s[4];
    _mm_storeu_ps(s, acc);
    return (s[0] + s[2]) + (s[1] + s[3]);
}

}  // namespace qx_kernels
