// Tile copy-out of the several-row product: item (i, j, k) copies its ranges
// of input rows, row blocks and tile columns from [block][row][16] tiles
// into the row-major output. The items together cover every cell once.
#include <string.h>

#include "kernels/qmatmul/qmatmul.h"

extern "C" void qmm_copy_out_task(void *context, size_t i, size_t j, size_t k) {
    const auto *ctx = (const qmm_copy_out_ctx *)context;
    const size_t rows = (size_t)ctx->n_rows, blocks = (size_t)ctx->n_blocks, n_out = (size_t)ctx->n_out;
    const size_t row_begin = cpu_chunk_begin(i, rows, (size_t)ctx->row_chunks);
    const size_t row_end = cpu_chunk_begin(i + 1, rows, (size_t)ctx->row_chunks);
    const size_t block_begin = cpu_chunk_begin(j, blocks, (size_t)ctx->block_chunks);
    const size_t block_end = cpu_chunk_begin(j + 1, blocks, (size_t)ctx->block_chunks);
    const size_t col_begin = cpu_chunk_begin(k, 16, (size_t)ctx->col_chunks);
    const size_t col_end = cpu_chunk_begin(k + 1, 16, (size_t)ctx->col_chunks);
    if (row_begin >= row_end || block_begin >= block_end || col_begin >= col_end) return;
    const size_t span = (col_end - col_begin) * sizeof(float);
    for (size_t row = row_begin; row < row_end; row++) {
        float *y = ctx->y + row * n_out + col_begin;
        for (size_t b = block_begin; b < block_end; b++)
            memcpy(y + 16 * b, ctx->tiles + (b * rows + row) * 16 + col_begin, span);
    }
}
