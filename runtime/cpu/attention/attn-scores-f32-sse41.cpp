// Operator 23, SSE4.1 task: tiles of 8 queries x 2 keys with 16 four-lane
// accumulators over D; tails with one accumulator per (query, key).
#include "runtime/cpu/attention/attention_sse41.h"

extern "C" void op_attn_scores_cpu_task_sse41(void *task, size_t t) {
    attn_scores_f32_task<attn_sse41_f32>((const attn_task *)task, t);
}
