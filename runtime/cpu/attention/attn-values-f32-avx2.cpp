// Operator 21, AVX2 task: tiles of 4 queries x 32 output elements in 16
// eight-lane FMA accumulators over the keys; tails by the scalar rule.
#include "runtime/cpu/attention/attention_avx2.h"

extern "C" void op_attn_values_cpu_task_avx2(void *task, size_t t) {
    attn_values_f32_task<attn_avx2_f32>((const attn_task *)task, t);
}
