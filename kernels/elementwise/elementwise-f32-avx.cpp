// Element-wise float range kernels, 8 lanes (AVX float instructions only, so
// the AVX2 level runs them too); the last elements through masked loads and
// stores with the same instruction, so every length gives the scalar bits.
#include <immintrin.h>

#include "kernels/elementwise/elementwise.h"

namespace qx_kernels {
namespace {

// Lanes below `count` (1..7) set.
inline __m256i tail_mask(size_t count) {
    static const int32_t bits[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return _mm256_loadu_si256((const __m256i *)(bits + 8 - count));
}

// out[i] = op(a[i], b[i]) for i < n.
template <class Op>
inline void binary(size_t n, const float *a, const float *b, float *out, Op op) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, op(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    if (i < n) {
        const __m256i m = tail_mask(n - i);
        _mm256_maskstore_ps(out + i, m, op(_mm256_maskload_ps(a + i, m), _mm256_maskload_ps(b + i, m)));
    }
}

}  // namespace

void add_f32_avx(size_t n, const float *a, const float *b, float *out) {
    binary(n, a, b, out, [](__m256 x, __m256 y) { return _mm256_add_ps(x, y); });
}

void mul_f32_avx(size_t n, const float *a, const float *b, float *out) {
    binary(n, a, b, out, [](__m256 x, __m256 y) { return _mm256_mul_ps(x, y); });
}

void scale_f32_avx(size_t n, float s, const float *in, float *out) {
    const __m256 vs = _mm256_set1_ps(s);
    binary(n, in, in, out, [vs](__m256 x, __m256) { return _mm256_mul_ps(x, vs); });
}

void add_row_vector_f32_avx(size_t rows, size_t cols, const float *a, const float *v, float *out) {
    for (size_t r = 0; r < rows; r++)
        binary(cols, a + r * cols, v, out + r * cols, [](__m256 x, __m256 y) { return _mm256_add_ps(x, y); });
}

}  // namespace qx_kernels
