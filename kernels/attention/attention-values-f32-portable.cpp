// Operator 21, portable kernel: the scalar rule for one (sequence, query head).
#include "kernels/attention/attention.h"

void attention_values_f32_portable(const attn_args *a, size_t t) {
    const int32_t b = (int32_t)(t / (size_t)a->d.H), h = (int32_t)(t % (size_t)a->d.H);
    attn_values_f32_rule(&a->d, a->out, a->in, (const float *)a->kv, b, h, 0, a->d.Tq, 0);
}
