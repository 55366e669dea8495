// Saturation and the Q15 sigmoid and tanh of the fixed-point kernels.
#pragma once

#include "qx_tables.h"

static inline int qx_sat16(long v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : int(v)); }
static inline int qx_sat32(long v) {
    return v < -2147483647L - 1 ? -2147483647 - 1 : (v > 2147483647L ? 2147483647 : int(v));
}

// Sigmoid of a Q10 value as Q15, interpolated in the table.
static inline int qx_sigmoid_q15(int v) {
    v = v < -8192 ? -8192 : (v > 8128 ? 8128 : v);
    const int u = v & 16383, f = u & 63;
    return ((64 - f) * int(QX_SIGMOID_TABLE[u >> 6]) + f * int(QX_SIGMOID_TABLE[(u + 63) >> 6])) >> 6;
}
// tanh(v) = 2 sigmoid(2v) - 1.
static inline int qx_tanh_q15(int v) { return qx_sat16(2 * long(qx_sigmoid_q15(qx_sat16(2 * long(v)))) - 32768); }
