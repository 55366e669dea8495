// op_matmul: one output, Σ x[k] × w[k] over n inputs.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

typedef float (*matmul_dot_f32_fn)(const float *x, const float *w, size_t n);
float matmul_dot_f32_portable(const float *x, const float *w, size_t n);
float matmul_dot_f32_avx2(const float *x, const float *w, size_t n);  // n % 32 == 0

}  // namespace qx_kernels
