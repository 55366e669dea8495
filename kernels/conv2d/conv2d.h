// op_conv2d: one output value, a dot product over kernel rows. Row kh of the
// input window starts at in + kh * in_row_stride and row kh of the weights at
// w + kh * span; each row is `span` contiguous floats.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

typedef float (*conv_dot_f32_fn)(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span);
float conv_dot_f32_portable(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span);
// span % 4 == 0
float conv_dot_f32_sse41(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span);
// span % 8 == 0
float conv_dot_f32_avx2(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span);

}  // namespace qx_kernels
