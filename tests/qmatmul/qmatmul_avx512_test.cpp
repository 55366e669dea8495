// AVX-512F level of the quantised matrix product: the weight layout its
// rewrite row leaves, and its one-row and several-row kernels against a model
// of their arithmetic, which is defined with fused multiply-adds. Every test
// here runs the AVX-512F instructions and is skipped on a processor (or an OS)
// without them.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <bitset>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"
#include "runtime/ops/qmatmul_cpu.h"
#include "tests/support/qmatmul_support.h"

namespace {

constexpr int32_t kAvx512 = CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2 | CPU_FEATURE_AVX512F;

#define REQUIRE_AVX512()                                                                                   \
    do {                                                                                                   \
        if (!(cpu_features_detect() & CPU_FEATURE_AVX512F))                                                \
            GTEST_SKIP() << "this processor or OS does not offer AVX-512F; the AVX-512F kernels are not run"; \
    } while (0)

struct ContextDeleter {
    void operator()(device_context *ctx) const { device_context_release(ctx); }
};
using Context = std::unique_ptr<device_context, ContextDeleter>;

Context avx512_context(int32_t threads) {
    device_context *ctx = nullptr;
    EXPECT_EQ(cpu_context_create_for_test(threads, kAvx512, &ctx), QX_STATUS_SUCCESS);
    if (ctx) {
        EXPECT_EQ(((const cpu_device *)ctx->device)->cpu_features & CPU_FEATURE_AVX512F, CPU_FEATURE_AVX512F);
    }
    return Context(ctx);
}

float decode16(uint32_t v) {
    const float magnitude = (float)(v & 0x3FF) * ldexpf(1.0f, (int)((v >> 10) & 31) - 35);
    return (v & 0x8000) ? -magnitude : magnitude;
}

// The arithmetic of the AVX-512F kernels for one input row: gathered inputs
// z, group sums left to right; per output and group, d = c0*z0, then
// d = fma(ck, zk, d); the output, from 0, gets fma(d, scale, offset*sum)
// added, widths 1..8 and groups in order.
std::vector<float> fma_model_row(const qmatrix &m, const float *x) {
    const int64_t n_in = m.n_in();
    std::vector<float> z((size_t)n_in), sums((size_t)m.n_groups()), y((size_t)m.n_out());
    for (int64_t j = 0; j < n_in; j++) z[(size_t)j] = x[m.perm[(size_t)j]];
    for (int64_t g = 0; g < m.n_groups(); g++) {
        float s = z[(size_t)(8 * g)];
        for (int k = 1; k < 8; k++) s = s + z[(size_t)(8 * g + k)];
        sums[(size_t)g] = s;
    }
    for (int64_t b = 0; b < m.blocks; b++)
        for (int r = 0; r < 16; r++) {
            float acc = 0.0f;
            int64_t first = 0;
            for (int32_t w = 1; w <= 8; w++) {
                for (int64_t g = 0; g < m.groups[w - 1]; g++) {
                    const uint32_t p = m.pair(w, b, g);
                    const float *zg = &z[(size_t)(8 * (first + g))];
                    float d = (float)m.code(w, b, g, r, 0) * zg[0];
                    for (int k = 1; k < 8; k++) d = std::fmaf((float)m.code(w, b, g, r, k), zg[k], d);
                    const float t = decode16(p & 0xFFFF) * sums[(size_t)(first + g)];
                    acc = acc + std::fmaf(d, decode16(p >> 16), t);
                }
                first += m.groups[w - 1];
            }
            y[(size_t)(16 * b + r)] = acc;
        }
    return y;
}

const qmatrix_profile kProfiles[] = {
    {"w1", 3, {3, 0, 0, 0, 0, 0, 0, 0}}, {"w2", 3, {0, 3, 0, 0, 0, 0, 0, 0}}, {"w3", 3, {0, 0, 3, 0, 0, 0, 0, 0}},
    {"w4", 3, {0, 0, 0, 3, 0, 0, 0, 0}}, {"w5", 3, {0, 0, 0, 0, 3, 0, 0, 0}}, {"w6", 3, {0, 0, 0, 0, 0, 3, 0, 0}},
    {"w7", 3, {0, 0, 0, 0, 0, 0, 3, 0}}, {"w8", 3, {0, 0, 0, 0, 0, 0, 0, 3}},
    // 37 groups: the group sums take 16, 16, then single groups.
    {"mixed", 9, {1, 2, 3, 20, 0, 1, 2, 8}},
    // More groups than one stack stripe of the one-row kernels' sums.
    {"wide", 2, {0, 0, 0, 4100, 0, 0, 5, 0}},
};

// One and several input rows, one and many threads: bit for bit the model,
// every width; each row of a several-row product is the one-row product of
// that input row.
TEST(QmatmulAvx512, ProductsEqualFmaModel) {
    REQUIRE_AVX512();
    for (const qmatrix_profile &p : kProfiles) {
        SCOPED_TRACE(p.name);
        const qmatrix m = qmatrix_generate(101, p.blocks, p.groups);
        const bool wide = strcmp(p.name, "wide") == 0;
        for (int32_t rows : wide ? std::vector<int32_t>{1, 3} : std::vector<int32_t>{1, 2, 5, 17}) {
            SCOPED_TRACE(testing::Message() << "rows " << rows);
            const std::vector<float> x = qmatrix_inputs(102 + rows, rows * m.n_in());
            std::vector<float> model;
            for (int32_t i = 0; i < rows; i++) {
                const std::vector<float> yi = fma_model_row(m, x.data() + i * m.n_in());
                model.insert(model.end(), yi.begin(), yi.end());
            }
            for (int32_t threads : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "threads " << threads);
                Context ctx = avx512_context(threads);
                const std::vector<float> y = qmatmul_product(ctx.get(), m, rows, x);
                expect_same_floats(y, model, "model");
                if (rows > 1 && threads == 1)
                    for (int32_t i = 0; i < rows; i++) {
                        const std::vector<float> xi(x.begin() + i * m.n_in(), x.begin() + (i + 1) * m.n_in());
                        const std::vector<float> yi(y.begin() + i * m.n_out(), y.begin() + (i + 1) * m.n_out());
                        expect_same_floats(yi, qmatmul_product(ctx.get(), m, 1, xi), "one row");
                    }
            }
        }
    }
}

