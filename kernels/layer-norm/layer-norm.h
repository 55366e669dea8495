// op_layer_norm over whole rows: (x - mean) * (1 / sqrt(var + eps)) * gamma
// + beta, both sums in column order. out may be x. Every variant gives the
// portable form's bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

typedef void (*layer_norm_rows_fn)(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                                   float eps, float *out);
void layer_norm_rows_f32_portable(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                                float eps, float *out);
void layer_norm_rows_f32_sse41(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                               float eps, float *out);
void layer_norm_rows_f32_avx(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                             float eps, float *out);

}  // namespace qx_kernels
