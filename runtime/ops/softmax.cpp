// Row softmax (float and fixed point) and fixed-point per-channel
// normalisation: the generic implementations.
#include "kernels/normalize/normalize.h"
#include "kernels/softmax/softmax.h"
#include "runtime/ops/op_map.h"

using namespace qx_ops;
using namespace qx_kernels;

extern "C" {

qx_status_t op_softmax_generic(device_context *ctx, op_args *args) {
    device_buffer *o = args->tensors[0], *in = args->tensors[1];
    const int32_t rows = args->params[0], cols = args->params[1];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pi = maps.in(in);
    if (!maps.ok()) return maps.failure();
    float *out = at<float>(po, args->params[2]);
    const float *x = at<const float>(pi, args->params[3]);
    for (int32_t r = 0; r < rows && cols > 0; r++)
        softmax_row_f32_portable(x + (size_t)r * (size_t)cols, out + (size_t)r * (size_t)cols, (size_t)cols);
    return maps.unmap_all();
}

qx_status_t op_softmax_i16_generic(device_context *ctx, op_args *args) {
    device_buffer *o = args->tensors[0], *in = args->tensors[1];
    const int32_t rows = args->params[0], cols = args->params[1];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pi = maps.in(in);
    if (!maps.ok()) return maps.failure();
    int32_t *out = at<int32_t>(po, args->params[2]);
    const int16_t *x = at<const int16_t>(pi, args->params[3]);
    for (int32_t r = 0; r < rows && cols > 0; r++)
        softmax_row_i16_portable(x + (size_t)r * (size_t)cols, out + (size_t)r * (size_t)cols, (size_t)cols);
    return maps.unmap_all();
}

qx_status_t op_normalize_i16_generic(device_context *ctx, op_args *args) {
    device_buffer *o = args->tensors[0], *in = args->tensors[1], *mb = args->tensors[2], *sb = args->tensors[3];
    const int32_t rows = args->params[0], cols = args->params[1];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pi = maps.in(in);
    const int16_t *mean = (const int16_t *)maps.in(mb);
    const int16_t *scale = (const int16_t *)maps.in(sb);
    if (!maps.ok()) return maps.failure();
    int16_t *out = at<int16_t>(po, args->params[2]);
    const int16_t *x = at<const int16_t>(pi, args->params[3]);
    if (rows > 0 && cols > 0) normalize_rows_i16_portable(x, out, mean, scale, (size_t)rows, (size_t)cols);
    return maps.unmap_all();
}

}  // extern "C"
