// Element-wise float range kernels, 4 lanes; the last elements one at a
// time with the same instruction, so every length gives the scalar bits.
#include <smmintrin.h>

#include "kernels/elementwise/elementwise.h"

namespace qx_kernels {
namespace {

// out[i] = op(a[i], b[i]) for i < n.
template <class Op>
inline void binary(size_t n, const float *a, const float *b, float *out, Op op) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, op(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; i++) _mm_store_ss(out + i, op(_mm_load_ss(a + i), _mm_load_ss(b + i)));
}

}  // namespace

void add_f32_sse41(size_t n, const float *a, const float *b, float *out) {
    binary(n, a, b, out, [](__m128 x, __m128 y) { return _mm_add_ps(x, y); });
}

void mul_f32_sse41(size_t n, const float *a, const float *b, float *out) {
    binary(n, a, b, out, [](__m128 x, __m128 y) { return _mm_mul_ps(x, y); });
}

void scale_f32_sse41(size_t n, float s, const float *in, float *out) {
    const __m128 vs = _mm_set1_ps(s);
    binary(n, in, in, out, [vs](__m128 x, __m128) { return _mm_mul_ps(x, vs); });
}

void add_row_vector_f32_sse41(size_t rows, size_t cols, const float *a, const float *v, float *out) {
    for (size_t r = 0; r < rows; r++)
        binary(cols, a + r * cols, v, out + r * cols, [](__m128 x, __m128 y) { return _mm_add_ps(x, y); });
}

}  // namespace qx_kernels
