// Float rows to uint8 codes, 4 lanes (quantize-rows-u8-rows.h): the same
// pairs and codes as the scalar form.
#include <smmintrin.h>
#include <string.h>

#include "kernels/quantize-rows/quantize-rows.h"
#include "kernels/quantize-rows/quantize-rows-u8-rows.h"

namespace qx_kernels {
namespace {

struct sse41_steps {
    static bool min_max(const float *x, size_t cols, float *mn, float *mx) {
        __m128 lo = _mm_set1_ps(x[0]), hi = lo, unordered = _mm_setzero_ps();
        size_t k = 0;
        auto take = [&](__m128 v) {
            lo = _mm_min_ps(lo, v);
            hi = _mm_max_ps(hi, v);
            unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(v, v));
        };
        for (; k + 4 <= cols; k += 4) take(_mm_loadu_ps(x + k));
        if (k < cols) {  // the last values, beside copies of the first
            float last[4] = {x[0], x[0], x[0], x[0]};
            memcpy(last, x + k, (cols - k) * sizeof(float));
            take(_mm_loadu_ps(last));
        }
        lo = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
        lo = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 3, 0, 1)));
        hi = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
        hi = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 3, 0, 1)));
        *mn = _mm_cvtss_f32(lo);
        *mx = _mm_cvtss_f32(hi);
        return _mm_movemask_ps(unordered) == 0 && *mn != 0.0f && *mx != 0.0f;
    }
    // Codes of 4 values in 32-bit lanes: the quotient clamped to [0, 255]
    // (NaN to 0), then its integer part plus one from a fraction of one half
    // up, which is lroundf for these values.
    static __m128i code4(__m128 x, __m128 mn, __m128 scale) {
        const __m128 q = _mm_div_ps(_mm_sub_ps(x, mn), scale);
        const __m128 c = _mm_min_ps(_mm_max_ps(q, _mm_setzero_ps()), _mm_set1_ps(255.0f));
        const __m128i t = _mm_cvttps_epi32(c);
        const __m128 up = _mm_cmpge_ps(_mm_sub_ps(c, _mm_cvtepi32_ps(t)), _mm_set1_ps(0.5f));
        return _mm_sub_epi32(t, _mm_castps_si128(up));
    }
    static __m128i code16(const float *x, float min, float step) {
        const __m128 mn = _mm_set1_ps(min), scale = _mm_set1_ps(step);
        const __m128i a = _mm_packs_epi32(code4(_mm_loadu_ps(x), mn, scale), code4(_mm_loadu_ps(x + 4), mn, scale));
        const __m128i b =
            _mm_packs_epi32(code4(_mm_loadu_ps(x + 8), mn, scale), code4(_mm_loadu_ps(x + 12), mn, scale));
        return _mm_packus_epi16(a, b);
    }
    static void codes(const float *x, size_t cols, float mn, float scale, uint8_t *out) {
        quantize_rows::codes_by_16<sse41_steps>(x, cols, mn, scale, out);
    }
};

}  // namespace

void quantize_rows_u8_sse41(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs) {
    quantize_rows::rows_u8<sse41_steps>(rows, cols, src, codes, pairs);
}

}  // namespace qx_kernels
