// Rotary position embedding: against a double-precision rotation, in place
// and out of place, with the untouched cases (position 0, odd D, D = 1, no rows).
#include <cmath>

#include "tests/attention/attention_support.h"

namespace {

using namespace attn_test;

// Describes one input shape as the loops below read it: N blocks of T rows, each row holding
// `heads` vectors of D floats. Row r of every block sits at position first + r.
struct Case {
    int32_t N, T, heads, D, first;
};

// Passes the output buffer before the input, then the shape in Case order, with the step handed
// over as the raw bits of its float.
qx_status_t rotate(device_context *ctx, Tensor<float> &out, Tensor<float> &in, const Case &c, float step) {
    return run(ctx, OP_ROTARY_EMBEDDING, {out.b(), in.b()}, {c.N, c.T, c.heads, c.D, c.first, op_f32_bits(step)});
}

TEST(AttentionRotary, RotatesPairsByPositionDependentAngles) {
    const Case cases[] = {{1, 3, 8, 64, 0}, {2, 5, 2, 20, 37}, {1, 4, 3, 5, 9}, {2, 1, 1, 2, 100}};
    Context cx(kGeneric);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.D);
        const int32_t half = c.D / 2;
        // Pair i turns by exp(i * step) * position, so its frequency is 10000^(-i/half). For D =
        // 64, half is 32; pair 0 turns by exactly the position, and later pairs turn more slowly.
        const float step = -std::log(10000.0f) / (float)half;
        const size_t n = (size_t)c.N * c.T * c.heads * c.D;
        // `out` starts as 7.0 everywhere, so an element the operator never writes still shows 7.0
        // afterwards.
        Tensor<float> in(n), out(n, 7.0f), inplace(n);
        fill(in, 5);
        for (size_t i = 0; i < n; i++) inplace[i] = in[i];
        ASSERT_EQ(rotate(cx.ctx, out, in, c, step), QX_STATUS_SUCCESS);
        ASSERT_EQ(rotate(cx.ctx, inplace, inplace, c, step), QX_STATUS_SUCCESS);
        // For odd D the last element of each vector differs: it stays 7.0 in `out` but keeps its
        // input value in `inplace`. So the two results are compared bit for bit only for even D.
        EXPECT_TRUE(same_bits(out, inplace) || c.D % 2 == 1);
        for (int32_t blk = 0; blk < c.N; blk++)
            for (int32_t r = 0; r < c.T; r++)
                for (int32_t h = 0; h < c.heads; h++) {
                    const size_t base = (((size_t)blk * c.T + r) * c.heads + h) * c.D;
                    for (int32_t i = 0; i < half; i++) {
                        const double theta = std::exp((double)i * step) * (double)(c.first + r);
                        // The two members of pair i are i and half + i, half a vector apart, not
                        // neighbours.
                        const double x1 = in[base + i], x2 = in[base + half + i];
                        // The angle grows with position, so the float error grows with it too. For
                        // the case with first 37 and r = 4, the bound is 2e-6 * 42 = 8.4e-5.
                        const double tol = 2e-6 * (1.0 + (c.first + r));
                        EXPECT_NEAR(out[base + i], std::cos(theta) * x1 - std::sin(theta) * x2, tol);
                        EXPECT_NEAR(out[base + half + i], x1 * std::sin(theta) + x2 * std::cos(theta), tol);
                    }
                    // Odd D: the last element keeps what the output held.
                    if (c.D % 2 == 1) {
                        EXPECT_EQ(out[base + c.D - 1], 7.0f);
                        EXPECT_EQ(inplace[base + c.D - 1], in[base + c.D - 1]);
                    }
                }
    }
}

TEST(AttentionRotary, LeavesDataUnchangedWhereNothingRotates) {
    Context cx(kGeneric);
    const Case unchanged[] = {
        {2, 1, 4, 16, 0},  // position 0: angle 0 for every pair
        {1, 3, 2, 1, 5},   // D = 1: no pair
        {1, 0, 2, 8, 5},   // no rows
        {0, 3, 2, 8, 5},   // no blocks
    };
    for (const Case &c : unchanged) {
        SCOPED_TRACE(c.D);
        // Eight spare elements past the shape are compared along with the rest. A write beyond
        // N*T*heads*D would change them and fail same_bits.
        const size_t n = (size_t)c.N * c.T * c.heads * c.D + 8;
        Tensor<float> in(n), out(n);
        fill(in, 9);
        for (size_t i = 0; i < n; i++) out[i] = in[i];
        // None of these cases rotates anything, so the step's value does not matter and the call
        // must leave every bit as it was.
        ASSERT_EQ(rotate(cx.ctx, out, out, c, -0.3f), QX_STATUS_SUCCESS);
        EXPECT_TRUE(same_bits(out, in));
    }
}

}  // namespace
