// SSE4.1 level of the quantised kernels: a row block's 16 float rows are
// four 4-float vectors (rows 0-3, 4-7, 8-11, 12-15). The several-row
// kernels accumulate in the tiles themselves.
#pragma once

#include "kernels/qmatmul/qmatmul-row-packed-kernels.h"

namespace {

// Level class used by row_packed::qmv_blocks and qmm_blocks. It holds a block's 16 float rows as
// four 4-float vectors (v[0] rows 0-3 up to v[3] rows 12-15). Here acc is the same type, so the
// several-row kernel loads and stores its accumulators straight from the tiles.
struct sse41_level {
    struct rows {
        __m128 v[4];
    };
    typedef rows acc;
    // v[k][j] is input k's codes for rows 4j..4j+3 as floats, the same indexing that unpack32 uses
    // for its integer c[k][j].
    struct codes {
        __m128 v[8][4];
    };

    static rows load(const float *p) {
        rows r;
#pragma GCC unroll 8
        for (int v = 0; v < 4; v++) r.v[v] = _mm_loadu_ps(p + 4 * v);
        return r;
    }
    static void store(float *p, const rows &r) {
#pragma GCC unroll 8
        for (int v = 0; v < 4; v++) _mm_storeu_ps(p + 4 * v, r.v[v]);
    }
    // Two vectors of 8 rows in 16-bit lanes to float rows.
    static rows to_float16(const __m128i h[2]) {
        rows r;
#pragma GCC unroll 8
        // h[i] holds rows 8i..8i+7. widen_lo fills v[2i] (rows 8i..8i+3) and widen_hi fills
        // v[2i+1] (rows 8i+4..8i+7). The values are below 2^15, so the sign extension and the
        // int-to-float conversion are exact.
        for (int i = 0; i < 2; i++) {
            r.v[2 * i] = _mm_cvtepi32_ps(row_packed::widen_lo(h[i]));
            r.v[2 * i + 1] = _mm_cvtepi32_ps(row_packed::widen_hi(h[i]));
        }
        return r;
    }
    static void to_float32(const __m128i c[8][4], codes &f) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++)
#pragma GCC unroll 8
            for (int v = 0; v < 4; v++) f.v[k][v] = _mm_cvtepi32_ps(c[k][v]);
    }
    static void int_update(const rows &dot, const rows &csum, float K1, float K2, float K3, acc &a) {
        const __m128 k1 = _mm_set1_ps(K1), k2 = _mm_set1_ps(K2), k3 = _mm_set1_ps(K3);
#pragma GCC unroll 8
        for (int v = 0; v < 4; v++) {
            // The steps are separate multiplies and adds, with no fused multiply-add: (dot*K1 +
            // csum*K2), then + K3, then added to the accumulator. The AVX level must round in the
            // same order to get the same bits.
            const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dot.v[v], k1), _mm_mul_ps(csum.v[v], k2)), k3);
            a.v[v] = _mm_add_ps(a.v[v], t);
        }
    }
    static void float_update(const codes &f, const float *x, float S, float OZ, acc &a) {
        const __m128 s_scale = _mm_set1_ps(S), offset_term = _mm_set1_ps(OZ);
        __m128 s[4];
        const __m128 x0 = _mm_set1_ps(x[0]);
#pragma GCC unroll 8
        // s starts as c0*x0 rather than zero plus c0*x0, so the rounding sequence matches the
        // widths 5-8 formula.
        for (int v = 0; v < 4; v++) s[v] = _mm_mul_ps(f.v[0][v], x0);
#pragma GCC unroll 8
        for (int k = 1; k < 8; k++) {
            const __m128 xk = _mm_set1_ps(x[k]);
#pragma GCC unroll 8
            for (int v = 0; v < 4; v++) s[v] = _mm_add_ps(s[v], _mm_mul_ps(f.v[k][v], xk));
        }
#pragma GCC unroll 8
        // OZ is the caller's O*sum for this group and input row, added after the scaling.
        for (int v = 0; v < 4; v++) a.v[v] = _mm_add_ps(a.v[v], _mm_add_ps(_mm_mul_ps(s[v], s_scale), offset_term));
    }
};

}  // namespace
