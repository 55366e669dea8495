// Row softmax (float and fixed point) and fixed-point per-channel
// normalisation: the generic implementations.
#include "kernels/normalize/normalize.h"
#include "kernels/softmax/softmax.h"
#include "runtime/op_params.h"
#include "runtime/ops/op_map.h"

using namespace qx_ops;
using namespace qx_kernels;

// Output is mapped for writing and input for reading; if either map fails, the function returns
// maps.failure() before reading or writing any element.
qx_status_t op_softmax_generic(device_context *ctx, op_args *args) {
    using namespace op_softmax;
    device_buffer *o = args->tensors[T_OUT], *in = args->tensors[T_IN];
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pi = maps.in(in);
    if (!maps.ok()) return maps.failure();
    float *out = at<float>(po, args->params[P_OUT_OFFSET]);
    const float *x = at<const float>(pi, args->params[P_IN_OFFSET]);
    // The cols > 0 test skips every row when the width is zero or negative, and rows <= 0 runs no
    // iteration. Offsets are formed in size_t, not int32_t: with rows and cols both 70000, r *
    // cols reaches about 4.9e9, past INT32_MAX.
    for (int32_t r = 0; r < rows && cols > 0; r++)
        softmax_row_f32_portable(x + (size_t)r * (size_t)cols, out + (size_t)r * (size_t)cols, (size_t)cols);
    return maps.unmap_all();
}

qx_status_t op_softmax_i16_generic(device_context *ctx, op_args *args) {
    using namespace op_softmax_i16;
    device_buffer *o = args->tensors[T_OUT], *in = args->tensors[T_IN];
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pi = maps.in(in);
    if (!maps.ok()) return maps.failure();
    // Each int16_t input element yields one int32_t output, and both arrays step by cols elements
    // per row.
    int32_t *out = at<int32_t>(po, args->params[P_OUT_OFFSET]);
    const int16_t *x = at<const int16_t>(pi, args->params[P_IN_OFFSET]);
    for (int32_t r = 0; r < rows && cols > 0; r++)
        softmax_row_i16_portable(x + (size_t)r * (size_t)cols, out + (size_t)r * (size_t)cols, (size_t)cols);
    return maps.unmap_all();
}

qx_status_t op_normalize_i16_generic(device_context *ctx, op_args *args) {
    using namespace op_normalize_i16;
    device_buffer *o = args->tensors[T_OUT], *in = args->tensors[T_IN];
    device_buffer *mb = args->tensors[T_MEAN], *sb = args->tensors[T_SCALE];
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    operand_maps maps(ctx);
    void *po = maps.out(o), *pi = maps.in(in);
    const int16_t *mean = (const int16_t *)maps.in(mb);
    const int16_t *scale = (const int16_t *)maps.in(sb);
    if (!maps.ok()) return maps.failure();
    int16_t *out = at<int16_t>(po, args->params[P_OUT_OFFSET]);
    const int16_t *x = at<const int16_t>(pi, args->params[P_IN_OFFSET]);
    // The whole matrix goes to one call, and mean and scale are read from the start of their
    // buffers, with no offset parameter. The guard keeps a negative count from becoming a huge
    // size_t.
    if (rows > 0 && cols > 0) normalize_rows_i16_portable(x, out, mean, scale, (size_t)rows, (size_t)cols);
    return maps.unmap_all();
}
