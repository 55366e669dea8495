// Convolution, int8 linear layers, float matrix product, layer norm and
// uint8 row quantisation: the generic implementations.
#include <math.h>
#include <string.h>

#include "runtime/cpu/kernels/kernels.h"
#include "runtime/ops/op_map.h"

using namespace qx_ops;
using namespace qx_kernels;

extern "C" {

qx_status_t op_conv2d_generic(device_context *ctx, op_args *args) {
    device_buffer *o = args->tensors[0], *in = args->tensors[1], *wt = args->tensors[2];
    const int32_t stride = args->params[0], pad = args->params[1], batches = args->params[2];
    const int32_t cout = args->params[3], cin = args->params[4], height = args->params[5];
    const int32_t width = args->params[6], kh = args->params[7], kw = args->params[8];
    float *out = (float *)map_in(ctx, o);
    const float *x = (const float *)map_in(ctx, in);
    const float *w = (const float *)map_in(ctx, wt);
    if (stride >= 1) {
        const int32_t oh_n = (height + 2 * pad - kh) / stride + 1, ow_n = (width + 2 * pad - kw) / stride + 1;
        const size_t plane_out = (size_t)oh_n * (size_t)ow_n, plane_in = (size_t)height * (size_t)width;
        for (int32_t b = 0; b < batches && oh_n > 0 && ow_n > 0; b++) {
            float *ob = out + (size_t)b * (size_t)cout * plane_out;
            const float *xb = x + (size_t)b * (size_t)cin * plane_in;
            memset(ob, 0, (size_t)cout * plane_out * sizeof(float));
            for (int32_t ci = 0; ci < cin; ci++)
                for (int32_t co = 0; co < cout; co++)
                    for (int32_t r = 0; r < kh; r++)
                        for (int32_t q = 0; q < kw; q++) {
                            const float wv = w[(((size_t)co * cin + ci) * kh + r) * kw + q];
                            float *oc = ob + (size_t)co * plane_out;
                            const float *xc = xb + (size_t)ci * plane_in;
                            for (int32_t oh = 0; oh < oh_n; oh++) {
                                const int32_t ih = oh * stride + r - pad;
                                if (ih < 0 || ih >= height) continue;
                                for (int32_t ow = 0; ow < ow_n; ow++) {
                                    const int32_t iw = ow * stride + q - pad;
                                    if (iw < 0 || iw >= width) continue;
                                    const float p = xc[(size_t)ih * width + iw] * wv;
                                    oc[(size_t)oh * ow_n + ow] += p;
                                }
                            }
                        }
        }
    }
    unmap_in(ctx, wt);
    unmap_in(ctx, in);
    unmap_out(ctx, o);
    return QX_STATUS_SUCCESS;
}

// Operators 5 and 4 share everything but the store.
static qx_status_t linear_i8_generic(device_context *ctx, op_args *args, bool accumulate) {
    device_buffer *o = args->tensors[0], *xb = args->tensors[1], *wb = args->tensors[2], *bb = args->tensors[3];
    const int32_t rows = args->params[0], outputs = args->params[1], inputs = args->params[2];
    void *po = ctx_map(ctx, o, accumulate);
    const int16_t *x = at<const int16_t>(map_in(ctx, xb), args->params[4]);
    const int8_t *w = (const int8_t *)map_in(ctx, wb);
    const int8_t *bias = (const int8_t *)map_in(ctx, bb);
    int16_t *out = at<int16_t>(po, args->params[3]);
    const size_t n = inputs > 0 ? (size_t)inputs : 0;
    for (int32_t r = 0; r < rows; r++)
        for (int32_t j = 0; j < outputs; j++) {
            const int64_t acc = (int64_t)bias[j] * 1024 + linear_dot_i8_scalar(x + (size_t)r * n, w + (size_t)j * n, n);
            int16_t *y = out + (size_t)r * (size_t)outputs + j;
            *y = accumulate ? linear_i8_accumulate(*y, acc) : linear_i8_store(acc);
        }
    unmap_in(ctx, bb);
    unmap_in(ctx, wb);
    unmap_in(ctx, xb);
    unmap_out(ctx, o);
    return QX_STATUS_SUCCESS;
}

qx_status_t op_linear_i8_generic(device_context *ctx, op_args *args) {
    return linear_i8_generic(ctx, args, false);
}

qx_status_t op_linear_i8_accumulate_generic(device_context *ctx, op_args *args) {
    return linear_i8_generic(ctx, args, true);
}

qx_status_t op_matmul_generic(device_context *ctx, op_args *args) {
    device_buffer *o = args->tensors[0], *xb = args->tensors[1], *wb = args->tensors[2];
    const int32_t rows = args->params[0], outputs = args->params[1], inputs = args->params[2];
    void *po = map_in(ctx, o), *px = map_in(ctx, xb), *pw = map_in(ctx, wb);
    float *out = at<float>(po, args->params[3]);
    const float *x = at<const float>(px, args->params[4]);
    const float *w = at<const float>(pw, args->params[5]);
    const size_t n = inputs > 0 ? (size_t)inputs : 0;
    for (int32_t r = 0; r < rows; r++)
        for (int32_t j = 0; j < outputs; j++)
            out[(size_t)r * (size_t)outputs + j] = matmul_dot_f32_scalar(x + (size_t)r * n, w + (size_t)j * n, n);
    ctx_unmap(ctx, wb, true);
    ctx_unmap(ctx, xb, true);
    ctx_unmap(ctx, o, true);
    return QX_STATUS_SUCCESS;
}

qx_status_t op_layer_norm_generic(device_context *ctx, op_args *args) {
    device_buffer *o = args->tensors[0], *xb = args->tensors[1], *gb = args->tensors[2], *bb = args->tensors[3];
    const float eps = op_param_f32(args, 0);
    const int32_t rows = args->params[1], cols = args->params[2];
    void *po = map_out(ctx, o), *px = map_in(ctx, xb), *pg = map_in(ctx, gb), *pb = map_in(ctx, bb);
    float *out = at<float>(po, args->params[3]);
    const float *x = at<const float>(px, args->params[4]);
    const float *gamma = at<const float>(pg, args->params[5]);
    const float *beta = at<const float>(pb, args->params[6]);
    for (int32_t r = 0; r < rows && cols > 0; r++) {
        const float *xr = x + (size_t)r * (size_t)cols;
        float *yr = out + (size_t)r * (size_t)cols;
        float sum = 0.0f;
        for (int32_t c = 0; c < cols; c++) sum += xr[c];
        const float mean = sum / (float)cols;
        float sq = 0.0f;
        for (int32_t c = 0; c < cols; c++) {
            const float d = xr[c] - mean;
            sq += d * d;
        }
        const float var = sq / (float)cols;
        const float inv = 1.0f / sqrtf(var + eps);
        for (int32_t c = 0; c < cols; c++) yr[c] = (xr[c] - mean) * inv * gamma[c] + beta[c];
    }
    unmap_in(ctx, bb);
    unmap_in(ctx, gb);
    unmap_in(ctx, xb);
    unmap_out(ctx, o);
    return QX_STATUS_SUCCESS;
}

// Code of one value: lroundf of (x - min) / scale, halves rounded up. A
// constant row (scale 0) would divide 0 by 0: its codes are 0. Values that
// are not finite, or whose quotient falls outside 0..255, are clamped there.
static inline uint8_t quantize_code(float x, float min, float scale) {
    if (!(scale > 0.0f)) return 0;
    const float q = (x - min) / scale;
    if (!(q > 0.0f)) return 0;
    if (q >= 255.0f) return 255;
    return (uint8_t)lroundf(q);
}

qx_status_t op_quantize_rows_u8_generic(device_context *ctx, op_args *args) {
    device_buffer *cb = args->tensors[0], *pb = args->tensors[1], *sb = args->tensors[2];
    const int32_t group_stride = args->params[0], first_row = args->params[1], groups = args->params[2];
    const int32_t rows_per_group = args->params[3], cols = args->params[4];
    uint8_t *codes = (uint8_t *)map_in(ctx, cb);
    float *pairs = (float *)map_in(ctx, pb);
    const float *src = at<const float>(map_in(ctx, sb), args->params[5]);
    for (int32_t i = 0; i < groups && cols > 0; i++)
        for (int32_t j = 0; j < rows_per_group; j++) {
            const float *x = src + ((size_t)i * (size_t)rows_per_group + (size_t)j) * (size_t)cols;
            const int64_t g = (int64_t)i * group_stride + first_row + j;
            float mx = x[0], mn = x[0];
            for (int32_t k = 1; k < cols; k++) {
                mx = fmaxf(mx, x[k]);
                mn = fminf(mn, x[k]);
            }
            const float scale = (mx - mn) / 255.0f;
            pairs[2 * g] = scale;
            pairs[2 * g + 1] = mn;
            uint8_t *code = codes + (size_t)g * (size_t)cols;
            for (int32_t k = 0; k < cols; k++) code[k] = quantize_code(x[k], mn, scale);
        }
    unmap_in(ctx, sb);
    unmap_out(ctx, pb);
    unmap_out(ctx, cb);
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
