// Float rows to uint8 codes, 16 lanes (quantize-rows-u8-rows.h): the same
// pairs and codes as the scalar form.
#include "kernels/common/intrinsics-avx512.h"

#include "kernels/quantize-rows/quantize-rows.h"
#include "kernels/quantize-rows/quantize-rows-u8-rows.h"

namespace qx_kernels {
namespace {

// Lanes below `count` (1..15) set.
inline __mmask16 first_lanes(size_t count) { return (__mmask16)((1u << count) - 1); }

struct avx512_steps {
    static bool min_max(const float *x, size_t cols, float *mn, float *mx) {
        const __m512 first = _mm512_set1_ps(x[0]);
        __m512 lo = first, hi = first;
        __mmask16 unordered = 0;
        size_t k = 0;
        auto take = [&](__m512 v) {
            lo = _mm512_min_ps(lo, v);
            hi = _mm512_max_ps(hi, v);
            unordered |= _mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q);
        };
        for (; k + 16 <= cols; k += 16) take(_mm512_loadu_ps(x + k));
        // The last values, beside copies of the first.
        if (k < cols) take(_mm512_mask_loadu_ps(first, first_lanes(cols - k), x + k));
        *mn = _mm512_reduce_min_ps(lo);
        *mx = _mm512_reduce_max_ps(hi);
        return unordered == 0 && *mn != 0.0f && *mx != 0.0f;
    }
    // Codes of 16 values in 32-bit lanes: the quotient clamped to [0, 255]
    // (NaN to 0), then its integer part plus one from a fraction of one half
    // up, which is lroundf for these values.
    static __m512i code16(__m512 x, __m512 mn, __m512 scale) {
        const __m512 q = _mm512_div_ps(_mm512_sub_ps(x, mn), scale);
        const __m512 c = _mm512_min_ps(_mm512_max_ps(q, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
        const __m512i t = _mm512_cvttps_epi32(c);
        const __mmask16 up =
            _mm512_cmp_ps_mask(_mm512_sub_ps(c, _mm512_cvtepi32_ps(t)), _mm512_set1_ps(0.5f), _CMP_GE_OQ);
        return _mm512_mask_add_epi32(t, up, t, _mm512_set1_epi32(1));
    }
    static void codes(const float *x, size_t cols, float mn, float scale, uint8_t *out) {
        const __m512 m = _mm512_set1_ps(mn), s = _mm512_set1_ps(scale);
        size_t k = 0;
        for (; k + 16 <= cols; k += 16)
            _mm_storeu_si128((__m128i *)(out + k), _mm512_cvtepi32_epi8(code16(_mm512_loadu_ps(x + k), m, s)));
        if (k < cols) {
            const __mmask16 lanes = first_lanes(cols - k);
            _mm512_mask_cvtepi32_storeu_epi8(out + k, lanes, code16(_mm512_maskz_loadu_ps(lanes, x + k), m, s));
        }
    }
};

}  // namespace

void quantize_rows_u8_avx512(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs) {
    quantize_rows::rows_u8<avx512_steps>(rows, cols, src, codes, pairs);
}

}  // namespace qx_kernels
