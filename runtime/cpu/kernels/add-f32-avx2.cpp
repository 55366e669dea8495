/*
 * Adds two float arrays eight lanes per step, with unaligned 256-bit loads and stores.
 */
#include <immintrin.h>

#include "runtime/cpu/kernels/kernels.h"

namespace qx_kernels {

void add_f32_avx2(size_t n, const float *a, const float *b, float *out) {
    for (size_t i = 0; i < n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
}

}  // namespace qx_kernels
