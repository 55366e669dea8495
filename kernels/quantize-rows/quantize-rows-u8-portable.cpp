// Float rows to uint8 codes with one (scale, min) pair per row.
#include <math.h>

#include "kernels/quantize-rows/quantize-rows.h"
#include "kernels/quantize-rows/quantize-rows-u8-rows.h"

namespace qx_kernels {

// fminf and fmaxf as the C library computes them, spelled out: the library
// leaves open which zero meets -0 and +0 gives, and a compiler may pick
// another where it inlines them. Here: the operand that is not NaN, and on
// a tie the second.
static inline float min_step(float a, float b) {
    if (b != b) return a;
    if (a != a) return b;
    return a < b ? a : b;
}
static inline float max_step(float a, float b) {
    if (b != b) return a;
    if (a != a) return b;
    return a > b ? a : b;
}

void quantize_row_range_u8(const float *x, size_t cols, float *mn, float *mx) {
    float lo = x[0], hi = x[0];
    for (size_t k = 1; k < cols; k++) {
        hi = max_step(hi, x[k]);
        lo = min_step(lo, x[k]);
    }
    *mn = lo;
    *mx = hi;
}

namespace {

struct portable_steps {
    static bool min_max(const float *x, size_t cols, float *mn, float *mx) {
        float lo = x[0], hi = x[0];
        bool unordered = x[0] != x[0];
        for (size_t k = 1; k < cols; k++) {
            const float v = x[k];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            unordered |= v != v;
        }
        *mn = lo;
        *mx = hi;
        return !unordered && lo != 0.0f && hi != 0.0f;
    }
    // lroundf of q in (0, 255): the integer part, plus one from a fraction
    // of one half up (halves away from zero). Values that are not finite,
    // or whose quotient falls outside 0..255, are clamped there.
    static uint8_t code(float x, float mn, float scale) {
        const float q = (x - mn) / scale;
        if (!(q > 0.0f)) return 0;
        if (q >= 255.0f) return 255;
        const int t = (int)q;
        return (uint8_t)(t + (q - (float)t >= 0.5f));
    }
    static void codes(const float *x, size_t cols, float mn, float scale, uint8_t *out) {
        for (size_t k = 0; k < cols; k++) out[k] = code(x[k], mn, scale);
    }
};

}  // namespace

void quantize_rows_u8_portable(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs) {
    quantize_rows::rows_u8<portable_steps>(rows, cols, src, codes, pairs);
}

}  // namespace qx_kernels
