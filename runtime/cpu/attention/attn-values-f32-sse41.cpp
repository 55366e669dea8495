// Operator 21, SSE4.1 task: tiles of 4 queries x 16 output elements in 16
// four-lane accumulators, each key adding V x p with a separate multiply and
// add, so every output equals the scalar rule; tails by the scalar rule.
#include "runtime/cpu/attention/attention_sse41.h"

extern "C" void op_attn_values_cpu_task_sse41(void *task, size_t t) {
    attn_values_f32_task<attn_sse41_f32>((const attn_task *)task, t);
}
