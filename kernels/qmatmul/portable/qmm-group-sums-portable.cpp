// Portable group-sum task: four groups at a time as transposed columns,
// added in the same left-to-right order as one group alone.
#include "kernels/qmatmul/qmatmul.h"

extern "C" void qmm_group_sums_portable(void *context, size_t item) {
    const auto *ctx = (const qmm_group_sums_ctx *)context;
    const size_t n = (size_t)ctx->n, n_chunks = (size_t)ctx->n_chunks;
    size_t i = cpu_chunk_begin(item, n, n_chunks);
    const size_t end = cpu_chunk_begin(item + 1, n, n_chunks);
    for (; i + 4 <= end; i += 4) {
        const float *x = ctx->x + 8 * i;
        float s[4];
        for (int l = 0; l < 4; l++) s[l] = x[8 * l];
        for (int k = 1; k < 8; k++)
            for (int l = 0; l < 4; l++) s[l] = s[l] + x[8 * l + k];
        for (int l = 0; l < 4; l++) ctx->sums[i + l] = s[l];
    }
    for (; i < end; i++) {
        const float *x = ctx->x + 8 * i;
        float s = x[0];
        for (int k = 1; k < 8; k++) s = s + x[k];
        ctx->sums[i] = s;
    }
}
