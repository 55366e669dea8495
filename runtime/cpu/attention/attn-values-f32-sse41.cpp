// Operator 21, SSE4.1 task: tiles of 4 queries x 16 output elements in 16
// four-lane accumulators, each key adding V x p with a separate multiply and
// add, so every output equals the scalar rule; tails by the scalar rule.
#include <smmintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

struct sse41_f32 {
    typedef __m128 vec;
    static const int32_t W = 4;
    static vec zero() { return _mm_setzero_ps(); }
    static vec load(const float *p) { return _mm_loadu_ps(p); }
    static void store(float *p, vec v) { _mm_storeu_ps(p, v); }
    static vec set1(float x) { return _mm_set1_ps(x); }
    static vec madd(vec x, vec y, vec acc) { return _mm_add_ps(acc, _mm_mul_ps(x, y)); }
};

}  // namespace

extern "C" void op_attn_values_cpu_task_sse41(void *task, size_t t) {
    attn_values_f32_task<sse41_f32>((const attn_task *)task, t);
}
