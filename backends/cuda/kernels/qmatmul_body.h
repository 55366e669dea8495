// Bodies of the quantised matrix product kernels (layout: qweight_layout.h).
#pragma once

#include <stdint.h>

#include "backends/cuda/kernels/qweight_layout.h"

// 2^(k - 35): the exponent factors of a 16-bit scale.
static QX_GRID_CONSTANT float EXPONENT_GPU[32] = {
    0x1p-35f, 0x1p-34f, 0x1p-33f, 0x1p-32f, 0x1p-31f, 0x1p-30f, 0x1p-29f, 0x1p-28f,
    0x1p-27f, 0x1p-26f, 0x1p-25f, 0x1p-24f, 0x1p-23f, 0x1p-22f, 0x1p-21f, 0x1p-20f,
    0x1p-19f, 0x1p-18f, 0x1p-17f, 0x1p-16f, 0x1p-15f, 0x1p-14f, 0x1p-13f, 0x1p-12f,
    0x1p-11f, 0x1p-10f, 0x1p-9f,  0x1p-8f,  0x1p-7f,  0x1p-6f,  0x1p-5f,  0x1p-4f,
};

// Entry i of a constant table; nvcc's host pass compiles the bodies too,
// where constant memory cannot be read (they never run there).
#if defined(__CUDACC__) && !defined(__CUDA_ARCH__)
#define QX_CONST_AT(t, i) ((void)(i), decltype(+(t)[0])(0))
#else
#define QX_CONST_AT(t, i) ((t)[i])
#endif

// Sign bit 15, exponent bits 10-14, mantissa bits 0-9 without implicit one.
QX_GRID_FN float qx_qscale16(uint32_t v) {
    return float(1 - 2 * int((v >> 15) & 1u)) * float(v & 1023u) * QX_CONST_AT(EXPONENT_GPU, (v >> 10) & 31u);
}

template <class G>
QX_GRID_FN void qgather_body(G &g, float *x, unsigned int *perm, int k, float *permuted) {
    const uint32_t i = g.block_x() * g.block_dim_x() + g.thread_x();
    if (i < uint32_t(k)) permuted[i] = x[perm[i]];
}

// One input row: thread t of block (bx, by) takes output row r = t % 16 of
// block bx*16 + t/16 and groups by*4 .. by*4 + 3; one atomic addition per
// thread.
template <int W, class G>
QX_GRID_FN void qmatvec_body(G &g, float *permuted, int in_off, unsigned short *pairs, int pair_off,
                             unsigned char *codes, int w_off, int groups, int blocks, float *y) {
    const uint32_t t = g.thread_x();
    const uint32_t b = g.block_x() * 16 + t / 16, r = t % 16;
    if (b >= uint32_t(blocks)) return;
    float sum = 0.0f;
    for (uint32_t jj = 0; jj < 4; jj++) {
        const uint32_t j = g.block_y() * 4 + jj;
        if (j >= uint32_t(groups)) break;
        const size_t idx = size_t(b) * uint32_t(groups) + j;
        const float offset = qx_qscale16(pairs[size_t(pair_off) + 2 * idx]);
        const float scale = qx_qscale16(pairs[size_t(pair_off) + 2 * idx + 1]);
        const qx_fields f = qx_row_fields<W>(codes + size_t(uint32_t(w_off)) + idx * 16 * W, r);
        const float *x = permuted + size_t(uint32_t(in_off)) + 8 * size_t(j);
        float s = 0.0f, d = 0.0f;
        QX_UNROLL
        for (int i = 0; i < 8; i++) {
            s = s + x[i];
            d = fmaf(float(qx_field_code<W>(f, i)), x[i], d);
        }
        sum = sum + (offset * s + scale * d);
    }
    g.atomic_add(&y[size_t(b) * 16 + r], sum);
}

template <class G>
QX_GRID_FN void qgather_rows_body(G &g, float *x, unsigned int *perm, int rows, int k, float *xg) {
    const uint32_t i = g.block_x() * g.block_dim_x() + g.thread_x(), n = g.block_y();
    if (i >= uint32_t(k)) return;
    xg[(size_t(i / 8) * uint32_t(rows) + n) * 8 + i % 8] = x[size_t(n) * uint32_t(k) + perm[i]];
}

template <class G>
QX_GRID_FN void qdecode_pairs_body(G &g, float *decoded, unsigned short *pairs, int pair_off, int groups,
                                   int blocks) {
    const size_t n = 2 * size_t(uint32_t(groups)) * uint32_t(blocks);
    const size_t step = size_t(g.grid_dim_x()) * g.block_dim_x();
    for (size_t i = size_t(g.block_x()) * g.block_dim_x() + g.thread_x(); i < n; i += step)
        decoded[i] = qx_qscale16(pairs[size_t(pair_off) + i]);
}

