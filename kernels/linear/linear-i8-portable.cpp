/*
 * The scalar rule itself: all n terms are added singly, starting from zero.
 */
#include "kernels/linear/linear.h"

namespace qx_kernels {

int64_t linear_dot_i8_portable(const int16_t *x, const int8_t *w, size_t n) {
    return linear_dot_i8_from(0, x, w, 0, n);
}

}  // namespace qx_kernels
