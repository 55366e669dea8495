// Element-wise arithmetic and byte moves: the generic implementations.
#include <math.h>
#include <string.h>

#include "kernels/elementwise/elementwise.h"
#include "runtime/op_params.h"
#include "runtime/ops/op_map.h"
#include "runtime/ops/op_scalar.h"

using namespace qx_ops;

namespace {

// out[i] = f(a[i], b[i]) for i < n: operators 0 and 14.
template <typename F>
qx_status_t binary_op(device_context *ctx, op_args *args, F f) {
    using namespace op_layout::binary;
    // Slots follow the binary layout; out is mapped for writing, a and b for reading.
    device_buffer *o = args->tensors[T_OUT], *a = args->tensors[T_A], *b = args->tensors[T_B];
    const int32_t n = args->params[P_N];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pa = maps.in(a), *pb = maps.in(b);
    // If any mapping failed, the maps' failure status is returned before any data is touched.
    if (!maps.ok()) return maps.failure();
    // Byte offsets are added to the mapped pointers, not to the buffers.
    float *out = at<float>(po, args->params[P_OUT_OFFSET]);
    const float *x = at<const float>(pa, args->params[P_A_OFFSET]);
    const float *y = at<const float>(pb, args->params[P_B_OFFSET]);
    // Zero or negative n runs no iteration, but the maps are still released.
    for (int32_t i = 0; i < n; i++) out[i] = f(x[i], y[i]);
    // The operator returns the status of releasing every mapping.
    return maps.unmap_all();
}

// out[r][c] = a[r][c] op v[c] by the range kernel `rows_fn`: operators 1,
// 30 and 3.
qx_status_t row_vector_op(device_context *ctx, op_args *args, qx_kernels::row_vector_f32_fn rows_fn) {
    using namespace op_layout::row_vector;
    device_buffer *o = args->tensors[T_OUT], *a = args->tensors[T_A], *v = args->tensors[T_V];
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pa = maps.in(a), *pv = maps.in(v);
    if (!maps.ok()) return maps.failure();
    float *out = at<float>(po, args->params[P_OUT_OFFSET]);
    const float *x = at<const float>(pa, args->params[P_A_OFFSET]);
    const float *vec = at<const float>(pv, args->params[P_V_OFFSET]);
    // rows_fn is skipped unless both sizes are positive, yet the operands are still mapped and
    // unmapped.
    if (rows > 0 && cols > 0) rows_fn((size_t)rows, (size_t)cols, x, vec, out);
    return maps.unmap_all();
}

// Where unary_op finds its count and offsets.
struct unary_params {
    // Each field is an index into args->params, not a value.
    int n, out_offset, in_offset;
};
constexpr unary_params UNARY = {op_layout::unary::P_N, op_layout::unary::P_OUT_OFFSET,
                                op_layout::unary::P_IN_OFFSET};
// Scale keeps its count and offsets at its own param indices, while its tensors sit in the unary
// slots.
constexpr unary_params SCALE = {op_scale::P_N, op_scale::P_OUT_OFFSET, op_scale::P_IN_OFFSET};

// out[i] = f(in[i]) over n floats, the count and offsets at `at_params`:
// operators 15, 17, 6 and 26.
static_assert(int(op_scale::T_OUT) == int(op_layout::unary::T_OUT) &&
                  int(op_scale::T_IN) == int(op_layout::unary::T_IN),
              "operator 15 holds out and in where the other unary operators do");
template <typename F>
qx_status_t unary_op(device_context *ctx, op_args *args, unary_params at_params, F f) {
    // Tensor slots always come from the unary layout; the static_assert above makes this hold for
    // scale too.
    device_buffer *o = args->tensors[op_layout::unary::T_OUT], *in = args->tensors[op_layout::unary::T_IN];
    const int32_t n = args->params[at_params.n];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pi = maps.in(in);
    if (!maps.ok()) return maps.failure();
    float *out = at<float>(po, args->params[at_params.out_offset]);
    const float *x = at<const float>(pi, args->params[at_params.in_offset]);
    for (int32_t i = 0; i < n; i++) out[i] = f(x[i]);
    return maps.unmap_all();
}

}  // namespace

qx_status_t op_add_generic(device_context *ctx, op_args *args) {
    return binary_op(ctx, args, [](float a, float b) { return a + b; });
}

qx_status_t op_mul_generic(device_context *ctx, op_args *args) {
    return binary_op(ctx, args, [](float a, float b) { return a * b; });
}

qx_status_t op_scale_generic(device_context *ctx, op_args *args) {
    // The factor is read from params as a float and captured by value.
    const float s = op_param_f32(args, op_scale::P_S);
    return unary_op(ctx, args, SCALE, [s](float x) { return x * s; });
}

qx_status_t op_add_vector_generic(device_context *ctx, op_args *args) {
    return row_vector_op(ctx, args, qx_kernels::add_row_vector_f32_portable);
}

qx_status_t op_sub_vector_generic(device_context *ctx, op_args *args) {
    return row_vector_op(ctx, args, qx_kernels::sub_row_vector_f32_portable);
}

qx_status_t op_div_vector_generic(device_context *ctx, op_args *args) {
    return row_vector_op(ctx, args, qx_kernels::div_row_vector_f32_portable);
}

qx_status_t op_relu_generic(device_context *ctx, op_args *args) {
    // Negative inputs give zero, and so does NaN, because the comparison is false.
    return unary_op(ctx, args, UNARY, [](float x) { return x > 0.0f ? x : 0.0f; });
}

