/*
 * Keeps a single running sum, adding terms in index order, with each product rounded before it is
 * added.
 */
#include "kernels/matmul/matmul.h"

namespace qx_kernels {

float matmul_dot_f32_portable(const float *x, const float *w, size_t n) {
    float acc = 0.0f;
    for (size_t k = 0; k < n; k++) acc += x[k] * w[k];
    return acc;
}

}  // namespace qx_kernels
