// Operator 23, AVX2 task: tiles of 8 queries x 2 keys with 16 eight-lane FMA
// accumulators over D; tails with one accumulator per (query, key).
#include <immintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

// Halves added, then (l0 + l2) + (l1 + l3).
inline float reduce8(__m256 v) {
    const __m128 x = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 t = _mm_add_ps(x, _mm_movehl_ps(x, x));
    return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}

inline float finish(__m256 acc, const float *q, const float *k, int32_t m, int32_t D, float scale) {
    float s = reduce8(acc);
    for (; m < D; m++) s += k[m] * q[m];
    return s * scale;
}

inline float dot1(const float *q, const float *k, int32_t D, float scale) {
    __m256 acc = _mm256_setzero_ps();
    int32_t m = 0;
    for (; m + 8 <= D; m += 8) acc = _mm256_fmadd_ps(_mm256_loadu_ps(k + m), _mm256_loadu_ps(q + m), acc);
    return finish(acc, q, k, m, D, scale);
}

}  // namespace

extern "C" void op_attn_scores_cpu_task_avx2(void *task, size_t t) {
    const attn_task *a = (const attn_task *)task;
    const attn_dims *d = &a->d;
    const int32_t b = (int32_t)(t / (size_t)d->H), h = (int32_t)(t % (size_t)d->H);
    const int32_t g = attn_group(d, h), D = d->D, Tq = d->Tq, Tk = d->Tk;
    const float *Q = a->in, *K = (const float *)a->kv;
    const float scale = a->scale;
    const int32_t D8 = D & ~7;

    int32_t q0 = 0;
    for (; q0 + 8 <= Tq; q0 += 8) {
        const float *qr[8];
        float *sr[8];
        for (int i = 0; i < 8; i++) {
            qr[i] = Q + attn_q_off(d, b, q0 + i, h);
            sr[i] = a->out + attn_s_off(d, b, h, q0 + i);
        }
        int32_t k0 = 0;
        for (; k0 + 2 <= Tk; k0 += 2) {
            const float *k0r = K + attn_kv_off(d, Tk, b, k0, g), *k1r = K + attn_kv_off(d, Tk, b, k0 + 1, g);
            __m256 acc[8][2];
            for (int i = 0; i < 8; i++) acc[i][0] = acc[i][1] = _mm256_setzero_ps();
            for (int32_t m = 0; m < D8; m += 8) {
                const __m256 kv0 = _mm256_loadu_ps(k0r + m), kv1 = _mm256_loadu_ps(k1r + m);
                for (int i = 0; i < 8; i++) {
                    const __m256 qv = _mm256_loadu_ps(qr[i] + m);
                    acc[i][0] = _mm256_fmadd_ps(kv0, qv, acc[i][0]);
                    acc[i][1] = _mm256_fmadd_ps(kv1, qv, acc[i][1]);
                }
            }
            for (int i = 0; i < 8; i++) {
                sr[i][k0] = finish(acc[i][0], qr[i], k0r, D8, D, scale);
                sr[i][k0 + 1] = finish(acc[i][1], qr[i], k1r, D8, D, scale);
            }
        }
        if (k0 < Tk) {
            const float *kr = K + attn_kv_off(d, Tk, b, k0, g);
            for (int i = 0; i < 8; i++) sr[i][k0] = dot1(qr[i], kr, D, scale);
        }
    }
    for (; q0 < Tq; q0++) {
        const float *qv = Q + attn_q_off(d, b, q0, h);
        float *srow = a->out + attn_s_off(d, b, h, q0);
        for (int32_t k = 0; k < Tk; k++) srow[k] = dot1(qv, K + attn_kv_off(d, Tk, b, k, g), D, scale);
    }
}
