// Operator 22, SSE4.1 task: blocks of 8 output elements in two four-lane
// accumulators with the scalar rule's arithmetic (each output equals it);
// the last D mod 8 elements by the scalar rule.
#include <smmintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

extern "C" void op_attn_values_u8_cpu_task_sse41(void *task, size_t ti, size_t tj) {
    const attn_task *a = (const attn_task *)task;
    const attn_dims *d = &a->d;
    const uint8_t *codes = (const uint8_t *)a->kv;
    // D8 is D rounded down to a multiple of 8. With D = 20, elements 0..15 run in two blocks and
    // elements 16..19 go to the scalar rule.
    const int32_t D = d->D, D8 = D & ~7;
    // The step from one key's codes to the next key's codes for the same group.
    const size_t row_stride = (size_t)d->Hkv * (size_t)D;
    int32_t b0, b1, h0, h1;
    attn_tile_range((size_t)d->B, a->bt, ti, &b0, &b1);
    attn_tile_range((size_t)d->H, a->ht, tj, &h0, &h1);
    for (int32_t b = b0; b < b1; b++) {
        const float *pairs = a->pairs + 2 * (size_t)b * (size_t)d->C;
        for (int32_t h = h0; h < h1; h++) {
            const uint8_t *c_first = codes + attn_kv_off(d, d->C, b, 0, attn_group(d, h));
            for (int32_t q = 0; q < d->Tq; q++) {
                const float *prow = a->in + attn_s_off(d, b, h, q);
                float *o = a->out + attn_q_off(d, b, q, h);
                // Each block of 8 outputs sums all Tk keys in two registers before a single store,
                // which overwrites o. With no keys the block stores zeros.
                for (int32_t e0 = 0; e0 < D8; e0 += 8) {
                    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
                    for (int32_t k = 0; k < d->Tk; k++) {
                        const __m128i c8 =
                            _mm_loadl_epi64((const __m128i *)(c_first + (size_t)k * row_stride + (size_t)e0));
                        const __m128 sc = _mm_set1_ps(pairs[2 * k]), mn = _mm_set1_ps(pairs[2 * k + 1]);
                        const __m128 p = _mm_set1_ps(prow[k]);
                        const __m128 x0 = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(c8)), sc), mn);
                        const __m128 x1 = _mm_add_ps(
                            _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_srli_si128(c8, 4))), sc), mn);
                        // Multiply and add are separate operations, in the same order as block64's
                        // per-element expression ((code x scale + min) x p) + acc.
                        acc0 = _mm_add_ps(_mm_mul_ps(x0, p), acc0);
                        acc1 = _mm_add_ps(_mm_mul_ps(x1, p), acc1);
                    }
                    _mm_storeu_ps(o + e0, acc0);
                    _mm_storeu_ps(o + e0 + 4, acc1);
                }
                // The rule computes this query's elements from D8 onward.
                if (D8 < D) attn_values_u8_rule(d, a->out, a->in, codes, a->pairs, b, h, q, D8);
            }
        }
    }
}
