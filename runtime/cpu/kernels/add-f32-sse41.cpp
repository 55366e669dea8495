/*
 * Adds two float arrays four lanes per step, with unaligned 128-bit loads and stores.
 */
#include <smmintrin.h>

#include "runtime/cpu/kernels/kernels.h"

namespace qx_kernels {

void add_f32_sse41(size_t n, const float *a, const float *b, float *out) {
    for (size_t i = 0; i < n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
}

}  // namespace qx_kernels
