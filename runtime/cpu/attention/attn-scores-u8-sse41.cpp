// Operator 24, SSE4.1 task: per (query, key) two four-lane accumulators over
// D in steps of 8, each element dequantised as code x scale + min; the last
// D mod 8 elements singly.
#include <smmintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

// Dequantises four codes: the low four bytes of codes4 are widened to 32-bit integers, converted
// to float, then mapped to code x scale + min in each lane. With scale 0.5 and min -10, a code of
// 200 gives 90.
inline __m128 dequant4(__m128i codes4, __m128 sc, __m128 mn) {
    return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(codes4)), sc), mn);
}

}  // namespace

extern "C" void op_attn_scores_u8_cpu_task_sse41(void *task, size_t ti, size_t tj) {
    const attn_task *a = (const attn_task *)task;
    const attn_dims *d = &a->d;
    // D8 is D rounded down to a multiple of 8. With D = 70, D8 is 64, so the vector loop covers
    // elements 0..63 and the scalar loop covers 64..69.
    const int32_t D = d->D, D8 = D & ~7;
    const uint8_t *codes = (const uint8_t *)a->kv;
    int32_t b0, b1, h0, h1;
    attn_tile_range((size_t)d->B, a->bt, ti, &b0, &b1);
    attn_tile_range((size_t)d->H, a->ht, tj, &h0, &h1);
    for (int32_t b = b0; b < b1; b++) {
        for (int32_t h = h0; h < h1; h++) {
            const int32_t g = attn_group(d, h);
            for (int32_t q = 0; q < d->Tq; q++) {
                const float *qv = a->in + attn_q_off(d, b, q, h);
                float *srow = a->out + attn_s_off(d, b, h, q);
                for (int32_t k = 0; k < d->Tk; k++) {
                    const uint8_t *c = codes + attn_kv_off(d, d->C, b, k, g);
                    // pair holds the scale then the min of key position k of sequence b: two
                    // floats per position, C positions per sequence.
                    const float *pair = a->pairs + 2 * ((size_t)b * (size_t)d->C + (size_t)k);
                    const __m128 sc = _mm_set1_ps(pair[0]), mn = _mm_set1_ps(pair[1]);
                    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
                    for (int32_t m = 0; m < D8; m += 8) {
                        // Loads eight code bytes into the low half. Shifting right by four bytes
                        // moves codes 4..7 into the low lanes for the second accumulator.
                        const __m128i c8 = _mm_loadl_epi64((const __m128i *)(c + m));
                        acc0 = _mm_add_ps(acc0, _mm_mul_ps(dequant4(c8, sc, mn), _mm_loadu_ps(qv + m)));
                        acc1 = _mm_add_ps(acc1, _mm_mul_ps(dequant4(_mm_srli_si128(c8, 4), sc, mn),
                                                           _mm_loadu_ps(qv + m + 4)));
                    }
                    __m128 s4 = _mm_add_ps(acc0, acc1);
                    // Two horizontal adds fold the four lane sums into lane 0.
                    s4 = _mm_hadd_ps(s4, s4);
                    s4 = _mm_hadd_ps(s4, s4);
                    float s = _mm_cvtss_f32(s4);
                    for (int32_t m = D8; m < D; m++) s += ((float)c[m] * pair[0] + pair[1]) * qv[m];
                    // The score is written, not accumulated, so each entry of the row is
                    // overwritten.
                    srow[k] = s * a->scale;
                }
            }
        }
    }
}
