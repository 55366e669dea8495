// Operator 22 on the CPU: a bt x ht grid of (sequence range, head range)
// tiles, the task variant chosen by processor level. The portable task keeps
// blocks of 64 output elements in accumulators across the keys; each output
// equals the scalar rule.
#include "runtime/cpu/attention/attention_kernels.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

namespace {

void block64(float *o, const uint8_t *codes, size_t row_stride, const float *pairs, const float *prow,
             int32_t Tk) {
    float acc[64] = {};
    for (int32_t k = 0; k < Tk; k++) {
        const uint8_t *c = codes + (size_t)k * row_stride;
        const float sc = pairs[2 * k], mn = pairs[2 * k + 1], p = prow[k];
        for (int e = 0; e < 64; e++) acc[e] = ((float)c[e] * sc + mn) * p + acc[e];
    }
    for (int e = 0; e < 64; e++) o[e] = acc[e];
}

}  // namespace

extern "C" {

void op_attn_values_u8_cpu_task(void *task, size_t ti, size_t tj) {
    attn_values_u8_tile<64>((const attn_task *)task, ti, tj, block64);
}

qx_status_t op_attn_values_u8_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    attn_task a = {};
    a.d = {args->params[0], args->params[1], args->params[2], args->params[3],
           args->params[4], args->params[5], args->params[6]};
    if (a.d.B <= 0 || a.d.Tq <= 0 || a.d.H <= 0 || a.d.D <= 0) return QX_STATUS_SUCCESS;
    a.out = (float *)args->tensors[0]->data;
    a.in = (const float *)args->tensors[1]->data;
    a.kv = args->tensors[2]->data;
    a.pairs = (const float *)args->tensors[3]->data;
    attn_u8_grid(dev, &a);
    cpu_task_2d task = dev->level >= CPU_LEVEL_AVX2    ? op_attn_values_u8_cpu_task_avx2
                       : dev->level >= CPU_LEVEL_SSE41 ? op_attn_values_u8_cpu_task_sse41
                                                                 : op_attn_values_u8_cpu_task;
    cpu_parallelize_2d(dev, task, &a, a.bt, a.ht, attn_item_ps(dev, &a.d, a.bt * a.ht));
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
