// Operator 18: rotary position embedding over float32 [N][T][heads][D].
#include <math.h>

#include "runtime/ops.h"

extern "C" qx_status_t op_rotary_embedding_generic(device_context *ctx, op_args *args) {
    const int32_t N = args->params[0], T = args->params[1], heads = args->params[2], D = args->params[3];
    const int32_t first = args->params[4];
    const float step = op_param_f32(args, 5);
    if (N <= 0 || T <= 0 || D <= 1) return QX_STATUS_SUCCESS;

    device_buffer *out_buf = args->tensors[0], *in_buf = args->tensors[1];
    const bool in_place = out_buf == in_buf;
    const float *in = (const float *)ctx_map(ctx, in_buf, true);
    // Odd D leaves the last element of each head as the output holds it.
    float *out = in_place ? (float *)in : (float *)ctx_map(ctx, out_buf, true);

    const int32_t half = D / 2;
    const size_t row = (size_t)(heads > 0 ? heads : 0) * (size_t)D;
    for (int32_t n = 0; n < N; n++) {
        for (int32_t r = 0; r < T; r++) {
            const float t = (float)((int64_t)first + r);
            const size_t base = ((size_t)n * (size_t)T + (size_t)r) * row;
            for (int32_t i = 0; i < half; i++) {
                const float theta = expf((float)i * step) * t;
                float s, c;
                sincosf(theta, &s, &c);
                for (int32_t hd = 0; hd < heads; hd++) {
                    const size_t at = base + (size_t)hd * (size_t)D + (size_t)i;
                    const float x1 = in[at], x2 = in[at + (size_t)half];
                    out[at] = c * x1 - s * x2;
                    out[at + (size_t)half] = x1 * s + x2 * c;
                }
            }
        }
    }

    if (!in_place) ctx_unmap(ctx, out_buf, true);
    ctx_unmap(ctx, in_buf, in_place);
    return QX_STATUS_SUCCESS;
}
