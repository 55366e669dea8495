// SSE4.1 and AVX quantised products against the reference models of the
// support library (8-bit input codes and integer dots at widths 1-4, the
// float order at widths 5-8): bit for bit for one and several input rows,
// every width, mixed widths and thread counts 1, 2, 3, 8. Also the input
// rounding, equal inputs, NaN inputs, the largest 16-bit dot, and the kernel
// entries on shapes the operator never passes.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/ops.h"
#include "runtime/ops/qmatmul_cpu.h"
#include "tests/support/qmatmul_support.h"

namespace {

struct Level {
    const char *name;
    int32_t mask;
    int32_t row;
    qgroup_prepare_fn quantize;
    qgroup_prepare_fn sums;
};
const Level kLevels[] = {
    {"sse41", CPU_FEATURE_SSE41, QMATMUL_ROW_SSE41, qgroup_quantize_sse41, qgroup_sums_sse41},
    {"avx", CPU_FEATURE_SSE41 | CPU_FEATURE_AVX, QMATMUL_ROW_AVX, qgroup_quantize_avx, qgroup_sums_avx},
};

void PrintTo(const Level &level, std::ostream *os) { *os << level.name; }

bool available(const Level &level) { return (cpu_features_detect() & level.mask) == level.mask; }

class QmatmulLevels : public testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (!available(GetParam())) GTEST_SKIP() << "processor lacks " << GetParam().name;
    }
};

struct ContextDeleter {
    void operator()(device_context *ctx) const { device_context_release(ctx); }
};
using Context = std::unique_ptr<device_context, ContextDeleter>;

Context cpu_context(int32_t threads, int32_t mask) {
    device_context *ctx = nullptr;
    EXPECT_EQ(cpu_context_create_for_test(threads, mask, &ctx), QX_STATUS_SUCCESS);
    return Context(ctx);
}

const qmatrix_profile kProfiles[] = {
    {"w1", 3, {5, 0, 0, 0, 0, 0, 0, 0}}, {"w2", 3, {0, 5, 0, 0, 0, 0, 0, 0}}, {"w3", 3, {0, 0, 6, 0, 0, 0, 0, 0}},
    {"w4", 3, {0, 0, 0, 5, 0, 0, 0, 0}}, {"w5", 3, {0, 0, 0, 0, 6, 0, 0, 0}}, {"w6", 3, {0, 0, 0, 0, 0, 5, 0, 0}},
    {"w7", 3, {0, 0, 0, 0, 0, 0, 6, 0}}, {"w8", 3, {0, 0, 0, 0, 0, 0, 0, 5}},
    {"mixed", 5, {1, 2, 9, 3, 0, 1, 2, 2}},
    // More groups than one stripe of the matrix-vector kernels' stack area.
    {"wide", 1, {2050, 0, 0, 0, 3, 0, 0, 0}},
};

// Inputs with some groups of eight equal values (step 0), so the models'
// explicit handling of that case is compared too.
std::vector<float> inputs_with_flat_groups(const qmatrix &m, int32_t rows, uint32_t seed) {
    std::vector<float> x = qmatrix_inputs(seed, rows * m.n_in());
    for (int32_t i = 0; i < rows; i++)
        for (int64_t g = i % 3; g < m.n_groups(); g += 3)
            for (int k = 0; k < 8; k++) x[(size_t)(i * m.n_in() + m.perm[(size_t)(8 * g + k)])] = 0.75f - 0.25f * (float)i;
    return x;
}

TEST_P(QmatmulLevels, ProductsEqualTheModels) {
    const Level &level = GetParam();
    {
        for (int32_t threads : {1, 2, 3, 8}) {
            Context ctx = cpu_context(threads, level.mask);
            for (const qmatrix_profile &p : kProfiles) {
                SCOPED_TRACE(testing::Message() << level.name << " threads " << threads << " " << p.name);
                const qmatrix m = qmatrix_generate(101, p.blocks, p.groups);
                if (p.blocks == 1 && threads != 3) continue;  // the wide profile once with a pool
                for (int32_t rows : {1, 4}) {
                    const std::vector<float> x = inputs_with_flat_groups(m, rows, 102 + (uint32_t)rows);
                    expect_same_floats(qmatmul_product(ctx.get(), m, rows, x),
                                       qmatrix_reference_rows_quantised(m, rows, x), "product");
                }
            }
        }
    }
}

