// Tile copy-out of the several-row product: the given ranges of input rows,
// row blocks and tile columns from [block][row][16] tiles into the row-major
// output.
#include <string.h>

#include "kernels/qmatmul/qmatmul.h"

extern "C" void qmm_copy_out(const qmm_copy_out_args *a, size_t row_begin, size_t row_end, size_t block_begin,
                             size_t block_end, size_t col_begin, size_t col_end) {
    const size_t rows = (size_t)a->n_rows, n_out = (size_t)a->n_out;
    if (row_begin >= row_end || block_begin >= block_end || col_begin >= col_end) return;
    const size_t span = (col_end - col_begin) * sizeof(float);
    for (size_t row = row_begin; row < row_end; row++) {
        float *y = a->y + row * n_out + col_begin;
        for (size_t b = block_begin; b < block_end; b++)
            memcpy(y + 16 * b, a->tiles + (b * rows + row) * 16 + col_begin, span);
    }
}
