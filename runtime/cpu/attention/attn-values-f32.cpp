// Operator 21 on the CPU: one task per (sequence, query head), the task
// variant chosen by processor level.
#include "runtime/cpu/attention/attention_kernels.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

extern "C" {

void op_attn_values_cpu_task(void *task, size_t t) {
    const attn_task *a = (const attn_task *)task;
    // Task t is the flat index b x H + h. With H = 8, t = 19 gives b = 2 and h = 3.
    const int32_t b = (int32_t)(t / (size_t)a->d.H), h = (int32_t)(t % (size_t)a->d.H);
    // Covers the whole query range, 0 to Tq, for that (sequence, head) pair.
    attn_values_f32_rule(&a->d, a->out, a->in, (const float *)a->kv, b, h, 0, a->d.Tq, 0);
}

qx_status_t op_attn_values_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    attn_task a = {};
    // params[2] fills both the third and the fourth dimension fields, so for this operator those
    // two are always equal.
    a.d = {args->params[0], args->params[1], args->params[2], args->params[2],
           args->params[3], args->params[4], args->params[5]};
    if (a.d.B <= 0 || a.d.H <= 0 || a.d.Tq <= 0 || a.d.D <= 0) return QX_STATUS_SUCCESS;
    a.out = (float *)args->tensors[0]->data;
    a.in = (const float *)args->tensors[1]->data;
    a.kv = args->tensors[2]->data;
    cpu_task_1d task = dev->level >= CPU_LEVEL_AVX2    ? op_attn_values_cpu_task_avx2
                       : dev->level >= CPU_LEVEL_SSE41 ? op_attn_values_cpu_task_sse41
                                                                 : op_attn_values_cpu_task;
    // One item per (sequence, head) pair, B x H items in all.
    cpu_parallelize_1d(dev, task, &a, (size_t)a.d.B * (size_t)a.d.H, attn_item_ps(dev, &a.d, (size_t)a.d.B * (size_t)a.d.H));
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
