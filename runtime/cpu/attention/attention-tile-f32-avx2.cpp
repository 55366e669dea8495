// Fused attention tile step, AVX2: scores with two eight-lane FMA
// accumulators over D in steps of 16; outputs of two queries at a time in
// 32-element blocks with FMA. D is a multiple of 32.
#include <immintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

extern "C" void attention_tile_avx2(const float *Q, const float *K, const float *V, float *O, float *S,
                                    float *M, float scale, float *L, int32_t nq, int32_t nk, int32_t q0,
                                    int32_t k0, int32_t H, int32_t Hkv, int32_t h, int32_t g, int32_t D) {
    const size_t q_stride = (size_t)H * (size_t)D, kv_stride = (size_t)Hkv * (size_t)D;
    const float *q_first = Q + (size_t)q0 * q_stride + (size_t)h * (size_t)D;
    const float *k_first = K + (size_t)k0 * kv_stride + (size_t)g * (size_t)D;
    const float *v_first = V + (size_t)k0 * kv_stride + (size_t)g * (size_t)D;
    float *o_first = O + (size_t)q0 * q_stride + (size_t)h * (size_t)D;

    for (int32_t i = 0; i < nq; i++) {
        const float *qv = q_first + (size_t)i * q_stride;
        for (int32_t j = 0; j < nk; j++) {
            const float *kv = k_first + (size_t)j * kv_stride;
            __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
            for (int32_t m = 0; m < D; m += 16) {
                acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(qv + m), _mm256_loadu_ps(kv + m), acc0);
                acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(qv + m + 8), _mm256_loadu_ps(kv + m + 8), acc1);
            }
            const __m256 s8 = _mm256_add_ps(acc0, acc1);
            __m128 s = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
            s = _mm_hadd_ps(s, s);
            s = _mm_hadd_ps(s, s);
            S[(size_t)i * ATTN_TILE + (size_t)j] = _mm_cvtss_f32(s) * scale;
        }
    }

    attention_tile_weights(o_first, q_stride, S, M, L, nq, nk, D);

    int32_t i = 0;
    for (; i + 2 <= nq; i += 2) {
        float *oa = o_first + (size_t)i * q_stride, *ob = oa + q_stride;
        const float *sa = S + (size_t)i * ATTN_TILE, *sb = sa + ATTN_TILE;
        for (int32_t e0 = 0; e0 < D; e0 += 32) {
            __m256 a[4], c[4];
            for (int v = 0; v < 4; v++) {
                a[v] = _mm256_loadu_ps(oa + e0 + 8 * v);
                c[v] = _mm256_loadu_ps(ob + e0 + 8 * v);
            }
            const float *vr = v_first + e0;
            for (int32_t j = 0; j < nk; j++, vr += kv_stride) {
                const __m256 wa = _mm256_set1_ps(sa[j]), wb = _mm256_set1_ps(sb[j]);
                for (int v = 0; v < 4; v++) {
                    const __m256 x = _mm256_loadu_ps(vr + 8 * v);
                    a[v] = _mm256_fmadd_ps(x, wa, a[v]);
                    c[v] = _mm256_fmadd_ps(x, wb, c[v]);
                }
            }
            for (int v = 0; v < 4; v++) {
                _mm256_storeu_ps(oa + e0 + 8 * v, a[v]);
                _mm256_storeu_ps(ob + e0 + 8 * v, c[v]);
            }
        }
    }
    for (; i < nq; i++) {
        float *o = o_first + (size_t)i * q_stride;
        const float *srow = S + (size_t)i * ATTN_TILE;
        for (int32_t j = 0; j < nk; j++) {
            const float *v = v_first + (size_t)j * kv_stride;
            for (int32_t e = 0; e < D; e++) o[e] = v[e] * srow[j] + o[e];
        }
    }
}
