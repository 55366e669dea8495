// Operator 24 on the CPU: a bt x ht grid of (sequence range, head range)
// tiles, the task variant chosen by processor level.
#include "runtime/cpu/attention/attention_kernels.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

extern "C" {

// Portable task for tile (i, j): covers the sequences and heads of that tile, handing each (b, h)
// pair whole to attn_scores_u8_rule.
void op_attn_scores_u8_cpu_task(void *task, size_t i, size_t j) {
    const attn_task *a = (const attn_task *)task;
    int32_t b0, b1, h0, h1;
    attn_tile_range((size_t)a->d.B, a->bt, i, &b0, &b1);
    attn_tile_range((size_t)a->d.H, a->ht, j, &h0, &h1);
    for (int32_t b = b0; b < b1; b++)
        for (int32_t h = h0; h < h1; h++)
            attn_scores_u8_rule(&a->d, a->out, a->in, (const uint8_t *)a->kv, a->pairs, a->scale, b, h);
}

qx_status_t op_attn_scores_u8_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    attn_task a = {};
    a.d = {args->params[0], args->params[1], args->params[2], args->params[3],
           args->params[4], args->params[5], args->params[6]};
    // An empty problem returns success without touching any tensor.
    if (a.d.B <= 0 || a.d.Tq <= 0 || a.d.Tk <= 0 || a.d.H <= 0) return QX_STATUS_SUCCESS;
    a.out = (float *)args->tensors[0]->data;
    a.in = (const float *)args->tensors[1]->data;
    a.kv = args->tensors[2]->data;
    a.pairs = (const float *)args->tensors[3]->data;
    a.scale = attn_scale_for(a.d.D);
    // Must come before the dispatch below, which reads a.bt and a.ht.
    attn_u8_grid(dev, &a);
    // Levels compare in the order of cpu_level_features' table. So an AVX-512 device takes the
    // AVX2 task, and an AVX device takes the SSE4.1 one.
    cpu_task_2d task = dev->level >= CPU_LEVEL_AVX2    ? op_attn_scores_u8_cpu_task_avx2
                       : dev->level >= CPU_LEVEL_SSE41 ? op_attn_scores_u8_cpu_task_sse41
                                                                 : op_attn_scores_u8_cpu_task;
    // One item per tile, bt x ht items in all.
    cpu_parallelize_2d(dev, task, &a, a.bt, a.ht, attn_item_ps(dev, &a.d, a.bt * a.ht));
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
