// Operator 21, AVX2 kernel: tiles of 4 queries x 32 output elements in 16
// eight-lane FMA accumulators over the keys; tails by the scalar rule.
#include "kernels/attention/attention-avx2.h"

void attention_values_f32_avx2(const attn_args *a, size_t t) {
    attn_values_f32_task<attn_avx2_f32>(a, t);
}
