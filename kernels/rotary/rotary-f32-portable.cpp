// Rotary position embedding over a range of positions.
#include <math.h>

#include "kernels/rotary/rotary.h"

namespace qx_kernels {

void rotary_rows_f32_portable(size_t begin, size_t end, size_t N, size_t T, size_t heads, size_t D, int32_t first,
                              float step, const float *in, float *out) {
    const size_t half = D / 2, row = heads * D;
    // Each pair's frequency, and at each position its angle's sine and
    // cosine, once for every block and head they rotate.
    constexpr size_t kStack = 128;
    float freq[kStack];
    for (size_t i0 = 0; i0 < half; i0 += kStack) {
        const size_t i1 = half - i0 < kStack ? half : i0 + kStack;
        for (size_t i = i0; i < i1; i++) freq[i - i0] = expf((float)i * step);
        for (size_t f = begin; f < end; f++) {
            const float t = (float)((int64_t)first + (int64_t)f);
            for (size_t i = i0; i < i1; i++) {
                const float theta = freq[i - i0] * t;
                float s, c;
                sincosf(theta, &s, &c);
                for (size_t n = 0; n < N; n++) {
                    const size_t base = (n * T + f) * row;
                    for (size_t hd = 0; hd < heads; hd++) {
                        const size_t at = base + hd * D + i;
                        const float x1 = in[at], x2 = in[at + half];
                        out[at] = c * x1 - s * x2;
                        out[at + half] = x1 * s + x2 * c;
                    }
                }
            }
        }
    }
}

}  // namespace qx_kernels
