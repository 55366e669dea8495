// Operator 34, a quantised linear layer, on devices without a kernel for it:
// the product, its vectors and the output's form as separate operators
// (32, 1, then 15 and 0, or 31, or 31, 26 and 14), through a scratch buffer
// of the context when y is not simply overwritten.
#include <limits.h>

#include <initializer_list>

#include "base/errors.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"

namespace {

// The columns of r cut into halves u and v, then y = silu(u) * v: the halves
// go to scratch as two matrices, silu runs over the first in place.
qx_status_t gated_output(device_context *ctx, device_buffer *y, int32_t y_offset, device_buffer *r, int32_t rows,
                         int32_t cols) {
    const int32_t count = rows * cols, half = count / 2;
    // A size of 4 * count bytes holds count floats; op_linear_output has already refused counts
    // above INT32_MAX / 4, so this fits.
    device_buffer *h = scratch_buffer_take(ctx, 4 * count);
    if (!h) {
        error_push(&ERR_BUFFER_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // The call with parts 2 and no gate transposes r so that every row's first half comes first in
    // h, followed by every row's second half; e.g. 2 rows of 4 floats [u0 u0' v0 v0'][u1 u1' v1
    // v1'] become u0 u0' u1 u1' v0 v0' v1 v1'.
    qx_status_t st = op_linear_output(ctx, h, 0, r, rows, cols, 1.0f, 0, 2, 0);
    if (st == QX_STATUS_SUCCESS) {
        op_args a = {};
        a.tensors[op_silu::T_OUT] = h;
        a.tensors[op_silu::T_IN] = h;
        // With half = count / 2, silu covers exactly the u matrix.
        a.params[op_silu::P_N] = half;
        st = op_run_step(ctx, OP_SILU, &a);
    }
    if (st == QX_STATUS_SUCCESS) {
        op_args a = {};
        a.tensors[op_mul::T_OUT] = y;
        a.tensors[op_mul::T_A] = h;
        a.tensors[op_mul::T_B] = h;
        a.params[op_mul::P_N] = half;
        a.params[op_mul::P_OUT_OFFSET] = y_offset;
        // Both factors come from h: A starts at u and B at byte offset 4 * half, where v begins.
        a.params[op_mul::P_B_OFFSET] = 4 * half;
        st = op_run_step(ctx, OP_MUL, &a);
    }
    // The scratch buffer is given back whether or not the steps succeeded.
    scratch_buffer_give(ctx, h);
    return st;
}

}  // namespace

qx_status_t op_linear_output(device_context *ctx, device_buffer *y, int32_t y_offset, device_buffer *r,
                             int32_t rows, int32_t cols, float scale, int32_t accumulate, int32_t parts,
                             int32_t gate) {
    const int64_t count = (int64_t)rows * cols;
    // An empty shape succeeds before any other check, so gate, accumulate and parts are then
    // ignored.
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    if (count > INT32_MAX / 4) return QX_STATUS_INVALID_ARGUMENT;
    // The gate is checked before accumulate, so a gated layer never accumulates here.
    if (gate) return gated_output(ctx, y, y_offset, r, rows, cols);
    // r is scaled in place and then added into y at y_offset, giving y = y + scale * r.
    if (accumulate) {
        op_args a = {};
        a.tensors[op_scale::T_OUT] = r;
        a.tensors[op_scale::T_IN] = r;
        a.params[op_scale::P_S] = op_f32_bits(scale);
        a.params[op_scale::P_N] = (int32_t)count;
        qx_status_t st = op_run_step(ctx, OP_SCALE, &a);
        if (st != QX_STATUS_SUCCESS) return st;
        a = {};
        a.tensors[op_add::T_OUT] = y;
        a.tensors[op_add::T_A] = y;
        a.tensors[op_add::T_B] = r;
        a.params[op_add::P_N] = (int32_t)count;
        a.params[op_add::P_OUT_OFFSET] = y_offset;
        a.params[op_add::P_A_OFFSET] = y_offset;
        return op_run_step(ctx, OP_ADD, &a);
    }
    if (parts > 1) {
        op_args a = {};
        a.tensors[op_transpose::T_OUT] = y;
        a.tensors[op_transpose::T_IN] = r;
        a.params[op_transpose::P_BATCHES] = 1;
        a.params[op_transpose::P_COLS] = parts;
        a.params[op_transpose::P_ROWS] = rows;
        // Each row of r is treated as parts elements of cols / parts floats; e.g. cols 8 and parts
        // 2 make 16-byte elements.
        a.params[op_transpose::P_ELEM_BYTES] = 4 * (cols / parts);
        a.params[op_transpose::P_OUT_OFFSET] = y_offset;
        return op_run_step(ctx, OP_TRANSPOSE, &a);
    }
    // Plain output needs no work here, because the caller then writes the product straight into y.
    return QX_STATUS_SUCCESS;
}

qx_status_t op_qlinear_generic(device_context *ctx, op_args *args) {
    using namespace op_qlinear;
    const int32_t rows = args->params[P_ROWS], blocks = args->params[P_BLOCKS];
    const int32_t accumulate = args->params[P_ACCUMULATE], parts = args->params[P_PARTS];
    const int32_t gate = args->params[P_GATE];
    // The bound on blocks keeps 16 * blocks within int32.
    if (rows < 0 || blocks < 0 || blocks > INT32_MAX / 16 ||
        !form_valid(accumulate, parts, gate, 16 * (int64_t)blocks))
        return QX_STATUS_INVALID_ARGUMENT;
    if (rows == 0) return QX_STATUS_SUCCESS;
    const int32_t cols = 16 * blocks;
    const int64_t bytes = (int64_t)rows * cols * 4;
    // Scratch sizes are int32, so results over INT32_MAX bytes are refused.
    if (bytes > INT32_MAX) return QX_STATUS_INVALID_ARGUMENT;

    // y itself holds the results when they are written as they are.
    const bool in_place = !accumulate && parts == 1 && !gate;
    device_buffer *r = args->tensors[T_Y];
    int32_t r_offset = args->params[P_OUT_OFFSET];
    if (!in_place) {
        r = scratch_buffer_take(ctx, (int32_t)bytes);
        r_offset = 0;
        if (!r) {
            error_push(&ERR_BUFFER_ALLOC);
            return QX_STATUS_OUT_OF_MEMORY;
        }
    }
    op_args a = {};
    // The copy assumes op_qlinear's leading tensors and parameters have op_qmatmul's layout.
    for (int i = 0; i < op_qmatmul::TENSORS; i++) a.tensors[i] = args->tensors[i];
    for (int i = 0; i < op_qmatmul::PARAMS; i++) a.params[i] = args->params[i];
    a.tensors[op_qmatmul::T_Y] = r;
    a.params[op_qmatmul::P_OUT_OFFSET] = r_offset;
    qx_status_t st = op_run_step(ctx, OP_QMATMUL, &a);
    // The vector and then the bias are each added to every row, and each is skipped when absent or
    // once a step has failed.
    for (int v : {T_VECTOR, T_BIAS}) {
        if (st != QX_STATUS_SUCCESS || !args->tensors[v]) continue;
        a = {};
        a.tensors[op_add_vector::T_OUT] = r;
        a.tensors[op_add_vector::T_A] = r;
        a.tensors[op_add_vector::T_V] = args->tensors[v];
        a.params[op_add_vector::P_ROWS] = rows;
        a.params[op_add_vector::P_COLS] = cols;
        a.params[op_add_vector::P_OUT_OFFSET] = r_offset;
        a.params[op_add_vector::P_A_OFFSET] = r_offset;
        st = op_run_step(ctx, OP_ADD_VECTOR, &a);
    }
    if (st == QX_STATUS_SUCCESS && !in_place)
        st = op_linear_output(ctx, args->tensors[T_Y], args->params[P_OUT_OFFSET], r, rows, cols,
                              op_param_f32(args, P_SCALE), accumulate, parts, gate);
    // Scratch is given back on every path after it was taken, including failed steps.
    if (!in_place) scratch_buffer_give(ctx, r);
    return st;
}
