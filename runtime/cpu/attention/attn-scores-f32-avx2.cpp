// Operator 23, AVX2 task: tiles of 8 queries x 2 keys with 16 eight-lane FMA
// accumulators over D; tails with one accumulator per (query, key).
#include <immintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

struct avx2_f32 {
    typedef __m256 vec;
    static const int32_t W = 8;
    static vec zero() { return _mm256_setzero_ps(); }
    static vec load(const float *p) { return _mm256_loadu_ps(p); }
    static vec madd(vec x, vec y, vec acc) { return _mm256_fmadd_ps(x, y, acc); }
    // Halves added, then (l0 + l2) + (l1 + l3).
    static float sum(vec v) {
        const __m128 x = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        const __m128 t = _mm_add_ps(x, _mm_movehl_ps(x, x));
        return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
    }
};

}  // namespace

extern "C" void op_attn_scores_cpu_task_avx2(void *task, size_t t) {
    attn_scores_f32_task<avx2_f32>((const attn_task *)task, t);
}
