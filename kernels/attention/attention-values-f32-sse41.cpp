// Operator 21, SSE4.1 kernel: tiles of 4 queries x 16 output elements in 16
// four-lane accumulators, each key adding V x p with a separate multiply and
// add, so every output equals the scalar rule; tails by the scalar rule.
#include "kernels/attention/attention-sse41.h"

void attention_values_f32_sse41(const attn_args *a, size_t t) {
    attn_values_f32_task<attn_sse41_f32>(a, t);
}
