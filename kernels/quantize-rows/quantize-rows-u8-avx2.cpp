// Float rows to uint8 codes, 8 lanes (quantize-rows-u8-rows.h): the same
// pairs and codes as the scalar form.
#include <immintrin.h>
#include <string.h>

#include "kernels/quantize-rows/quantize-rows.h"
#include "kernels/quantize-rows/quantize-rows-u8-rows.h"

namespace qx_kernels {
namespace {

struct avx2_steps {
    static bool min_max(const float *x, size_t cols, float *mn, float *mx) {
        __m256 lo = _mm256_set1_ps(x[0]), hi = lo, unordered = _mm256_setzero_ps();
        size_t k = 0;
        auto take = [&](__m256 v) {
            lo = _mm256_min_ps(lo, v);
            hi = _mm256_max_ps(hi, v);
            unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
        };
        for (; k + 8 <= cols; k += 8) take(_mm256_loadu_ps(x + k));
        if (k < cols) {  // the last values, beside copies of the first
            float last[8];
            for (float &v : last) v = x[0];
            memcpy(last, x + k, (cols - k) * sizeof(float));
            take(_mm256_loadu_ps(last));
        }
        __m128 l = _mm_min_ps(_mm256_castps256_ps128(lo), _mm256_extractf128_ps(lo, 1));
        __m128 h = _mm_max_ps(_mm256_castps256_ps128(hi), _mm256_extractf128_ps(hi, 1));
        l = _mm_min_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(1, 0, 3, 2)));
        l = _mm_min_ps(l, _mm_shuffle_ps(l, l, _MM_SHUFFLE(2, 3, 0, 1)));
        h = _mm_max_ps(h, _mm_shuffle_ps(h, h, _MM_SHUFFLE(1, 0, 3, 2)));
        h = _mm_max_ps(h, _mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 3, 0, 1)));
        *mn = _mm_cvtss_f32(l);
        *mx = _mm_cvtss_f32(h);
        return _mm256_movemask_ps(unordered) == 0 && *mn != 0.0f && *mx != 0.0f;
    }
    // Codes of 8 values in 32-bit lanes: the quotient clamped to [0, 255]
    // (NaN to 0), then its integer part plus one from a fraction of one half
    // up, which is lroundf for these values.
    static __m256i code8(__m256 x, __m256 mn, __m256 scale) {
        const __m256 q = _mm256_div_ps(_mm256_sub_ps(x, mn), scale);
        const __m256 c = _mm256_min_ps(_mm256_max_ps(q, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
        const __m256i t = _mm256_cvttps_epi32(c);
        const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(c, _mm256_cvtepi32_ps(t)), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
        return _mm256_sub_epi32(t, _mm256_castps_si256(up));
    }
    static __m128i code16(const float *x, float min, float step) {
        const __m256 mn = _mm256_set1_ps(min), scale = _mm256_set1_ps(step);
        // Packing works within 128-bit halves: the 64-bit quarters are put
        // back in order before the halves are packed to bytes.
        const __m256i w = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(code8(_mm256_loadu_ps(x), mn, scale), code8(_mm256_loadu_ps(x + 8), mn, scale)),
            _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    }
    static void codes(const float *x, size_t cols, float mn, float scale, uint8_t *out) {
        quantize_rows::codes_by_16<avx2_steps>(x, cols, mn, scale, out);
    }
};

}  // namespace

void quantize_rows_u8_avx2(size_t rows, size_t cols, const float *src, uint8_t *codes, float *pairs) {
    quantize_rows::rows_u8<avx2_steps>(rows, cols, src, codes, pairs);
}

}  // namespace qx_kernels
