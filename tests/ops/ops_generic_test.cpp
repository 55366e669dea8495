// Generic operator implementations: the worked values and edge cases of the
// element-wise, linear, normalisation and softmax operators.
#include <cfenv>
#include <cmath>
#include <limits>

#include "tests/ops/ops_fixture.h"

using namespace ops_test;

namespace {

class GenericOps : public ::testing::Test {
  protected:
    // One thread, no processor features, and the generic operators forced, so each test reaches
    // the generic code.
    context ctx{1, MASK_PORTABLE, true};
};

TEST_F(GenericOps, ElementwiseArithmeticHonoursOffsets) {
    auto *out = ctx.buffer(std::vector<float>(6, -1.0f));
    auto *a = ctx.buffer(std::vector<float>{9, 1, 2, 3, 4});
    auto *b = ctx.buffer(std::vector<float>{10, 20, 30, 40});
    // The parameters are the count, then the byte offsets of out, a and b. Here 3 values from a[1]
    // and b[0] go to out[1..3], and the -1 fill shows which slots are left alone.
    ASSERT_EQ(ctx.run(OP_ADD, {out, a, b}, {3, 4, 4, 0}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<float>(out, 6), (std::vector<float>{-1, 11, 22, 33, -1, -1}));
    // 8 bytes into a is a[2] and 4 bytes into b is b[1]: 2*20 = 40 and 3*30 = 90.
    ASSERT_EQ(ctx.run(OP_MUL, {out, a, b}, {2, 0, 8, 4}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<float>(out, 2), (std::vector<float>{40, 90}));
    // The factor comes first as float bits, then the count and the offsets of out and a.
    ASSERT_EQ(ctx.run(OP_SCALE, {out, a}, {op_f32_bits(0.5f), 4, 0, 4}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<float>(out, 4), (std::vector<float>{0.5f, 1, 1.5f, 2}));
    // A count of 0 or below writes nothing.
    auto *keep = ctx.buffer(std::vector<float>{7, 7});
    ASSERT_EQ(ctx.run(OP_ADD, {keep, a, b}, {0, 0, 0, 0}), QX_STATUS_SUCCESS);
    ASSERT_EQ(ctx.run(OP_MUL, {keep, a, b}, {-3, 0, 0, 0}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<float>(keep, 2), (std::vector<float>{7, 7}));
}

TEST_F(GenericOps, RowVectorOperators) {
    auto *out = ctx.buffer(std::vector<float>(6));
    auto *a = ctx.buffer(std::vector<float>{1, 2, 3, 4, 5, 6});
    auto *v = ctx.buffer(std::vector<float>{1, 2, 4});
    struct {
        op_id id;
        std::vector<float> want;
    } cases[] = {
        {OP_ADD_VECTOR, {2, 4, 7, 5, 7, 10}},
        {OP_SUB_VECTOR, {0, 0, -1, 3, 3, 2}},
        {OP_DIV_VECTOR, {1, 1, 0.75f, 4, 2.5f, 1.5f}},
    };
    for (const auto &c : cases) {
        // The vector is applied to each of the 2 rows of 3. SUB, for example, gives the second row
        // as 4-1, 5-2, 6-4.
        ASSERT_EQ(ctx.run(c.id, {out, a, v}, {2, 3, 0, 0, 0}), QX_STATUS_SUCCESS);
        EXPECT_EQ(ctx.read<float>(out, 6), c.want) << c.id;
    }
}

TEST_F(GenericOps, ActivationsAtTheirLimits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto *in = ctx.buffer(std::vector<float>{-0.0f, nan, 3.0f, -2.0f, 100.0f, -200.0f});
    auto *out = ctx.buffer(std::vector<float>(6));
    ASSERT_EQ(ctx.run(OP_RELU, {out, in}, {6, 0, 0}), QX_STATUS_SUCCESS);
    auto relu = ctx.read<float>(out, 6);
    EXPECT_EQ(bits_of(relu[0]), 0u);  // -0.0 gives +0
    EXPECT_EQ(bits_of(relu[1]), 0u);  // NaN gives 0
    EXPECT_EQ(relu[2], 3.0f);
    EXPECT_EQ(relu[3], 0.0f);

    for (op_id id : {OP_SILU, OP_GELU}) {
        // The input starts 8 bytes in, at 3.0, so y covers 3, -2, 100 and -200. GELU here is the
        // sigmoid form x / (1 + e^(-1.702x)).
        ASSERT_EQ(ctx.run(id, {out, in}, {4, 0, 8}), QX_STATUS_SUCCESS);
        auto y = ctx.read<float>(out, 4);
        EXPECT_NEAR(y[0], id == OP_SILU ? 3.0 / (1.0 + std::exp(-3.0)) : 3.0 / (1.0 + std::exp(-1.702 * 3.0)), 1e-6);
        EXPECT_EQ(y[2], 100.0f) << id;             // large positive: x
        EXPECT_EQ(bits_of(y[3]), 0x80000000u) << id;  // large negative: -0.0, never NaN
    }
}

TEST_F(GenericOps, ByteMoves) {
    std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8};
    auto *buf = ctx.buffer(rows);
    // Two rows of four bytes. A shift of 0 leaves them as they are. A shift of 1 moves each row's
    // bytes one place toward its start and keeps its last byte, so 1 2 3 4 becomes 2 3 4 4.
    ASSERT_EQ(ctx.run(OP_SHIFT_ROWS, {buf}, {2, 4, 0}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<uint8_t>(buf, 8), rows);
    ASSERT_EQ(ctx.run(OP_SHIFT_ROWS, {buf}, {2, 4, 1}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<uint8_t>(buf, 8), (std::vector<uint8_t>{2, 3, 4, 4, 6, 7, 8, 8}));

    // Zeroes 3 bytes starting at byte 2.
    ASSERT_EQ(ctx.run(OP_ZERO_FILL, {buf}, {3, 2}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<uint8_t>(buf, 8), (std::vector<uint8_t>{2, 3, 0, 0, 0, 7, 8, 8}));

    auto *src = ctx.buffer(std::vector<uint8_t>{9, 10, 11, 12});
    // Copies 2 bytes from src byte 1 (10, 11) to buf byte 6.
    ASSERT_EQ(ctx.run(OP_COPY_BYTES, {buf, src}, {2, 6, 1}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<uint8_t>(buf, 8), (std::vector<uint8_t>{2, 3, 0, 0, 0, 7, 10, 11}));
}

TEST_F(GenericOps, TransposeAndGather) {
    auto *in = ctx.buffer(std::vector<float>{1, 2, 3, 4, 5, 6});
    auto *out = ctx.buffer(std::vector<float>(6));
    // The 2 x 3 matrix 1 2 3 / 4 5 6 comes out as its 3 x 2 transpose.
    ASSERT_EQ(ctx.run(OP_TRANSPOSE, {out, in}, {1, 3, 2, 4, 0, 0}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<float>(out, 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));

    // An index outside the table gives a zero row instead of a read past it.
    auto *table = ctx.buffer(std::vector<int16_t>{1, 2, 3, 4, 5, 6});
    auto *idx = ctx.buffer(std::vector<int32_t>{2, 0, 3, -1});
    auto *rows = ctx.buffer(std::vector<int16_t>(8, 99));
    // The table has three rows of two int16. Index 2 gives 5 6 and index 0 gives 1 2, while both 3
    // and -1 fall outside. This checks negative indices as well as those past the end.
    ASSERT_EQ(ctx.run(OP_GATHER_ROWS, {rows, table, idx}, {4, 4}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<int16_t>(rows, 8), (std::vector<int16_t>{5, 6, 1, 2, 0, 0, 0, 0}));
}

TEST_F(GenericOps, LayerNormOfConstantRowGivesBeta) {
    auto *x = ctx.buffer(std::vector<float>{3, 3, 3, 3, 1, 2, 3, 4});
    auto *gamma = ctx.buffer(std::vector<float>{2, 2, 2, 2});
    auto *beta = ctx.buffer(std::vector<float>{0.5f, -1, 0, 7});
    auto *out = ctx.buffer(std::vector<float>(8));
    // The parameters are epsilon as float bits, 2 rows, 4 columns, then offsets. The constant row
    // has zero variance, so each value normalises to 0 and gamma drops out, leaving beta.
    ASSERT_EQ(ctx.run(OP_LAYER_NORM, {out, x, gamma, beta}, {op_f32_bits(1e-5f), 2, 4, 0, 0, 0, 0}),
              QX_STATUS_SUCCESS);
    auto y = ctx.read<float>(out, 8);
    EXPECT_EQ(std::vector<float>(y.begin(), y.begin() + 4), (std::vector<float>{0.5f, -1, 0, 7}));
    // Row 1 2 3 4 has mean 2.5 and variance (2.25 + 0.25 + 0.25 + 2.25) / 4 = 1.25, divided by the
    // column count.
    const double inv = 1.0 / std::sqrt(1.25 + 1e-5);
    EXPECT_NEAR(y[4], -1.5 * inv * 2 + 0.5, 1e-5);
    EXPECT_NEAR(y[7], 1.5 * inv * 2 + 7, 1e-5);
}

TEST_F(GenericOps, QuantizeRows) {
    // Rows: [0, 127.5, 255], [0, 1, 2], a constant row (0/0 must not reach
    // the codes), a row with a NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto *src = ctx.buffer(std::vector<float>{0, 127.5f, 255, 0, 1, 2, 4.25f, 4.25f, 4.25f, 1, nan, 3});
    auto *codes = ctx.buffer(std::vector<uint8_t>(6 * 3, 0xEE));
    auto *pairs = ctx.buffer(std::vector<float>(12, -9));
    // Two groups of two rows, group stride 3, first row 1: rows 1, 2, 4, 5.
    ASSERT_EQ(ctx.run(OP_QUANTIZE_ROWS_U8, {codes, pairs, src}, {3, 1, 2, 2, 3, 0}), QX_STATUS_SUCCESS);
    auto c = ctx.read<uint8_t>(codes, 18);
    auto p = ctx.read<float>(pairs, 12);
    auto row = [&](int g) { return std::vector<uint8_t>(c.begin() + 3 * g, c.begin() + 3 * g + 3); };
    const std::vector<uint8_t> untouched = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(row(0), untouched);
    // The scale is (255 - 0) / 255 = 1, so 127.5 sits exactly on a half and rounds away from zero.
    EXPECT_EQ(row(1), (std::vector<uint8_t>{0, 128, 255}));  // 127.5 rounds up
    EXPECT_EQ(p[2], 1.0f);
    EXPECT_EQ(p[3], 0.0f);
    EXPECT_EQ(row(2), (std::vector<uint8_t>{0, 127, 255}));  // 1 / (2/255) is just below 127.5
    EXPECT_EQ(row(3), untouched);
    // The pair is (0, 4.25): the value itself is kept as the minimum.
    EXPECT_EQ(row(4), (std::vector<uint8_t>{0, 0, 0}));  // constant row: scale 0, codes 0
    EXPECT_EQ(p[8], 0.0f);
    EXPECT_EQ(p[9], 4.25f);
    // Min 1 and max 3 come from the other values, so 3 maps to 255.
    EXPECT_EQ(row(5), (std::vector<uint8_t>{0, 0, 255}));  // a NaN value gets code 0
    // The pairs of the skipped slots 0 and 3 still hold the -9 fill.
    EXPECT_EQ(p[0], -9.0f);
    EXPECT_EQ(p[6], -9.0f);
}

// A constant row must not divide 0 by 0 (no invalid-operation flag raised).
TEST_F(GenericOps, QuantizeConstantRowRaisesNoInvalidOperation) {
    auto *src = ctx.buffer(std::vector<float>(16, -2.5f));
    auto *codes = ctx.buffer(std::vector<uint8_t>(16, 0xEE));
    auto *pairs = ctx.buffer(std::vector<float>(2));
    // With the flags cleared first, a raised FE_INVALID can only come from the operator call.
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_EQ(ctx.run(OP_QUANTIZE_ROWS_U8, {codes, pairs, src}, {1, 0, 1, 1, 16, 0}), QX_STATUS_SUCCESS);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));
    EXPECT_EQ(ctx.read<uint8_t>(codes, 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(ctx.read<float>(pairs, 2), (std::vector<float>{0.0f, -2.5f}));
}

TEST_F(GenericOps, ConvolutionShapes) {
    // 1x1 kernel, stride 1, pad 0: a per-pixel channel mix.
    auto *in = ctx.buffer(std::vector<float>{1, 2, 3, 4, 10, 20, 30, 40});  // 2 channels of 2x2
    auto *w = ctx.buffer(std::vector<float>{1, 0.5f, -1, 2});               // 2 out x 2 in
    auto *out = ctx.buffer(std::vector<float>(8, 99));
    // Weights are laid out out-channel first. Out channel 0 is 1*in0 + 0.5*in1 (1 + 5 = 6), and
    // out channel 1 is -1*in0 + 2*in1 (-1 + 20 = 19).
    ASSERT_EQ(ctx.run(OP_CONV2D, {out, in, w}, {1, 0, 1, 2, 2, 2, 2, 1, 1}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<float>(out, 8), (std::vector<float>{6, 12, 18, 24, 19, 38, 57, 76}));
    // 3x3 kernel of ones, stride 2, pad 1 over a 5x5 image: 3x3 outputs.
    std::vector<float> img(25);
    for (int i = 0; i < 25; i++) img[i] = (float)i;
    auto *in2 = ctx.buffer(img);
    auto *w2 = ctx.buffer(std::vector<float>(9, 1.0f));
    auto *out2 = ctx.buffer(std::vector<float>(9));
    // The output side is (5 + 2*1 - 3) / 2 + 1 = 3, and padded positions add nothing.
    ASSERT_EQ(ctx.run(OP_CONV2D, {out2, in2, w2}, {2, 1, 1, 1, 1, 5, 5, 3, 3}), QX_STATUS_SUCCESS);
    auto y = ctx.read<float>(out2, 9);
    EXPECT_EQ(y[0], 0 + 1 + 5 + 6);          // top-left window covers padding
    // The centre output sits on pixel (2, 2), a window that touches no padding.
    EXPECT_EQ(y[4], 6 + 7 + 8 + 11 + 12 + 13 + 16 + 17 + 18);
    EXPECT_EQ(y[8], 18 + 19 + 23 + 24);
}

TEST_F(GenericOps, MatmulWithOffsets) {
    auto *x = ctx.buffer(std::vector<float>{0, 1, 2, 3, 4, 5, 6});  // rows from float 1
    auto *w = ctx.buffer(std::vector<float>{1, 0, -1, 2, 2, 2});     // 2 outputs x 3 inputs
    auto *out = ctx.buffer(std::vector<float>(5, -7));
    // The parameters are 2 rows, 2 outputs and 3 inputs, then the byte offsets of out, x and w.
    // Each output is a row of x dotted with a row of w: row 1 2 3 gives 1 - 3 = -2 and 2 + 4 + 6 =
    // 12, written from out[1].
    ASSERT_EQ(ctx.run(OP_MATMUL, {out, x, w}, {2, 2, 3, 4, 4, 0}), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx.read<float>(out, 5), (std::vector<float>{-7, -2, 12, -2, 30}));
}

}  // namespace
