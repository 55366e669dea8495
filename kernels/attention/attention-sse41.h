// Float arithmetic of the SSE4.1 attention variants, the traits the shared
// loop bodies of attention.h take: separate multiplies and adds, no
// fused operations. Include only from -sse41 files.
#pragma once

#include <smmintrin.h>

#include "kernels/attention/attention.h"

namespace {

struct attn_sse41_f32 {
    typedef __m128 vec;
    static const int32_t W = 4;
    static vec zero() { return _mm_setzero_ps(); }
    static vec load(const float *p) { return _mm_loadu_ps(p); }
    static void store(float *p, vec v) { _mm_storeu_ps(p, v); }
    static vec set1(float x) { return _mm_set1_ps(x); }
    static vec madd(vec x, vec y, vec acc) { return _mm_add_ps(acc, _mm_mul_ps(x, y)); }
    static vec madd_out(vec x, vec y, vec acc) { return _mm_add_ps(_mm_mul_ps(x, y), acc); }
    // (l0 + l2) + (l1 + l3)
    static float sum(vec v) {
        const __m128 t = _mm_add_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
    }
    static float sum2(vec a, vec b) {
        __m128 s = _mm_add_ps(a, b);
        s = _mm_hadd_ps(s, s);
        s = _mm_hadd_ps(s, s);
        return _mm_cvtss_f32(s);
    }
};

}  // namespace
