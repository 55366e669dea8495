// Operator 24, portable kernel: the scalar rule for every (sequence, head) of
// the ranges.
#include "kernels/attention/attention.h"

void attention_scores_u8_portable(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1) {
    for (int32_t b = b0; b < b1; b++)
        for (int32_t h = h0; h < h1; h++)
            attn_scores_u8_rule(&a->d, a->out, a->in, (const uint8_t *)a->kv, a->pairs, a->scale, b, h);
}
