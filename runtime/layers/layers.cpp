// Layer operations: weight records, vector pairs and feed-forward blocks
// turned into operator calls.
#include "runtime/layers/layers.h"

#include "base/errors.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"

// Fills the first three tensor slots; all other tensors and params start at zero.
static op_args args_of(device_buffer *t0, device_buffer *t1, device_buffer *t2) {
    op_args a = {};
    a.tensors[0] = t0;
    a.tensors[1] = t1;
    a.tensors[2] = t2;
    return a;
}

// dim0 is taken as the output count and dim1 as the input count, so n rows of dim1 inputs give n
// rows of dim0 outputs.
qx_status_t matrix_execute_cb(device_context *ctx, device_buffer *out, device_buffer *in, tensor_record *record,
                              int32_t n, int32_t out_offset, int32_t in_offset) {
    const dense_matrix *m = (const dense_matrix *)record;
    using namespace op_matmul;
    op_args a = args_of(out, in, m->values);
    a.params[P_ROWS] = n;
    a.params[P_OUTPUTS] = record->dim0;
    a.params[P_INPUTS] = record->dim1;
    a.params[P_OUT_OFFSET] = out_offset;
    a.params[P_X_OFFSET] = in_offset;
    a.params[P_WEIGHTS_OFFSET] = 0;
    return op_run_step(ctx, OP_MATMUL, &a);
}

// The default ending when a caller passes no linear_output: the result is written into out as it
// is, with scale 1.
static const linear_output written = {1.0f, 0, 1, 0};

// Operator 34 over quantised matrix q: its product, its vector, then `bias`
// (or none), ended as `how` says.
static op_args qlinear_args(const qmatrix *q, device_buffer *out, device_buffer *in, int32_t n, device_buffer *bias,
                            const linear_output *how, int32_t out_offset, int32_t in_offset) {
    using namespace op_qlinear;
    // The permutation sits in the third tensor slot, and the named slots below carry the rest of
    // the quantised matrix.
    op_args a = args_of(out, in, q->permutation);
    a.tensors[T_PAIRS] = q->scales;
    a.tensors[T_CODES] = q->codes;
    a.tensors[T_VECTOR] = q->vector;
    a.tensors[T_BIAS] = bias;
    a.params[P_ROWS] = n;
    a.params[P_BLOCKS] = q->head.dim0 / q->C;
    // All eight group values are passed, whatever the matrix uses.
    for (int k = 0; k < 8; k++) a.params[P_GROUPS + k] = q->groups[k];
    a.params[P_OUT_OFFSET] = out_offset;
    a.params[P_IN_OFFSET] = in_offset;
    // params hold integers, so the float scale travels as its raw bits.
    a.params[P_SCALE] = op_f32_bits(how->scale);
    a.params[P_ACCUMULATE] = how->accumulate;
    a.params[P_PARTS] = how->parts;
    a.params[P_GATE] = how->gate;
    return a;
}

qx_status_t qmatrix_execute_cb(device_context *ctx, device_buffer *out, device_buffer *in, tensor_record *record,
                               int32_t n, int32_t out_offset, int32_t in_offset) {
    // Through this callback the quantised product has no bias and is written as it is.
    op_args a = qlinear_args((const qmatrix *)record, out, in, n, nullptr, &written, out_offset, in_offset);
    return op_run_step(ctx, OP_QLINEAR, &a);
}

qx_status_t tensor4d_execute_cb(device_context *ctx, device_buffer *out, device_buffer *in, tensor_record *record,
                                int32_t batches, int32_t height, int32_t width, int32_t stride, int32_t pad) {
    const tensor4d *t = (const tensor4d *)record;
    using namespace op_conv2d;
    op_args a = args_of(out, in, t->values);
    a.params[P_STRIDE] = stride;
    a.params[P_PAD] = pad;
    a.params[P_BATCHES] = batches;
    a.params[P_OUT_CHANNELS] = record->dim0;
    a.params[P_IN_CHANNELS] = record->dim1;
    a.params[P_HEIGHT] = height;
    a.params[P_WIDTH] = width;
    a.params[P_KERNEL_HEIGHT] = t->d2;
    a.params[P_KERNEL_WIDTH] = t->d3;
    return op_run_step(ctx, OP_CONV2D, &a);
}

// Passes the same block count and eight group values that qlinear_args computes, over the codes
// tensor only.
qx_status_t qmatrix_prepare(device_context *ctx, tensor_record *record) {
    const qmatrix *q = (const qmatrix *)record;
    op_args a = args_of(q->codes, nullptr, nullptr);
    a.params[op_prepare_qweights::P_BLOCKS] = record->dim0 / q->C;
    for (int w = 0; w < 8; w++) a.params[op_prepare_qweights::P_GROUPS + w] = q->groups[w];
    return op_run_step(ctx, OP_PREPARE_QWEIGHTS, &a);
}

qx_status_t weight_forward(device_context *ctx, weight *w, device_buffer *out, device_buffer *in, int32_t n) {
    return weight_forward_to(ctx, w, out, in, n, nullptr);
}

