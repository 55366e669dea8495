// The configuration of a CPU device: for every kernel family the variant its
// processor level runs, the lengths a vector variant needs (else a narrower
// variant or the portable one takes the call) and what one unit of work
// costs at that level. One configuration per level, filled once; a CPU
// device takes its level's when it is made, and the operators' CPU entries
// call through it and never test the level themselves. Adding a kernel
// family adds its fields here and their filling in cpu-config.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "kernels/attention/attention.h"
#include "kernels/conv2d/conv2d.h"
#include "kernels/cpu-level.h"
#include "kernels/elementwise/elementwise.h"
#include "kernels/layer-norm/layer-norm.h"
#include "kernels/linear/linear.h"
#include "kernels/lstm/lstm.h"
#include "kernels/matmul/matmul.h"
#include "kernels/normalize/normalize.h"
#include "kernels/qmatmul/qmatmul.h"
#include "kernels/quantize-rows/quantize-rows.h"
#include "kernels/rotary/rotary.h"
#include "kernels/silu/silu.h"
#include "kernels/softmax/softmax.h"

// Kinds of work whose cost per unit the configuration states, for the
// split of a range over the pool.
typedef enum cpu_work_kind {
    CPU_WORK_SCALAR = 0,     // one element or multiply-add of scalar code: the same cost at every level
    CPU_WORK_VECTOR = 1,     // one element or multiply-add of code vectorised for the level
    CPU_WORK_QUANTISED = 2,  // one weight times one input row in a quantised product
    CPU_WORK_KINDS = 3,
} cpu_work_kind;

// The variants of one kernel a level may run, widest first: variant i takes
// a length that is a multiple of multiple[i]; the last one takes any length
// (multiple 1). Unused places repeat the last variant.
template <class Fn>
struct cpu_variants {
    enum { COUNT = 3 };
    Fn fn[COUNT];
    uint32_t multiple[COUNT];

    // The widest variant whose multiple divides n.
    Fn pick(size_t n) const {
        for (int i = 0; i + 1 < COUNT; i++)
            if (n % multiple[i] == 0) return fn[i];
        return fn[COUNT - 1];
    }
    // The widest variant whose multiple divides both a and b.
    Fn pick(size_t a, size_t b) const {
        for (int i = 0; i + 1 < COUNT; i++)
            if (a % multiple[i] == 0 && b % multiple[i] == 0) return fn[i];
        return fn[COUNT - 1];
    }
};

// Operators 32 and 33 (the quantised product and its weight preparation):
// the level's row of each table of kernels/qmatmul/qmatmul.h (entry w - 1
// serves width w) and how the CPU operator drives them.
struct cpu_qmatmul_config {
    const qmv_kernel_fn *qmv;
    const qmm_kernel_fn *qmm;
    const qgroup_prepare_fn *prepare;
    const qweight_repack_fn *repack;
    // Widths 1 .. quantised_widths prepare codes, minimums, steps and sums
    // of their input groups; the others sums alone.
    int32_t quantised_widths;
    // The one-row product's input groups per stripe (QMV_STRIPE_GROUPS or
    // QMV_QUANTISED_STRIPE_GROUPS, within the operator's stack area).
    int32_t qmv_stripe_groups;
    // Several-row kernels that accumulate in the tiles themselves take
    // several output blocks per call; the others one.
    bool qmm_several_blocks;
    qmm_scratch_size scratch;
};

struct cpu_config {
    cpu_level level;
    // Picoseconds per unit of each cpu_work_kind (bench/threads BM_UnitCost
    // on the development machine; only their order of magnitude matters).
    uint32_t work_unit_ps[CPU_WORK_KINDS];

    // Element-wise float range kernels, SiLU, layer norm, row quantisation
    // and the rotary embedding: one variant each, any length.
    qx_kernels::binary_f32_fn add_f32;
    qx_kernels::binary_f32_fn mul_f32;
    qx_kernels::scale_f32_fn scale_f32;
    qx_kernels::row_vector_f32_fn add_row_vector_f32;
    qx_kernels::row_vector_f32_fn sub_row_vector_f32;
    qx_kernels::row_vector_f32_fn div_row_vector_f32;
    qx_kernels::unary_f32_fn silu_f32;
    qx_kernels::layer_norm_rows_fn layer_norm_rows_f32;
    qx_kernels::quantize_rows_u8_fn quantize_rows_u8;
    qx_kernels::rotary_rows_f32_fn rotary_rows_f32;

    // op_conv2d: by the input channels.
    cpu_variants<qx_kernels::conv_dot_f32_fn> conv_dot_f32;
    // op_matmul: by the inputs.
    cpu_variants<qx_kernels::matmul_dot_f32_fn> matmul_dot_f32;
    // op_linear_i8 and op_linear_i8_accumulate: `dot` for several input
    // rows; one row goes two outputs per pass through `dot2` (null: the
    // level has none) with `dot` for an odd last output, and otherwise (one
    // row accumulated into one output) through `dot_one_row`.
    struct {
        qx_kernels::linear_dot_i8_fn dot;
        qx_kernels::linear_dot2_i8_fn dot2;
        qx_kernels::linear_dot_i8_fn dot_one_row;
    } linear_i8;

    // op_softmax, op_softmax_i16, op_normalize_i16: by the columns.
    cpu_variants<qx_kernels::softmax_row_f32_fn> softmax_row_f32;
    cpu_variants<qx_kernels::softmax_row_i16_fn> softmax_row_i16;
    cpu_variants<qx_kernels::normalize_rows_i16_fn> normalize_rows_i16;
    // op_lstm_cell_i16: by the units and the units of the call's chunk.
    cpu_variants<qx_kernels::lstm_cell_i16_fn> lstm_cell_i16;

    // Operators 21 to 24, and the tile step of operator 20 by D.
    attn_f32_fn attention_scores_f32;
    attn_f32_fn attention_values_f32;
    attn_u8_fn attention_scores_u8;
    attn_u8_fn attention_values_u8;
    cpu_variants<attention_tile_f32_fn> attention_tile_f32;

    cpu_qmatmul_config qmatmul;
};

// The configuration of `level` (filled on first use; thread-safe); a value
// outside the levels gets the portable one.
const cpu_config *cpu_config_for_level(cpu_level level);
