// Operator 21, AVX2 task: tiles of 4 queries x 32 output elements in 16
// eight-lane FMA accumulators over the keys; tails by the scalar rule.
#include <immintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

struct avx2_f32 {
    typedef __m256 vec;
    static const int32_t W = 8;
    static vec zero() { return _mm256_setzero_ps(); }
    static vec load(const float *p) { return _mm256_loadu_ps(p); }
    static void store(float *p, vec v) { _mm256_storeu_ps(p, v); }
    static vec set1(float x) { return _mm256_set1_ps(x); }
    static vec madd(vec x, vec y, vec acc) { return _mm256_fmadd_ps(x, y, acc); }
};

}  // namespace

extern "C" void op_attn_values_cpu_task_avx2(void *task, size_t t) {
    attn_values_f32_task<avx2_f32>((const attn_task *)task, t);
}
