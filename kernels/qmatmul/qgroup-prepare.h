// Preparing one input group of 8 floats for the 16-bit integer path of the
// SSE4.1 and AVX kernels, and the portable form of that preparation: minimum
// and maximum by fminf / fmaxf chains (a NaN input drops out of both), step
// = (max - min) / 255, the left-to-right sum, and 8-bit codes = low 8 bits of
// lroundf((x - min) / step), halves away from zero. Equal inputs give step 0
// and codes 0 (0 / 0 is NaN, code 0). Internal linkage: included by
// instruction-set files.
#pragma once

#include <math.h>

#include "kernels/qmatmul/qmatmul.h"

static inline float qgroup_sum8(const float *x) {
    float s = x[0];
    for (int k = 1; k < 8; k++) s = s + x[k];
    return s;
}

// lroundf(t), halves away from zero, as the C standard defines it, in 64
// bits: the mingw-w64 runtime's lroundf adds one half and truncates, which
// takes 0.49999997 to 1, and its long has 32 bits. NaN and magnitudes from
// 2^62 up (no defined result) give 0.
static inline int64_t qgroup_round_half_away(float t) {
    const float a = fabsf(t);
    if (!(a < 0x1p62f)) return 0;
    const float whole = floorf(a);
    const int64_t v = (int64_t)whole + (a - whole >= 0.5f ? 1 : 0);
    return t < 0.0f ? -v : v;
}

static inline void qgroup_quantize8(const float *x, uint8_t *xq, float *min_out, float *step_out, float *sum_out) {
    float mn = fminf(x[0], x[1]), mx = fmaxf(x[0], x[1]);
    for (int k = 2; k < 8; k++) {
        mn = fminf(mn, x[k]);
        mx = fmaxf(mx, x[k]);
    }
    const float step = (mx - mn) / 255.0f;
    *min_out = mn;
    *step_out = step;
    *sum_out = qgroup_sum8(x);
    for (int k = 0; k < 8; k++) {
        xq[k] = (uint8_t)qgroup_round_half_away((x[k] - mn) / step);
    }
}

// Groups [begin, end), one at a time.
static inline void qgroup_quantize_range(const float *x, const qgroup_inputs *out, size_t begin, size_t end) {
    for (size_t g = begin; g < end; g++)
        qgroup_quantize8(x + 8 * g, out->codes + 8 * g, out->mins + g, out->steps + g, out->sums + g);
}
