// Names of every operator's tensor slots and int32 parameters, in op_args
// order: one namespace per operator, named as in runtime/op_list.inc, with
// T_ tensor slots, P_ parameters and their counts TENSORS and PARAMS.
// Operators whose arguments mean the same share one layout (op_layout) by a
// namespace alias; operators that share only their parameters take the
// layout's parameters and name their own tensors. Offsets are byte offsets
// into the tensor they name. Float parameters travel as their bits.
//
// C++ only. The build checks every operator's counts against the list.
#pragma once

#include <stdint.h>

namespace op_layout {

// n floats: out[i] = a[i] op b[i].
namespace binary {
enum { T_OUT, T_A, T_B, TENSORS };
enum {
    P_N,           // elements
    P_OUT_OFFSET,  // byte offset of out
    P_A_OFFSET,    // byte offset of a
    P_B_OFFSET,    // byte offset of b
    PARAMS
};
}  // namespace binary

// n floats: out[i] = f(in[i]).
namespace unary {
enum { T_OUT, T_IN, TENSORS };
enum {
    P_N,           // elements
    P_OUT_OFFSET,  // byte offset of out
    P_IN_OFFSET,   // byte offset of in
    PARAMS
};
}  // namespace unary

// rows x cols floats: out[r][c] = a[r][c] op v[c].
namespace row_vector {
enum { T_OUT, T_A, T_V, TENSORS };
enum {
    P_ROWS,        // rows of out and a
    P_COLS,        // elements per row, and of v
    P_OUT_OFFSET,  // byte offset of out
    P_A_OFFSET,    // byte offset of a
    P_V_OFFSET,    // byte offset of v
    PARAMS
};
}  // namespace row_vector

// int16 rows times int8 weights plus int8 bias, stored or added into out.
namespace linear_i8 {
enum {
    T_OUT,      // int16, rows x outputs
    T_X,        // int16, rows x inputs
    T_WEIGHTS,  // int8, outputs x inputs, from the buffer's start
    T_BIAS,     // int8, outputs, from the buffer's start
    TENSORS
};
enum {
    P_ROWS,        // input rows
    P_OUTPUTS,     // outputs per row
    P_INPUTS,      // inputs per row
    P_OUT_OFFSET,  // byte offset of out
    P_X_OFFSET,    // byte offset of x
    PARAMS
};
}  // namespace linear_i8

// Row-wise operators over rows x cols elements.
namespace rows {
enum {
    P_ROWS,        // rows
    P_COLS,        // elements per row
    P_OUT_OFFSET,  // byte offset of tensor 0
    P_IN_OFFSET,   // byte offset of tensor 1
    PARAMS
};
}  // namespace rows

// Float attention: B sequences; Q and O are [B][Tq][H][D], K and V
// [B][Tk][Hkv][D]; H is a multiple of Hkv.
namespace attention {
enum {
    P_B,    // sequences
    P_TQ,   // query rows per sequence
    P_TK,   // key and value rows per sequence
    P_H,    // query heads
    P_HKV,  // key and value heads
    P_D,    // elements per head
    PARAMS
};
}  // namespace attention

// Attention over uint8 key or value rows stored C rows per sequence, each
// row with a (scale, min) pair.
namespace attention_u8 {
enum {
    P_B,    // sequences
    P_TQ,   // query rows per sequence
    P_TK,   // key and value rows per sequence that take part
    P_C,    // rows per sequence stored in the uint8 tensors (C >= Tk)
    P_H,    // query heads
    P_HKV,  // key and value heads
    P_D,    // elements per head
    PARAMS
};
}  // namespace attention_u8

// The whole float attention layer O = softmax(Q K^T / sqrt(D)) V.
namespace attention_layer {
enum { T_O, T_Q, T_K, T_V, TENSORS };
enum {
    P_B,         // sequences
    P_TQ,        // query rows per sequence
    P_TK,        // key and value rows per sequence
    P_H,         // query heads
    P_HKV,       // key and value heads
    P_D,         // elements per head
    P_QUANTISE,  // non-zero: through uint8 keys and values (operator 19)
    PARAMS
};
}  // namespace attention_layer

}  // namespace op_layout

// 0 and 14: out = a + b, out = a * b.
namespace op_add = op_layout::binary;
namespace op_mul = op_layout::binary;

// 1, 30, 3: out = a + v, a - v, a / v per row.
namespace op_add_vector = op_layout::row_vector;
namespace op_sub_vector = op_layout::row_vector;
namespace op_div_vector = op_layout::row_vector;

