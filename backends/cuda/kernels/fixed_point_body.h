// Bodies of the fixed-point kernels: the int8 linear layers, the recurrent
// cell and the softmax. Integer arithmetic only, so every device gives the
// CPU operators' bits.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vector_types.h>

#include "backends/grid/grid_kernel.h"

// Reads entry i of a constant table. nvcc's host pass also compiles the
// bodies, where constant memory cannot be read; they never run there.
#if defined(__CUDACC__) && !defined(__CUDA_ARCH__)
#define QX_TABLE(t, i) ((void)(i), decltype(+(t)[0])(0))
#else
#define QX_TABLE(t, i) ((t)[i])
#endif

// Four int16 inputs read as one 8-byte unit.
struct alignas(8) short2x2 {
    short x, y, z, w;
};

QX_GRID_FN int32_t qx_sat16(int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : int32_t(v)); }
QX_GRID_FN int32_t qx_sat32(int64_t v) {
    return v < -2147483647 - 1 ? -2147483647 - 1 : (v > 2147483647 ? 2147483647 : int32_t(v));
}

// ---- int8 linear layers: block (bx, r) of 32 x 16 threads, output
// o = bx * 16 + thread_y of row r; the lanes split the dot product. Sums are
// 64-bit, as on the CPU: a long row of large products passes 2^31, and the
// result then saturates instead of wrapping.
template <bool ACCUMULATE, class G>
QX_GRID_FN void linear_i8_finish(G &g, short *out, const signed char *bias, int outputs, uint32_t o, int64_t acc) {
    acc = g.warp_sum(acc);
    if (g.thread_x() != 0) return;
    const int64_t t = (acc + int64_t(bias[o]) * 1024 + 64) >> 7;
    short *y = out + size_t(g.block_y()) * size_t(uint32_t(outputs)) + o;
    *y = short(qx_sat16(ACCUMULATE ? int64_t(*y) + t : t));
}

template <bool ACCUMULATE, class G>
QX_GRID_FN void linear_i8_plain(G &g, short *out, short *x, signed char *w, signed char *bias, int rows, int outputs,
                                int n) {
    (void)rows;
    const uint32_t o = g.block_x() * 16u + g.thread_y();
    if (o >= uint32_t(outputs)) return;  // the whole warp: its lanes share o
    const short *xr = x + size_t(g.block_y()) * size_t(uint32_t(n));
    const signed char *wr = w + size_t(o) * size_t(uint32_t(n));
    int64_t acc = 0;
    for (uint32_t j = g.thread_x(); j < uint32_t(n); j += 32u) acc += int32_t(wr[j]) * int32_t(xr[j]);
    linear_i8_finish<ACCUMULATE>(g, out, bias, outputs, o, acc);
}

// The packed form: n4 groups of four inputs. A group's four products fit in
// 32 bits (|sum| <= 2^24).
template <bool ACCUMULATE, class G>
QX_GRID_FN void linear_i8_packed(G &g, short *out, short2x2 *x, char4 *w, signed char *bias, int rows, int outputs,
                                 int n4) {
    (void)rows;
    const uint32_t o = g.block_x() * 16u + g.thread_y();
    if (o >= uint32_t(outputs)) return;
    const short2x2 *xr = x + size_t(g.block_y()) * size_t(uint32_t(n4));
    const char4 *wr = w + size_t(o) * size_t(uint32_t(n4));
    int64_t acc = 0;
    for (uint32_t j = g.thread_x(); j < uint32_t(n4); j += 32u) {
        const short2x2 a = xr[j];
        const char4 b = wr[j];
        acc += int32_t(b.x) * int32_t(a.x) + int32_t(b.y) * int32_t(a.y) + int32_t(b.z) * int32_t(a.z) +
               int32_t(b.w) * int32_t(a.w);
    }
    linear_i8_finish<ACCUMULATE>(g, out, bias, outputs, o, acc);
}

template <class G>
QX_GRID_FN void linear_i8_acc_plain_body(G &g, short *out, short *x, signed char *w, signed char *bias, int rows,
                                         int outputs, int n) {
    linear_i8_plain<true>(g, out, x, w, bias, rows, outputs, n);
}
template <class G>
QX_GRID_FN void linear_i8_acc_packed_body(G &g, short *out, short2x2 *x, char4 *w, signed char *bias, int rows,
                                          int outputs, int n4) {
    linear_i8_packed<true>(g, out, x, w, bias, rows, outputs, n4);
}
template <class G>
QX_GRID_FN void linear_i8_plain_body(G &g, short *out, short *x, signed char *w, signed char *bias, int rows,
                                     int outputs, int n) {
    linear_i8_plain<false>(g, out, x, w, bias, rows, outputs, n);
}
template <class G>
QX_GRID_FN void linear_i8_packed_body(G &g, short *out, short2x2 *x, char4 *w, signed char *bias, int rows,
                                      int outputs, int n4) {
    linear_i8_packed<false>(g, out, x, w, bias, rows, outputs, n4);
}
