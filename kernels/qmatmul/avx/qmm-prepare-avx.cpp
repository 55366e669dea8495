// AVX preparing tasks: quantisation of input groups (widths 1-4) and group
// sums (widths 5-8). Sums go 8 groups at a time, then 4, then one by one;
// each way adds a group's inputs left to right, so all give the same bits.
// The AVX2 level's 5-to-8-bit kernels run the same group sums, built here
// with AVX instructions only.
#include <immintrin.h>

#include "kernels/common/transpose-8x8-f32-avx.h"
#include "kernels/qmatmul/qgroup-prepare.h"
#include "kernels/qmatmul/sse41/qgroup-sums-sse41.h"

namespace {

void group_sums(void *context, size_t item) {
    const auto *ctx = (const qmm_group_sums_ctx *)context;
    const size_t n = (size_t)ctx->n, n_chunks = (size_t)ctx->n_chunks;
    size_t i = cpu_chunk_begin(item, n, n_chunks);
    const size_t end = cpu_chunk_begin(item + 1, n, n_chunks);
    for (; i + 8 <= end; i += 8) {
        const float *x = ctx->x + 8 * i;
        __m256 r[8], c[8];
        for (int g = 0; g < 8; g++) r[g] = _mm256_loadu_ps(x + 8 * g);
        // Column k: input k of the eight groups, added left to right.
        transpose_8x8_f32_avx(r, c);
        __m256 s = _mm256_add_ps(c[0], c[1]);
        for (int k = 2; k < 8; k++) s = _mm256_add_ps(s, c[k]);
        _mm256_storeu_ps(ctx->sums + i, s);
    }
    qgroup_sums_sse41(ctx, i, end);
}

}  // namespace

extern "C" void qmm_quantize_groups_avx(void *context, size_t item) {
    qgroup_quantize_chunk((const qgroup_quantize_context *)context, item);
}
extern "C" void qmm_group_sums_avx(void *context, size_t item) { group_sums(context, item); }
extern "C" void qmm_group_sums_avx2(void *context, size_t item) { group_sums(context, item); }