// The tiled product of one width. Thread t owns output rows
// OUTS_PER_THREAD*a .. of output block bx*BLOCKS + (t/8) % BLOCKS (a = t % 4)
// and input rows by*ROWS + (t/4) % 2 + 2k: OUTS_PER_THREAD x ROWS_PER_THREAD
// accumulators in registers. Per group, the block stages the group's inputs
// of its ROWS rows and the group's codes of its BLOCKS output blocks in
// shared memory; each staged code serves ROWS_PER_THREAD rows, each staged
// input OUTS_PER_THREAD outputs.
template <int W, int BLOCKS, int ROWS, int GROUPS, int ROWS_PER_THREAD, int OUTS_PER_THREAD, int THREADS, class G>
QX_GRID_FN void qmatmul_tile_body(G &g, float *xg, int x_off, float *decoded, unsigned char *codes, int w_off,
                                  int groups, int blocks, int rows, float *y) {
    static_assert(THREADS == 4 * 2 * BLOCKS && ROWS == 2 * ROWS_PER_THREAD && 4 * OUTS_PER_THREAD == 16 &&
                      GROUPS == 1 && THREADS == 2 * ROWS,
                  "thread mapping");
    enum { WORDS = 4 * W };  // 32-bit words of one block
    QX_GRID_SHARED(g, float, xt, ROWS * 8);
    QX_GRID_SHARED(g, uint32_t, ct, BLOCKS * WORDS);
    const uint32_t t = g.thread_x();
    const uint32_t a = t % 4, half = (t / 4) % 2, local = (t / 8) % BLOCKS;
    const uint32_t bo = g.block_x() * BLOCKS + local, n0 = g.block_y() * ROWS;
    const uint32_t R = uint32_t(rows), P = uint32_t(blocks), J = uint32_t(groups);
    const float *xw = xg + size_t(uint32_t(x_off));
    const unsigned char *cw = codes + size_t(uint32_t(w_off));
    float acc[OUTS_PER_THREAD][ROWS_PER_THREAD];
    QX_UNROLL
    for (int o = 0; o < OUTS_PER_THREAD; o++) {
        QX_UNROLL
        for (int k = 0; k < ROWS_PER_THREAD; k++) acc[o][k] = 0.0f;
    }
    for (uint32_t j = 0; j < J; j++) {
        {
            const uint32_t row = t / 2, h = (t % 2) * 4, n = n0 + row;
            const float *src = xw + (size_t(j) * R + n) * 8 + h;
            QX_UNROLL
            for (int k = 0; k < 4; k++) xt[row * 8 + h + k] = n < R ? src[k] : 0.0f;
        }
        QX_NO_UNROLL
        for (uint32_t u = t; u < uint32_t(BLOCKS * WORDS); u += THREADS) {
            const uint32_t b = g.block_x() * BLOCKS + u / WORDS;
            ct[u] = b < P ? qx_load32(cw + (size_t(b) * J + j) * 16 * W + 4 * (u % WORDS)) : 0u;
        }
        g.sync();
        float offset = 0.0f, scale = 0.0f;
        if (bo < P) {
            offset = decoded[2 * (size_t(bo) * J + j)];
            scale = decoded[2 * (size_t(bo) * J + j) + 1];
        }
        const unsigned char *blk = reinterpret_cast<const unsigned char *>(ct + local * WORDS);
        qx_fields f[OUTS_PER_THREAD];
        QX_UNROLL
        for (int o = 0; o < OUTS_PER_THREAD; o++) f[o] = qx_row_fields<W>(blk, a * OUTS_PER_THREAD + o);
        // Inputs outermost: each staged input is read once for all rows.
        QX_UNROLL
        for (int i = 0; i < 8; i++) {
            float w[OUTS_PER_THREAD];
            QX_UNROLL
            for (int o = 0; o < OUTS_PER_THREAD; o++) w[o] = fmaf(scale, float(qx_field_code<W>(f[o], i)), offset);
            QX_UNROLL
            for (int k = 0; k < ROWS_PER_THREAD; k++) {
                const float x = xt[(half + 2 * k) * 8 + i];
                QX_UNROLL
                for (int o = 0; o < OUTS_PER_THREAD; o++) acc[o][k] = fmaf(x, w[o], acc[o][k]);
            }
        }
        g.sync();
    }
    if (bo >= P) return;
    QX_UNROLL
    for (int k = 0; k < ROWS_PER_THREAD; k++) {
        const uint32_t n = n0 + half + 2 * k;
        if (n >= R) break;
        QX_UNROLL
        for (int o = 0; o < OUTS_PER_THREAD; o++)
            g.atomic_add(&y[(size_t(bo) * R + n) * 16 + a * OUTS_PER_THREAD + o], acc[o][k]);
    }
}

template <class G>
QX_GRID_FN void qtiles_to_rows_body(G &g, float *y, int rows, int m, float *out) {
    const uint32_t o = g.block_x() * g.block_dim_x() + g.thread_x(), n = g.block_y();
    if (o >= uint32_t(m)) return;
    out[size_t(n) * uint32_t(m) + o] = y[(size_t(o / 16) * uint32_t(rows) + n) * 16 + o % 16];
}

