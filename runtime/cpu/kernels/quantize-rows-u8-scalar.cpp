// Float rows to uint8 codes with one (scale, min) pair per row.
#include <math.h>

#include "runtime/cpu/kernels/kernels.h"

namespace qx_kernels {

// Code of one value: lroundf of (x - min) / scale, halves rounded up. A
// constant row (scale 0) would divide 0 by 0: its codes are 0. Values that
// are not finite, or whose quotient falls outside 0..255, are clamped there.
static inline uint8_t quantize_code(float x, float min, float scale) {
    if (!(scale > 0.0f)) return 0;
    const float q = (x - min) / scale;
    if (!(q > 0.0f)) return 0;
    if (q >= 255.0f) return 255;
    return (uint8_t)lroundf(q);
}

void quantize_rows_u8_scalar(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs) {
    if (cols == 0) return;
    for (size_t r = 0; r < rows; r++) {
        const float *x = src + r * cols;
        float mx = x[0], mn = x[0];
        for (size_t k = 1; k < cols; k++) {
            mx = fmaxf(mx, x[k]);
            mn = fminf(mn, x[k]);
        }
        const float scale = (mx - mn) / 255.0f;
        pairs[2 * r] = scale;
        pairs[2 * r + 1] = mn;
        uint8_t *code = codes + r * cols;
        for (size_t k = 0; k < cols; k++) code[k] = quantize_code(x[k], mn, scale);
    }
}

}  // namespace qx_kernels
