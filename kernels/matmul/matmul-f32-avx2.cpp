#include <immintrin.h>

#include "kernels/matmul/matmul.h"

namespace qx_kernels {

// Four 8-wide fused accumulators over blocks of 32 inputs, combined as
// (a2 + a3) + (a0 + a1), upper half onto lower half, then (l0 + l1) + (l2 + l3).
float matmul_dot_f32_avx2(const float *x, const float *w, size_t n) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    for (size_t k = 0; k < n; k += 32) {
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k), _mm256_loadu_ps(w + k), a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + 8), _mm256_loadu_ps(w + k + 8), a1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + 16), _mm256_loadu_ps(w + k + 16), a2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + 24), _mm256_loadu_ps(w + k + 24), a3);
    }
    const __m256 a = _mm256_add_ps(_mm256_add_ps(a2, a3), _mm256_add_ps(a0, a1));
    const __m128 h = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    float l[4];
    _mm_storeu_ps(l, h);
    return (l[0] + l[1]) + (l[2] + l[3]);
}

}  // namespace qx_kernels
