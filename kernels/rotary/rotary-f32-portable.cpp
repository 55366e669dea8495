// Rotary position embedding over a range of rows.
#include <math.h>

#include "kernels/rotary/rotary.h"

namespace qx_kernels {

void rotary_rows_f32_portable(size_t begin, size_t end, size_t T, size_t heads, size_t D, int32_t first, float step,
                            const float *in, float *out) {
    const size_t half = D / 2, row = heads * D;
    for (size_t f = begin; f < end; f++) {
        const float t = (float)((int64_t)first + (int64_t)(f % T));
        const size_t base = f * row;
        for (size_t i = 0; i < half; i++) {
            const float theta = expf((float)i * step) * t;
            float s, c;
            sincosf(theta, &s, &c);
            for (size_t hd = 0; hd < heads; hd++) {
                const size_t at = base + hd * D + i;
                const float x1 = in[at], x2 = in[at + half];
                out[at] = c * x1 - s * x2;
                out[at + half] = x1 * s + x2 * c;
            }
        }
    }
}

}  // namespace qx_kernels
