// Element-wise float range kernels, 16 lanes; the last elements through
// masked loads and stores with the same instruction, so every length gives
// the scalar bits.
#include "kernels/common/intrinsics-avx512.h"

#include "kernels/elementwise/elementwise.h"

namespace qx_kernels {
namespace {

// out[i] = op(a[i], b[i]) for i < n.
template <class Op>
inline void binary(size_t n, const float *a, const float *b, float *out, Op op) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_ps(out + i, op(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i)));
    if (i < n) {
        const __mmask16 m = (__mmask16)((1u << (n - i)) - 1);
        _mm512_mask_storeu_ps(out + i, m, op(_mm512_maskz_loadu_ps(m, a + i), _mm512_maskz_loadu_ps(m, b + i)));
    }
}

}  // namespace

void add_f32_avx512(size_t n, const float *a, const float *b, float *out) {
    binary(n, a, b, out, [](__m512 x, __m512 y) { return _mm512_add_ps(x, y); });
}

void mul_f32_avx512(size_t n, const float *a, const float *b, float *out) {
    binary(n, a, b, out, [](__m512 x, __m512 y) { return _mm512_mul_ps(x, y); });
}

void scale_f32_avx512(size_t n, float s, const float *in, float *out) {
    const __m512 vs = _mm512_set1_ps(s);
    binary(n, in, in, out, [vs](__m512 x, __m512) { return _mm512_mul_ps(x, vs); });
}

void add_row_vector_f32_avx512(size_t rows, size_t cols, const float *a, const float *v, float *out) {
    for (size_t r = 0; r < rows; r++)
        binary(cols, a + r * cols, v, out + r * cols, [](__m512 x, __m512 y) { return _mm512_add_ps(x, y); });
}

}  // namespace qx_kernels
