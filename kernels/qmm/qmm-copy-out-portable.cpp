// Tile copy-out of the several-row product: the given ranges of input rows,
// row blocks and tile columns from [block][row][16] tiles into the row-major
// output, ending a linear layer on the way when asked (vectors added, added
// into the output scaled, the columns cut into parts, or gated).
#include <string.h>

#include "kernels/qmatmul/qmatmul.h"

namespace {

// N values from src (columns c, c + 1, ... of the product) to dst, N at
// most 16; one loop per step, so each runs as vector instructions (a whole
// block, N = 16, is the common case and has loops of fixed length).
template <size_t N>
void finish(const qmm_copy_out_args *a, const float *src, float *dst, size_t c, size_t n) {
    if (N) n = N;
    float r[16];
    for (size_t j = 0; j < n; j++) r[j] = src[j];
    if (const float *v = a->vector)
        for (size_t j = 0; j < n; j++) r[j] = r[j] + v[c + j];
    if (const float *b = a->bias)
        for (size_t j = 0; j < n; j++) r[j] = r[j] + b[c + j];
    if (a->accumulate) {
        const float s = a->scale;
        for (size_t j = 0; j < n; j++) dst[j] = dst[j] + r[j] * s;
    } else {
        for (size_t j = 0; j < n; j++) dst[j] = r[j];
    }
}

// Gated: blocks [block_begin, block_end) of u with their blocks of v. The
// ended values of several rows are gathered first and go through silu in one
// call: its wide loads then read stores that have long completed (a load
// over several narrow stores still in flight waits for them).
void gated(const qmm_copy_out_args *a, size_t row_begin, size_t row_end, size_t block_begin, size_t block_end) {
    const size_t rows = (size_t)a->n_rows, half = (size_t)a->n_blocks / 2, width = 16 * half;
    enum { FLOATS = 2048, MOST_BLOCKS = FLOATS / 16 };
    alignas(64) float u[FLOATS], v[FLOATS];
    for (size_t first = block_begin; first < block_end; first += MOST_BLOCKS) {
        const size_t end = first + MOST_BLOCKS < block_end ? first + MOST_BLOCKS : block_end;
        const size_t row_floats = 16 * (end - first), per_pass = FLOATS / row_floats;
        for (size_t r0 = row_begin; r0 < row_end; r0 += per_pass) {
            const size_t r1 = r0 + per_pass < row_end ? r0 + per_pass : row_end;
            float *pu = u, *pv = v;
            for (size_t row = r0; row < r1; row++)
                for (size_t b = first; b < end; b++, pu += 16, pv += 16) {
                    // Block b of u, then its block of v (columns c + width);
                    // a gated layer does not accumulate, so these are written.
                    const size_t c = 16 * b;
                    finish<16>(a, a->tiles + (b * rows + row) * 16, pu, c, 16);
                    finish<16>(a, a->tiles + ((b + half) * rows + row) * 16, pv, c + width, 16);
                }
            a->silu((r1 - r0) * row_floats, u, u);
            for (size_t row = r0, k = 0; row < r1; row++) {
                float *y = a->y + row * width + 16 * first;
                for (size_t j = 0; j < row_floats; j++, k++) y[j] = u[k] * v[k];
            }
        }
    }
}

}  // namespace

void qmm_copy_out(const qmm_copy_out_args *a, size_t row_begin, size_t row_end, size_t block_begin,
                  size_t block_end, size_t col_begin, size_t col_end) {
    const size_t rows = (size_t)a->n_rows, n_out = (size_t)a->n_out;
    if (row_begin >= row_end || block_begin >= block_end || col_begin >= col_end) return;
    const size_t span = (col_end - col_begin) * sizeof(float);
    if (a->gate) {
        gated(a, row_begin, row_end, block_begin, block_end);
        return;
    }
    if (qmm_copy_out_plain(a)) {
        for (size_t row = row_begin; row < row_end; row++) {
            float *y = a->y + row * n_out + col_begin;
            for (size_t b = block_begin; b < block_end; b++)
                memcpy(y + 16 * b, a->tiles + (b * rows + row) * 16 + col_begin, span);
        }
        return;
    }
    const size_t parts = a->parts > 1 ? (size_t)a->parts : 1, width = n_out / parts;
    if (width % 16 == 0 && col_begin == 0 && col_end == 16) {
        // Whole blocks, each inside one part.
        for (size_t row = row_begin; row < row_end; row++)
            for (size_t b = block_begin; b < block_end; b++) {
                const size_t c = 16 * b, p = c / width;
                finish<16>(a, a->tiles + (b * rows + row) * 16, a->y + (p * rows + row) * width + (c - p * width), c,
                           16);
            }
        return;
    }
    for (size_t row = row_begin; row < row_end; row++)
        for (size_t b = block_begin; b < block_end; b++) {
            const float *src = a->tiles + (b * rows + row) * 16 + col_begin;
            size_t c = 16 * b + col_begin, left = col_end - col_begin;
            // A block's columns may cross into the next part.
            while (left > 0) {
                const size_t p = c / width, in_part = c - p * width;
                const size_t n = width - in_part < left ? width - in_part : left;
                finish<0>(a, src, a->y + (p * rows + row) * width + in_part, c, n);
                src += n;
                c += n;
                left -= n;
            }
        }
}
