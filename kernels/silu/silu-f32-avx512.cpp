// SiLU by table lookup with linear interpolation, 16 lanes with gathered
// table entries: the scalar form's steps in the same order (no fused
// operations), so the same bits.
#include "kernels/common/intrinsics-avx512.h"

#include "kernels/silu/silu.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {
namespace {

inline __m512 silu_x16(__m512 x) {
    const __m512 c = _mm512_mul_ps(_mm512_add_ps(x, _mm512_set1_ps(12.0f)), _mm512_set1_ps(170.625f));
    // The interval, 0 .. last; lanes outside (-12, 12) and NaN lanes read
    // interval 0 and are replaced below.
    const __m512 last = _mm512_set1_ps((float)(QX_SILU_TABLE_SIZE - 2));
    const __m512i d = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(c, _mm512_setzero_ps()), last));
    const __m512 t0 = _mm512_i32gather_ps(d, QX_SILU_TABLE, 4);
    const __m512 t1 = _mm512_i32gather_ps(d, QX_SILU_TABLE + 1, 4);
    const __m512 y = _mm512_add_ps(t0, _mm512_mul_ps(_mm512_sub_ps(c, _mm512_cvtepi32_ps(d)), _mm512_sub_ps(t1, t0)));
    // x from 12 up and NaN give x; x from -12 down gives 0.
    const __mmask16 keep =
        _mm512_cmp_ps_mask(x, _mm512_set1_ps(12.0f), _CMP_GE_OQ) | _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q);
    const __mmask16 zero = _mm512_cmp_ps_mask(x, _mm512_set1_ps(-12.0f), _CMP_LE_OQ);
    return _mm512_maskz_mov_ps((__mmask16)~zero, _mm512_mask_blend_ps(keep, y, x));
}

}  // namespace

void silu_f32_avx512(size_t n, const float *in, float *out) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(out + i, silu_x16(_mm512_loadu_ps(in + i)));
    if (i < n) {
        const __mmask16 m = (__mmask16)((1u << (n - i)) - 1);
        _mm512_mask_storeu_ps(out + i, m, silu_x16(_mm512_maskz_loadu_ps(m, in + i)));
    }
}

}  // namespace qx_kernels