// 17, 6, 26.
namespace op_relu = op_layout::unary;
namespace op_gelu = op_layout::unary;
namespace op_silu = op_layout::unary;

// 15: out = in * s.
namespace op_scale {
enum { T_OUT, T_IN, TENSORS };
enum {
    P_S,           // the factor, float bits
    P_N,           // elements
    P_OUT_OFFSET,  // byte offset of out
    P_IN_OFFSET,   // byte offset of in
    PARAMS
};
}  // namespace op_scale

// 2: float convolution of [batches][in_channels][height][width] by
// [out_channels][in_channels][kernel_height][kernel_width]; no offsets.
namespace op_conv2d {
enum { T_OUT, T_IN, T_WEIGHTS, TENSORS };
enum {
    P_STRIDE,         // at least 1
    P_PAD,            // zero rows and columns on every side
    P_BATCHES,        // images
    P_OUT_CHANNELS,   // output channels
    P_IN_CHANNELS,    // input channels
    P_HEIGHT,         // input rows
    P_WIDTH,          // input columns
    P_KERNEL_HEIGHT,  // kernel rows
    P_KERNEL_WIDTH,   // kernel columns
    PARAMS
};
}  // namespace op_conv2d

// 5 and 4: int8 linear layer, out stored or added to (saturating).
namespace op_linear_i8 = op_layout::linear_i8;
namespace op_linear_i8_accumulate = op_layout::linear_i8;

// 7: out row i = table row indices[i], zeros for an index outside the table.
namespace op_gather_rows {
enum {
    T_OUT,      // count rows
    T_TABLE,    // rows of row_bytes
    T_INDICES,  // int32, count
    TENSORS
};
enum {
    P_COUNT,      // rows gathered
    P_ROW_BYTES,  // bytes per row
    PARAMS
};
}  // namespace op_gather_rows

// 8: out = (x - mean) / sqrt(variance + eps) * gamma + beta per row.
namespace op_layer_norm {
enum {
    T_OUT,    // rows x cols floats
    T_X,      // rows x cols floats
    T_GAMMA,  // cols floats, shared by all rows
    T_BETA,   // cols floats, shared by all rows
    TENSORS
};
enum {
    P_EPS,           // float bits
    P_ROWS,          // rows
    P_COLS,          // elements per row
    P_OUT_OFFSET,    // byte offset of out
    P_X_OFFSET,      // byte offset of x
    P_GAMMA_OFFSET,  // byte offset of gamma
    P_BETA_OFFSET,   // byte offset of beta
    PARAMS
};
}  // namespace op_layer_norm

// 9: fixed-point recurrent cell with coupled input and forget gates.
namespace op_lstm_cell_i16 {
enum {
    T_H,      // int16 output, n
    T_C,      // int16 cell state, n, read and written
    T_GATES,  // int16 pre-activations z, g, o, n each; working space
    TENSORS
};
enum {
    P_N,             // units
    P_H_OFFSET,      // byte offset of h
    P_C_OFFSET,      // byte offset of c
    P_GATES_OFFSET,  // byte offset of the gates
    PARAMS
};
}  // namespace op_lstm_cell_i16

// 10: out = x weights^T in floats.
namespace op_matmul {
enum {
    T_OUT,      // rows x outputs
    T_X,        // rows x inputs
    T_WEIGHTS,  // outputs x inputs
    TENSORS
};
enum {
    P_ROWS,            // rows of x and out
    P_OUTPUTS,         // outputs per row
    P_INPUTS,          // inputs per row
    P_OUT_OFFSET,      // byte offset of out
    P_X_OFFSET,        // byte offset of x
    P_WEIGHTS_OFFSET,  // byte offset of the weights
    PARAMS
};
}  // namespace op_matmul

// 11: n bytes from src to dst (the ranges may overlap).
namespace op_copy_bytes {
enum { T_DST, T_SRC, TENSORS };
enum {
    P_N,           // bytes
    P_DST_OFFSET,  // byte offset of the destination
    P_SRC_OFFSET,  // byte offset of the source
    PARAMS
};
}  // namespace op_copy_bytes

// 12: in place, every row moves left by shift bytes.
namespace op_shift_rows {
enum { T_BUF, TENSORS };
enum {
    P_ROWS,       // rows
    P_ROW_BYTES,  // bytes per row
    P_SHIFT,      // bytes, 0 to row_bytes
    PARAMS
};
}  // namespace op_shift_rows

