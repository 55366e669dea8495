#include "kernels/conv2d/conv2d.h"

namespace qx_kernels {

// Products added one by one in the order kernel row, kernel column, channel.
float conv_dot_f32_portable(const float *in, size_t in_row_stride, const float *w, size_t kh, size_t span) {
    float acc = 0.0f;
    for (size_t r = 0; r < kh; r++) {
        const float *x = in + r * in_row_stride, *wr = w + r * span;
        for (size_t k = 0; k < span; k++) acc += x[k] * wr[k];
    }
    return acc;
}

}  // namespace qx_kernels