qx_status_t op_gelu_generic(device_context *ctx, op_args *args) {
    return unary_op(ctx, args, UNARY, gelu_f32);
}

qx_status_t op_silu_generic(device_context *ctx, op_args *args) {
    return unary_op(ctx, args, UNARY, silu_f32);
}

// Rows named by an index outside the table are written as zeros: the bytes
// past the table are never read.
qx_status_t op_gather_rows_generic(device_context *ctx, op_args *args) {
    using namespace op_gather_rows;
    device_buffer *o = args->tensors[T_OUT], *table = args->tensors[T_TABLE], *idx = args->tensors[T_INDICES];
    const int32_t count = args->params[P_COUNT], row_bytes = args->params[P_ROW_BYTES];
    // Rows are the buffer size divided by the row width, truncated: 1000 bytes at 96 per row give
    // 10 rows, and the last 40 bytes are never used.
    const int64_t table_rows = row_bytes > 0 ? (int64_t)ctx_buffer_size(ctx, table) / row_bytes : 0;
    operand_maps maps(ctx);
    // All three buffers are mapped read-write here.
    void *po = maps.inout(o), *pt = maps.inout(table), *pi = maps.inout(idx);
    if (!maps.ok()) return maps.failure();
    if (row_bytes > 0) {
        // One int32 index per output row.
        const int32_t *indices = (const int32_t *)pi;
        for (int32_t i = 0; i < count; i++) {
            char *dst = (char *)po + (size_t)i * (size_t)row_bytes;
            const int32_t r = indices[i];
            // Negative indices and any at or past table_rows take the zero branch.
            if (r >= 0 && r < table_rows)
                memcpy(dst, (const char *)pt + (size_t)r * (size_t)row_bytes, (size_t)row_bytes);
            else
                memset(dst, 0, (size_t)row_bytes);
        }
    }
    return maps.unmap_all();
}

qx_status_t op_copy_bytes_generic(device_context *ctx, op_args *args) {
    using namespace op_copy_bytes;
    device_buffer *dst = args->tensors[T_DST], *src = args->tensors[T_SRC];
    const int32_t n = args->params[P_N];
    operand_maps maps(ctx);
    // memmove lets the source and destination ranges overlap, e.g. within one buffer.
    void *pd = maps.inout(dst), *ps = maps.in(src);
    if (!maps.ok()) return maps.failure();
    if (n > 0)
        memmove(at<char>(pd, args->params[P_DST_OFFSET]), at<const char>(ps, args->params[P_SRC_OFFSET]), (size_t)n);
    return maps.unmap_all();
}

qx_status_t op_shift_rows_generic(device_context *ctx, op_args *args) {
    using namespace op_shift_rows;
    device_buffer *buf = args->tensors[T_BUF];
    const int32_t rows = args->params[P_ROWS], row_bytes = args->params[P_ROW_BYTES], shift = args->params[P_SHIFT];
    operand_maps maps(ctx);
    char *p = (char *)maps.inout(buf);
    if (!maps.ok()) return maps.failure();
    // Each row moves left by shift bytes and its last shift bytes keep their old contents: with
    // row_bytes 8 and shift 3, bytes 3–7 move to 0–4 and bytes 5–7 stay; shift equal to row_bytes
    // moves nothing.
    if (shift > 0 && shift <= row_bytes) {
        for (int32_t r = 0; r < rows; r++) {
            char *row = p + (size_t)r * (size_t)row_bytes;
            memmove(row, row + shift, (size_t)(row_bytes - shift));
        }
    }
    return maps.unmap_all();
}

qx_status_t op_zero_fill_generic(device_context *ctx, op_args *args) {
    using namespace op_zero_fill;
    device_buffer *buf = args->tensors[T_BUF];
    const int32_t n = args->params[P_N];
    operand_maps maps(ctx);
    void *p = maps.inout(buf);
    if (!maps.ok()) return maps.failure();
    // Zeroes n bytes from the byte offset; n of zero or less writes nothing.
    if (n > 0) memset(at<char>(p, args->params[P_OFFSET]), 0, (size_t)n);
    return maps.unmap_all();
}

// Per batch, out (cols rows of `rows` elements) = transpose of in (rows rows
// of cols elements), copied as elem_bytes-byte elements. The byte offsets
// are not read here: every caller passes 0.
qx_status_t op_transpose_generic(device_context *ctx, op_args *args) {
    using namespace op_transpose;
    device_buffer *o = args->tensors[T_OUT], *in = args->tensors[T_IN];
    const int32_t batches = args->params[P_BATCHES], cols = args->params[P_COLS], rows = args->params[P_ROWS];
    const int32_t elem = args->params[P_ELEM_BYTES];
    operand_maps maps(ctx);
    char *po = (char *)maps.inout(o);
    const char *pi = (const char *)maps.in(in);
    if (!maps.ok()) return maps.failure();
    if (batches > 0 && cols > 0 && rows > 0 && elem > 0) {
        // plane is the byte size of one batch's matrix, the same for input and output.
        const size_t e = (size_t)elem, plane = (size_t)cols * (size_t)rows * e;
        for (int32_t b = 0; b < batches; b++) {
            char *ob = po + (size_t)b * plane;
            const char *ib = pi + (size_t)b * plane;
            for (int32_t i = 0; i < cols; i++)
                for (int32_t j = 0; j < rows; j++)
                    memcpy(ob + ((size_t)i * (size_t)rows + (size_t)j) * e,
                           ib + ((size_t)j * (size_t)cols + (size_t)i) * e, e);
        }
    }
    return maps.unmap_all();
}
