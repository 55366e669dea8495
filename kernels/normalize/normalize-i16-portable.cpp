/*
 * Scalar per-channel normalisation in 32-bit arithmetic: x = 1000, mean = 200 and scale = 2048
 * give (800 × 2048) >> 10 = 1600, which is then clamped to int16.
 */
#include "kernels/normalize/normalize.h"

namespace qx_kernels {

void normalize_rows_i16_portable(const int16_t *in, int16_t *out, const int16_t *mean, const int16_t *scale,
                               size_t rows, size_t n) {
    for (size_t r = 0; r < rows; r++) {
        const int16_t *x = in + r * n;
        int16_t *y = out + r * n;
        for (size_t c = 0; c < n; c++) {
            const int32_t v = (((int32_t)x[c] - mean[c]) * scale[c]) >> 10;
            y[c] = (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        }
    }
}

}  // namespace qx_kernels