// The model is not the separately rounded arithmetic: on these operands the
// two differ, so the bit-exact comparisons above do see the fused steps.
TEST(QmatmulAvx512, FusedStepsAreVisible) {
    REQUIRE_AVX512();
    const qmatrix_profile &p = kProfiles[8];
    const qmatrix m = qmatrix_generate(101, p.blocks, p.groups);
    const std::vector<float> x = qmatrix_inputs(103, m.n_in());
    std::vector<float> separate((size_t)m.n_out());
    qmatrix_reference_row(m, x.data(), separate.data());
    const std::vector<float> fused = fma_model_row(m, x.data());
    size_t differing = 0;
    for (size_t i = 0; i < fused.size(); i++) differing += !same_float(fused[i], separate[i]);
    EXPECT_GT(differing, 0u);
}

// The several-row kernels of one width, as the operator runs them: tiles
// [block][row][16] get the model's values, and the pool threads write only
// their own 64-byte-aligned accumulator areas (a guard after the last one
// stays untouched).
TEST(QmatmulAvx512, TilesAndAccumulatorAreas) {
    REQUIRE_AVX512();
    const int32_t rows = 3, blocks = 5;
    for (int32_t w = 1; w <= 8; w++)
        for (int32_t threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " threads " << threads);
            int32_t groups[8] = {};
            groups[w - 1] = 2;
            qmatrix_options identity;
            identity.identity_perm = true;
            const qmatrix m = qmatrix_generate(400 + w, blocks, groups, identity);
            const std::vector<float> x = qmatrix_inputs(401, rows * m.n_in());
            // Input tiles: item (group g, row j) holds row j's inputs 8g..8g+7.
            std::vector<float> items((size_t)(rows * m.n_in()));
            for (int32_t g = 0; g < 2; g++)
                for (int32_t j = 0; j < rows; j++)
                    for (int k = 0; k < 8; k++)
                        items[(size_t)(8 * (g * rows + j) + k)] = x[(size_t)(j * m.n_in() + 8 * g + k)];
            std::vector<uint8_t> codes = m.codes;
            for (int64_t b = 0; b < blocks; b++)
                for (int64_t g = 0; g < 2; g++)
                    qweight_repack_table[QMATMUL_ROW_AVX512][w - 1](codes.data() + m.block_byte(w, b, g));

            cpu_device *dev = cpu_device_new(threads, kAvx512);
            ASSERT_NE(dev, nullptr);
            const size_t acc_floats = (size_t)threads * rows * 16, guard = 16;
            float *acc = (float *)aligned_alloc(64, (acc_floats + guard) * sizeof(float));
            std::vector<float> sums((size_t)(2 * rows)), tiles((size_t)(blocks * rows * 16), 0.0f);
            for (size_t i = 0; i < acc_floats + guard; i++) acc[i] = -7.0f;
            qmatmul_cpu_qmm(dev, &dev->config->qmatmul, w, items.data(), m.pairs.data(), codes.data(), 2, blocks, rows,
                            sums.data(), acc, tiles.data());
            for (size_t i = acc_floats; i < acc_floats + guard; i++) EXPECT_EQ(acc[i], -7.0f) << i;
            for (int32_t j = 0; j < rows; j++) {
                const std::vector<float> model = fma_model_row(m, x.data() + j * m.n_in());
                for (int32_t n = 0; n < blocks; n++)
                    for (int r = 0; r < 16; r++)
                        ASSERT_TRUE(same_float(tiles[(size_t)((n * rows + j) * 16 + r)], model[(size_t)(16 * n + r)]))
                            << "row " << j << " block " << n << " output " << r;
            }
            free(acc);
            cpu_destroy_device(dev);
        }
}

