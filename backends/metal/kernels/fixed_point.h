// Saturation and the Q15 sigmoid and tanh of the fixed-point kernels.
#pragma once

#include "qx_tables.h"

static inline int qx_sat16(long v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : int(v)); }
static inline int qx_sat32(long v) {
    return v < -2147483647L - 1 ? -2147483647 - 1 : (v > 2147483647L ? 2147483647 : int(v));
}

// Sum of a 64-bit value over the SIMD group. The SIMD-group functions take
// 32-bit integers at most, so the value goes in three parts, each summed
// exactly: v = hi * 2^32 + mid * 2^16 + lo with 0 <= mid, lo < 2^16. Exact
// while the group's total stays below 2^62 in magnitude.
static inline long qx_simd_sum_long(long v) {
    const int hi = int(v >> 32), mid = int((v >> 16) & 0xFFFF), lo = int(v & 0xFFFF);
    return long(simd_sum(hi)) * 4294967296L + long(simd_sum(mid)) * 65536L + long(simd_sum(lo));
}

// Sigmoid of a Q10 value as Q15, interpolated in the table.
static inline int qx_sigmoid_q15(int v) {
    v = v < -8192 ? -8192 : (v > 8128 ? 8128 : v);
    const int u = v & 16383, f = u & 63;
    return ((64 - f) * int(QX_SIGMOID_TABLE[u >> 6]) + f * int(QX_SIGMOID_TABLE[(u + 63) >> 6])) >> 6;
}
// tanh(v) = 2 sigmoid(2v) - 1.
static inline int qx_tanh_q15(int v) { return qx_sat16(2 * long(qx_sigmoid_q15(qx_sat16(2 * long(v)))) - 32768); }
