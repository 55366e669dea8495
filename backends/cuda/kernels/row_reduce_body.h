// Bodies of the float row kernels: softmax and layer normalisation, one
// block of 512 threads per row. Row reductions: warp shuffles, then one slot
// per warp in shared memory.
#pragma once

#include <math.h>

#include "backends/grid/grid_kernel.h"

QX_GRID_FN float qx_rsqrt(float x) {
#if defined(__CUDA_ARCH__)
    return rsqrtf(x);
#else
    return 1.0f / sqrtf(x);
#endif
}

// Combines the 16 warp slots in the first warp (16-lane segments); thread 0
// leaves the result in slot 0. MAX picks the maximum, else the sum.
template <bool MAX, class G>
QX_GRID_FN float qx_block_combine(G &g, float *slots, float v) {
    if (g.lane() == 0) slots[g.warp_id()] = v;
    g.sync();
    if (g.warp_id() == 0) {
        v = slots[g.lane() & 15u];
        for (uint32_t m = 8; m > 0; m >>= 1) {
            const float o = g.shfl_xor(v, m);
            v = MAX ? (o > v ? o : v) : v + o;
        }
        if (g.lane() == 0) slots[0] = v;
    }
    g.sync();
    v = slots[0];
    g.sync();  // slot 0 is written again by the next reduction
    return v;
}

template <class G>
QX_GRID_FN void softmax_body(G &g, int n, float *out, float *in) {
    const size_t base = size_t(g.block_x()) * size_t(uint32_t(n));
    const float *x = in + base;
    float *y = out + base;
    const uint32_t t = g.thread_x(), step = g.block_dim_x();
    QX_GRID_SHARED(g, float, slots, 32);
    float m = -INFINITY;
    for (uint32_t j = t; j < uint32_t(n); j += step) m = x[j] > m ? x[j] : m;
    m = qx_block_combine<true>(g, slots, g.warp_max(m));
    float s = 0.0f;
    for (uint32_t j = t; j < uint32_t(n); j += step) {
        const float e = expf(x[j] - m);
        y[j] = e;
        s += e;
    }
    s = qx_block_combine<false>(g, slots, g.warp_sum(s));
    const float inv = 1.0f / s;
    for (uint32_t j = t; j < uint32_t(n); j += step) y[j] = y[j] * inv;
}

template <class G>
QX_GRID_FN void layer_norm_body(G &g, int n, float eps, float *out, float *in, float *gamma, float *beta) {
    const size_t base = size_t(g.block_x()) * size_t(uint32_t(n));
    const float *x = in + base;
    float *y = out + base;
    const uint32_t t = g.thread_x(), step = g.block_dim_x();
    QX_GRID_SHARED(g, float, sums, 32);
    QX_GRID_SHARED(g, float, squares, 32);
    if (t < 32) {
        sums[t] = 0.0f;
        squares[t] = 0.0f;
    }
    g.sync();
    float s = 0.0f, q = 0.0f;
    for (uint32_t j = t; j < uint32_t(n); j += step) {
        s += x[j];
        q = fmaf(x[j], x[j], q);
    }
    s = g.warp_sum(s);
    q = g.warp_sum(q);
    if (step > 32) {
        if (g.lane() == 0) {
            sums[g.warp_id()] = s;
            squares[g.warp_id()] = q;
        }
        g.sync();
        s = g.warp_sum(sums[g.lane()]);
        q = g.warp_sum(squares[g.lane()]);
    }
    const float mean = s / float(n);
    const float var = q / float(n) - mean * mean;
    const float inv = qx_rsqrt(var + eps);
    for (uint32_t j = t; j < uint32_t(n); j += step) y[j] = fmaf(gamma[j], (x[j] - mean) * inv, beta[j]);
}
