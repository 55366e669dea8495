// Body of the row quantisation to uint8 codes with a (scale, min) pair per
// row: block (a, b) of one warp handles input row a * inner + b.
#pragma once

#include <math.h>
#include <stddef.h>

#include "backends/grid/grid_kernel.h"

// Code of x: round((x - min) / scale) clamped to 0..255. A constant row
// (scale 0) would divide 0 by 0 and a non-finite quotient has no byte: both
// give 0, as on the CPU.
QX_GRID_FN unsigned char qx_quantize_code(float x, float min, float scale) {
    if (!(scale > 0.0f)) return 0;
    const float q = (x - min) / scale;
    if (!(q > 0.0f)) return 0;
    if (q >= 255.0f) return 255;
    return (unsigned char)lroundf(q);
}

template <class G>
QX_GRID_FN void quantize_rows_body(G &g, unsigned char *codes, float *pairs, float *in, int pair_stride,
                                   int first_pair, int outer, int inner, int n) {
    (void)outer;
    const uint32_t a = g.block_x(), b = g.block_y();
    if (n <= 0) return;
    const float *x = in + (size_t(a) * size_t(uint32_t(inner)) + b) * size_t(uint32_t(n));
    const int64_t pair = int64_t(a) * pair_stride + first_pair + b;
    float mx = x[0], mn = x[0];
    for (uint32_t k = g.lane(); k < uint32_t(n); k += 32u) {
        mx = fmaxf(mx, x[k]);
        mn = fminf(mn, x[k]);
    }
    mx = g.warp_max(mx);
    mn = g.warp_min(mn);
    const float scale = (mx - mn) / 255.0f;
    unsigned char *q = codes + size_t(pair) * size_t(uint32_t(n));
    for (uint32_t k = g.lane(); k < uint32_t(n); k += 32u) q[k] = qx_quantize_code(x[k], mn, scale);
    if (g.lane() == 0) {
        pairs[2 * pair] = scale;
        pairs[2 * pair + 1] = mn;
    }
}