qx_status_t weight_forward_to(device_context *ctx, weight *w, device_buffer *out, device_buffer *in, int32_t n,
                              const linear_output *how) {
    // A null how means the result is written as it is.
    if (!how) how = &written;
    tensor_record *t = w->tensor;
    if (!t->apply_linear) {
        // A 4-D tensor cannot be applied as a linear map (models are
        // checked for this at load).
        error_push(&ERR_MODEL_INVALID, "tensor is not a linear layer");
        error_push_step(STEP_APPLY_WEIGHT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // Only a quantised matrix still using its own callback takes this route: one OP_QLINEAR does
    // the product, the bias and the ending together.
    if (t->kind == TENSOR_QMATRIX && t->apply_linear == qmatrix_execute_cb) {
        // The whole layer as one operator, the bias included.
        op_args a = qlinear_args((const qmatrix *)t, out, in, n, w->bias, how, 0, 0);
        qx_status_t st = op_run_step(ctx, OP_QLINEAR, &a);
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_APPLY_WEIGHT);
        return st;
    }
    // Other matrices: the product and the bias into out when it is written
    // as it is, else into scratch that is then ended in out.
    const bool direct = !how->accumulate && how->parts <= 1 && !how->gate;
    // Four bytes per float, computed in 64 bits so an overflow is caught before the int32 cast; n
    // = 8 and dim0 = 1024 give 32768 bytes.
    const int64_t bytes = (int64_t)n * t->dim0 * 4;
    device_buffer *r = out;
    // The assignment happens only when not direct, so a direct call keeps r equal to out.
    if (!direct && (bytes > INT32_MAX || !(r = scratch_buffer_take(ctx, (int32_t)bytes)))) {
        error_push(&ERR_BUFFER_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    qx_status_t st = t->apply_linear(ctx, r, in, t, n, 0, 0);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_APPLY_WEIGHT);
    } else {
        // The bias is added in place, with r serving as both output and input.
        op_args a = args_of(r, r, w->bias);
        a.params[op_add_vector::P_ROWS] = n;
        a.params[op_add_vector::P_COLS] = t->dim0;
        st = op_run_step(ctx, OP_ADD_VECTOR, &a);
    }
    if (st == QX_STATUS_SUCCESS && !direct) {
        st = op_linear_output(ctx, out, 0, r, n, t->dim0, how->scale, how->accumulate, how->parts, how->gate);
        if (st != QX_STATUS_SUCCESS) error_push(&ERR_OPERATOR, "execute");
    }
    // Scratch is returned on failure as well as on success, so the cache keeps the buffer.
    if (!direct) scratch_buffer_give(ctx, r);
    return st;
}

static op_args layer_norm_args(vector_pair *norm, device_buffer *out, device_buffer *in, int32_t n) {
    op_args a = args_of(out, in, norm->a);
    a.tensors[op_layer_norm::T_BETA] = norm->b;
    a.params[op_layer_norm::P_EPS] = LAYER_NORM_EPS_BITS;
    a.params[op_layer_norm::P_ROWS] = n;
    a.params[op_layer_norm::P_COLS] = norm->n;
    return a;
}

qx_status_t layer_norm_forward(device_context *ctx, vector_pair *norm, device_buffer *out, device_buffer *in,
                               int32_t n) {
    op_args a = layer_norm_args(norm, out, in, n);
    return op_run_step(ctx, OP_LAYER_NORM, &a);
}

// H is taken as the second weight's input count, so the gated output of the first weight must be n
// x H.
qx_status_t ffn_block_forward(device_context *ctx, ffn_block *block, device_buffer *out, device_buffer *in,
                              int32_t n, const linear_output *how) {
    const int32_t H = block->second->tensor->dim1;
    // s1 holds LN(in), n x D floats; s2 silu(u) * v, n x H, where (u, v)
    // are the halves of W1 LN(in).
    const int64_t inner_bytes = (int64_t)n * H * 4;
    // Both sizes are computed in 64 bits and checked against INT32_MAX before the casts; n = 4 and
    // H = 3072 give 49152 inner bytes.
    const int64_t norm_bytes = (int64_t)n * block->norm->n * 4;
    if (inner_bytes > INT32_MAX || norm_bytes > INT32_MAX) {
        error_push(&ERR_BUFFER_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    device_buffer *s1 = scratch_buffer_take(ctx, (int32_t)norm_bytes);
    // s2 is taken only if s1 was; when s2 fails, s1 is given back, and scratch_buffer_give ignores
    // null.
    device_buffer *s2 = s1 ? scratch_buffer_take(ctx, (int32_t)inner_bytes) : nullptr;
    if (!s1 || !s2) {
        scratch_buffer_give(ctx, s1);
        error_push(&ERR_BUFFER_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // Differs from `written` only in its last field; it is used as the first projection's ending.
    static const linear_output gated = {1.0f, 0, 1, 1};
    qx_status_t st;
    op_args a = layer_norm_args(block->norm, s1, in, n);
    if ((st = op_run_step(ctx, OP_LAYER_NORM, &a)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LAYER_NORM);
    } else if ((st = weight_forward_to(ctx, block->first, s2, s1, n, &gated)) != QX_STATUS_SUCCESS ||
               (st = weight_forward_to(ctx, block->second, out, s2, n, how)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LINEAR);
    }
    // Both buffers go back whatever the status, so a failed step leaks no scratch.
    scratch_buffer_give(ctx, s1);
    scratch_buffer_give(ctx, s2);
    return st;
}