// A matrix of one block per width given, whose codes and pairs the test sets.
qmatrix one_block(int32_t w, int32_t code, uint32_t pair) {
    int32_t groups[8] = {};
    groups[w - 1] = 1;
    qmatrix m = qmatrix_generate(7, 1, groups);
    int32_t codes[128];
    for (int32_t &c : codes) c = code;
    qweight_pack_stream(codes, w, m.codes.data());
    m.pairs[0] = pair;
    return m;
}

// A scale of 0x8000 (-0) leaves only the offset term; all-zero codes add
// exactly offset * sum whatever the scale. Inputs with an infinity or a NaN
// make every output of their row non-finite; the other rows stay finite.
TEST(QmatmulAvx512, OffsetTermAndNonFiniteInputs) {
    REQUIRE_AVX512();
    const struct {
        int32_t code;  // -1: the largest code of the width
        uint32_t scale;
    } cases[] = {{-1, 0x8000}, {3, 0x8000}, {0, 0x7FFF}, {0, 0xFFFF}, {0, 0x0001}};
    for (int32_t threads : {1, 4}) {
        Context ctx = avx512_context(threads);
        for (int32_t w = 1; w <= 8; w++)
            for (const auto &c : cases) {
                const int32_t code = c.code < 0 ? (1 << w) - 1 : c.code & ((1 << w) - 1);
                SCOPED_TRACE(testing::Message() << "width " << w << " code " << code << " scale " << c.scale);
                const uint32_t offset = 0x5A37;  // 567 * 2^-13
                const qmatrix m = one_block(w, code, c.scale << 16 | offset);
                for (int32_t rows : {1, 3}) {
                    const std::vector<float> x = qmatrix_inputs(200 + w, rows * 8);
                    const std::vector<float> y = qmatmul_product(ctx.get(), m, rows, x);
                    for (int32_t i = 0; i < rows; i++) {
                        float sum = x[(size_t)(8 * i + m.perm[0])];
                        for (int k = 1; k < 8; k++) sum = sum + x[(size_t)(8 * i + m.perm[(size_t)k])];
                        const float term = decode16(offset) * sum;
                        for (int r = 0; r < 16; r++) ASSERT_TRUE(same_float(y[(size_t)(16 * i + r)], term)) << r;
                    }
                }
            }
        for (float bad : {INFINITY, -INFINITY, NAN})
            for (uint32_t offset : {0x5A37u, 0x0000u})
                for (int32_t w : {1, 4, 5, 8}) {
                    SCOPED_TRACE(testing::Message() << "width " << w << " input " << bad << " offset " << offset);
                    int32_t groups[8] = {};
                    groups[w - 1] = 3;
                    qmatrix m = qmatrix_generate(300 + w, 2, groups);
                    for (uint32_t &pair : m.pairs) pair = (pair & 0xFFFF0000u) | offset;
                    for (int32_t rows : {1, 2}) {
                        std::vector<float> x = qmatrix_inputs(301, rows * m.n_in());
                        x[5] = bad;  // row 0 only
                        const std::vector<float> y = qmatmul_product(ctx.get(), m, rows, x);
                        for (int64_t o = 0; o < m.n_out(); o++) ASSERT_FALSE(std::isfinite(y[(size_t)o])) << o;
                        for (size_t o = (size_t)m.n_out(); o < y.size(); o++) ASSERT_TRUE(std::isfinite(y[o])) << o;
                    }
                }
    }
}

