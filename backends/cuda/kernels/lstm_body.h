// Body of the fixed-point recurrent cell: one thread per unit.
#pragma once

#include "backends/cuda/kernels/fixed_point_body.h"
#include "backends/cuda/kernels/sigmoid_table.h"

// Sigmoid of a Q10 value as Q15, interpolated in the table.
QX_GRID_FN int32_t qx_sigmoid_q15(int32_t v) {
    v = v < -8192 ? -8192 : (v > 8128 ? 8128 : v);
    const int32_t u = v & 16383, f = u & 63;
    return ((64 - f) * int32_t(QX_TABLE(QX_GPU_SIGMOID_TABLE, u >> 6)) + f * int32_t(QX_TABLE(QX_GPU_SIGMOID_TABLE, (u + 63) >> 6))) >> 6;
}
// tanh(v) = 2 sigmoid(2v) - 1.
QX_GRID_FN int32_t qx_tanh_q15(int32_t v) { return qx_sat16(2 * int64_t(qx_sigmoid_q15(qx_sat16(2 * int64_t(v)))) - 32768); }

// h, c: n units; z, cand, o: the three gate segments (z is also where
// `gates` starts). Afterwards the gate area holds tanh(c), the activated
// candidate and the activated output gate.
template <class G>
QX_GRID_FN void lstm_cell_body(G &g, int n, short *h, short *gates, short *c, short *z, short *cand, short *o) {
    (void)gates;
    const uint32_t i = g.block_x() * g.block_dim_x() + g.thread_x();
    if (i >= uint32_t(n)) return;
    z[i] = short(qx_sigmoid_q15(z[i]));
    cand[i] = short(qx_tanh_q15(cand[i]));
    o[i] = short(qx_sigmoid_q15(o[i]));
    const int32_t zi = z[i];
    c[i] = short(qx_sat16(int64_t((int32_t(c[i]) * (32767 - zi) + 16384) >> 15) +
                          int64_t((int32_t(cand[i]) * zi + 524288) >> 20)));
    z[i] = short(qx_tanh_q15(c[i]));
    h[i] = short(qx_sat16((int64_t(z[i]) * int64_t(o[i]) + 524288) >> 20));
}