// Halves go away from zero: the vector instruction's default rounding (to
// even) gives 0, 255, 128, 0, 2, 2, 254, 254 here. Equal inputs give step 0
// and codes 0; a NaN input gets code 0, stays out of min and max and makes
// the sum NaN. The same for every level's quantiser and the portable form.
struct QuantisationCase {
    const char *what;
    float x[8];
    uint8_t codes[8];
    float min, step;
};
const QuantisationCase kQuantisationCases[] = {
    {"rounding", {0, 255, 127.5f, 0.5f, 1.5f, 2.5f, 253.5f, 254.5f}, {0, 255, 128, 1, 2, 3, 254, 255}, 0.0f, 1.0f},
    {"equal", {3.25f, 3.25f, 3.25f, 3.25f, 3.25f, 3.25f, 3.25f, 3.25f}, {0, 0, 0, 0, 0, 0, 0, 0}, 3.25f, 0.0f},
    {"nan", {1, NAN, 0, 255, 5, 5, 5, 5}, {1, 0, 0, 255, 5, 5, 5, 5}, 0.0f, 1.0f},
    {"negative", {-2, -1, 0, 1, 2, -0.0f, 0.5f, -1.5f}, {0, 64, 127, 191, 255, 127, 159, 32}, -2.0f, 4.0f / 255.0f},
};

void expect_quantisation_cases(const char *name, qgroup_prepare_fn quantize) {
    {
        for (const QuantisationCase &c : kQuantisationCases) {
            SCOPED_TRACE(testing::Message() << name << " " << c.what);
            // Three copies of the group, so a level that works on several
            // groups at once sees them together too.
            float x[24];
            for (int j = 0; j < 3; j++) memcpy(x + 8 * j, c.x, sizeof c.x);
            uint8_t xq[24];
            float mins[3], steps[3], sums[3];
            const qgroup_inputs q = {xq, mins, steps, sums};
            quantize(x, &q, 0, 3);
            uint8_t ref_q[8];
            float ref_min, ref_step, ref_sum;
            qgroup_reference_quantise(c.x, ref_q, &ref_min, &ref_step, &ref_sum);
            for (int j = 0; j < 3; j++) {
                for (int k = 0; k < 8; k++) {
                    EXPECT_EQ(xq[8 * j + k], c.codes[k]) << "input " << k;
                    EXPECT_EQ(ref_q[k], c.codes[k]) << "model, input " << k;
                }
                EXPECT_EQ(mins[j], c.min);
                EXPECT_FLOAT_EQ(steps[j], c.step);
                EXPECT_TRUE(same_float(steps[j], ref_step));
                if (isnan(ref_sum)) EXPECT_TRUE(isnan(sums[j]));
                else EXPECT_TRUE(same_float(sums[j], ref_sum));
            }
        }
    }
}

TEST_P(QmatmulLevels, InputQuantisation) { expect_quantisation_cases(GetParam().name, GetParam().quantize); }

// Group sums: 0 to 21 groups in one or several chunks, against the left to
// right sum; transposed blocks of 8 and 4 groups and the rest give the same
// bits.
TEST_P(QmatmulLevels, GroupSumsAddLeftToRight) {
    const std::vector<float> x = qmatrix_inputs(7, 8 * 21);
    const Level &level = GetParam();
    {
        for (int32_t n : {0, 1, 3, 4, 5, 8, 13, 21})
            for (int32_t chunks : {1, 2, 3}) {
                if (chunks > n && n > 0) continue;
                std::vector<float> sums((size_t)n + 1, -7.0f);
                const qgroup_inputs s = {nullptr, nullptr, nullptr, sums.data()};
                for (int32_t a = 0; a < chunks; a++)
                    level.sums(x.data(), &s, cpu_chunk_begin((size_t)a, (size_t)n, (size_t)chunks),
                               cpu_chunk_begin((size_t)a + 1, (size_t)n, (size_t)chunks));
                for (int32_t g = 0; g < n; g++) {
                    float expected = x[(size_t)(8 * g)];
                    for (int k = 1; k < 8; k++) expected = expected + x[(size_t)(8 * g + k)];
                    EXPECT_TRUE(same_float(sums[(size_t)g], expected)) << level.name << " n " << n << " group " << g;
                }
                EXPECT_EQ(sums[(size_t)n], -7.0f) << level.name << " wrote past the last group";
            }
    }
}

