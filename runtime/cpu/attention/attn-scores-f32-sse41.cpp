// Operator 23, SSE4.1 task: tiles of 8 queries x 2 keys with 16 four-lane
// accumulators over D; tails with one accumulator per (query, key).
#include <smmintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

struct sse41_f32 {
    typedef __m128 vec;
    static const int32_t W = 4;
    static vec zero() { return _mm_setzero_ps(); }
    static vec load(const float *p) { return _mm_loadu_ps(p); }
    static vec madd(vec x, vec y, vec acc) { return _mm_add_ps(acc, _mm_mul_ps(x, y)); }
    // (l0 + l2) + (l1 + l3)
    static float sum(vec v) {
        const __m128 t = _mm_add_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
    }
};

}  // namespace

extern "C" void op_attn_scores_cpu_task_sse41(void *task, size_t t) {
    attn_scores_f32_task<sse41_f32>((const attn_task *)task, t);
}
