// op_quantize_rows_u8: source row r to codes row r and the pair (scale, min)
// at pairs[2r], pairs[2r + 1]. Every variant gives the portable form's bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

typedef void (*quantize_rows_u8_fn)(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
void quantize_rows_u8_portable(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
void quantize_rows_u8_sse41(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
void quantize_rows_u8_avx2(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
void quantize_rows_u8_avx512(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs);
// The minimum and maximum of one row of cols >= 1 values as the fminf and
// fmaxf chains from the first value give them.
void quantize_row_range_u8(const float *x, size_t cols, float *mn, float *mx);

}  // namespace qx_kernels
