/*
 * Row softmax in scalar code: find the row's maximum, write expf of each value minus it while
 * summing into s, then scale every term by 1/s.
 */
#include <math.h>

#include "kernels/softmax/softmax.h"

namespace qx_kernels {

void softmax_row_f32_portable(const float *in, float *out, size_t n) {
    float m = in[0];
    for (size_t j = 1; j < n; j++) m = fmaxf(m, in[j]);
    float s = 0.0f;
    for (size_t j = 0; j < n; j++) {
        out[j] = expf(in[j] - m);
        s += out[j];
    }
    const float inv = 1.0f / s;
    for (size_t j = 0; j < n; j++) out[j] *= inv;
}

}  // namespace qx_kernels
