// AVX input preparation: quantisation of input groups (widths 1-4) and group
// sums (widths 5-8). Sums go 8 groups at a time, then 4, then one by one;
// each way adds a group's inputs left to right, so all give the same bits.
// The AVX2 level's 5-to-8-bit kernels run the same group sums, built here
// with AVX instructions only.
#include <immintrin.h>

#include "kernels/common/transpose-8x8-f32-avx.h"
#include "kernels/qmatmul/qgroup-prepare.h"
#include "kernels/qmatmul/qgroup-sums-sse41.h"

namespace {

void group_sums(const float *x_all, float *sums, size_t begin, size_t end) {
    size_t i = begin;
    for (; i + 8 <= end; i += 8) {
        const float *x = x_all + 8 * i;
        __m256 r[8], c[8];
        for (int g = 0; g < 8; g++) r[g] = _mm256_loadu_ps(x + 8 * g);
        // Column k: input k of the eight groups, added left to right.
        transpose_8x8_f32_avx(r, c);
        __m256 s = _mm256_add_ps(c[0], c[1]);
        for (int k = 2; k < 8; k++) s = _mm256_add_ps(s, c[k]);
        _mm256_storeu_ps(sums + i, s);
    }
    qgroup_sums_sse41_from(x_all, sums, i, end);
}

}  // namespace

void qgroup_quantize_avx(const float *x, const qgroup_inputs *out, size_t begin, size_t end) {
    qgroup_quantize_range(x, out, begin, end);
}
void qgroup_sums_avx(const float *x, const qgroup_inputs *out, size_t begin, size_t end) {
    group_sums(x, out->sums, begin, end);
}
void qgroup_sums_avx2(const float *x, const qgroup_inputs *out, size_t begin, size_t end) {
    group_sums(x, out->sums, begin, end);
}