// A NaN input makes every output of its row NaN and leaves other rows alone,
// at every width.
TEST_P(QmatmulLevels, NanInputPoisonsItsRowOnly) {
    const Level &level = GetParam();
    {
        Context ctx = cpu_context(3, level.mask);
        for (const qmatrix_profile &p : kProfiles) {
            if (p.blocks == 1) continue;
            SCOPED_TRACE(testing::Message() << level.name << " " << p.name);
            const qmatrix m = qmatrix_generate(201, p.blocks, p.groups);
            std::vector<float> x = qmatrix_inputs(202, 3 * m.n_in());
            x[(size_t)(m.n_in() + 5)] = NAN;  // row 1
            for (int32_t rows : {1, 3}) {
                const std::vector<float> xr = rows == 1 ? std::vector<float>(x.begin() + m.n_in(), x.begin() + 2 * m.n_in()) : x;
                const std::vector<float> y = qmatmul_product(ctx.get(), m, rows, xr);
                for (int32_t i = 0; i < rows; i++)
                    for (int64_t o = 0; o < m.n_out(); o++) {
                        const bool poisoned = rows == 1 || i == 1;
                        EXPECT_EQ((bool)isnan(y[(size_t)(i * m.n_out() + o)]), poisoned) << "row " << i << " output " << o;
                    }
            }
        }
    }
}

// A 4-bit block of codes 15 against one minimum and seven larger equal
// inputs: codes 0 and 255 x 7, dot = 7 * 15 * 255 = 26775 in every row with
// no wrap-around, so the output is 26775 * step = 105 (scale 1, offset 0).
TEST_P(QmatmulLevels, LargestFourBitDot) {
    qmatrix m;
    m.blocks = 1;
    m.groups[3] = 1;
    m.perm = {0, 1, 2, 3, 4, 5, 6, 7};
    m.codes.assign(64, 0xFF);
    m.pairs = {0x7C10u << 16};  // scale 16 * 2^-4 = 1, offset 0
    const std::vector<float> x = {0, 1, 1, 1, 1, 1, 1, 1};
    const Level &level = GetParam();
    {
        Context ctx = cpu_context(1, level.mask);
        const std::vector<float> y = qmatmul_product(ctx.get(), m, 1, x);
        const float step = 1.0f / 255.0f;
        for (int r = 0; r < 16; r++) {
            EXPECT_EQ(y[(size_t)r], 26775.0f * step + 0.0f) << level.name << " row " << r;
            EXPECT_NEAR(y[(size_t)r], 105.0f, 1e-4) << level.name << " row " << r;
        }
    }
}