// ---- The weight layout of the AVX-512F rewrite row.

std::vector<uint8_t> rewritten(int32_t w, const int32_t codes[128]) {
    std::vector<uint8_t> block((size_t)(16 * w));
    qweight_pack_stream(codes, w, block.data());
    qweight_repack_table[QMATMUL_ROW_AVX512][w - 1](block.data());
    return block;
}

uint32_t unit(const std::vector<uint8_t> &block, int32_t at, int32_t bytes) {
    uint32_t v = 0;
    for (int32_t i = 0; i < bytes; i++) v |= (uint32_t)block[(size_t)(at + i)] << (8 * i);
    return v;
}

// Reads code k of row r back from a rewritten block: sections A, B, C of 16
// units each, one shift and mask per code, input 7 assembled from its bit fields.
int32_t read_back(const std::vector<uint8_t> &blk, int32_t w, int32_t r, int32_t k) {
    switch (w) {
    case 1: return (int32_t)(unit(blk, r, 1) >> k & 1);
    case 2: return (int32_t)(unit(blk, 2 * r, 2) >> (2 * k) & 3);
    case 3: {
        const uint32_t a = unit(blk, 2 * r, 2), b = unit(blk, 32 + r, 1);
        if (k < 5) return (int32_t)(a >> (3 * k) & 7);
        if (k < 7) return (int32_t)(b >> (3 * (k - 5)) & 7);
        return (int32_t)((b >> 6) | (a >> 15) << 2);
    }
    case 4: return (int32_t)(unit(blk, 4 * r, 4) >> (4 * k) & 15);
    case 5: {
        const uint32_t a = unit(blk, 4 * r, 4), b = unit(blk, 64 + r, 1);
        if (k < 6) return (int32_t)(a >> (5 * k) & 31);
        if (k == 6) return (int32_t)(b & 31);
        return (int32_t)((a >> 30) | (b >> 5) << 2);
    }
    case 6: {
        const uint32_t a = unit(blk, 4 * r, 4), b = unit(blk, 64 + 2 * r, 2);
        if (k < 5) return (int32_t)(a >> (6 * k) & 63);
        if (k < 7) return (int32_t)(b >> (6 * (k - 5)) & 63);
        return (int32_t)((a >> 30) | (b >> 12) << 2);
    }
    case 7: {
        const uint32_t a = unit(blk, 4 * r, 4), b = unit(blk, 64 + 2 * r, 2), c = unit(blk, 96 + r, 1);
        if (k < 4) return (int32_t)(a >> (7 * k) & 127);
        if (k < 6) return (int32_t)(b >> (7 * (k - 4)) & 127);
        if (k == 6) return (int32_t)(c & 127);
        return (int32_t)((a >> 28) | ((b >> 14) & 3) << 4 | (c >> 7) << 6);
    }
    default: {
        const uint32_t a = unit(blk, 4 * r, 4), b = unit(blk, 64 + 4 * r, 4);
        return (int32_t)((k < 4 ? a >> (8 * k) : b >> (8 * (k - 4))) & 255);
    }
    }
}

