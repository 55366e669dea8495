// Body of the fixed-point softmax: one block of 256 threads per row of int16
// Q10 scores, int32 Q31 probabilities out.
#pragma once

#include "backends/cuda/kernels/exp_tables.h"
#include "backends/cuda/kernels/fixed_point_body.h"

// Sum over the 8 lanes of a lane's segment (lanes l with the same l / 8).
template <class G, class T>
QX_GRID_FN T qx_segment8_sum(G &g, T v) {
    for (uint32_t m = 4; m > 0; m >>= 1) v = v + g.shfl_xor(v, m);
    return v;
}

template <class G>
QX_GRID_FN void softmax_i16_body(G &g, int n, int *out, short *in) {
    if (n <= 0) return;  // an empty row: nothing to write (and no sum to divide by)
    const size_t base = size_t(g.block_x()) * size_t(uint32_t(n));
    const short *x = in + base;
    int *y = out + base;
    const uint32_t t = g.thread_x(), step = g.block_dim_x();

    QX_GRID_SHARED(g, int32_t, maxima, 8);
    QX_GRID_SHARED(g, int64_t, sums, 8);
    int32_t m = -32768;
    for (uint32_t j = t; j < uint32_t(n); j += step) m = x[j] > m ? x[j] : m;
    m = g.warp_max(m);
    if (g.lane() == 0) maxima[g.warp_id()] = m;
    g.sync();
    m = g.warp_max(maxima[g.lane() & 7u]);

    int64_t s = 0;
    for (uint32_t j = t; j < uint32_t(n); j += step) {
        int32_t d = int32_t(x[j]) - m;
        d = d < -32768 ? -32768 : d;
        int32_t a = d == -32768 ? 32767 : -d;
        a = a < 16383 ? a : 16383;
        const uint64_t p = uint64_t(QX_TABLE(QX_GPU_EXP_MSB_TABLE, a >> 7)) * QX_TABLE(QX_GPU_EXP_LSB_TABLE, a & 127);
        const int32_t e = qx_sat32(int64_t((p + (uint64_t(1) << 30)) >> 31));
        y[j] = e;
        s += e;
    }
    s = g.warp_sum(s);
    if (g.lane() == 0) sums[g.warp_id()] = s;
    g.sync();
    s = qx_segment8_sum(g, sums[g.lane() & 7u]);

    const int64_t r = qx_sat32(int64_t(uint64_t(1) << 62) / s);
    for (uint32_t j = t; j < uint32_t(n); j += step)
        y[j] = qx_sat32((r * int64_t(y[j]) + (int64_t(1) << 30)) >> 31);
}
