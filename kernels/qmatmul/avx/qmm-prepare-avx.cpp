// AVX preparing tasks: quantisation of input groups (widths 1-4) and group
// sums (widths 5-8). Sums go 8 groups at a time, then 4, then one by one;
// each way adds a group's inputs left to right, so all give the same bits.
// The AVX2 level's 5-to-8-bit kernels run the same group sums, built here
// with AVX instructions only.
#include <immintrin.h>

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
        __m256 r[8], t[8], u[8];
        for (int g = 0; g < 8; g++) r[g] = _mm256_loadu_ps(x + 8 * g);
        for (int g = 0; g < 8; g += 2) {
            t[g] = _mm256_unpacklo_ps(r[g], r[g + 1]);
            t[g + 1] = _mm256_unpackhi_ps(r[g], r[g + 1]);
        }
        for (int g = 0; g < 8; g += 4) {
            u[g] = _mm256_shuffle_ps(t[g], t[g + 2], 0x44);
            u[g + 1] = _mm256_shuffle_ps(t[g], t[g + 2], 0xEE);
            u[g + 2] = _mm256_shuffle_ps(t[g + 1], t[g + 3], 0x44);
            u[g + 3] = _mm256_shuffle_ps(t[g + 1], t[g + 3], 0xEE);
        }
        // Column k: input k of the eight groups.
        __m256 s = _mm256_add_ps(_mm256_permute2f128_ps(u[0], u[4], 0x20), _mm256_permute2f128_ps(u[1], u[5], 0x20));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u[2], u[6], 0x20));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u[3], u[7], 0x20));
        for (int k = 0; k < 4; k++) s = _mm256_add_ps(s, _mm256_permute2f128_ps(u[k], u[k + 4], 0x31));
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
