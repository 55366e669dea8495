// AVX2 group sums of the float path: sums[i] = x[8i] + ... + x[8i+7], left
// to right in float, eight groups at a time as transposed columns.
#include "kernels/qmatmul/avx2/qmatmul-avx2-body.h"

extern "C" void qmm_group_sums_avx2(void *context, size_t chunk) {
    const auto *ctx = (const qmm_group_sums_ctx *)context;
    const size_t n = (size_t)ctx->n, n_chunks = (size_t)ctx->n_chunks;
    size_t i = cpu_chunk_begin(chunk, n, n_chunks);
    const size_t end = cpu_chunk_begin(chunk + 1, n, n_chunks);
    __m256 c[8];
    for (; i + 8 <= end; i += 8) {
        avx2_transpose8(ctx->x + 8 * i, c);
        _mm256_storeu_ps(ctx->sums + i, avx2_group_sums(c));
    }
    if (i < end) {
        const size_t count = end - i;
        alignas(32) float x[64] = {}, sums[8];
        memcpy(x, ctx->x + 8 * i, count * 8 * sizeof(float));
        avx2_transpose8(x, c);
        _mm256_storeu_ps(sums, avx2_group_sums(c));
        memcpy(ctx->sums + i, sums, count * sizeof(float));
    }
}
