// Operator 24, AVX2 task: per (query, key) two eight-lane accumulators over D
// in steps of 16, elements dequantised and accumulated with FMA; the last
// D mod 16 elements singly.
#include <immintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

inline __m256 dequant8(__m128i codes8, __m256 sc, __m256 mn) {
    return _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes8)), sc, mn);
}

}  // namespace

extern "C" void op_attn_scores_u8_cpu_task_avx2(void *task, size_t ti, size_t tj) {
    const attn_task *a = (const attn_task *)task;
    const attn_dims *d = &a->d;
    // D16 is D rounded down to a multiple of 16; with D = 40, 32 elements go through vectors and
    // the last 8 are handled singly.
    const int32_t D = d->D, D16 = D & ~15;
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
                    // A single (scale, min) pair per stored row (b, k), shared by every head group
                    // in that row.
                    const float *pair = a->pairs + 2 * ((size_t)b * (size_t)d->C + (size_t)k);
                    const __m256 sc = _mm256_set1_ps(pair[0]), mn = _mm256_set1_ps(pair[1]);
                    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
                    for (int32_t m = 0; m < D16; m += 16) {
                        const __m128i c16 = _mm_loadu_si128((const __m128i *)(c + m));
                        acc0 = _mm256_fmadd_ps(dequant8(c16, sc, mn), _mm256_loadu_ps(qv + m), acc0);
                        // Shifting by 8 bytes brings codes 8 to 15 into the low half for the
                        // second accumulator.
                        acc1 = _mm256_fmadd_ps(dequant8(_mm_srli_si128(c16, 8), sc, mn),
                                               _mm256_loadu_ps(qv + m + 8), acc1);
                    }
                    // The 16 lane sums are combined pairwise, so the order of additions differs
                    // from attn_scores_u8_rule's single sequential accumulator.
                    const __m256 s8 = _mm256_add_ps(acc0, acc1);
                    __m128 s4 = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
                    s4 = _mm_hadd_ps(s4, s4);
                    s4 = _mm_hadd_ps(s4, s4);
                    float s = _mm_cvtss_f32(s4);
                    // The tail adds onto the vector total in increasing m.
                    for (int32_t m = D16; m < D; m++) s += ((float)c[m] * pair[0] + pair[1]) * qv[m];
                    // The scale is applied once, to the finished dot product.
                    srow[k] = s * a->scale;
                }
            }
        }
    }
}
