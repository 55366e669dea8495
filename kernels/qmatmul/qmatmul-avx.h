// AVX level of the quantised kernels: codes are unpacked and multiplied in
// 128-bit VEX vectors as at the SSE4.1 level; the float rows of a row block
// are two 8-float vectors (outputs 0-7 and 8-15). The several-row kernels
// accumulate in the tiles themselves. No fused multiply-add.
#pragma once

#include <immintrin.h>

#include "kernels/qmatmul/qmatmul-row-packed-kernels.h"

namespace {

struct avx_level {
    struct rows {
        __m256 v[2];
    };
    typedef rows acc;
    struct codes {
        __m256 v[8][2];
    };

    static __m256i join(__m128i lo, __m128i hi) { return _mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1); }

    static rows load(const float *p) { return {{_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}}; }
    static void store(float *p, const rows &r) {
        _mm256_storeu_ps(p, r.v[0]);
        _mm256_storeu_ps(p + 8, r.v[1]);
    }
    static rows to_float16(const __m128i h[2]) {
        rows r;
#pragma GCC unroll 8
        for (int i = 0; i < 2; i++)
            r.v[i] = _mm256_cvtepi32_ps(join(row_packed::widen_lo(h[i]), row_packed::widen_hi(h[i])));
        return r;
    }
    static void to_float32(const __m128i c[8][4], codes &f) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++)
#pragma GCC unroll 8
            for (int i = 0; i < 2; i++) f.v[k][i] = _mm256_cvtepi32_ps(join(c[k][2 * i], c[k][2 * i + 1]));
    }
    static void int_update(const rows &dot, const rows &csum, float K1, float K2, float K3, acc &a) {
        const __m256 k1 = _mm256_set1_ps(K1), k2 = _mm256_set1_ps(K2), k3 = _mm256_set1_ps(K3);
#pragma GCC unroll 8
        for (int i = 0; i < 2; i++) {
            const __m256 t = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dot.v[i], k1), _mm256_mul_ps(csum.v[i], k2)), k3);
            a.v[i] = _mm256_add_ps(t, a.v[i]);
        }
    }
    static void float_update(const codes &f, const float *x, float S, float OZ, acc &a) {
        const __m256 s_scale = _mm256_set1_ps(S), offset_term = _mm256_set1_ps(OZ);
        const __m256 x0 = _mm256_set1_ps(x[0]);
        __m256 s[2] = {_mm256_mul_ps(f.v[0][0], x0), _mm256_mul_ps(f.v[0][1], x0)};
#pragma GCC unroll 8
        for (int k = 1; k < 8; k++) {
            const __m256 xk = _mm256_set1_ps(x[k]);
#pragma GCC unroll 8
            for (int i = 0; i < 2; i++) s[i] = _mm256_add_ps(s[i], _mm256_mul_ps(f.v[k][i], xk));
        }
#pragma GCC unroll 8
        for (int i = 0; i < 2; i++)
            a.v[i] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(s[i], s_scale), offset_term), a.v[i]);
    }
};

}  // namespace
