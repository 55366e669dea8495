/*
 * Sums w[k] × x[k] over n terms, one at a time, into a 64-bit accumulator.
 */
#include "runtime/cpu/kernels/kernels.h"

namespace qx_kernels {

int64_t linear_dot_i8_scalar(const int16_t *x, const int8_t *w, size_t n) {
    int64_t acc = 0;
    for (size_t k = 0; k < n; k++) acc += (int32_t)w[k] * (int32_t)x[k];
    return acc;
}

}  // namespace qx_kernels
