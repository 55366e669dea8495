// Fused attention tile step, AVX2: scores with two eight-lane FMA
// accumulators over D in steps of 16; outputs of two queries at a time in
// 32-element blocks with FMA. D is a multiple of 32.
#include <immintrin.h>

#include "runtime/cpu/attention/attention_kernels.h"

namespace {

struct avx2_f32 {
    typedef __m256 vec;
    static const int32_t W = 8;
    static vec zero() { return _mm256_setzero_ps(); }
    static vec load(const float *p) { return _mm256_loadu_ps(p); }
    static void store(float *p, vec v) { _mm256_storeu_ps(p, v); }
    static vec set1(float x) { return _mm256_set1_ps(x); }
    static vec madd(vec x, vec y, vec acc) { return _mm256_fmadd_ps(x, y, acc); }
    static vec madd_out(vec x, vec y, vec acc) { return _mm256_fmadd_ps(x, y, acc); }
    static float sum2(vec a, vec b) {
        const __m256 s8 = _mm256_add_ps(a, b);
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
        s = _mm_hadd_ps(s, s);
        s = _mm_hadd_ps(s, s);
        return _mm_cvtss_f32(s);
    }
};

}  // namespace

extern "C" void attention_tile_avx2(const float *Q, const float *K, const float *V, float *O, float *S,
                                    float *M, float scale, float *L, int32_t nq, int32_t nk, int32_t q0,
                                    int32_t k0, int32_t H, int32_t Hkv, int32_t h, int32_t g, int32_t D) {
    attention_tile_simd<avx2_f32>(Q, K, V, O, S, M, scale, L, nq, nk, q0, k0, H, Hkv, h, g, D);
}
