// Operator 22, AVX2 task: blocks of 32 output elements in four eight-lane
// accumulators, acc = fma(fma(code, scale, min), p, acc); the last D mod 32
// elements by the scalar rule.
#include <immintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

extern "C" void op_attn_values_u8_cpu_task_avx2(void *task, size_t ti, size_t tj) {
    const attn_task *a = (const attn_task *)task;
    const attn_dims *d = &a->d;
    const uint8_t *codes = (const uint8_t *)a->kv;
    // D32 is D rounded down to a multiple of 32. With D = 80 it is 64, and elements 64..79 go to
    // the scalar rule after the blocks.
    const int32_t D = d->D, D32 = D & ~31;
    // The step from one key's codes to the next key's codes for the same group.
    const size_t row_stride = (size_t)d->Hkv * (size_t)D;
    int32_t b0, b1, h0, h1;
    attn_tile_range((size_t)d->B, a->bt, ti, &b0, &b1);
    attn_tile_range((size_t)d->H, a->ht, tj, &h0, &h1);
    for (int32_t b = b0; b < b1; b++) {
        // pairs[2k] and pairs[2k+1] are the scale and the min of key k of sequence b.
        const float *pairs = a->pairs + 2 * (size_t)b * (size_t)d->C;
        for (int32_t h = h0; h < h1; h++) {
            const uint8_t *c_first = codes + attn_kv_off(d, d->C, b, 0, attn_group(d, h));
            for (int32_t q = 0; q < d->Tq; q++) {
                const float *prow = a->in + attn_s_off(d, b, h, q);
                float *o = a->out + attn_q_off(d, b, q, h);
                // Each block of 32 outputs stays in registers across all Tk keys and is stored
                // once, overwriting o. With Tk = 0 the block stores zeros.
                for (int32_t e0 = 0; e0 < D32; e0 += 32) {
                    __m256 acc[4];
                    for (int c = 0; c < 4; c++) acc[c] = _mm256_setzero_ps();
                    for (int32_t k = 0; k < d->Tk; k++) {
                        const uint8_t *c = c_first + (size_t)k * row_stride + (size_t)e0;
                        const __m256 sc = _mm256_set1_ps(pairs[2 * k]), mn = _mm256_set1_ps(pairs[2 * k + 1]);
                        const __m256 p = _mm256_set1_ps(prow[k]);
                        for (int v = 0; v < 4; v++) {
                            const __m128i c8 = _mm_loadl_epi64((const __m128i *)(c + 8 * v));
                            // Both steps are fused multiply-adds: first the dequantised value,
                            // then its product with the weight prow[k] added to the accumulator.
                            const __m256 x = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(c8)), sc, mn);
                            acc[v] = _mm256_fmadd_ps(x, p, acc[v]);
                        }
                    }
                    for (int v = 0; v < 4; v++) _mm256_storeu_ps(o + e0 + 8 * v, acc[v]);
                }
                // The rule fills this query's elements from D32 up to D.
                if (D32 < D) attn_values_u8_rule(d, a->out, a->in, codes, a->pairs, b, h, q, D32);
            }
        }
    }
}
