// Operator 23, SSE4.1 kernel: tiles of 8 queries x 2 keys with 16 four-lane
// accumulators over D; tails with one accumulator per (query, key).
#include "kernels/attention/attention-sse41.h"

void attention_scores_f32_sse41(const attn_args *a, size_t t) {
    attn_scores_f32_task<attn_sse41_f32>(a, t);
}
