// Float arithmetic of the AVX2 attention variants, the traits the shared loop
// bodies of attention.h take. Include only from -avx2 files: it is
// built with their instruction set.
#pragma once

#include <immintrin.h>

#include "kernels/attention/attention.h"

namespace {

struct attn_avx2_f32 {
    typedef __m256 vec;
    static const int32_t W = 8;
    static vec zero() { return _mm256_setzero_ps(); }
    static vec load(const float *p) { return _mm256_loadu_ps(p); }
    static void store(float *p, vec v) { _mm256_storeu_ps(p, v); }
    static vec set1(float x) { return _mm256_set1_ps(x); }
    static vec madd(vec x, vec y, vec acc) { return _mm256_fmadd_ps(x, y, acc); }
    static vec madd_out(vec x, vec y, vec acc) { return _mm256_fmadd_ps(x, y, acc); }
    // Halves added, then (l0 + l2) + (l1 + l3).
    static float sum(vec v) {
        const __m128 x = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        const __m128 t = _mm_add_ps(x, _mm_movehl_ps(x, x));
        return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
    }
    static float sum2(vec a, vec b) {
        const __m256 s8 = _mm256_add_ps(a, b);
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
        s = _mm_hadd_ps(s, s);
        s = _mm_hadd_ps(s, s);
        return _mm_cvtss_f32(s);
    }
};

}  // namespace
