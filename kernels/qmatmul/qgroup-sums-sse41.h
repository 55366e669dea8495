// Group sums in 128-bit instructions, shared by the SSE4.1 level and the
// tail of the AVX one: four groups at a time as transposed columns, then
// one by one, each group's inputs added left to right as one group alone.
// Internal linkage only: every instruction-set file keeps its own copy.
#pragma once

#include <smmintrin.h>

#include "kernels/qmatmul/qgroup-prepare.h"

// Sums of groups [i, end) of x_all into sums.
static inline void qgroup_sums_sse41_from(const float *x_all, float *sums, size_t i, size_t end) {
    for (; i + 4 <= end; i += 4) {
        const float *x = x_all + 8 * i;
        __m128 lo0 = _mm_loadu_ps(x), lo1 = _mm_loadu_ps(x + 8), lo2 = _mm_loadu_ps(x + 16), lo3 = _mm_loadu_ps(x + 24);
        __m128 hi0 = _mm_loadu_ps(x + 4), hi1 = _mm_loadu_ps(x + 12), hi2 = _mm_loadu_ps(x + 20),
               hi3 = _mm_loadu_ps(x + 28);
        _MM_TRANSPOSE4_PS(lo0, lo1, lo2, lo3);  // loK: input K of the four groups
        _MM_TRANSPOSE4_PS(hi0, hi1, hi2, hi3);  // hiK: input 4 + K
        __m128 s = _mm_add_ps(lo0, lo1);
        s = _mm_add_ps(s, lo2);
        s = _mm_add_ps(s, lo3);
        s = _mm_add_ps(s, hi0);
        s = _mm_add_ps(s, hi1);
        s = _mm_add_ps(s, hi2);
        s = _mm_add_ps(s, hi3);
        _mm_storeu_ps(sums + i, s);
    }
    for (; i < end; i++) sums[i] = qgroup_sum8(x_all + 8 * i);
}