// Single nonzero codes (or one row's codes) and the only nonzero bytes they
// leave behind.
TEST(QmatmulAvx512, LayoutWorkedExamples) {
    REQUIRE_AVX512();
    struct Byte {
        int32_t at;
        uint8_t value;
    };
    const struct {
        int32_t w, row;
        int32_t codes[8];  // inputs 0..7 of `row`, every other code 0
        std::vector<Byte> bytes;
    } cases[] = {
        {3, 0, {0, 0, 0, 0, 0, 0, 0, 7}, {{1, 0x80}, {32, 0xC0}}},
        {3, 0, {1, 2, 3, 4, 5, 6, 7, 0}, {{0, 0xD1}, {1, 0x58}, {32, 0x3E}}},
        {5, 2, {0, 0, 0, 0, 0, 0, 0, 22}, {{11, 0x80}, {66, 0xA0}}},
        {6, 1, {0, 0, 0, 0, 0, 0, 0, 45}, {{7, 0x40}, {67, 0xB0}}},
        {7, 3, {0, 0, 0, 0, 0, 0, 0, 85}, {{15, 0x50}, {71, 0x40}, {99, 0x80}}},
        {8, 1, {0, 0, 0, 0, 0, 0xAB, 0, 0}, {{69, 0xAB}}},
        {8, 0, {0, 0, 0x12, 0, 0, 0, 0, 0}, {{2, 0x12}}},
        {3, 5, {0, 0, 0, 0, 0, 0, 0, 4}, {{11, 0x80}}},  // input 7 = 4 only in A bit 15
        {7, 6, {0, 0, 0, 0, 0, 0, 0, 64}, {{102, 0x80}}},  // input 7 = 64 only in C bit 7
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.w << " row " << c.row);
        int32_t codes[128] = {};
        for (int k = 0; k < 8; k++) codes[8 * c.row + k] = c.codes[k];
        std::vector<uint8_t> expected((size_t)(16 * c.w), 0);
        for (const Byte &b : c.bytes) expected[(size_t)b.at] = b.value;
        EXPECT_EQ(rewritten(c.w, codes), expected);
    }
}

// Every width: codes (8r + i) mod 2^w read back by the layout's rules, a
// random block too; 1-, 2- and 4-bit blocks keep their bytes; all-zero and
// all-one blocks stay so; the number of set bits never changes.
TEST(QmatmulAvx512, LayoutReadsBackEveryCode) {
    REQUIRE_AVX512();
    std::mt19937 rng(5);
    for (int32_t w = 1; w <= 8; w++) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        const int32_t top = (1 << w) - 1;
        int32_t counting[128], random[128], zeros[128], ones[128];
        for (int i = 0; i < 128; i++) {
            counting[i] = i & top;
            random[i] = (int32_t)(rng() & (uint32_t)top);
            zeros[i] = 0;
            ones[i] = top;
        }
        for (const int32_t *codes : {counting, random}) {
            const std::vector<uint8_t> blk = rewritten(w, codes);
            for (int r = 0; r < 16; r++)
                for (int k = 0; k < 8; k++) ASSERT_EQ(read_back(blk, w, r, k), codes[8 * r + k]) << r << "," << k;
            std::vector<uint8_t> stored((size_t)(16 * w));
            qweight_pack_stream(codes, w, stored.data());
            size_t bits_in = 0, bits_out = 0;
            for (size_t i = 0; i < stored.size(); i++) {
                bits_in += std::bitset<8>(stored[i]).count();
                bits_out += std::bitset<8>(blk[i]).count();
            }
            EXPECT_EQ(bits_in, bits_out);
            if (w == 1 || w == 2 || w == 4) {
                EXPECT_EQ(blk, stored);
            }
        }
        EXPECT_EQ(rewritten(w, zeros), std::vector<uint8_t>((size_t)(16 * w), 0x00));
        EXPECT_EQ(rewritten(w, ones), std::vector<uint8_t>((size_t)(16 * w), 0xFF));
    }
}

}  // namespace
