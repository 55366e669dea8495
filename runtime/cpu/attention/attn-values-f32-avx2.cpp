// Operator 21, AVX2 task: tiles of 4 queries x 32 output elements in 16
// eight-lane FMA accumulators over the keys; tails by the scalar rule.
#include <immintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

extern "C" void op_attn_values_cpu_task_avx2(void *task, size_t t) {
    const attn_task *a = (const attn_task *)task;
    const attn_dims *d = &a->d;
    const int32_t b = (int32_t)(t / (size_t)d->H), h = (int32_t)(t % (size_t)d->H);
    const int32_t g = attn_group(d, h), D = d->D, Tq = d->Tq, Tk = d->Tk;
    const float *P = a->in, *V = (const float *)a->kv;
    const int32_t D32 = D & ~31;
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
        for (int32_t e0 = 0; e0 < D32; e0 += 32) {
            __m256 acc[4][4];
            for (int i = 0; i < 4; i++)
                for (int c = 0; c < 4; c++) acc[i][c] = _mm256_setzero_ps();
            const float *v = v_first + e0;
            for (int32_t k = 0; k < Tk; k++, v += v_stride) {
                const __m256 v0 = _mm256_loadu_ps(v), v1 = _mm256_loadu_ps(v + 8);
                const __m256 v2 = _mm256_loadu_ps(v + 16), v3 = _mm256_loadu_ps(v + 24);
                for (int i = 0; i < 4; i++) {
                    const __m256 p = _mm256_set1_ps(pr[i][k]);
                    acc[i][0] = _mm256_fmadd_ps(v0, p, acc[i][0]);
                    acc[i][1] = _mm256_fmadd_ps(v1, p, acc[i][1]);
                    acc[i][2] = _mm256_fmadd_ps(v2, p, acc[i][2]);
                    acc[i][3] = _mm256_fmadd_ps(v3, p, acc[i][3]);
                }
            }
            for (int i = 0; i < 4; i++)
                for (int c = 0; c < 4; c++) _mm256_storeu_ps(orow[i] + e0 + 8 * c, acc[i][c]);
        }
        if (D32 < D) attn_values_f32_rule(d, a->out, P, V, b, h, q0, q0 + 4, D32);
    }
    if (q0 < Tq) attn_values_f32_rule(d, a->out, P, V, b, h, q0, Tq, 0);
}
