// AVX2 quantised kernels, reached through operators 33 and 32 on a CPU
// context forced to the AVX2 level: bit-identical to the reference
// arithmetic at every width, with mixed widths, 1 to 65 input rows and any
// thread count; the input quantisation task on its edge cases; the tile
// copy-out writing exactly its ranges.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/ops.h"
#include "tests/support/qmatmul_support.h"

namespace {

constexpr int32_t kAvx2Mask = CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2;

bool have_avx2() { return (cpu_features_detect() & kAvx2Mask) == kAvx2Mask; }

#define REQUIRE_AVX2() \
    if (!have_avx2()) GTEST_SKIP() << "processor without AVX2"

struct ContextDeleter {
    void operator()(device_context *ctx) const { device_context_release(ctx); }
};
using Context = std::unique_ptr<device_context, ContextDeleter>;

Context avx2_context(int32_t threads) {
    device_context *ctx = nullptr;
    EXPECT_EQ(cpu_context_create_for_test(threads, kAvx2Mask, &ctx), QX_STATUS_SUCCESS);
    if (ctx) {
        EXPECT_EQ(((const cpu_device *)ctx->device)->cpu_features, kAvx2Mask);
    }
    return Context(ctx);
}

// Equal bits, or both NaN, or zeros of either sign.
bool same_value(float a, float b) { return same_float(a, b) || (isnan(a) && isnan(b)); }

void expect_same(const std::vector<float> &got, const std::vector<float> &want, const char *what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        ASSERT_TRUE(same_value(got[i], want[i])) << what << " at " << i << ": " << got[i] << " vs " << want[i];
}

// Each width alone (group counts below, at and above the eight groups the
// kernels take at a time), mixed widths with an empty width, and one width
// wider than a stripe of the one-row kernels' stack scratch.
const qmatrix_profile kProfiles[] = {
    {"w1", 2, {9, 0, 0, 0, 0, 0, 0, 0}},  {"w2", 3, {0, 8, 0, 0, 0, 0, 0, 0}},
    {"w3", 2, {0, 0, 11, 0, 0, 0, 0, 0}}, {"w4", 3, {0, 0, 0, 17, 0, 0, 0, 0}},
    {"w5", 2, {0, 0, 0, 0, 9, 0, 0, 0}},  {"w6", 3, {0, 0, 0, 0, 0, 3, 0, 0}},
    {"w7", 2, {0, 0, 0, 0, 0, 0, 10, 0}}, {"w8", 3, {0, 0, 0, 0, 0, 0, 0, 8}},
    {"mixed", 5, {1, 2, 1, 3, 0, 1, 2, 9}},
    {"wide", 1, {0, 2050, 0, 0, 0, 3, 0, 0}},
};

// Every profile, one row and several (with a partial batch of eight rows).
TEST(QmatmulAvx2, ProductsMatchReference) {
    REQUIRE_AVX2();
    Context ctx = avx2_context(3);
    for (const qmatrix_profile &p : kProfiles) {
        SCOPED_TRACE(p.name);
        const qmatrix m = qmatrix_generate(101, p.blocks, p.groups);
        for (int32_t rows : {1, 2, 11}) {
            SCOPED_TRACE(rows);
            const std::vector<float> x = qmatrix_inputs(102 + rows, rows * m.n_in());
            const std::vector<float> y = qmatmul_product(ctx.get(), m, rows, x);
            expect_same(y, qmatrix_reference_rows_quantised(m, rows, x), "reference");
            if (rows > 1) {
                const std::vector<float> last(x.end() - m.n_in(), x.end());
                const std::vector<float> one = qmatmul_product(ctx.get(), m, 1, last);
                expect_same(std::vector<float>(y.end() - m.n_out(), y.end()), one, "one-row product");
            }
        }
    }
}

// Every row count from 1 to 65 on mixed widths: each row of the several-row
// product is the reference row.
TEST(QmatmulAvx2, EveryRowCountUpTo65) {
    REQUIRE_AVX2();
    Context ctx = avx2_context(2);
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(111, p.blocks, p.groups);
    for (int32_t rows = 1; rows <= 65; rows++) {
        SCOPED_TRACE(rows);
        const std::vector<float> x = qmatrix_inputs(112, rows * m.n_in());
        expect_same(qmatmul_product(ctx.get(), m, rows, x), qmatrix_reference_rows_quantised(m, rows, x),
                    "reference");
    }
}

// The thread count changes neither the one-row nor the several-row output,
// byte for byte: every term is computed by one task call in a fixed order,
// and the several-row tasks accumulate in their own thread's area.
TEST(QmatmulAvx2, ThreadCountsGiveIdenticalBytes) {
    REQUIRE_AVX2();
    const int32_t groups[8] = {2, 1, 3, 9, 1, 2, 1, 10};
    const qmatrix m = qmatrix_generate(121, 11, groups);
    for (int32_t rows : {1, 5, 65}) {
        SCOPED_TRACE(rows);
        const std::vector<float> x = qmatrix_inputs(122 + rows, rows * m.n_in());
        std::vector<float> first;
        for (int32_t threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(threads);
            Context ctx = avx2_context(threads);
            const std::vector<float> y = qmatmul_product(ctx.get(), m, rows, x);
            if (first.empty()) {
                first = y;
                expect_same(y, qmatrix_reference_rows_quantised(m, rows, x), "reference");
            } else {
                ASSERT_EQ(memcmp(y.data(), first.data(), y.size() * sizeof(float)), 0);
            }
        }
    }
}

// A matrix whose blocks all hold `code` with the given pair, for the
// hand-computed cases below.
qmatrix constant_matrix(int32_t width, int32_t blocks, int32_t groups, int32_t code, uint32_t pair) {
    int32_t counts[8] = {};
    counts[width - 1] = groups;
    qmatrix m = qmatrix_generate(131, blocks, counts, {true, false, 31, 0});
    int32_t codes[128];
    for (int32_t &c : codes) c = code;
    std::vector<uint8_t> block((size_t)(16 * width));
    qweight_pack_stream(codes, width, block.data());
    for (size_t i = 0; i < m.codes.size(); i += block.size()) memcpy(&m.codes[i], block.data(), block.size());
    for (uint32_t &p : m.pairs) p = pair;
    return m;
}

// Scale 1.0 (mantissa 16, exponent field 31) and offset 0 on all-one 8-bit
// codes: every output is the left-to-right sum of the row's inputs.
TEST(QmatmulAvx2, UnitWeightsGiveTheInputSum) {
    REQUIRE_AVX2();
    Context ctx = avx2_context(2);
    const qmatrix m = constant_matrix(8, 2, 1, 1, (16u | 31u << 10) << 16);
    const std::vector<float> x = qmatrix_inputs(141, 3 * 8);
    const std::vector<float> y = qmatmul_product(ctx.get(), m, 3, x);
    for (int32_t i = 0; i < 3; i++) {
        float sum = x[(size_t)(8 * i)];
        for (int k = 1; k < 8; k++) sum = sum + x[(size_t)(8 * i + k)];
        for (int32_t o = 0; o < 32; o++) ASSERT_EQ(y[(size_t)(32 * i + o)], sum) << i << " " << o;
    }
}

// Every 4-bit code 15 against input codes 255 makes the largest dot
// product, 8 * 15 * 255 = 30,600: no 16-bit lane may wrap or saturate.
TEST(QmatmulAvx2, LargestDotProductIsExact) {
    REQUIRE_AVX2();
    Context ctx = avx2_context(1);
    const qmatrix m = constant_matrix(4, 1, 2, 15, (16u | 31u << 10) << 16);
    // Group minimum 0 and maximum 1: the seven ones quantise to code 255.
    std::vector<float> x = {0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    for (int32_t rows : {1, 2}) {
        std::vector<float> xr;
        for (int32_t i = 0; i < rows; i++) xr.insert(xr.end(), x.begin(), x.end());
        const std::vector<float> y = qmatmul_product(ctx.get(), m, rows, xr);
        expect_same(y, qmatrix_reference_rows_quantised(m, rows, xr), "reference");
        // cs = 1/255: 30,600 * cs * 2 groups, close to 15 * 7 * 2.
        EXPECT_NEAR(y[0], 210.0f, 1e-3f);
    }
}

// A NaN input makes every output of its row NaN (through the group sum),
// and leaves the other rows alone.
TEST(QmatmulAvx2, NanInputSpoilsOnlyItsRow) {
    REQUIRE_AVX2();
    Context ctx = avx2_context(2);
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(151, p.blocks, p.groups, {false, false, 31, 0});
    for (int64_t column : {(int64_t)0, m.n_in() - 1}) {
        std::vector<float> x = qmatrix_inputs(152, 3 * m.n_in());
        x[(size_t)(m.n_in() + column)] = NAN;
        const std::vector<float> y = qmatmul_product(ctx.get(), m, 3, x);
        for (int64_t o = 0; o < m.n_out(); o++) {
            EXPECT_TRUE(isnan(y[(size_t)(m.n_out() + o)])) << o;
            EXPECT_FALSE(isnan(y[(size_t)o]) || isnan(y[(size_t)(2 * m.n_out() + o)])) << o;
        }
        expect_same(y, qmatrix_reference_rows_quantised(m, 3, x), "reference");
    }
}

// Group inputs for the preparation tasks: the rounding fixture (halves go
// away from zero, not to even), equal inputs (step 0, codes 0), NaN inputs
// (ignored by the minimum and maximum), signed zeros, infinities, and a
// spread so small that the step is subnormal and quotients pass 255.
const float kNan = NAN, kInf = INFINITY;
const float kGroups[][8] = {
    {0, 255, 127.5f, 0.5f, 1.5f, 2.5f, 253.5f, 254.5f},
    {3, 3, 3, 3, 3, 3, 3, 3},
    {-0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f},
    {kNan, 1, 2, 3, 4, 5, 6, 7},
    {1, 2, 3, kNan, 5, 6, 7, 8},
    {1, 2, 3, 4, 5, 6, 7, kNan},
    {kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan},
    {-kInf, 1, 2, 3, 4, 5, 6, 7},
    {0, 1, 2, kInf, 4, 5, 6, 7},
    {0, 0x1p-149f, 0x1p-140f, 0x1p-141f, 0x1p-139f, 0x1p-142f, 0, 0x1p-149f},
    {-1.5f, 0.25f, 1e-8f, -2.0f, 1.75f, 0.5f, -0.125f, 2.0f},
    {1e30f, -1e30f, 3e38f, -3e38f, 0, 1, -1, 7},
};
constexpr size_t kGroupCount = sizeof kGroups / sizeof kGroups[0];

bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0 || (isnan(a) && isnan(b)); }

// Group counts that leave every remainder of eight, in one and several
// chunks: every field equals the reference group by group.
TEST(QmatmulAvx2, QuantiseGroupsMatchesReference) {
    REQUIRE_AVX2();
    for (int32_t n : {1, 7, 8, 12, 19, 33}) {
        std::vector<float> x((size_t)(8 * n));
        for (int32_t g = 0; g < n; g++) memcpy(&x[(size_t)(8 * g)], kGroups[(size_t)g % kGroupCount], 32);
        for (int32_t chunks : {1, 3, 5}) {
            SCOPED_TRACE(testing::Message() << n << " groups, " << chunks << " chunks");
            std::vector<uint8_t> codes((size_t)(8 * n) + 8, 0xEE);
            std::vector<float> mins((size_t)n + 1, -7.0f), steps((size_t)n + 1, -7.0f), sums((size_t)n + 1, -7.0f);
            const qgroup_inputs out = {codes.data(), mins.data(), steps.data(), sums.data()};
            for (int32_t c = 0; c < chunks; c++)
                qgroup_quantize_avx2(x.data(), &out, cpu_chunk_begin((size_t)c, (size_t)n, (size_t)chunks),
                                     cpu_chunk_begin((size_t)c + 1, (size_t)n, (size_t)chunks));
            for (int32_t g = 0; g < n; g++) {
                uint8_t q[8];
                float mn, step, sum;
                qgroup_reference_quantise(&x[(size_t)(8 * g)], q, &mn, &step, &sum);
                EXPECT_EQ(memcmp(q, &codes[(size_t)(8 * g)], 8), 0) << g;
                EXPECT_TRUE(same_bits(mins[(size_t)g], mn)) << g << ": " << mins[(size_t)g] << " vs " << mn;
                EXPECT_TRUE(same_bits(steps[(size_t)g], step)) << g;
                EXPECT_TRUE(same_bits(sums[(size_t)g], sum)) << g;
            }
            // Nothing past the last group is written.
            for (size_t i = (size_t)(8 * n); i < codes.size(); i++) EXPECT_EQ(codes[i], 0xEE);
            EXPECT_EQ(mins[(size_t)n], -7.0f);
            EXPECT_EQ(steps[(size_t)n], -7.0f);
            EXPECT_EQ(sums[(size_t)n], -7.0f);
        }
    }
    // The rounding fixture by value.
    std::vector<uint8_t> codes(8);
    float mn, step, sum;
    const qgroup_inputs one = {codes.data(), &mn, &step, &sum};
    qgroup_quantize_avx2(kGroups[0], &one, 0, 1);
    EXPECT_EQ(codes, (std::vector<uint8_t>{0, 255, 128, 1, 2, 3, 254, 255}));
    qgroup_quantize_avx2(kGroups[1], &one, 0, 1);
    EXPECT_EQ(step, 0.0f);
    EXPECT_EQ(codes, std::vector<uint8_t>(8, 0));
}

// Each copy-out item writes exactly the cells of its row, block and column
// ranges, with their tile values, and nothing else: not the other cells, not
// the guard floats around y, at several placements of y.
TEST(QmatmulAvx2, CopyOutItemWritesExactlyItsRanges) {
    const struct {
        int32_t rows, blocks, row_chunks, block_chunks, col_chunks;
    } cases[] = {
        {1, 1, 1, 1, 1},   {5, 3, 3, 3, 3},    {7, 2, 7, 2, 16}, {65, 3, 8, 3, 8},
        {2, 5, 2, 5, 16},  {9, 4, 2, 3, 7},    {3, 1, 3, 1, 3},  {13, 2, 13, 2, 16},
    };
    const float guard = -12345.0f;
    for (const auto &c : cases) {
        const int32_t n_out = 16 * c.blocks, cells = c.rows * n_out;
        std::vector<float> tiles((size_t)cells);
        for (size_t i = 0; i < tiles.size(); i++) tiles[i] = (float)i + 0.5f;
        for (int32_t offset : {0, 1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << c.rows << "x" << c.blocks << " chunks " << c.row_chunks << ","
                                            << c.block_chunks << "," << c.col_chunks << " offset " << offset);
            std::vector<float> buffer((size_t)(cells + offset + 8));
            float *y = buffer.data() + offset;
            const qmm_copy_out_args args = {n_out, c.rows, c.blocks, tiles.data(), y, nullptr, nullptr, 0.0f, 0, 1, 0, nullptr};
            for (int32_t i = 0; i < c.row_chunks; i++)
                for (int32_t j = 0; j < c.block_chunks; j++)
                    for (int32_t k = 0; k < c.col_chunks; k++) {
                        std::fill(buffer.begin(), buffer.end(), guard);
                        qmm_copy_out_chunk(&args, c.row_chunks, c.block_chunks, c.col_chunks, i, j, k);
                        const int32_t r0 = i * c.rows / c.row_chunks, r1 = (i + 1) * c.rows / c.row_chunks;
                        const int32_t b0 = j * c.blocks / c.block_chunks, b1 = (j + 1) * c.blocks / c.block_chunks;
                        const int32_t c0 = 16 * k / c.col_chunks, c1 = (16 * k + 16) / c.col_chunks;
                        for (int32_t e = -offset; e < cells + 8; e++) {
                            const int32_t row = e / n_out, block = (e % n_out) / 16, col = e % 16;
                            const bool inside = e >= 0 && e < cells && row >= r0 && row < r1 && block >= b0 &&
                                                block < b1 && col >= c0 && col < c1;
                            const float want = inside ? tiles[(size_t)((block * c.rows + row) * 16 + col)] : guard;
                            ASSERT_EQ(y[e], want) << "item " << i << "," << j << "," << k << " cell " << e;
                        }
                    }
        }
    }
    // Three column chunks take columns 0-4, 5-9 and 10-15.
    std::vector<float> tiles(16, 1.0f), y(16, 0.0f);
    const qmm_copy_out_args args = {16, 1, 1, tiles.data(), y.data(), nullptr, nullptr, 0.0f, 0, 1, 0, nullptr};
    for (int32_t k = 0; k < 3; k++) {
        std::fill(y.begin(), y.end(), 0.0f);
        qmm_copy_out_chunk(&args, 1, 1, 3, 0, 0, k);
        int32_t first = -1, last = -1;
        for (int32_t col = 0; col < 16; col++)
            if (y[(size_t)col] != 0.0f) {
                if (first < 0) first = col;
                last = col;
            }
        EXPECT_EQ(first, (int32_t)(5 * k));
        EXPECT_EQ(last, k == 2 ? 15 : (int32_t)(5 * k + 4));
    }
}

// Through the operator: the output lands at every offset asked for, equal
// to the reference, and the bytes around it stay untouched, with 3 threads
// and with 20 (more than 16: one column per copy-out range).
TEST(QmatmulAvx2, OutputOffsetsKeepGuardBytes) {
    REQUIRE_AVX2();
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(171, p.blocks, p.groups);
    const struct {
        int32_t threads, rows, out_offset;
    } cases[] = {{3, 1, 0}, {3, 1, 36}, {3, 2, 4}, {3, 7, 100}, {3, 21, 0}, {3, 21, 36}, {20, 1, 4}, {20, 21, 36}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.rows << " rows, offset " << c.out_offset);
        Context ctx = avx2_context(c.threads);
        const std::vector<float> x = qmatrix_inputs(172 + c.rows, c.rows * m.n_in());
        qmatmul_operands ops(ctx.get(), m, c.rows, x, c.out_offset, 8, 64);
        ASSERT_EQ(ops.prepare(), QX_STATUS_SUCCESS);
        ASSERT_EQ(ops.run(), QX_STATUS_SUCCESS);
        expect_same(ops.output(), qmatrix_reference_rows_quantised(m, c.rows, x), "reference");
        EXPECT_TRUE(ops.y_margins_intact());
    }
}

}  // namespace