// 13: n zero bytes.
namespace op_zero_fill {
enum { T_BUF, TENSORS };
enum {
    P_N,       // bytes
    P_OFFSET,  // byte offset of the first
    PARAMS
};
}  // namespace op_zero_fill

// 16: float rows to uint8 codes with a (scale, min) pair per row. Source
// row (i, j) of groups x rows_per_group goes to destination row
// i * group_stride + first_row + j.
namespace op_quantize_rows_u8 {
enum {
    T_CODES,  // uint8, cols per destination row
    T_PAIRS,  // float (scale, min) per destination row
    T_SRC,    // float rows
    TENSORS
};
enum {
    P_GROUP_STRIDE,    // destination rows between groups
    P_FIRST_ROW,       // destination row of the first source row
    P_GROUPS,          // groups of source rows
    P_ROWS_PER_GROUP,  // source rows per group
    P_COLS,            // elements per row
    P_SRC_OFFSET,      // byte offset of the source
    PARAMS
};
}  // namespace op_quantize_rows_u8

// 18: rotary position embedding over float [N][T][heads][D], element
// pairs (i, D / 2 + i) turned by exp(i * step) * position.
namespace op_rotary_embedding {
enum {
    T_OUT,  // may be the same buffer as in
    T_IN,
    TENSORS
};
enum {
    P_N,      // blocks
    P_T,      // rows per block; row r is at position first + r
    P_HEADS,  // heads per row
    P_D,      // elements per head
    P_FIRST,  // position of row 0
    P_STEP,   // log-frequency step, float bits
    PARAMS
};
}  // namespace op_rotary_embedding

// 19 (composite) and 20 (fused; it ignores P_QUANTISE).
namespace op_attention = op_layout::attention_layer;
namespace op_attention_fused = op_layout::attention_layer;

// 21: O = P V per head.
namespace op_attn_values {
using namespace op_layout::attention;
enum {
    T_O,  // [B][Tq][H][D]
    T_P,  // probabilities [B][H][Tq][Tk]
    T_V,  // [B][Tk][Hkv][D]
    TENSORS
};
}  // namespace op_attn_values

// 22: O = P V per head over uint8 values.
namespace op_attn_values_u8 {
using namespace op_layout::attention_u8;
enum {
    T_O,        // [B][Tq][H][D]
    T_P,        // probabilities [B][H][Tq][Tk]
    T_V_CODES,  // uint8 [B][C][Hkv][D]
    T_V_PAIRS,  // float (scale, min) per value row
    TENSORS
};
}  // namespace op_attn_values_u8

// 23: S = Q K^T / sqrt(D) per head.
namespace op_attn_scores {
using namespace op_layout::attention;
enum {
    T_S,  // scores [B][H][Tq][Tk]
    T_Q,  // [B][Tq][H][D]
    T_K,  // [B][Tk][Hkv][D]
    TENSORS
};
}  // namespace op_attn_scores

// 24: S = Q K^T / sqrt(D) per head over uint8 keys.
namespace op_attn_scores_u8 {
using namespace op_layout::attention_u8;
enum {
    T_S,        // scores [B][H][Tq][Tk]
    T_Q,        // [B][Tq][H][D]
    T_K_CODES,  // uint8 [B][C][Hkv][D]
    T_K_PAIRS,  // float (scale, min) per key row
    TENSORS
};
}  // namespace op_attn_scores_u8

// 25 (composite): the attention layer over uint8 keys and values.
namespace op_attention_u8 {
using namespace op_layout::attention_u8;
enum { T_O, T_Q, T_K_CODES, T_K_PAIRS, T_V_CODES, T_V_PAIRS, TENSORS };
}  // namespace op_attention_u8

// 27 (float) and 28 (int16 Q10 in, int32 Q31 out): softmax of every row.
namespace op_softmax {
using namespace op_layout::rows;
enum { T_OUT, T_IN, TENSORS };
}  // namespace op_softmax
namespace op_softmax_i16 {
using namespace op_layout::rows;
enum { T_OUT, T_IN, TENSORS };
}  // namespace op_softmax_i16

// 29: int16 out = (in - mean) * scale per channel, scale in Q10.
namespace op_normalize_i16 {
using namespace op_layout::rows;
enum {
    T_OUT,
    T_IN,
    T_MEAN,   // int16 per channel, from the buffer's start
    T_SCALE,  // int16 Q10 per channel, from the buffer's start
    TENSORS
};
}  // namespace op_normalize_i16

