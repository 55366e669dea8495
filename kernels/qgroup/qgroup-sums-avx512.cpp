// AVX-512F group sums: sixteen groups at a time, then eight, then one,
// each group's eight inputs added left to right from the first. The columns
// are gathered with stride 8, so lane l holds group i + l.
#include "kernels/common/intrinsics-avx512.h"

#include "kernels/qmatmul/qmatmul.h"

void qgroup_sums_avx512(const float *x_all, const qgroup_inputs *out, size_t begin, size_t end) {
    size_t i = begin;
    float *sums = out->sums;
    const __m512i stride16 = _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120);
    for (; i + 16 <= end; i += 16) {
        const float *x = x_all + 8 * i;
        __m512 s = _mm512_i32gather_ps(stride16, x, 4);
        for (int k = 1; k < 8; k++) s = _mm512_add_ps(s, _mm512_i32gather_ps(stride16, x + k, 4));
        _mm512_storeu_ps(sums + i, s);
    }
    const __m256i stride8 = _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56);
    for (; i + 8 <= end; i += 8) {
        const float *x = x_all + 8 * i;
        __m256 s = _mm256_i32gather_ps(x, stride8, 4);
        for (int k = 1; k < 8; k++) s = _mm256_add_ps(s, _mm256_i32gather_ps(x + k, stride8, 4));
        _mm256_storeu_ps(sums + i, s);
    }
    for (; i < end; i++) {
        const float *x = x_all + 8 * i;
        float s = x[0];
        for (int k = 1; k < 8; k++) s = s + x[k];
        sums[i] = s;
    }
}
