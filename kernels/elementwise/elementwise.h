// Element-wise float range kernels of op_add, op_mul, op_scale and the
// row-vector operators (op_add_vector, op_sub_vector, op_div_vector). Each
// works on the n elements or `rows` rows it is given (any count, any
// alignment), so each thread runs it on its own range; the generic operators
// run the portable forms. Every variant gives the portable form's bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

// op_add, op_mul: out[i] = a[i] op b[i]; op_scale: out[i] = in[i] * s.
typedef void (*binary_f32_fn)(size_t n, const float *a, const float *b, float *out);
typedef void (*scale_f32_fn)(size_t n, float s, const float *in, float *out);
void add_f32_portable(size_t n, const float *a, const float *b, float *out);
void add_f32_sse41(size_t n, const float *a, const float *b, float *out);
void add_f32_avx(size_t n, const float *a, const float *b, float *out);
void add_f32_avx512(size_t n, const float *a, const float *b, float *out);
void mul_f32_portable(size_t n, const float *a, const float *b, float *out);
void mul_f32_sse41(size_t n, const float *a, const float *b, float *out);
void mul_f32_avx(size_t n, const float *a, const float *b, float *out);
void mul_f32_avx512(size_t n, const float *a, const float *b, float *out);
void scale_f32_portable(size_t n, float s, const float *in, float *out);
void scale_f32_sse41(size_t n, float s, const float *in, float *out);
void scale_f32_avx(size_t n, float s, const float *in, float *out);
void scale_f32_avx512(size_t n, float s, const float *in, float *out);
// op_add_vector, op_sub_vector, op_div_vector: out[r][c] = a[r][c] op v[c].
typedef void (*row_vector_f32_fn)(size_t rows, size_t cols, const float *a, const float *v, float *out);
void add_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out);
void add_row_vector_f32_sse41(size_t rows, size_t cols, const float *a, const float *v, float *out);
void add_row_vector_f32_avx(size_t rows, size_t cols, const float *a, const float *v, float *out);
void add_row_vector_f32_avx512(size_t rows, size_t cols, const float *a, const float *v, float *out);
void sub_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out);
void div_row_vector_f32_portable(size_t rows, size_t cols, const float *a, const float *v, float *out);

}  // namespace qx_kernels