// 31: per batch, out (cols rows of rows elements) = the transpose of in
// (rows rows of cols elements).
namespace op_transpose {
enum { T_OUT, T_IN, TENSORS };
enum {
    P_BATCHES,     // matrices
    P_COLS,        // elements per input row
    P_ROWS,        // input rows
    P_ELEM_BYTES,  // bytes per element
    P_OUT_OFFSET,  // byte offset of out
    P_IN_OFFSET,   // byte offset of in
    PARAMS
};
}  // namespace op_transpose

// 32: y = W x for rows input rows over quantised weights: B blocks of 16
// output rows, and G_w groups of 8 inputs at each bit width w = 1..8
// (n_in = 8 (G_1 + ... + G_8)).
namespace op_qmatmul {
enum {
    T_Y,      // rows x 16 B floats
    T_X,      // rows x n_in floats
    T_PERM,   // uint32 input permutation, n_in
    T_PAIRS,  // uint32 scale and offset pair per block of 16 rows and 8 inputs
    T_CODES,  // the blocks of all widths
    TENSORS
};
enum {
    P_ROWS,    // input rows
    P_BLOCKS,  // B
    P_GROUPS,                     // G_1 .. G_8 in eight words, from here
    P_OUT_OFFSET = P_GROUPS + 8,  // byte offset of y
    P_IN_OFFSET,                  // byte offset of x
    PARAMS
};
}  // namespace op_qmatmul

// 33: rewrites the code tensor of a quantised matrix in place for the device.
namespace op_prepare_qweights {
enum { T_CODES, TENSORS };
enum {
    P_BLOCKS,  // B
    P_GROUPS,  // G_1 .. G_8 in eight words, from here
    PARAMS = P_GROUPS + 8
};
}  // namespace op_prepare_qweights

// 34: a quantised linear layer in one call: r = W x as operator 32 (the
// same first tensors and parameters), plus the row vectors VECTOR and then
// BIAS (either may be absent), written to y as it is (PARTS 1), or added
// as y += r * SCALE (ACCUMULATE 1), or with PARTS k > 1 the n_out columns cut
// into k equal parts, part p of row i at y[p][i] (k matrices of rows x
// n_out / k), or with GATE 1 gated: r's columns cut into halves u and v and
// y = silu(u) * v (rows x n_out / 2). The same operations in the same order
// as operator 32, 1, 15, 0 and 31 (and 26 and 14 for the gate) one after the
// other, so the results are bit for bit theirs.
namespace op_qlinear {
// Operator 32's tensors and parameters first.
using op_qmatmul::T_Y;
using op_qmatmul::T_X;
using op_qmatmul::T_PERM;
using op_qmatmul::T_PAIRS;
using op_qmatmul::T_CODES;
using op_qmatmul::P_ROWS;
using op_qmatmul::P_BLOCKS;
using op_qmatmul::P_GROUPS;
using op_qmatmul::P_OUT_OFFSET;
using op_qmatmul::P_IN_OFFSET;
enum {
    T_VECTOR = op_qmatmul::TENSORS,  // 16 B floats added to every row, or null
    T_BIAS,                          // 16 B floats added after it, or null
    TENSORS
};
enum {
    P_SCALE = op_qmatmul::PARAMS,  // float bits; with ACCUMULATE
    P_ACCUMULATE,                  // 0 or 1
    P_PARTS,                       // at least 1, dividing 16 B; 1 with ACCUMULATE or GATE
    P_GATE,                        // 0 or 1; not with ACCUMULATE
    PARAMS
};
// Whether ACCUMULATE, PARTS and GATE name a form the operator has, for n_out
// outputs.
inline bool form_valid(int32_t accumulate, int32_t parts, int32_t gate, int64_t n_out) {
    if (accumulate != 0 && accumulate != 1) return false;
    if (gate != 0 && gate != 1) return false;
    if (gate) return !accumulate && parts == 1 && n_out % 2 == 0;
    return parts >= 1 && (!accumulate || parts == 1) && n_out % parts == 0;
}
}  // namespace op_qlinear

#define QX_OP(id, enumerator, name, tensors, params, kernel_row)        \
    static_assert(name::TENSORS == (tensors) && name::PARAMS == (params), \
                  #name ": the named tensors and parameters disagree with runtime/op_list.inc");
#include "runtime/op_list.inc"
