// The repack walk of operator 33 over one 16-row block: every block of that
// row block, width by width, group by group, through the chosen table row.
// Items of different row blocks touch disjoint bytes.
#include "kernels/qmatmul/qmatmul.h"

extern "C" void qweight_repack_task(void *context, size_t k) {
    const auto *ctx = (const qweight_repack_ctx *)context;
    const size_t n_blocks = (size_t)ctx->n_blocks;
    size_t region = 0;
    for (int32_t w = 1; w <= QWEIGHT_WIDTHS; w++) {
        const size_t groups = (size_t)ctx->n_groups[w - 1];
        const size_t block_bytes = 16 * (size_t)w;
        const qweight_repack_fn repack = ctx->row[w - 1];
        for (size_t g = 0; g < groups; g++) repack(ctx->blocks + region + (k * groups + g) * block_bytes);
        region += groups * n_blocks * block_bytes;
    }
}
