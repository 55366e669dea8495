// op_softmax and op_softmax_i16: one row of n >= 1 values.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

typedef void (*softmax_row_f32_fn)(const float *in, float *out, size_t n);
void softmax_row_f32_portable(const float *in, float *out, size_t n);
void softmax_row_f32_sse41(const float *in, float *out, size_t n);  // n % 4 == 0
void softmax_row_f32_avx2(const float *in, float *out, size_t n);   // n % 8 == 0

// Q10 values to Q31 probabilities.
typedef void (*softmax_row_i16_fn)(const int16_t *in, int32_t *out, size_t n);
void softmax_row_i16_portable(const int16_t *in, int32_t *out, size_t n);
void softmax_row_i16_sse41(const int16_t *in, int32_t *out, size_t n);  // n % 8 == 0
void softmax_row_i16_avx2(const int16_t *in, int32_t *out, size_t n);   // n % 16 == 0
// e^(-d/1024) in Q31 for a Q10 distance d >= 0 (242 from 16383 on).
uint32_t exp_q31_i16(int32_t d);

}  // namespace qx_kernels
