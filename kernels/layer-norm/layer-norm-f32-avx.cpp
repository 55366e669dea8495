// Layer normalisation of whole rows, 8 rows to a vector (layer-norm-f32-rows.h);
// AVX float instructions only, so the AVX2 and AVX-512 levels run it too.
#include <immintrin.h>

#include "kernels/common/transpose-8x8-f32-avx.h"
#include "kernels/layer-norm/layer-norm.h"
#include "kernels/layer-norm/layer-norm-f32-rows.h"

namespace qx_kernels {
namespace {

// The V type that layer_norm::rows_f32 needs, for 8 float lanes. With block 8, each columns call
// turns 8 columns of 8 rows into 8 vectors, one column per vector.
struct avx_vectors {
    typedef __m256 vec;
    static constexpr size_t lanes = 8;
    static constexpr int block = 8;
    static vec zero() { return _mm256_setzero_ps(); }
    static vec set1(float v) { return _mm256_set1_ps(v); }
    static vec add(vec a, vec b) { return _mm256_add_ps(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_ps(a, b); }
    static vec mul(vec a, vec b) { return _mm256_mul_ps(a, b); }
    static vec div(vec a, vec b) { return _mm256_div_ps(a, b); }
    static vec sqrt(vec a) { return _mm256_sqrt_ps(a); }
    // An aligned store: rows_f32 passes its alignas(64) means and invs arrays, at offsets that are
    // multiples of 8 floats.
    static void store(float *p, vec v) { _mm256_store_ps(p, v); }
    // An 8 x 8 transpose: col[k] lane l = xr[l][c + k].
    static void columns(const float *const *xr, size_t c, vec col[8]) {
        // Reads xr[l][c .. c + 7]. rows_f32 calls this only while c + 8 <= cols, so no row is read
        // past its end.
        vec r[8];
        for (int l = 0; l < 8; l++) r[l] = _mm256_loadu_ps(xr[l] + c);
        transpose_8x8_f32_avx(r, col);
    }
    // Used for the columns after the last full block of 8. For example, with cols = 21 the blocks
    // start at 0 and 8, then columns 16 to 20 go one at a time.
    static vec column(const float *const *xr, size_t c) {
        return _mm256_setr_ps(xr[0][c], xr[1][c], xr[2][c], xr[3][c], xr[4][c], xr[5][c], xr[6][c], xr[7][c]);
    }
    static void normalise(size_t n, const float *x, float mean, float inv, const float *gamma, const float *beta,
                          float *out) {
        const vec m = _mm256_set1_ps(mean), s = _mm256_set1_ps(inv);
        size_t c = 0;
        // Each output value goes through subtract, times inv, times gamma, plus beta, in the
        // portable order. The single-lane tail keeps that same order, so the bits match.
        for (; c + 8 <= n; c += 8) {
            const vec y =
                _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(x + c), m), s), _mm256_loadu_ps(gamma + c));
            _mm256_storeu_ps(out + c, _mm256_add_ps(y, _mm256_loadu_ps(beta + c)));
        }
        for (; c < n; c++) {
            const __m128 y = _mm_mul_ss(_mm_mul_ss(_mm_sub_ss(_mm_load_ss(x + c), _mm256_castps256_ps128(m)),
                                                   _mm256_castps256_ps128(s)),
                                        _mm_load_ss(gamma + c));
            _mm_store_ss(out + c, _mm_add_ss(y, _mm_load_ss(beta + c)));
        }
    }
};

}  // namespace

void layer_norm_rows_f32_avx(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                             float eps, float *out) {
    // G = 2 puts two groups of 8 rows through each pass, 16 rows in all, with two independent
    // chains of additions.
    layer_norm::rows_f32<avx_vectors, 2>(rows, cols, x, gamma, beta, eps, out);
}

}  // namespace qx_kernels
