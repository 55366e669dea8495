// SSE4.1 preparing tasks: quantisation of input groups (widths 1-4) and
// group sums (widths 5-8). Four groups are summed at once as transposed
// columns, added in the same left-to-right order as one group alone.
#include "kernels/qmatmul/qgroup-prepare.h"
#include "kernels/qmatmul/sse41/qgroup-sums-sse41.h"

extern "C" void qmm_quantize_groups_sse41(void *context, size_t item) {
    qgroup_quantize_chunk((const qgroup_quantize_context *)context, item);
}

extern "C" void qmm_group_sums_sse41(void *context, size_t item) {
    const auto *ctx = (const qmm_group_sums_ctx *)context;
    const size_t n = (size_t)ctx->n, n_chunks = (size_t)ctx->n_chunks;
    qgroup_sums_sse41(ctx, cpu_chunk_begin(item, n, n_chunks), cpu_chunk_begin(item + 1, n, n_chunks));
}
