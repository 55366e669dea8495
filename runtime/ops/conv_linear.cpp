// Convolution, int8 linear layers, float matrix product, layer norm and
// uint8 row quantisation: the generic implementations.
#include <math.h>
#include <string.h>

#include "kernels/layer-norm/layer-norm.h"
#include "kernels/linear/linear.h"
#include "kernels/matmul/matmul.h"
#include "kernels/quantize-rows/quantize-rows.h"
#include "runtime/op_params.h"
#include "runtime/ops/op_map.h"

using namespace qx_ops;
using namespace qx_kernels;

// Direct 2-D convolution: inputs are [batch][cin][height][width] and weights are
// [cout][cin][kh][kw]. Taps that fall outside the image are skipped, so padding adds zero.
qx_status_t op_conv2d_generic(device_context *ctx, op_args *args) {
    using namespace op_conv2d;
    device_buffer *o = args->tensors[T_OUT], *in = args->tensors[T_IN], *wt = args->tensors[T_WEIGHTS];
    const int32_t stride = args->params[P_STRIDE], pad = args->params[P_PAD], batches = args->params[P_BATCHES];
    const int32_t cout = args->params[P_OUT_CHANNELS], cin = args->params[P_IN_CHANNELS];
    const int32_t height = args->params[P_HEIGHT], width = args->params[P_WIDTH];
    const int32_t kh = args->params[P_KERNEL_HEIGHT], kw = args->params[P_KERNEL_WIDTH];
    operand_maps maps(ctx);
    float *out = (float *)maps.inout(o);
    const float *x = (const float *)maps.in(in);
    const float *w = (const float *)maps.in(wt);
    if (!maps.ok()) return maps.failure();
    // With a stride below 1 nothing is computed, and the output is left as mapped.
    if (stride >= 1) {
        // For example, height 5, pad 1, kh 3 and stride 2 give (5+2-3)/2+1 = 3 output rows.
        const int32_t oh_n = (height + 2 * pad - kh) / stride + 1, ow_n = (width + 2 * pad - kw) / stride + 1;
        const size_t plane_out = (size_t)oh_n * (size_t)ow_n, plane_in = (size_t)height * (size_t)width;
        // If either output dimension is not positive, no batch runs and the output is not cleared.
        for (int32_t b = 0; b < batches && oh_n > 0 && ow_n > 0; b++) {
            float *ob = out + (size_t)b * (size_t)cout * plane_out;
            const float *xb = x + (size_t)b * (size_t)cin * plane_in;
            // Each batch's output is zeroed first because the inner loops only add into it.
            memset(ob, 0, (size_t)cout * plane_out * sizeof(float));
            // With this loop order each weight is read once and swept across the whole output
            // plane of its output channel.
            for (int32_t ci = 0; ci < cin; ci++)
                for (int32_t co = 0; co < cout; co++)
                    for (int32_t r = 0; r < kh; r++)
                        for (int32_t q = 0; q < kw; q++) {
                            const float wv = w[(((size_t)co * cin + ci) * kh + r) * kw + q];
                            float *oc = ob + (size_t)co * plane_out;
                            const float *xc = xb + (size_t)ci * plane_in;
                            for (int32_t oh = 0; oh < oh_n; oh++) {
                                // For example, oh=0, r=0 and pad=1 give ih=-1, a padding row that
                                // is skipped.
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
    return maps.unmap_all();
}

// Operators 5 and 4 share everything but the store.
static qx_status_t linear_i8_generic(device_context *ctx, op_args *args, bool accumulate) {
    using namespace op_layout::linear_i8;
    device_buffer *o = args->tensors[T_OUT], *xb = args->tensors[T_X];
    device_buffer *wb = args->tensors[T_WEIGHTS], *bb = args->tensors[T_BIAS];
    const int32_t rows = args->params[P_ROWS], outputs = args->params[P_OUTPUTS], inputs = args->params[P_INPUTS];
    operand_maps maps(ctx);
    // The output is read back only by the accumulating form, through *y below.
    void *po = maps.map(o, accumulate, true), *px = maps.in(xb);
    const int8_t *w = (const int8_t *)maps.in(wb);
    const int8_t *bias = (const int8_t *)maps.in(bb);
    if (!maps.ok()) return maps.failure();
    const int16_t *x = at<const int16_t>(px, args->params[P_X_OFFSET]);
    int16_t *out = at<int16_t>(po, args->params[P_OUT_OFFSET]);
    // A negative input count becomes zero, so each dot product is empty and acc is the bias times
    // 1024 alone.
    const size_t n = inputs > 0 ? (size_t)inputs : 0;
    for (int32_t r = 0; r < rows; r++)
        for (int32_t j = 0; j < outputs; j++) {
            // Sums are held in 64 bits. For example, bias 3 and a dot product of 500 give acc =
            // 3072+500 = 3572.
            const int64_t acc = (int64_t)bias[j] * 1024 + linear_dot_i8_portable(x + (size_t)r * n, w + (size_t)j * n, n);
            // The output is rows x outputs, row-major. Weight row j holds the n weights of output
            // j.
            int16_t *y = out + (size_t)r * (size_t)outputs + j;
            *y = accumulate ? linear_i8_accumulate(*y, acc) : linear_i8_store(acc);
        }
    return maps.unmap_all();
}

// This is the storing form: each result replaces what the output held.
qx_status_t op_linear_i8_generic(device_context *ctx, op_args *args) {
    return linear_i8_generic(ctx, args, false);
}

// This is the accumulating form: each result is combined with the value already in the output.
qx_status_t op_linear_i8_accumulate_generic(device_context *ctx, op_args *args) {
    return linear_i8_generic(ctx, args, true);
}

// out[r][j] is the dot product of x row r with w row j, so the weights are stored outputs x
// inputs. All three operands are mapped inout.
qx_status_t op_matmul_generic(device_context *ctx, op_args *args) {
    using namespace op_matmul;
    device_buffer *o = args->tensors[T_OUT], *xb = args->tensors[T_X], *wb = args->tensors[T_WEIGHTS];
    const int32_t rows = args->params[P_ROWS], outputs = args->params[P_OUTPUTS], inputs = args->params[P_INPUTS];
    operand_maps maps(ctx);
    void *po = maps.inout(o), *px = maps.inout(xb), *pw = maps.inout(wb);
    if (!maps.ok()) return maps.failure();
    float *out = at<float>(po, args->params[P_OUT_OFFSET]);
    const float *x = at<const float>(px, args->params[P_X_OFFSET]);
    const float *w = at<const float>(pw, args->params[P_WEIGHTS_OFFSET]);
    // A negative input count becomes zero, making every result an empty dot product.
    const size_t n = inputs > 0 ? (size_t)inputs : 0;
    for (int32_t r = 0; r < rows; r++)
        for (int32_t j = 0; j < outputs; j++)
            out[(size_t)r * (size_t)outputs + j] = matmul_dot_f32_portable(x + (size_t)r * n, w + (size_t)j * n, n);
    return maps.unmap_all();
}

// With no rows or columns nothing is computed, but all four operands are still mapped and
// released.
qx_status_t op_layer_norm_generic(device_context *ctx, op_args *args) {
    using namespace op_layer_norm;
    device_buffer *o = args->tensors[T_OUT], *xb = args->tensors[T_X];
    device_buffer *gb = args->tensors[T_GAMMA], *bb = args->tensors[T_BETA];
    const float eps = op_param_f32(args, P_EPS);
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    operand_maps maps(ctx);
    void *po = maps.out(o), *px = maps.in(xb), *pg = maps.in(gb), *pb = maps.in(bb);
    if (!maps.ok()) return maps.failure();
    if (rows > 0 && cols > 0)
        layer_norm_rows_f32_portable((size_t)rows, (size_t)cols, at<const float>(px, args->params[P_X_OFFSET]),
                                   at<const float>(pg, args->params[P_GAMMA_OFFSET]),
                                   at<const float>(pb, args->params[P_BETA_OFFSET]), eps,
                                   at<float>(po, args->params[P_OUT_OFFSET]));
    return maps.unmap_all();
}

// Group i reads rows_per_group consecutive source rows starting at row i*rows_per_group. It writes
// codes and pairs from row g = i*group_stride + first_row, with two floats per row starting at
// 2*g.
qx_status_t op_quantize_rows_u8_generic(device_context *ctx, op_args *args) {
    using namespace op_quantize_rows_u8;
    device_buffer *cb = args->tensors[T_CODES], *pb = args->tensors[T_PAIRS], *sb = args->tensors[T_SRC];
    const int32_t group_stride = args->params[P_GROUP_STRIDE], first_row = args->params[P_FIRST_ROW];
    const int32_t groups = args->params[P_GROUPS], rows_per_group = args->params[P_ROWS_PER_GROUP];
    const int32_t cols = args->params[P_COLS];
    operand_maps maps(ctx);
    uint8_t *codes = (uint8_t *)maps.inout(cb);
    float *pairs = (float *)maps.inout(pb);
    void *ps = maps.in(sb);
    if (!maps.ok()) return maps.failure();
    const float *src = at<const float>(ps, args->params[P_SRC_OFFSET]);
    for (int32_t i = 0; i < groups && cols > 0 && rows_per_group > 0; i++) {
        // For example, stride 10, first row 3 and 4 rows per group make group 1 read source rows
        // 4..7 and write destination rows 13..16.
        const int64_t g = (int64_t)i * group_stride + first_row;
        quantize_rows_u8_portable((size_t)rows_per_group, (size_t)cols,
                                src + (size_t)i * (size_t)rows_per_group * (size_t)cols,
                                codes + (size_t)g * (size_t)cols, pairs + 2 * (size_t)g);
    }
    return maps.unmap_all();
}
