// Bodies of the byte-moving kernels and the int16 channel normalisation.
#pragma once

#include <stddef.h>

#include "backends/grid/grid_kernel.h"

// Block r moves row r left by `shift` bytes in place, with min(shift, 32)
// threads. Every step first reads, then the block synchronises, then writes:
// with a shift below twice the block size a thread's write of step k+1 lands
// on bytes another thread reads at step k, so the threads must not drift
// apart. Every thread runs the same number of steps.
template <class G>
QX_GRID_FN void shift_rows_body(G &g, unsigned char *rows, int row_bytes, int shift) {
    unsigned char *row = rows + size_t(g.block_x()) * size_t(uint32_t(row_bytes));
    const int32_t keep = row_bytes - shift;
    const int32_t step = int32_t(g.block_dim_x());
    for (int32_t base = 0; base < keep; base += step) {
        const int32_t t = base + int32_t(g.thread_x());
        const unsigned char v = t < keep ? row[t + shift] : 0;
        g.sync();
        if (t < keep) row[t] = v;
        g.sync();
    }
}

// Output [batch][rows][cols] of `len`-byte elements from input
// [batch][cols][rows]. Block (b, y, z) copies element (y, z) and, past the
// clamped grid extent of 65535, the elements 65535 rows or columns further on.
template <class G>
QX_GRID_FN void transpose_body(G &g, int batch, int rows, int cols, int len, unsigned char *out,
                               unsigned char *in) {
    (void)batch;
    const size_t e = size_t(uint32_t(len));
    const size_t plane = size_t(uint32_t(rows)) * size_t(uint32_t(cols)) * e;
    unsigned char *ob = out + size_t(g.block_x()) * plane;
    const unsigned char *ib = in + size_t(g.block_x()) * plane;
    for (uint32_t y = g.block_y(); y < uint32_t(rows); y += 65535u)
        for (uint32_t z = g.block_z(); z < uint32_t(cols); z += 65535u) {
            unsigned char *dst = ob + (size_t(y) * size_t(uint32_t(cols)) + z) * e;
            const unsigned char *src = ib + (size_t(z) * size_t(uint32_t(rows)) + y) * e;
            for (uint32_t t = g.thread_x(); t < uint32_t(len); t += g.block_dim_x()) dst[t] = src[t];
        }
}

// out = clamp(((x - mean[c]) * scale[c]) >> 10) over [frames][channels], in
// 16 x 16 blocks (channels along x, frames along y).
template <class G>
QX_GRID_FN void normalize_i16_body(G &g, int channels, int frames, short *out, short *in, short *mean,
                                   short *scale) {
    const uint32_t c = g.block_x() * 16u + g.thread_x();
    const uint32_t f = g.block_y() * 16u + g.thread_y();
    if (c >= uint32_t(channels) || f >= uint32_t(frames)) return;
    const size_t k = size_t(f) * size_t(uint32_t(channels)) + c;
    int32_t v = ((int32_t(in[k]) - int32_t(mean[c])) * int32_t(scale[c])) >> 10;
    v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
    out[k] = short(v);
}

// Block b copies row idx[b] of a table of `table_rows` rows of `row_bytes`
// bytes to row b of the output, bytes t = thread, t + block size, ...; an
// index outside the table (the indices are data) gives a row of zeros, so no
// byte outside the table is read.
template <class G>
QX_GRID_FN void gather_rows_body(G &g, unsigned char *out, const unsigned char *table, const int *idx, int count,
                                 int row_bytes, int table_rows) {
    (void)count;
    if (row_bytes <= 0) return;
    const uint32_t b = g.block_x();
    const int32_t r = idx[b];
    const bool inside = r >= 0 && r < table_rows;
    const size_t len = size_t(uint32_t(row_bytes));
    unsigned char *dst = out + size_t(b) * len;
    const unsigned char *src = table + size_t(inside ? uint32_t(r) : 0u) * len;
    for (uint32_t t = g.thread_x(); t < uint32_t(row_bytes); t += g.block_dim_x()) dst[t] = inside ? src[t] : 0;
}
