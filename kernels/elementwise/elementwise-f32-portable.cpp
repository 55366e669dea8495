// Element-wise float range kernels: sums, products, scalings and row-vector
// arithmetic over the elements or rows they are given. The generic
// operators run these same bodies; the vector variants give the same bits.
#include "kernels/elementwise/elementwise.h"

namespace qx_kernels {

void add_f32_portable(size_t n, const float *a, const float *b, float *out) {
    for (size_t i = 0; i < n; i++) out[i] = a[i] + b[i];
}

void mul_f32_portable(size_t n, const float *a, const float *b, float *out) {
    for (size_t i = 0; i < n; i++) out[i] = a[i] * b[i];
}

void scale_f32_portable(size_t n, float s, const float *in, float *out) {
    for (size_t i = 0; i < n; i++) out[i] = in[i] * s;
}

void add_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out) {
    for (size_t r = 0; r < rows; r++)
        for (size_t c = 0; c < cols; c++) out[r * cols + c] = a[r * cols + c] + v[c];
}

void sub_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out) {
    for (size_t r = 0; r < rows; r++)
        for (size_t c = 0; c < cols; c++) out[r * cols + c] = a[r * cols + c] - v[c];
}

void div_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out) {
    for (size_t r = 0; r < rows; r++)
        for (size_t c = 0; c < cols; c++) out[r * cols + c] = a[r * cols + c] / v[c];
}

}  // namespace qx_kernels