// The kernel entries directly: rows = 1 through the matrix-matrix kernel
// gives the matrix-vector kernel's outputs; no row blocks, or a width that is
// never called, leave the output alone.
TEST_P(QmatmulLevels, KernelEntriesOnEdgeShapes) {
    const int32_t one_width[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const Level &level = GetParam();
    {
        for (int32_t threads : {1, 3}) {
            Context ctx = cpu_context(threads, level.mask);
            const cpu_device *dev = (const cpu_device *)ctx->device;
            ASSERT_EQ(qmatmul_table_row(dev->level), level.row);
            for (int32_t w = 1; w <= 8; w++) {
                SCOPED_TRACE(testing::Message() << level.name << " threads " << threads << " width " << w);
                int32_t groups[8];
                memcpy(groups, one_width, sizeof groups);
                groups[w - 1] = 3;
                const qmatrix m = qmatrix_generate(301 + (uint32_t)w, 4, groups);
                std::vector<uint8_t> codes = m.codes;
                for (int64_t b = 0; b < m.blocks; b++)
                    for (int64_t g = 0; g < 3; g++) qweight_repack_table[level.row][w - 1](codes.data() + m.block_byte(w, b, g));
                const std::vector<float> x = qmatrix_inputs(401, m.n_in());
                std::vector<float> gathered((size_t)m.n_in());
                for (int64_t j = 0; j < m.n_in(); j++) gathered[(size_t)j] = x[m.perm[(size_t)j]];

                std::vector<float> y((size_t)m.n_out(), 0.0f);
                const cpu_qmatmul_config *q = &dev->config->qmatmul;
                qmatmul_cpu_qmv(dev, q, w, gathered.data(), m.pairs.data(), codes.data(), 3, 4, y.data());
                // [group][row][8] with one row is the gathered row itself.
                std::vector<float> tiles((size_t)m.n_out(), 0.0f);
                std::vector<uint8_t> group_scratch(3 * 20);
                alignas(32) float tile_scratch[8 * 16];
                qmatmul_cpu_qmm(dev, q, w, gathered.data(), m.pairs.data(), codes.data(), 3, 4, 1, group_scratch.data(),
                                tile_scratch, tiles.data());
                expect_same_floats(tiles, y, "rows = 1");
                std::vector<float> reference((size_t)m.n_out());
                qmatrix_reference_row_quantised(m, x.data(), reference.data());
                expect_same_floats(y, reference, "model");

                // No row blocks: the inputs are still prepared, nothing is written.
                std::vector<float> untouched(16, 9.0f);
                qmatmul_cpu_qmv(dev, q, w, gathered.data(), m.pairs.data(), codes.data(), 3, 0, untouched.data());
                qmatmul_cpu_qmm(dev, q, w, gathered.data(), m.pairs.data(), codes.data(), 3, 0, 1, group_scratch.data(),
                                tile_scratch, untouched.data());
                for (float v : untouched) EXPECT_EQ(v, 9.0f);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, QmatmulLevels, testing::ValuesIn(kLevels),
                         [](const testing::TestParamInfo<Level> &info) { return std::string(info.param.name); });

// The portable quantiser, the plain form of the levels' ones, on the same
// cases (it runs on every processor).
TEST(QmatmulLevelTables, PortableInputQuantisation) { expect_quantisation_cases("portable", qgroup_quantize_portable); }

// The three tables' rows for these levels: widths 1 and 2 keep the stored
// form, every other width has the level's own entries.
TEST(QmatmulLevelTables, TableRows) {
    EXPECT_EQ(qweight_repack_table[QMATMUL_ROW_SSE41][0], qweight_repack_none);
    EXPECT_EQ(qweight_repack_table[QMATMUL_ROW_SSE41][1], qweight_repack_none);
    EXPECT_EQ(qweight_repack_table[QMATMUL_ROW_AVX][1], qweight_repack_none);
    EXPECT_EQ(qweight_repack_table[QMATMUL_ROW_AVX2][0], qweight_repack_none);
    const qweight_repack_fn sse41[6] = {qweight_repack_sse41_3bit, qweight_repack_sse41_4bit, qweight_repack_sse41_5bit,
                                        qweight_repack_sse41_6bit, qweight_repack_sse41_7bit, qweight_repack_sse41_8bit};
    const qweight_repack_fn avx[6] = {qweight_repack_avx_3bit, qweight_repack_avx_4bit, qweight_repack_avx_5bit,
                                      qweight_repack_avx_6bit, qweight_repack_avx_7bit, qweight_repack_avx_8bit};
    const qweight_repack_fn avx2[6] = {qweight_repack_avx2_3bit, qweight_repack_avx2_4bit, qweight_repack_avx2_5bit,
                                       qweight_repack_avx2_6bit, qweight_repack_avx2_7bit, qweight_repack_avx2_8bit};
    for (int w = 3; w <= 8; w++) {
        EXPECT_EQ(qweight_repack_table[QMATMUL_ROW_SSE41][w - 1], sse41[w - 3]) << w;
        EXPECT_EQ(qweight_repack_table[QMATMUL_ROW_AVX][w - 1], avx[w - 3]) << w;
        EXPECT_EQ(qweight_repack_table[QMATMUL_ROW_AVX2][w - 1], avx2[w - 3]) << w;
    }
    const qmv_kernel_fn qmv_sse41[8] = {qmv_sse41_1bit, qmv_sse41_2bit, qmv_sse41_3bit, qmv_sse41_4bit,
                                        qmv_sse41_5bit, qmv_sse41_6bit, qmv_sse41_7bit, qmv_sse41_8bit};
    const qmm_kernel_fn qmm_avx[8] = {qmm_avx_1bit, qmm_avx_2bit, qmm_avx_3bit, qmm_avx_4bit,
                                      qmm_avx_5bit, qmm_avx_6bit, qmm_avx_7bit, qmm_avx_8bit};
    for (int w = 1; w <= 8; w++) {
        EXPECT_EQ(qmv_kernel_table[QMATMUL_ROW_SSE41][w - 1], qmv_sse41[w - 1]) << w;
        EXPECT_EQ(qmm_kernel_table[QMATMUL_ROW_AVX][w - 1], qmm_avx[w - 1]) << w;
    }
}

}  // namespace
