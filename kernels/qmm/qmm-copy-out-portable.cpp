// Tile copy-out of the several-row product: the given ranges of input rows,
// row blocks and tile columns from [block][row][16] tiles into the row-major
// output, ending a linear layer on the way when asked (vectors added, added
// into the output scaled, or the columns cut into parts).
#include <string.h>

#include "kernels/qmatmul/qmatmul.h"

namespace {

// n values from src (columns c, c + 1, ... of the product) to dst.
void finish_span(const qmm_copy_out_args *a, const float *src, float *dst, size_t c, size_t n) {
    for (size_t j = 0; j < n; j++) {
        float r = src[j];
        if (a->vector) r = r + a->vector[c + j];
        if (a->bias) r = r + a->bias[c + j];
        dst[j] = a->accumulate ? dst[j] + r * a->scale : r;
    }
}

}  // namespace

extern "C" void qmm_copy_out(const qmm_copy_out_args *a, size_t row_begin, size_t row_end, size_t block_begin,
                             size_t block_end, size_t col_begin, size_t col_end) {
    const size_t rows = (size_t)a->n_rows, n_out = (size_t)a->n_out;
    if (row_begin >= row_end || block_begin >= block_end || col_begin >= col_end) return;
    const size_t span = (col_end - col_begin) * sizeof(float);
    const bool plain = !a->vector && !a->bias && !a->accumulate && a->parts <= 1;
    if (plain) {
        for (size_t row = row_begin; row < row_end; row++) {
            float *y = a->y + row * n_out + col_begin;
            for (size_t b = block_begin; b < block_end; b++)
                memcpy(y + 16 * b, a->tiles + (b * rows + row) * 16 + col_begin, span);
        }
        return;
    }
    const size_t parts = a->parts > 1 ? (size_t)a->parts : 1, width = n_out / parts;
    for (size_t row = row_begin; row < row_end; row++)
        for (size_t b = block_begin; b < block_end; b++) {
            const float *src = a->tiles + (b * rows + row) * 16 + col_begin;
            size_t c = 16 * b + col_begin, left = col_end - col_begin;
            // A block's columns may cross into the next part.
            while (left > 0) {
                const size_t p = c / width, in_part = c - p * width;
                const size_t n = width - in_part < left ? width - in_part : left;
                finish_span(a, src, a->y + (p * rows + row) * width + in_part, c, n);
                src += n;
                c += n;
                left -= n;
            }
        }
}
