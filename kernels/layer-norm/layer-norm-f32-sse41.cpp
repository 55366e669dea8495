// Layer normalisation of whole rows, 4 rows to a vector (layer-norm-f32-rows.h).
#include <smmintrin.h>

#include "kernels/layer-norm/layer-norm.h"
#include "kernels/layer-norm/layer-norm-f32-rows.h"

namespace qx_kernels {
namespace {

// Vector policy for layer_norm::rows_f32, with 4 as its second template argument: 4 float lanes
// and blocks of 4 rows. Each operation is a plain SSE instruction that rounds once, with no fused
// multiply-add.
struct sse41_vectors {
    typedef __m128 vec;
    static constexpr size_t lanes = 4;
    static constexpr int block = 4;
    static vec zero() { return _mm_setzero_ps(); }
    static vec set1(float v) { return _mm_set1_ps(v); }
    static vec add(vec a, vec b) { return _mm_add_ps(a, b); }
    static vec sub(vec a, vec b) { return _mm_sub_ps(a, b); }
    static vec mul(vec a, vec b) { return _mm_mul_ps(a, b); }
    static vec div(vec a, vec b) { return _mm_div_ps(a, b); }
    static vec sqrt(vec a) { return _mm_sqrt_ps(a); }
    // This is an aligned store, so p must be 16-byte aligned.
    static void store(float *p, vec v) { _mm_store_ps(p, v); }
    // Reads floats c..c+3 of each of the four rows with unaligned loads, so each row needs c + 4
    // readable values. The transpose then leaves col[j] holding column c + j, with row r in lane
    // r.
    static void columns(const float *const *xr, size_t c, vec col[4]) {
        col[0] = _mm_loadu_ps(xr[0] + c);
        col[1] = _mm_loadu_ps(xr[1] + c);
        col[2] = _mm_loadu_ps(xr[2] + c);
        col[3] = _mm_loadu_ps(xr[3] + c);
        _MM_TRANSPOSE4_PS(col[0], col[1], col[2], col[3]);
    }
    // Gathers column c of the four rows, with row r in lane r; each row needs only c + 1 readable
    // values.
    static vec column(const float *const *xr, size_t c) { return _mm_setr_ps(xr[0][c], xr[1][c], xr[2][c], xr[3][c]); }
    // Both the 4-wide loop and the scalar tail compute ((x - mean) × inv) × gamma + beta in the
    // same order, so every column rounds alike. For example, n = 6 takes columns 0..3 in one step
    // and columns 4 and 5 singly.
    static void normalise(size_t n, const float *x, float mean, float inv, const float *gamma, const float *beta,
                          float *out) {
        const vec m = _mm_set1_ps(mean), s = _mm_set1_ps(inv);
        size_t c = 0;
        for (; c + 4 <= n; c += 4) {
            const vec y = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(x + c), m), s), _mm_loadu_ps(gamma + c));
            _mm_storeu_ps(out + c, _mm_add_ps(y, _mm_loadu_ps(beta + c)));
        }
        for (; c < n; c++) {
            const vec y = _mm_mul_ss(_mm_mul_ss(_mm_sub_ss(_mm_load_ss(x + c), m), s), _mm_load_ss(gamma + c));
            _mm_store_ss(out + c, _mm_add_ss(y, _mm_load_ss(beta + c)));
        }
    }
};

}  // namespace

void layer_norm_rows_f32_sse41(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta,
                               float eps, float *out) {
    layer_norm::rows_f32<sse41_vectors, 4>(rows, cols, x, gamma, beta, eps, out);
}

}  // namespace qx_kernels
