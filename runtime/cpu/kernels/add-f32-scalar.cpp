/*
 * Adds two float arrays element by element, one value per step.
 */
#include "runtime/cpu/kernels/kernels.h"

namespace qx_kernels {

void add_f32_scalar(size_t n, const float *a, const float *b, float *out) {
    for (size_t i = 0; i < n; i++) out[i] = a[i] + b[i];
}

}  // namespace qx_kernels
