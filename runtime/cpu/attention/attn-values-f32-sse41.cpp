// Operator 21, SSE4.1 task: tiles of 4 queries x 16 output elements in 16
// four-lane accumulators, each key adding V x p with a separate multiply and
// add, so every output equals the scalar rule; tails by the scalar rule.
#include <smmintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

extern "C" void op_attn_values_cpu_task_sse41(void *task, size_t t) {
    const attn_task *a = (const attn_task *)task;
    const attn_dims *d = &a->d;
    const int32_t b = (int32_t)(t / (size_t)d->H), h = (int32_t)(t % (size_t)d->H);
    const int32_t g = attn_group(d, h), D = d->D, Tq = d->Tq, Tk = d->Tk;
    const float *P = a->in, *V = (const float *)a->kv;
    const int32_t D16 = D & ~15;
    const size_t v_stride = (size_t)d->Hkv * (size_t)D;
    const float *v_first = V + attn_kv_off(d, Tk, b, 0, g);

    int32_t q0 = 0;
    for (; q0 + 4 <= Tq; q0 += 4) {
        const float *pr[4];
        float *orow[4];
        for (int i = 0; i < 4; i++) {
            pr[i] = P + attn_s_off(d, b, h, q0 + i);
            orow[i] = a->out + attn_q_off(d, b, q0 + i, h);
        }
        for (int32_t e0 = 0; e0 < D16; e0 += 16) {
            __m128 acc[4][4];
            for (int i = 0; i < 4; i++)
                for (int c = 0; c < 4; c++) acc[i][c] = _mm_setzero_ps();
            const float *v = v_first + e0;
            for (int32_t k = 0; k < Tk; k++, v += v_stride) {
                const __m128 v0 = _mm_loadu_ps(v), v1 = _mm_loadu_ps(v + 4);
                const __m128 v2 = _mm_loadu_ps(v + 8), v3 = _mm_loadu_ps(v + 12);
                for (int i = 0; i < 4; i++) {
                    const __m128 p = _mm_set1_ps(pr[i][k]);
                    acc[i][0] = _mm_add_ps(acc[i][0], _mm_mul_ps(v0, p));
                    acc[i][1] = _mm_add_ps(acc[i][1], _mm_mul_ps(v1, p));
                    acc[i][2] = _mm_add_ps(acc[i][2], _mm_mul_ps(v2, p));
                    acc[i][3] = _mm_add_ps(acc[i][3], _mm_mul_ps(v3, p));
                }
            }
            for (int i = 0; i < 4; i++)
                for (int c = 0; c < 4; c++) _mm_storeu_ps(orow[i] + e0 + 4 * c, acc[i][c]);
        }
        if (D16 < D) attn_values_f32_rule(d, a->out, P, V, b, h, q0, q0 + 4, D16);
    }
    if (q0 < Tq) attn_values_f32_rule(d, a->out, P, V, b, h, q0, Tq, 0);
}
