// op_rotary_embedding over positions [begin, end) of T in every block of
// [N][T][heads][D], position f at first + f: the pairs (i, D/2 + i) of every
// head rotated by expf(i * step) * position. In place when out is in.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

typedef void (*rotary_rows_f32_fn)(size_t begin, size_t end, size_t N, size_t T, size_t heads, size_t D,
                                   int32_t first, float step, const float *in, float *out);
void rotary_rows_f32_portable(size_t begin, size_t end, size_t N, size_t T, size_t heads, size_t D, int32_t first,
                              float step, const float *in, float *out);

}  // namespace qx_kernels
