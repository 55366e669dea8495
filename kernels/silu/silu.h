// op_silu, CPU table form: x * sigmoid(x) interpolated in QX_SILU_TABLE over
// (-12, 12); 0 from -12 down, x from 12 up and for NaN. A range kernel over
// the n elements it is given; every variant gives the portable form's bits.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

typedef void (*unary_f32_fn)(size_t n, const float *in, float *out);
void silu_f32_portable(size_t n, const float *in, float *out);
void silu_f32_sse41(size_t n, const float *in, float *out);
void silu_f32_avx2(size_t n, const float *in, float *out);
void silu_f32_avx512(size_t n, const float *in, float *out);

}  // namespace qx_kernels
