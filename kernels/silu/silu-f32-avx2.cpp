// SiLU by table lookup with linear interpolation, 8 lanes with gathered
// table entries: the scalar form's steps in the same order (no fused
// operations), so the same bits.
#include <immintrin.h>
#include <string.h>

#include "kernels/silu/silu.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {
namespace {

inline __m256 silu_x8(__m256 x) {
    const __m256 c = _mm256_mul_ps(_mm256_add_ps(x, _mm256_set1_ps(12.0f)), _mm256_set1_ps(170.625f));
    // The interval, 0 .. last; lanes outside (-12, 12) and NaN lanes read
    // interval 0 and are replaced below.
    const __m256 last = _mm256_set1_ps((float)(QX_SILU_TABLE_SIZE - 2));
    const __m256i d = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(c, _mm256_setzero_ps()), last));
    const __m256 t0 = _mm256_i32gather_ps(QX_SILU_TABLE, d, 4);
    const __m256 t1 = _mm256_i32gather_ps(QX_SILU_TABLE + 1, d, 4);
    const __m256 y = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(c, _mm256_cvtepi32_ps(d)), _mm256_sub_ps(t1, t0)));
    // x from 12 up and NaN give x; x from -12 down gives 0.
    const __m256 keep =
        _mm256_or_ps(_mm256_cmp_ps(x, _mm256_set1_ps(12.0f), _CMP_GE_OQ), _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
    return _mm256_andnot_ps(_mm256_cmp_ps(x, _mm256_set1_ps(-12.0f), _CMP_LE_OQ), _mm256_blendv_ps(y, x, keep));
}

}  // namespace

void silu_f32_avx2(size_t n, const float *in, float *out) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, silu_x8(_mm256_loadu_ps(in + i)));
    if (i < n) {
        float last[8] = {};
        memcpy(last, in + i, (n - i) * sizeof(float));
        _mm256_storeu_ps(last, silu_x8(_mm256_loadu_ps(last)));
        memcpy(out + i, last, (n - i) * sizeof(float));
    }
}

}  // namespace qx_kernels
