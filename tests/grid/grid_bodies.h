// Kernel bodies of the grid executor test, also built for the GPU (with
// nvcc, grid_bodies.cu) so the GPU context compiles for each of them.
#pragma once

#include <stdint.h>

#include "backends/grid/grid_kernel.h"

// Tree sum over a block in shared memory: out[block] = sum of its inputs.
template <class G>
QX_GRID_FN void block_sum(G &g, const int32_t *in, int32_t *out) {
    QX_GRID_SHARED(g, int32_t, part, 256);
    const uint32_t t = g.thread_x();
    part[t] = in[g.block_x() * g.block_dim_x() + t];
    g.sync();
    for (uint32_t s = g.block_dim_x() / 2; s > 0; s /= 2) {
        if (t < s) part[t] += part[t + s];
        g.sync();
    }
    if (t == 0) out[g.block_x()] = part[0];
}

// Butterfly over xor shuffles: every lane ends with its warp's total.
template <class G>
QX_GRID_FN void warp_butterfly(G &g, const int32_t *in, int32_t *out) {
    const uint32_t i = g.block_x() * g.block_dim_x() + g.thread_x();
    int32_t v = in[i];
    for (uint32_t m = 16; m > 0; m /= 2) v += g.shfl_xor(v, m);
    out[i] = v;
}

// 8x8 tiles of a rows x cols matrix through shared memory. With `barrier`
// off, threads read tile entries other threads have not written yet.
template <class G>
QX_GRID_FN void transpose(G &g, const int32_t *in, int32_t *out, int32_t rows, int32_t cols, int32_t barrier) {
    QX_GRID_SHARED(g, int32_t, tile, 8 * 9);
    const uint32_t tx = g.thread_x(), ty = g.thread_y();
    const uint32_t r0 = g.block_y() * 8, c0 = g.block_x() * 8;
    tile[ty * 9 + tx] = in[(r0 + ty) * cols + c0 + tx];
    if (barrier) g.sync();
    out[(c0 + ty) * rows + r0 + tx] = tile[tx * 9 + ty];
}

// Per warp of a block whose last warp is partial: sum, max and min by lane 0.
template <class G>
QX_GRID_FN void warp_reduce(G &g, const int32_t *in, int32_t *out) {
    const uint32_t i = g.block_x() * g.block_dim_x() + g.thread_x();
    const int32_t s = g.warp_sum(in[i]);
    const int32_t hi = g.warp_max(in[i]);
    const int32_t lo = g.warp_min(in[i]);
    const uint32_t warps = (g.block_dim_x() + 31) / 32;
    const uint32_t w = g.block_x() * warps + g.warp_id();
    if (g.lane() == 0) {
        out[3 * w] = s;
        out[3 * w + 1] = hi;
        out[3 * w + 2] = lo;
    }
}

// Every index of a 3-D grid and block, a counter by atomic adds, and the
// dynamic shared region read back reversed across a barrier.
template <class G>
QX_GRID_FN void indices(G &g, int32_t *ids, int32_t *count, int32_t *reversed) {
    QX_GRID_DYN_SHARED(g, int32_t, dyn);
    const uint32_t bl = (g.block_z() * g.grid_dim_y() + g.block_y()) * g.grid_dim_x() + g.block_x();
    const uint32_t n = g.block_dim_x() * g.block_dim_y() * g.block_dim_z();
    const uint32_t t = g.thread_linear();
    ids[bl * n + t] = int32_t(bl * 1000 + g.thread_z() * 100 + g.thread_y() * 10 + g.thread_x());
    g.atomic_add(count, int32_t(1));
    dyn[t] = int32_t(t);
    g.sync();
    reversed[bl * n + t] = dyn[n - 1 - t];
}

// A barrier that only the first `reach` threads of each block call.
template <class G>
QX_GRID_FN void partial_barrier(G &g, int32_t reach, int32_t *out) {
    if (g.thread_linear() < uint32_t(reach)) g.sync();
    out[g.thread_linear()] = 1;
}

// A warp exchange that the odd lanes skip.
template <class G>
QX_GRID_FN void partial_shuffle(G &g, int32_t *out) {
    if (g.lane() % 2 == 0) out[g.thread_linear()] = g.shfl_xor(int32_t(g.lane()), 2);
}
