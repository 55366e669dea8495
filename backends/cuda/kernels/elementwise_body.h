// Bodies of the element-wise and row-vector kernels: one element per thread.
#pragma once

#include <math.h>

#include "backends/grid/grid_kernel.h"

template <class G>
QX_GRID_FN uint32_t qx_global_x(G &g) {
    return g.block_x() * g.block_dim_x() + g.thread_x();
}

template <class G>
QX_GRID_FN void add_body(G &g, int n, float *out, float *a, float *b) {
    const uint32_t i = qx_global_x(g);
    if (i < uint32_t(n)) out[i] = a[i] + b[i];
}

template <class G>
QX_GRID_FN void mul_body(G &g, int n, float *out, float *a, float *b) {
    const uint32_t i = qx_global_x(g);
    if (i < uint32_t(n)) out[i] = a[i] * b[i];
}

template <class G>
QX_GRID_FN void scale_body(G &g, int n, float *out, float factor, float *in) {
    const uint32_t i = qx_global_x(g);
    if (i < uint32_t(n)) out[i] = in[i] * factor;
}

template <class G>
QX_GRID_FN void relu_body(G &g, int n, float *out, float *in) {
    const uint32_t i = qx_global_x(g);
    if (i < uint32_t(n)) out[i] = in[i] > 0.0f ? in[i] : 0.0f;
}

template <class G>
QX_GRID_FN void gelu_body(G &g, int n, float *out, float *in) {
    const uint32_t i = qx_global_x(g);
    if (i < uint32_t(n)) {
        const float x = in[i];
        out[i] = x / (1.0f + expf(-1.702f * x));
    }
}

template <class G>
QX_GRID_FN void silu_body(G &g, int n, float *out, float *in) {
    const uint32_t i = qx_global_x(g);
    if (i < uint32_t(n)) {
        const float x = in[i];
        out[i] = x / (1.0f + expf(-x));
    }
}

// Rows along x, columns along y, 8 x 8 blocks.
struct qx_add_op {
    QX_GRID_FN float operator()(float a, float v) const { return a + v; }
};
struct qx_sub_op {
    QX_GRID_FN float operator()(float a, float v) const { return a - v; }
};
struct qx_div_op {
    QX_GRID_FN float operator()(float a, float v) const { return a / v; }
};

// Column stride of the add kernel: the launcher clamps the grid's y extent at
// 65535 blocks of 8 columns.
enum { QX_ROW_VECTOR_COL_STRIDE = 65535 * 8 };

template <class G, class F>
QX_GRID_FN void row_vector_body(G &g, int rows, int cols, float *out, float *a, float *v, uint32_t col_stride) {
    const uint32_t r = g.block_x() * 8u + g.thread_x();
    if (r >= uint32_t(rows)) return;
    const size_t base = size_t(r) * size_t(uint32_t(cols));
    // A stride of 0: one element per thread.
    for (uint32_t c = g.block_y() * 8u + g.thread_y(); c < uint32_t(cols); c += col_stride) {
        out[base + c] = F()(a[base + c], v[c]);
        if (col_stride == 0) break;
    }
}

template <class G>
QX_GRID_FN void add_vector_body(G &g, int rows, int cols, float *out, float *a, float *v) {
    row_vector_body<G, qx_add_op>(g, rows, cols, out, a, v, QX_ROW_VECTOR_COL_STRIDE);
}
// Division and subtraction: one element per thread (their grid is not clamped).
template <class G>
QX_GRID_FN void div_vector_body(G &g, int rows, int cols, float *out, float *a, float *v) {
    row_vector_body<G, qx_div_op>(g, rows, cols, out, a, v, 0);
}
template <class G>
QX_GRID_FN void sub_vector_body(G &g, int rows, int cols, float *out, float *a, float *v) {
    row_vector_body<G, qx_sub_op>(g, rows, cols, out, a, v, 0);
}

// Float matrix product with transposed weights: block (r, by) of 32 x 8
// threads; output column j = by * 8 + thread_y, then j + 524280, ... (the
// launcher clamps the grid's y extent at 65535). The lanes split the dot
// product.
template <class G>
QX_GRID_FN void matmul_body(G &g, float *out, const float *x, const float *w, int rows, int n, int k) {
    (void)rows;
    const uint32_t r = g.block_x();
    const float *xr = x + size_t(r) * size_t(uint32_t(k));
    for (uint32_t j = g.block_y() * 8u + g.thread_y(); j < uint32_t(n); j += uint32_t(QX_ROW_VECTOR_COL_STRIDE)) {
        const float *wr = w + size_t(j) * size_t(uint32_t(k));
        float s = 0.0f;
        for (uint32_t l = g.thread_x(); l < uint32_t(k); l += 32u) s = fmaf(xr[l], wr[l], s);
        s = g.warp_sum(s);
        if (g.thread_x() == 0) out[size_t(r) * size_t(uint32_t(n)) + j] = s;
    }
}
