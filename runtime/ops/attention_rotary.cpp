// Operator 18: rotary position embedding over float32 [N][T][heads][D].
#include "kernels/rotary/rotary.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"
#include "runtime/ops/cpu_common.h"
#include "runtime/ops/op_map.h"

qx_status_t op_rotary_embedding_generic(device_context *ctx, op_args *args) {
    using namespace op_rotary_embedding;
    const int32_t N = args->params[P_N], T = args->params[P_T], heads = args->params[P_HEADS], D = args->params[P_D];
    const int32_t first = args->params[P_FIRST];
    const float step = op_param_f32(args, P_STEP);
    if (N <= 0 || T <= 0 || D <= 1) return QX_STATUS_SUCCESS;

    device_buffer *out_buf = args->tensors[T_OUT], *in_buf = args->tensors[T_IN];
    const bool in_place = out_buf == in_buf;
    qx_ops::operand_maps maps(ctx);
    const float *in = (const float *)maps.map(in_buf, true, in_place);
    // Odd D leaves the last element of each head as the output holds it.
    float *out = in_place ? (float *)in : (float *)maps.inout(out_buf);
    if (!maps.ok()) return maps.failure();

    const size_t heads_n = heads > 0 ? (size_t)heads : 0;
    qx_kernels::rotary_rows_f32_portable(0, (size_t)T, (size_t)N, (size_t)T, heads_n, (size_t)D, first, step, in, out);
    return maps.unmap_all();
}

// The same over pool ranges of positions.
qx_status_t op_rotary_embedding_cpu(void *device, void *, op_args *args) {
    using namespace op_rotary_embedding;
    const cpu_device *dev = (const cpu_device *)device;
    const int32_t N = args->params[P_N], T = args->params[P_T], heads = args->params[P_HEADS], D = args->params[P_D];
    const int32_t first = args->params[P_FIRST];
    const float step = op_param_f32(args, P_STEP);
    if (N <= 0 || T <= 0 || D <= 1) return QX_STATUS_SUCCESS;
    const size_t heads_n = heads > 0 ? (size_t)heads : 0, half = (size_t)(D / 2);
    const float *in = (const float *)args->tensors[T_IN]->data;
    float *out = (float *)args->tensors[T_OUT]->data;
    // A sine-cosine pair per element pair of a position, then four products
    // per head of every block (bench/threads BM_UnitCost).
    const size_t position_units = half * (40 + 4 * heads_n * (size_t)N);
    const qx_kernels::rotary_rows_f32_fn rotate = dev->config->rotary_rows_f32;
    cpu_for_ranges(dev, (size_t)T, 1, cpu_work_ps(dev, CPU_WORK_SCALAR, position_units),
                   [&](size_t begin, size_t end) {
                       rotate(begin, end, (size_t)N, (size_t)T, heads_n, (size_t)D, first, step, in, out);
                   });
    return QX_STATUS_SUCCESS;
}
