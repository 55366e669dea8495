// Layer normalisation of whole rows, in single precision, sums in order.
#include <math.h>

#include "kernels/layer-norm/layer-norm.h"

namespace qx_kernels {

void layer_norm_rows_f32_portable(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                                float eps, float *out) {
    // An empty row would divide by zero; out is left untouched.
    if (cols == 0) return;
    for (size_t r = 0; r < rows; r++) {
        const float *xr = x + r * cols;
        float *yr = out + r * cols;
        float sum = 0.0f;
        for (size_t c = 0; c < cols; c++) sum += xr[c];
        const float mean = sum / (float)cols;
        // The variance comes from a second pass over the deviations from the mean. The vector
        // forms repeat this order lane by lane.
        float sq = 0.0f;
        for (size_t c = 0; c < cols; c++) {
            const float d = xr[c] - mean;
            sq += d * d;
        }
        const float var = sq / (float)cols;
        const float inv = 1.0f / sqrtf(var + eps);
        // Evaluated left to right: the deviation times inv, then times gamma, then plus beta.
        for (size_t c = 0; c < cols; c++) yr[c] = (xr[c] - mean) * inv * gamma[c] + beta[c];
    }
}

}  // namespace qx_kernels
