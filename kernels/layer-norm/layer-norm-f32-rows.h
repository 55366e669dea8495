// Layer normalisation with rows in vector lanes: lane l of a group of rows
// adds up row l's values in column order, exactly as the portable form does,
// so every level gives the portable bits while the additions of different
// rows overlap. The output pass then runs along the columns of each row.
// Include only from the instruction-set files: everything here has internal
// linkage and is built with their instruction set.
#pragma once

#include <stddef.h>

namespace {
namespace layer_norm {

// V, the vectors of one instruction set: `vec` of `lanes` floats; zero,
// set1, add, sub, mul, div, sqrt, store; columns(xr, c, col): the `block`
// columns from column c of rows xr[0 .. lanes - 1] (col[k] lane l is
// xr[l][c + k]); column(xr, c): one column; normalise(n, x, mean, inv,
// gamma, beta, out): out[c] = ((x[c] - mean) * inv) * gamma[c] + beta[c].
// G groups of lanes run side by side, so G additions are in flight.
template <class V, int G>
void rows_f32(size_t rows, size_t cols, const float *x, const float *gamma, const float *beta, float eps,
              float *out) {
    typedef typename V::vec vec;
    constexpr size_t L = V::lanes, R = L * G;
    if (cols == 0) return;
    const vec n = V::set1((float)cols);
    for (size_t r0 = 0; r0 < rows; r0 += R) {
        // Lanes past the last row repeat it; their results are dropped.
        const float *xr[R];
        for (size_t l = 0; l < R; l++) xr[l] = x + (r0 + l < rows ? r0 + l : rows - 1) * cols;
        vec mean[G], sq[G];
        for (int g = 0; g < G; g++) mean[g] = V::zero();
        size_t c = 0;
        for (; c + V::block <= cols; c += V::block)
            for (int g = 0; g < G; g++) {
                vec col[V::block];
                V::columns(xr + g * L, c, col);
                for (int k = 0; k < V::block; k++) mean[g] = V::add(mean[g], col[k]);
            }
        for (; c < cols; c++)
            for (int g = 0; g < G; g++) mean[g] = V::add(mean[g], V::column(xr + g * L, c));
        for (int g = 0; g < G; g++) {
            mean[g] = V::div(mean[g], n);
            sq[g] = V::zero();
        }
        for (c = 0; c + V::block <= cols; c += V::block)
            for (int g = 0; g < G; g++) {
                vec col[V::block];
                V::columns(xr + g * L, c, col);
                for (int k = 0; k < V::block; k++) {
                    const vec d = V::sub(col[k], mean[g]);
                    sq[g] = V::add(sq[g], V::mul(d, d));
                }
            }
        for (; c < cols; c++)
            for (int g = 0; g < G; g++) {
                const vec d = V::sub(V::column(xr + g * L, c), mean[g]);
                sq[g] = V::add(sq[g], V::mul(d, d));
            }
        alignas(64) float means[R], invs[R];
        for (int g = 0; g < G; g++) {
            const vec var = V::div(sq[g], n);
            V::store(means + g * L, mean[g]);
            V::store(invs + g * L, V::div(V::set1(1.0f), V::sqrt(V::add(var, V::set1(eps)))));
        }
        // Every statistic of the group is taken before its first output is
        // written: out may be x.
        const size_t count = rows - r0 < R ? rows - r0 : R;
        for (size_t l = 0; l < count; l++)
            V::normalise(cols, xr[l], means[l], invs[l], gamma, beta, out + (r0 + l) * cols);
    }
}

}  // namespace layer_norm
}  // namespace
