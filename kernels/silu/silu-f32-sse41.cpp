// SiLU by table lookup with linear interpolation, 4 lanes: the scalar form's
// steps in the same order (no fused operations), so the same bits. The two
// entries of a lane's interval are read together.
#include <smmintrin.h>
#include <string.h>

#include "kernels/silu/silu.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {
namespace {

inline __m128 silu_x4(__m128 x) {
    const __m128 c = _mm_mul_ps(_mm_add_ps(x, _mm_set1_ps(12.0f)), _mm_set1_ps(170.625f));
    // The interval, 0 .. last; lanes outside (-12, 12) and NaN lanes read
    // interval 0 and are replaced below.
    const __m128 last = _mm_set1_ps((float)(QX_SILU_TABLE_SIZE - 2));
    const __m128i d = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), last));
    alignas(16) int32_t k[4];
    _mm_store_si128((__m128i *)k, d);
    const __m128 e01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)(QX_SILU_TABLE + k[0])),
                                    (const __m64 *)(QX_SILU_TABLE + k[1]));
    const __m128 e23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)(QX_SILU_TABLE + k[2])),
                                    (const __m64 *)(QX_SILU_TABLE + k[3]));
    const __m128 t0 = _mm_shuffle_ps(e01, e23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 t1 = _mm_shuffle_ps(e01, e23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 y = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(c, _mm_cvtepi32_ps(d)), _mm_sub_ps(t1, t0)));
    // x from 12 up and NaN give x; x from -12 down gives 0.
    const __m128 keep = _mm_or_ps(_mm_cmpge_ps(x, _mm_set1_ps(12.0f)), _mm_cmpunord_ps(x, x));
    return _mm_andnot_ps(_mm_cmple_ps(x, _mm_set1_ps(-12.0f)), _mm_blendv_ps(y, x, keep));
}

}  // namespace

void silu_f32_sse41(size_t n, const float *in, float *out) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, silu_x4(_mm_loadu_ps(in + i)));
    if (i < n) {
        float last[4] = {};
        memcpy(last, in + i, (n - i) * sizeof(float));
        _mm_storeu_ps(last, silu_x4(_mm_loadu_ps(last)));
        memcpy(out + i, last, (n - i) * sizeof(float));
    }
}

}  // namespace qx_kernels
