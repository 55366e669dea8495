// op_linear_i8 / op_linear_i8_accumulate: Σ w[k] × x[k] over n inputs,
// accumulated in 64 bits so long rows of extreme values cannot overflow.
// Integer sums: every variant gives the portable result.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qx_kernels {

typedef int64_t (*linear_dot_i8_fn)(const int16_t *x, const int8_t *w, size_t n);
int64_t linear_dot_i8_portable(const int16_t *x, const int8_t *w, size_t n);
int64_t linear_dot_i8_sse41(const int16_t *x, const int8_t *w, size_t n);  // 8 per step, scalar tail
int64_t linear_dot_i8_avx2(const int16_t *x, const int8_t *w, size_t n);   // 16 per step, scalar tail
// Terms [k, n) added singly to acc: the portable rule and the SIMD tails.
static inline int64_t linear_dot_i8_from(int64_t acc, const int16_t *x, const int8_t *w, size_t k, size_t n) {
    for (; k < n; k++) acc += (int32_t)w[k] * (int32_t)x[k];
    return acc;
}
// Two outputs per pass over one input row (rows w0 and w1).
typedef void (*linear_dot2_i8_fn)(const int16_t *x, const int8_t *w0, const int8_t *w1, size_t n, int64_t out[2]);
void linear_dot2_i8_sse41(const int16_t *x, const int8_t *w0, const int8_t *w1, size_t n, int64_t out[2]);
void linear_dot2_i8_avx2(const int16_t *x, const int8_t *w0, const int8_t *w1, size_t n, int64_t out[2]);

// Final rounding of the linear layers from the 64-bit accumulator.
static inline int16_t linear_i8_store(int64_t acc) {
    int64_t y = (acc + 64) >> 7;
    return (int16_t)(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
}
static inline int16_t linear_i8_accumulate(int16_t out, int64_t acc) {
    int64_t y = (int64_t)out + ((acc + 64) >> 7);
    return (int16_t)(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
}

}  // namespace qx_kernels
