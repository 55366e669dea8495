// SSE4.1 preparing tasks: quantisation of input groups (widths 1-4) and
// group sums (widths 5-8). Four groups are summed at once as transposed
// columns, added in the same left-to-right order as one group alone.
#include <smmintrin.h>

#include "kernels/qmatmul/qgroup-prepare.h"

extern "C" void qmm_quantize_groups_sse41(void *context, size_t item) {
    qgroup_quantize_chunk((const qgroup_quantize_context *)context, item);
}

extern "C" void qmm_group_sums_sse41(void *context, size_t item) {
    const auto *ctx = (const qmm_group_sums_ctx *)context;
    const size_t n = (size_t)ctx->n, n_chunks = (size_t)ctx->n_chunks;
    size_t i = cpu_chunk_begin(item, n, n_chunks);
    const size_t end = cpu_chunk_begin(item + 1, n, n_chunks);
    for (; i + 4 <= end; i += 4) {
        const float *x = ctx->x + 8 * i;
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
        _mm_storeu_ps(ctx->sums + i, s);
    }
    for (; i < end; i++) ctx->sums[i] = qgroup_sum8(ctx->x + 8 * i);
}
