// Body of the direct convolution: block (bc, oy, ox) computes output element
// (b, oc, oy, ox) with bc = b * out channels + oc; its threads split the
// K = in channels * kernel height * kernel width taps. Past the clamped grid
// extent of 65535 a block repeats for bc, oy and ox plus multiples of it.
#pragma once

#include <stddef.h>

#include "backends/grid/grid_kernel.h"

template <class G>
QX_GRID_FN void conv2d_body(G &g, int out_h, int out_w, int stride, int pad, int batch, int cout, int cin, int height,
                            int width, int kh, int kw, float *out, float *in, float *w) {
    const uint32_t t = g.thread_x(), step = g.block_dim_x();
    const int32_t taps = kh * kw, K = cin * taps;
    QX_GRID_SHARED(g, float, slots, 32);
    for (uint32_t bc = g.block_x(); bc < uint32_t(batch) * uint32_t(cout); bc += 65535u)
        for (uint32_t oy = g.block_y(); oy < uint32_t(out_h); oy += 65535u)
            for (uint32_t ox = g.block_z(); ox < uint32_t(out_w); ox += 65535u) {
                const uint32_t b = bc / uint32_t(cout), oc = bc % uint32_t(cout);
                if (t < 32) slots[t] = 0.0f;
                g.sync();
                const float *xb = in + size_t(b) * size_t(cin) * size_t(height) * size_t(width);
                const float *wo = w + size_t(oc) * size_t(K);
                float s = 0.0f;
                for (uint32_t k = t; k < uint32_t(K); k += step) {
                    const int32_t ic = int32_t(k) / taps, r = int32_t(k) % taps;
                    const int32_t iy = int32_t(oy) * stride - pad + r / kw, ix = int32_t(ox) * stride - pad + r % kw;
                    if (iy < 0 || iy >= height || ix < 0 || ix >= width) continue;
                    s += wo[k] * xb[(size_t(ic) * size_t(height) + size_t(iy)) * size_t(width) + size_t(ix)];
                }
                s = g.warp_sum(s);
                if (g.lane() == 0) slots[g.warp_id()] = s;
                g.sync();
                if (g.warp_id() == 0) {
                    float v = slots[g.lane() & 7u];
                    for (uint32_t m = 4; m > 0; m >>= 1) v = v + g.shfl_xor(v, m);
                    if (t == 0)
                        out[((size_t(bc) * size_t(out_h)) + oy) * size_t(out_w) + ox] = v;
                }
                g.sync();  // the slots are cleared again for the next element
            }
}
