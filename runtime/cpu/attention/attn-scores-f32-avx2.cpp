// Operator 23, AVX2 task: tiles of 8 queries x 2 keys with 16 eight-lane FMA
// accumulators over D; tails with one accumulator per (query, key).
#include "runtime/cpu/attention/attention_avx2.h"

extern "C" void op_attn_scores_cpu_task_avx2(void *task, size_t t) {
    attn_scores_f32_task<attn_avx2_f32>((const attn_task *)task, t);
}
