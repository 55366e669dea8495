// Float rows to uint8 codes with one (scale, min) pair per row, over the
// minimum, maximum and code steps of one instruction set. Include only from
// the instruction-set files: everything here has internal linkage and is
// built with their instruction set.
#pragma once

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernels/quantize-rows/quantize-rows.h"

namespace {
namespace quantize_rows {

// V::min_max(x, cols, &mn, &mx): the row's extremes in any order; false
// where that may differ from the fminf/fmaxf chain from the first value
// (a NaN in the row, or an extreme equal to zero, whose sign the chain's
// order decides), and the chain gives them instead. V::codes(x, cols, mn,
// scale, code): lroundf((x - mn) / scale) as a byte, 0 below and at 0 and
// for NaN, 255 from 255 up; only called with scale > 0.
// Codes of a row 16 at a time through V::code16(x, mn, scale), 16 floats
// to 16 byte codes; the last values beside copies of the minimum.
template <class V>
void codes_by_16(const float *x, size_t cols, float mn, float scale, uint8_t *out) {
    size_t k = 0;
    for (; k + 16 <= cols; k += 16) _mm_storeu_si128((__m128i *)(out + k), V::code16(x + k, mn, scale));
    if (k < cols) {
        float last[16];
        uint8_t bytes[16];
        for (float &v : last) v = mn;
        memcpy(last, x + k, (cols - k) * sizeof(float));
        _mm_storeu_si128((__m128i *)bytes, V::code16(last, mn, scale));
        memcpy(out + k, bytes, cols - k);
    }
}

template <class V>
void rows_u8(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs) {
    if (cols == 0) return;
    for (size_t r = 0; r < rows; r++) {
        const float *x = src + r * cols;
        float mn, mx;
        if (!V::min_max(x, cols, &mn, &mx)) qx_kernels::quantize_row_range_u8(x, cols, &mn, &mx);
        const float scale = (mx - mn) / 255.0f;
        pairs[2 * r] = scale;
        pairs[2 * r + 1] = mn;
        uint8_t *code = codes + r * cols;
        // A constant row (scale 0) would divide 0 by 0: its codes are 0.
        if (scale > 0.0f)
            V::codes(x, cols, mn, scale, code);
        else
            memset(code, 0, cols);
    }
}

}  // namespace quantize_rows
}  // namespace
