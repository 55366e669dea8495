// op_normalize_i16: rows of n channels, ((x - mean) * scale) >> 10 with
// saturation.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

// Every variant reads rows of n contiguous values from in and writes them to out. The same
// length-n mean and scale apply to every row.
typedef void (*normalize_rows_i16_fn)(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                                      size_t rows, size_t n);
// Accepts any n, including 0, and rows = 0 writes nothing.
void normalize_rows_i16_portable(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                               size_t rows, size_t n);
void normalize_rows_i16_sse41(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                              size_t rows, size_t n);  // n % 8 == 0
void normalize_rows_i16_avx2(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                             size_t rows, size_t n);  // n % 16 == 0

}  // namespace qx_kernels
