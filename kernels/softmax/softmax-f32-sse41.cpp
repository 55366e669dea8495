// Row softmax with a polynomial exponential, 4 lanes, separate multiplies
// and adds (no fused operations at this level).
#include <math.h>
#include <smmintrin.h>

#include "kernels/softmax/softmax.h"

namespace qx_kernels {

// Broadcasts a raw bit pattern to all four lanes as floats.
static inline __m128 f32(uint32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32((int32_t)bits)); }
// Rounds after the multiply and again after the add, unlike a fused multiply-add, so this
// variant's bits can differ from the AVX2 one.
static inline __m128 mul_add(__m128 a, __m128 b, __m128 c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }

static inline __m128 expf_sse41_x4(__m128 x) {
    const __m128 inv_ln2 = f32(0x3FB8AA3B), shift = f32(0x4B400000);
    const __m128 ln2hi = f32(0x3F317200), ln2lo = f32(0x35BFBE8E);
    const __m128 c0 = f32(0x3C072010), c1 = f32(0x3D2B9F17), c2 = f32(0x3E2AAF33);
    const __m128 c3 = f32(0x3EFFFEDB), c4 = f32(0x3F7FFFF6);
    // Same steps as the AVX2 exponential: z − shift gives n, and z's low bits, shifted into the
    // exponent field, give scale.
    const __m128 z = mul_add(x, inv_ln2, shift);
    const __m128 n = _mm_sub_ps(z, shift);
    // r = x − n·ln2 is taken in two parts, ln2hi then ln2lo.
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(n, ln2hi));
    r = _mm_sub_ps(r, _mm_mul_ps(n, ln2lo));
    const __m128i e = _mm_slli_epi32(_mm_castps_si128(z), 23);
    const __m128 scale = _mm_castsi128_ps(_mm_add_epi32(e, _mm_set1_epi32(0x3F800000)));
    const __m128 r2 = _mm_mul_ps(r, r);
    __m128 p = mul_add(mul_add(c0, r, c1), r2, mul_add(c2, r, c3));
    p = mul_add(p, r2, _mm_mul_ps(c4, r));
    const __m128 abs_n = _mm_andnot_ps(f32(0x80000000), n);
    const __m128 big = _mm_cmpgt_ps(abs_n, _mm_set1_ps(126.0f));
    const __m128 normal = mul_add(p, scale, scale);
    // When no lane has |n| above 126 the one-factor result is returned directly.
    if (_mm_movemask_ps(big) == 0) return normal;
    // b is set only in lanes with n ≤ 0; it is added to s1 and subtracted from s2.
    const __m128i b = _mm_and_si128(_mm_castps_si128(_mm_cmple_ps(n, _mm_setzero_ps())),
                                    _mm_set1_epi32((int32_t)0x82000000u));
    const __m128 s1 = _mm_castsi128_ps(_mm_add_epi32(_mm_set1_epi32(0x7F000000), b));
    const __m128 s2 = _mm_castsi128_ps(_mm_sub_epi32(e, b));
    const __m128 huge = _mm_cmpgt_ps(abs_n, _mm_set1_ps(192.0f));
    const __m128 scaled = _mm_mul_ps(mul_add(p, s2, s2), s1);
    const __m128 result = _mm_blendv_ps(normal, scaled, big);
    return _mm_blendv_ps(result, _mm_mul_ps(s1, s1), huge);
}

void softmax_row_f32_sse41(const float *in, float *out, size_t n) {
    // Reads four values at once, so n must be a nonzero multiple of 4.
    __m128 mv = _mm_loadu_ps(in);
    for (size_t j = 4; j < n; j += 4) mv = _mm_max_ps(mv, _mm_loadu_ps(in + j));
    float lanes[4];
    _mm_storeu_ps(lanes, mv);
    // The four lane maxima are combined pairwise; the row maximum makes every exponent argument at
    // most zero.
    const float m = fmaxf(fmaxf(lanes[0], lanes[1]), fmaxf(lanes[2], lanes[3]));
    const __m128 mb = _mm_set1_ps(m);
    __m128 sum = _mm_setzero_ps();
    for (size_t j = 0; j < n; j += 4) {
        const __m128 e = expf_sse41_x4(_mm_sub_ps(_mm_loadu_ps(in + j), mb));
        _mm_storeu_ps(out + j, e);
        sum = _mm_add_ps(sum, e);
    }
    float l[4];
    _mm_storeu_ps(l, sum);
    // The four lane sums are added in a fixed pairing before one reciprocal scales every term.
    const __m128 inv = _mm_set1_ps(1.0f / ((l[0] + l[1]) + (l[2] + l[3])));
    for (size_t j = 0; j < n; j += 4) _mm_storeu_ps(out + j, _mm_mul_ps(_mm_loadu_ps(out + j), inv));
}

}  // namespace qx_kernels
