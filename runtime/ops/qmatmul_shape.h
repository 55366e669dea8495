// Shape of one quantised matrix product or weight preparation, read from the
// operator parameters and checked against the tensors it will touch.
//
// The counts come from a model file, so every size is formed in 64 bits and
// a call whose tensors are smaller than the counts imply is refused before
// any byte is read or written.
#pragma once

#include <stdint.h>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/op_params.h"

struct qmatmul_shape {
    int64_t rows;
    int64_t blocks;
    int32_t groups[QWEIGHT_WIDTHS];
    int64_t n_groups;    // N, all widths
    int64_t n_in;        // 8 * N
    int64_t n_out;       // 16 * blocks
    int64_t code_bytes;  // whole code tensor
    int64_t n_pairs;     // N * blocks
    int64_t y_cols;      // floats per row of y: n_out, or half of it for a gated linear layer
};

static_assert(op_qmatmul::P_GROUPS == op_qmatmul::P_BLOCKS + 1 &&
                  op_qmatmul::P_OUT_OFFSET == op_qmatmul::P_GROUPS + int(QWEIGHT_WIDTHS) &&
                  op_prepare_qweights::P_GROUPS == op_prepare_qweights::P_BLOCKS + 1 &&
                  op_prepare_qweights::PARAMS == op_prepare_qweights::P_GROUPS + int(QWEIGHT_WIDTHS),
              "the group counts of every width follow the block count");

// Reads blocks and the eight group counts (from params[first], P_BLOCKS of
// operator 32 or 33); false when a count is negative or the code tensor
// would not fit a 32-bit size.
static inline bool qmatmul_shape_read(qmatmul_shape *s, int64_t rows, const int32_t *params, int first) {
    s->rows = rows;
    s->blocks = params[first];
    if (rows < 0 || s->blocks < 0) return false;
    s->n_groups = 0;
    s->code_bytes = 0;
    for (int w = 1; w <= QWEIGHT_WIDTHS; w++) {
        int32_t g = params[first + w];
        if (g < 0) return false;
        s->groups[w - 1] = g;
        s->n_groups += g;
        s->code_bytes += (int64_t)16 * w * g * s->blocks;
        if (s->code_bytes > UINT32_MAX) return false;
    }
    s->n_in = 8 * s->n_groups;
    s->n_out = 16 * s->blocks;
    s->n_pairs = s->n_groups * s->blocks;
    s->y_cols = s->n_out;
    return true;
}

// Sizes of the five tensors of the product (bytes), checked against the
// counts and byte offsets.
static inline bool qmatmul_shape_fits(const qmatmul_shape *s, int64_t y_size, int64_t x_size, int64_t perm_size,
                                      int64_t pairs_size, int64_t codes_size, int64_t out_offset,
                                      int64_t in_offset) {
    if (out_offset < 0 || in_offset < 0) return false;
    // Rows are compared by division, so no product of counts can overflow.
    if (s->n_out > UINT32_MAX || s->n_in > UINT32_MAX) return false;
    if (s->rows > 0) {
        if (s->y_cols > 0 && (y_size - out_offset) / 4 / s->y_cols < s->rows) return false;
        if (s->n_in > 0 && (x_size - in_offset) / 4 / s->n_in < s->rows) return false;
        if (y_size < out_offset || x_size < in_offset) return false;
    }
    return perm_size / 4 >= s->n_in && pairs_size / 4 >= s->n_pairs && codes_size >= s->code_bytes;
}

// Every permutation entry must name a column of the input row.
static inline bool qmatmul_perm_in_range(const uint32_t *perm, int64_t n_in) {
    for (int64_t j = 0; j < n_in; j++)
        if (perm[j] >= (uint64_t)n_in) return false;
    return true;
}
