// Row softmax with a polynomial exponential, 8 lanes with fused multiply-add.
#include <immintrin.h>
#include <math.h>

#include "kernels/softmax/softmax.h"

namespace qx_kernels {

// Broadcasts a raw bit pattern to all eight lanes as floats, so each constant below is exact.
static inline __m256 f32(uint32_t bits) { return _mm256_castsi256_ps(_mm256_set1_epi32((int32_t)bits)); }

// e^x per lane: x = n ln2 + r, a degree-5 polynomial for e^r and 2^n built in
// the exponent bits; lanes with |n| > 126 take the two-factor scaling.
static inline __m256 expf_avx2_x8(__m256 x) {
    const __m256 inv_ln2 = f32(0x3FB8AA3B), shift = f32(0x4B400000);
    const __m256 ln2hi = f32(0x3F317200), ln2lo = f32(0x35BFBE8E);
    const __m256 c0 = f32(0x3C072010), c1 = f32(0x3D2B9F17), c2 = f32(0x3E2AAF33);
    const __m256 c3 = f32(0x3EFFFEDB), c4 = f32(0x3F7FFFF6);
    // z = x·inv_ln2 + shift in one fused step; subtracting shift again gives n, and z's low bits,
    // moved into the exponent field below, give scale.
    const __m256 z = _mm256_fmadd_ps(x, inv_ln2, shift);
    const __m256 n = _mm256_sub_ps(z, shift);
    // r = x − n·ln2 is taken in two fused steps, ln2hi then ln2lo, so r keeps bits a single
    // product would lose.
    __m256 r = _mm256_fnmadd_ps(n, ln2hi, x);
    r = _mm256_fnmadd_ps(n, ln2lo, r);
    const __m256i e = _mm256_slli_epi32(_mm256_castps_si256(z), 23);
    const __m256 scale = _mm256_castsi256_ps(_mm256_add_epi32(e, _mm256_set1_epi32(0x3F800000)));
    const __m256 r2 = _mm256_mul_ps(r, r);
    // The polynomial in r is evaluated as two halves joined by r², and normal = p·scale + scale
    // gives scale·(1 + p).
    __m256 p = _mm256_fmadd_ps(_mm256_fmadd_ps(c0, r, c1), r2, _mm256_fmadd_ps(c2, r, c3));
    p = _mm256_fmadd_ps(p, r2, _mm256_mul_ps(c4, r));
    const __m256 abs_n = _mm256_andnot_ps(f32(0x80000000), n);
    const __m256 big = _mm256_cmp_ps(abs_n, _mm256_set1_ps(126.0f), _CMP_GT_OQ);
    const __m256 normal = _mm256_fmadd_ps(p, scale, scale);
    // When no lane has |n| above 126, every lane takes the one-factor result and the rest is
    // skipped.
    if (_mm256_movemask_ps(big) == 0) return normal;
    // b is set only in lanes with n ≤ 0; it is added to s1 and taken from s2, moving part of the
    // exponent between the two factors that scale p.
    const __m256i b = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(n, _mm256_setzero_ps(), _CMP_LE_OQ)),
                                       _mm256_set1_epi32((int32_t)0x82000000u));
    const __m256 s1 = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_set1_epi32(0x7F000000), b));
    const __m256 s2 = _mm256_castsi256_ps(_mm256_sub_epi32(e, b));
    // Lanes with |n| above 192 take s1·s1 instead of any polynomial value.
    const __m256 huge = _mm256_cmp_ps(abs_n, _mm256_set1_ps(192.0f), _CMP_GT_OQ);
    const __m256 scaled = _mm256_mul_ps(_mm256_fmadd_ps(p, s2, s2), s1);
    __m256 result = _mm256_blendv_ps(normal, scaled, big);
    return _mm256_blendv_ps(result, _mm256_mul_ps(s1, s1), huge);
}

void softmax_row_f32_avx2(const float *in, float *out, size_t n) {
    // The first load reads eight values, so n must be a nonzero multiple of 8, as the header
    // requires.
    __m256 mv = _mm256_loadu_ps(in);
    for (size_t j = 8; j < n; j += 8) mv = _mm256_max_ps(mv, _mm256_loadu_ps(in + j));
    float lanes[8];
    _mm256_storeu_ps(lanes, mv);
    float m = lanes[0];
    // Subtracting this row maximum keeps every exponent argument at or below zero.
    for (int k = 1; k < 8; k++) m = fmaxf(m, lanes[k]);
    const __m256 mb = _mm256_set1_ps(m);
    __m256 sum = _mm256_setzero_ps();
    for (size_t j = 0; j < n; j += 8) {
        const __m256 e = expf_avx2_x8(_mm256_sub_ps(_mm256_loadu_ps(in + j), mb));
        _mm256_storeu_ps(out + j, e);
        sum = _mm256_add_ps(sum, e);
    }
    // The eight partial sums are folded in a fixed order, halves then pairs, so the same row
    // always gives the same sum.
    const __m128 h = _mm_add_ps(_mm256_extractf128_ps(sum, 1), _mm256_castps256_ps128(sum));
    float l[4];
    _mm_storeu_ps(l, h);
    const __m256 inv = _mm256_set1_ps(1.0f / ((l[0] + l[1]) + (l[2] + l[3])));
    // One reciprocal multiplied into each term instead of n divisions.
    for (size_t j = 0; j < n; j += 8) _mm256_storeu_ps(out + j, _mm256_mul_ps(_mm256_loadu_ps(out + j), inv));
}

}  // namespace qx_kernels
