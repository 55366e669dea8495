// Operator 23, AVX2 kernel: tiles of 8 queries x 2 keys with 16 eight-lane FMA
// accumulators over D; tails with one accumulator per (query, key).
#include "kernels/attention/attention-avx2.h"

void attention_scores_f32_avx2(const attn_args *a, size_t t) {
    attn_scores_f32_task<attn_avx2_f32>(a, t);
}
