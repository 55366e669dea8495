// Fused attention tile step, SSE4.1: scores with two four-lane accumulators
// over D in steps of 8; outputs of two queries at a time in 16-element
// blocks with separate multiplies and adds. D is a multiple of 16.
#include <smmintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

struct sse41_f32 {
    typedef __m128 vec;
    static const int32_t W = 4;
    static vec zero() { return _mm_setzero_ps(); }
    static vec load(const float *p) { return _mm_loadu_ps(p); }
    static void store(float *p, vec v) { _mm_storeu_ps(p, v); }
    static vec set1(float x) { return _mm_set1_ps(x); }
    static vec madd(vec x, vec y, vec acc) { return _mm_add_ps(acc, _mm_mul_ps(x, y)); }
    static vec madd_out(vec x, vec y, vec acc) { return _mm_add_ps(_mm_mul_ps(x, y), acc); }
    static float sum2(vec a, vec b) {
        __m128 s = _mm_add_ps(a, b);
        s = _mm_hadd_ps(s, s);
        s = _mm_hadd_ps(s, s);
        return _mm_cvtss_f32(s);
    }
};

}  // namespace

extern "C" void attention_tile_sse41(const float *Q, const float *K, const float *V, float *O, float *S,
                                     float *M, float scale, float *L, int32_t nq, int32_t nk, int32_t q0,
                                     int32_t k0, int32_t H, int32_t Hkv, int32_t h, int32_t g, int32_t D) {
    attention_tile_simd<sse41_f32>(Q, K, V, O, S, M, scale, L, nq, nk, q0, k0, H, Hkv, h, g, D);
}
