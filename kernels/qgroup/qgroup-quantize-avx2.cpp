// AVX2 input quantisation of the integer path, eight groups at a time as
// transposed columns; each lane takes the operations of one group alone:
// minimum and maximum left to right with NaN operands ignored, step =
// (max - min) / 255, the left-to-right sum, and code k = the low 8 bits of
// (x_k - min) / step rounded half away from zero (0 when the step is 0).
#include "kernels/qmatmul/qmatmul-avx2-body.h"

namespace {

// fminf and fmaxf: a NaN operand is ignored, and of two equal operands
// (zeros of either sign) the first is kept. minps/maxps give their second
// operand when either is NaN or both compare equal.
inline __m256 min_ignoring_nan(__m256 a, __m256 b) {
    return _mm256_blendv_ps(_mm256_min_ps(b, a), b, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
}
inline __m256 max_ignoring_nan(__m256 a, __m256 b) {
    return _mm256_blendv_ps(_mm256_max_ps(b, a), b, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
}

// Nearest integer with halves away from zero, for the non-negative
// quotients here: floor, plus one when the exact fraction is at least 0.5.
// Truncation then keeps the low 8 bits; NaN and out-of-range quotients
// convert to 0x80000000, whose low byte is 0.
inline __m256i round_half_away_low8(__m256 q) {
    const __m256 whole = _mm256_floor_ps(q);
    const __m256 up = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(q, whole), _mm256_set1_ps(0.5f), _CMP_GE_OQ),
                                    _mm256_set1_ps(1.0f));
    return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_add_ps(whole, up)), _mm256_set1_epi32(0xFF));
}

void quantize8(const float *x, uint8_t *codes, float *mins, float *steps, float *sums) {
    __m256 c[8];
    avx2_transpose8(x, c);
    __m256 mn = c[0], mx = c[0];
    for (int k = 1; k < 8; k++) {
        mn = min_ignoring_nan(mn, c[k]);
        mx = max_ignoring_nan(mx, c[k]);
    }
    const __m256 step = _mm256_div_ps(_mm256_sub_ps(mx, mn), _mm256_set1_ps(255.0f));
    const __m256i zero_step = _mm256_castps_si256(_mm256_cmp_ps(step, _mm256_setzero_ps(), _CMP_EQ_OQ));
    __m256i words[2];
    for (int p = 0; p < 2; p++) {
        words[p] = _mm256_setzero_si256();
        for (int k = 0; k < 4; k++) {
            const __m256i code = round_half_away_low8(_mm256_div_ps(_mm256_sub_ps(c[4 * p + k], mn), step));
            words[p] = _mm256_or_si256(words[p], _mm256_slli_epi32(_mm256_andnot_si256(zero_step, code), 8 * k));
        }
    }
    // Lane l of words[0] and words[1] are the eight codes of group l.
    const __m256i u0 = _mm256_unpacklo_epi32(words[0], words[1]), u1 = _mm256_unpackhi_epi32(words[0], words[1]);
    _mm256_storeu_si256((__m256i *)codes, _mm256_permute2x128_si256(u0, u1, 0x20));
    _mm256_storeu_si256((__m256i *)(codes + 32), _mm256_permute2x128_si256(u0, u1, 0x31));
    _mm256_storeu_ps(mins, mn);
    _mm256_storeu_ps(steps, step);
    _mm256_storeu_ps(sums, avx2_group_sums(c));
}

}  // namespace

void qgroup_quantize_avx2(const float *x_all, const qgroup_inputs *out, size_t begin, size_t end) {
    size_t g = begin;
    for (; g + 8 <= end; g += 8)
        quantize8(x_all + 8 * g, out->codes + 8 * g, out->mins + g, out->steps + g, out->sums + g);
    if (g < end) {
        // The last few groups through zero-padded copies.
        const size_t count = end - g;
        alignas(32) float x[64] = {}, mins[8], steps[8], sums[8];
        alignas(32) uint8_t codes[64];
        memcpy(x, x_all + 8 * g, count * 8 * sizeof(float));
        quantize8(x, codes, mins, steps, sums);
        memcpy(out->codes + 8 * g, codes, count * 8);
        memcpy(out->mins + g, mins, count * sizeof(float));
        memcpy(out->steps + g, steps, count * sizeof(float));
        memcpy(out->sums + g, sums, count * sizeof(float));
    }
}
