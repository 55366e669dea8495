// Operator 22 on the CPU: a bt x ht grid of (sequence range, head range)
// tiles, the task variant chosen by processor level. The portable task keeps
// blocks of 64 output elements in accumulators across the keys; each output
// equals the scalar rule.
#include "runtime/cpu/attention/attention_kernels.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

extern "C" {

void op_attn_values_u8_cpu_task(void *task, size_t ti, size_t tj) {
    const attn_task *a = (const attn_task *)task;
    const attn_dims *d = &a->d;
    const uint8_t *codes = (const uint8_t *)a->kv;
    const int32_t D = d->D, D64 = D & ~63;
    const size_t row_stride = (size_t)d->Hkv * (size_t)D;
    int32_t b0, b1, h0, h1;
    attn_tile_range((size_t)d->B, a->bt, ti, &b0, &b1);
    attn_tile_range((size_t)d->H, a->ht, tj, &h0, &h1);
    for (int32_t b = b0; b < b1; b++) {
        const float *pairs = a->pairs + 2 * (size_t)b * (size_t)d->C;
        for (int32_t h = h0; h < h1; h++) {
            const uint8_t *c_first = codes + attn_kv_off(d, d->C, b, 0, attn_group(d, h));
            for (int32_t q = 0; q < d->Tq; q++) {
                const float *prow = a->in + attn_s_off(d, b, h, q);
                float *o = a->out + attn_q_off(d, b, q, h);
                for (int32_t e0 = 0; e0 < D64; e0 += 64) {
                    float acc[64] = {};
                    for (int32_t k = 0; k < d->Tk; k++) {
                        const uint8_t *c = c_first + (size_t)k * row_stride + (size_t)e0;
                        const float sc = pairs[2 * k], mn = pairs[2 * k + 1], p = prow[k];
                        for (int e = 0; e < 64; e++) acc[e] = ((float)c[e] * sc + mn) * p + acc[e];
                    }
                    for (int e = 0; e < 64; e++) o[e0 + e] = acc[e];
                }
                if (D64 < D) attn_values_u8_rule(d, a->out, a->in, codes, a->pairs, b, h, q, D64);
            }
        }
    }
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
    a.bt = dev->pool ? cpu_coarse_chunks(dev, (size_t)a.d.B) : 1;
    a.ht = dev->pool ? cpu_coarse_chunks(dev, (size_t)a.d.H) : 1;
    cpu_task_2d task = (dev->cpu_features & CPU_FEATURE_AVX2)    ? op_attn_values_u8_cpu_task_avx2
                       : (dev->cpu_features & CPU_FEATURE_SSE41) ? op_attn_values_u8_cpu_task_sse41
                                                                 : op_attn_values_u8_cpu_task;
    cpu_parallelize_2d(dev, task, &a, a.bt, a.ht);
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
