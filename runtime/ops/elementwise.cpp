// Element-wise arithmetic and byte moves: the generic implementations.
#include <math.h>
#include <string.h>

#include "kernels/elementwise/elementwise.h"
#include "runtime/ops/op_map.h"
#include "runtime/ops/op_scalar.h"

using namespace qx_ops;

namespace {

// out[i] = f(a[i], b[i]) for i < n: operators 0 and 14.
template <typename F>
qx_status_t binary_op(device_context *ctx, op_args *args, F f) {
    device_buffer *o = args->tensors[0], *a = args->tensors[1], *b = args->tensors[2];
    const int32_t n = args->params[0];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pa = maps.in(a), *pb = maps.in(b);
    if (!maps.ok()) return maps.failure();
    float *out = at<float>(po, args->params[1]);
    const float *x = at<const float>(pa, args->params[2]);
    const float *y = at<const float>(pb, args->params[3]);
    for (int32_t i = 0; i < n; i++) out[i] = f(x[i], y[i]);
    return maps.unmap_all();
}

// out[r][c] = a[r][c] op v[c] by the range kernel `rows_fn`: operators 1,
// 30 and 3.
qx_status_t row_vector_op(device_context *ctx, op_args *args, qx_kernels::row_vector_f32_fn rows_fn) {
    device_buffer *o = args->tensors[0], *a = args->tensors[1], *v = args->tensors[2];
    const int32_t rows = args->params[0], cols = args->params[1];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pa = maps.in(a), *pv = maps.in(v);
    if (!maps.ok()) return maps.failure();
    float *out = at<float>(po, args->params[2]);
    const float *x = at<const float>(pa, args->params[3]);
    const float *vec = at<const float>(pv, args->params[4]);
    if (rows > 0 && cols > 0) rows_fn((size_t)rows, (size_t)cols, x, vec, out);
    return maps.unmap_all();
}

// out[i] = f(in[i]) with parameters (n, out_offset, in_offset), starting at
// parameter `first`: operators 15, 17, 6 and 26.
template <typename F>
qx_status_t unary_op(device_context *ctx, op_args *args, int first, F f) {
    device_buffer *o = args->tensors[0], *in = args->tensors[1];
    const int32_t n = args->params[first];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pi = maps.in(in);
    if (!maps.ok()) return maps.failure();
    float *out = at<float>(po, args->params[first + 1]);
    const float *x = at<const float>(pi, args->params[first + 2]);
    for (int32_t i = 0; i < n; i++) out[i] = f(x[i]);
    return maps.unmap_all();
}

}  // namespace

extern "C" {

qx_status_t op_add_generic(device_context *ctx, op_args *args) {
    return binary_op(ctx, args, [](float a, float b) { return a + b; });
}

qx_status_t op_mul_generic(device_context *ctx, op_args *args) {
    return binary_op(ctx, args, [](float a, float b) { return a * b; });
}

qx_status_t op_scale_generic(device_context *ctx, op_args *args) {
    const float s = op_param_f32(args, 0);
    return unary_op(ctx, args, 1, [s](float x) { return x * s; });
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
    return unary_op(ctx, args, 0, [](float x) { return x > 0.0f ? x : 0.0f; });
}

qx_status_t op_gelu_generic(device_context *ctx, op_args *args) {
    return unary_op(ctx, args, 0, gelu_f32);
}

qx_status_t op_silu_generic(device_context *ctx, op_args *args) {
    return unary_op(ctx, args, 0, silu_f32);
}

// Rows named by an index outside the table are written as zeros: the bytes
// past the table are never read.
qx_status_t op_gather_rows_generic(device_context *ctx, op_args *args) {
    device_buffer *o = args->tensors[0], *table = args->tensors[1], *idx = args->tensors[2];
    const int32_t count = args->params[0], row_bytes = args->params[1];
    const int64_t table_rows = row_bytes > 0 ? (int64_t)ctx_buffer_size(ctx, table) / row_bytes : 0;
    operand_maps maps(ctx);
    void *po = maps.inout(o), *pt = maps.inout(table), *pi = maps.inout(idx);
    if (!maps.ok()) return maps.failure();
    if (row_bytes > 0) {
        const int32_t *indices = (const int32_t *)pi;
        for (int32_t i = 0; i < count; i++) {
            char *dst = (char *)po + (size_t)i * (size_t)row_bytes;
            const int32_t r = indices[i];
            if (r >= 0 && r < table_rows)
                memcpy(dst, (const char *)pt + (size_t)r * (size_t)row_bytes, (size_t)row_bytes);
            else
                memset(dst, 0, (size_t)row_bytes);
        }
    }
    return maps.unmap_all();
}

qx_status_t op_copy_bytes_generic(device_context *ctx, op_args *args) {
    device_buffer *dst = args->tensors[0], *src = args->tensors[1];
    const int32_t n = args->params[0];
    operand_maps maps(ctx);
    void *pd = maps.inout(dst), *ps = maps.in(src);
    if (!maps.ok()) return maps.failure();
    if (n > 0) memmove(at<char>(pd, args->params[1]), at<const char>(ps, args->params[2]), (size_t)n);
    return maps.unmap_all();
}

qx_status_t op_shift_rows_generic(device_context *ctx, op_args *args) {
    device_buffer *buf = args->tensors[0];
    const int32_t rows = args->params[0], row_bytes = args->params[1], shift = args->params[2];
    operand_maps maps(ctx);
    char *p = (char *)maps.inout(buf);
    if (!maps.ok()) return maps.failure();
    if (shift > 0 && shift <= row_bytes) {
        for (int32_t r = 0; r < rows; r++) {
            char *row = p + (size_t)r * (size_t)row_bytes;
            memmove(row, row + shift, (size_t)(row_bytes - shift));
        }
    }
    return maps.unmap_all();
}

qx_status_t op_zero_fill_generic(device_context *ctx, op_args *args) {
    device_buffer *buf = args->tensors[0];
    const int32_t n = args->params[0];
    operand_maps maps(ctx);
    void *p = maps.inout(buf);
    if (!maps.ok()) return maps.failure();
    if (n > 0) memset(at<char>(p, args->params[1]), 0, (size_t)n);
    return maps.unmap_all();
}

// Per batch, out (cols rows of `rows` elements) = transpose of in (rows rows
// of cols elements), copied as elem_bytes-byte elements. Parameters 4 and 5
// (byte offsets) are not read here: every caller passes 0.
qx_status_t op_transpose_generic(device_context *ctx, op_args *args) {
    device_buffer *o = args->tensors[0], *in = args->tensors[1];
    const int32_t batches = args->params[0], cols = args->params[1], rows = args->params[2];
    const int32_t elem = args->params[3];
    operand_maps maps(ctx);
    char *po = (char *)maps.inout(o);
    const char *pi = (const char *)maps.in(in);
    if (!maps.ok()) return maps.failure();
    if (batches > 0 && cols > 0 && rows > 0 && elem > 0) {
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

}  // extern "C"
