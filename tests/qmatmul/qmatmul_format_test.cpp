// Quantised weight formats: scale decoding, stored streams, unpacking, the
// portable plane layout and its rewrite entries, and the table row rule.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops/qmatmul_cpu.h"
#include "tests/support/qmatmul_support.h"

namespace {

uint32_t bits_of(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

TEST(QmatmulFormat, ScaleDecodes) {
    struct Case {
        uint32_t v;
        float expected;
    } cases[] = {
        {0x7FFF, 63.9375f},       {0xFFFF, -63.9375f}, {0x0001, ldexpf(1.0f, -35)},
        {0x8000, -0.0f},          {0x7C00, 0.0f},      {0x3C01, ldexpf(1.0f, -20)},
        {0x7C10, 1.0f},           {0x0400, 0.0f},      {0x83FF, -1023.0f * ldexpf(1.0f, -35)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bits_of(qscale16_decode(c.v)), bits_of(c.expected)) << std::hex << c.v;
    // The pair word: offset in the low half, scale in the high half.
    const uint32_t pair = 0x3C01u << 16;
    EXPECT_EQ(bits_of(qpair_offset(pair)), bits_of(0.0f));
    EXPECT_EQ(qpair_scale(pair), ldexpf(1.0f, -20));
    // Every value is m * 2^(e-35) with the sign applied, exactly.
    for (uint32_t v = 0; v < 0x10000; v++) {
        const double expected = ((v & 0x8000) ? -1.0 : 1.0) * (double)(v & 0x3FF) * ldexp(1.0, (int)((v >> 10) & 31) - 35);
        ASSERT_EQ((double)qscale16_decode(v), expected) << v;
    }
}

TEST(QmatmulFormat, StoredStreamWorkedExamples) {
    // 3 bits, row 0 codes 0..7: bytes 88 C6 FA.
    int32_t codes[128] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t block[48];
    qweight_pack_stream(codes, 3, block);
    EXPECT_EQ(block[0], 0x88);
    EXPECT_EQ(block[1], 0xC6);
    EXPECT_EQ(block[2], 0xFA);
    int32_t out[128];
    qweight_unpack(block, 3, out);
    for (int i = 0; i < 128; i++) EXPECT_EQ(out[i], i < 8 ? i : 0) << i;

    // Row 0 codes 1..7, 0: bytes D1 58 1F.
    uint8_t d1[48] = {0xD1, 0x58, 0x1F};
    qweight_unpack_3bit(d1, out);
    for (int i = 0; i < 128; i++) EXPECT_EQ(out[i], i < 8 ? (i + 1) % 8 : 0) << i;
}

// Every width's unpacking against a bit-by-bit reading of the stream.
TEST(QmatmulFormat, UnpackMatchesBitStream) {
    typedef void (*unpack_fn)(const uint8_t *, int32_t *);
    const unpack_fn fixed[9] = {nullptr, nullptr, nullptr, qweight_unpack_3bit, nullptr,
                                qweight_unpack_5bit, qweight_unpack_6bit, qweight_unpack_7bit, nullptr};
    const int32_t one_group[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    for (uint32_t seed = 1; seed <= 4; seed++) {
        const qmatrix m = qmatrix_generate(seed, 2, one_group);
        for (int32_t w = 1; w <= 8; w++)
            for (int b = 0; b < 2; b++) {
                const uint8_t *block = m.codes.data() + m.block_byte(w, b, 0);
                int32_t out[128], out_fixed[128];
                qweight_unpack(block, w, out);
                if (fixed[w]) fixed[w](block, out_fixed);
                for (int i = 0; i < 128; i++) {
                    ASSERT_EQ(out[i], m.code(w, b, 0, i / 8, i % 8)) << "width " << w << " code " << i;
                    if (fixed[w]) {
                        ASSERT_EQ(out_fixed[i], out[i]) << "width " << w << " code " << i;
                    }
                }
            }
    }
}

// Code of row r, input k read from the portable plane layout of width w.
int32_t plane_code(const uint8_t *blk, int w, int r, int k) {
    auto u16 = [&](int i) { return (uint32_t)blk[2 * i] | (uint32_t)blk[2 * i + 1] << 8; };
    auto u32 = [&](int i) { return u16(2 * i) | u16(2 * i + 1) << 16; };
    switch (w) {
    case 1: return (blk[r] >> k) & 1;
    case 2: return (u16(r) >> 2 * k) & 3;
    case 3: return ((u16(r) >> 2 * k) & 3) | ((blk[32 + r] >> k) & 1) << 2;
    case 4: return (u32(r) >> 4 * k) & 15;
    case 5: return ((u32(r) >> 4 * k) & 15) | ((blk[64 + r] >> k) & 1) << 4;
    case 6: return ((u32(r) >> 4 * k) & 15) | ((u16(32 + r) >> 2 * k) & 3) << 4;
    case 7: return ((u32(r) >> 4 * k) & 15) | ((u16(32 + r) >> 2 * k) & 3) << 4 | ((blk[96 + r] >> k) & 1) << 6;
    default: return blk[8 * r + k];
    }
}

TEST(QmatmulFormat, PortablePlaneWorkedExamples) {
    // Codes 0..7 in row 0: 2-bit plane word 0xE4E4, bit-2 plane byte 0xF0.
    uint8_t a[48] = {0x88, 0xC6, 0xFA};
    qweight_repack_portable_3bit(a);
    for (int i = 0; i < 48; i++) {
        const int expected = i == 0 ? 0xE4 : i == 1 ? 0xE4 : i == 32 ? 0xF0 : 0;
        EXPECT_EQ(a[i], expected) << i;
    }
    // Codes 1..7, 0 (D1 58 1F): units 0x3939 and 0x78.
    uint8_t b[48] = {0xD1, 0x58, 0x1F};
    qweight_repack_portable_3bit(b);
    for (int i = 0; i < 48; i++) {
        const int expected = i == 0 ? 0x39 : i == 1 ? 0x39 : i == 32 ? 0x78 : 0;
        EXPECT_EQ(b[i], expected) << i;
    }
}

// Every portable rewrite entry is a permutation of the block's bits into the
// plane layout; widths 1, 2, 4 and 8 are already in it.
TEST(QmatmulFormat, PortableRewriteKeepsEveryCode) {
    const qweight_repack_fn *row = qweight_repack_table[QMATMUL_ROW_PORTABLE];
    const int32_t groups[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const qmatrix m = qmatrix_generate(7, 3, groups);
    for (int32_t w = 1; w <= 8; w++) {
        const size_t size = (size_t)(16 * w);
        for (int b = 0; b < 3; b++) {
            std::vector<uint8_t> block(m.codes.begin() + m.block_byte(w, b, 0),
                                       m.codes.begin() + m.block_byte(w, b, 0) + (long)size);
            const std::vector<uint8_t> stored = block;
            row[w - 1](block.data());
            int ones_before = 0, ones_after = 0;
            for (size_t i = 0; i < size; i++) {
                ones_before += __builtin_popcount(stored[i]);
                ones_after += __builtin_popcount(block[i]);
            }
            EXPECT_EQ(ones_before, ones_after) << "width " << w;
            for (int i = 0; i < 128; i++)
                ASSERT_EQ(plane_code(block.data(), w, i / 8, i % 8), m.code(w, b, 0, i / 8, i % 8))
                    << "width " << w << " code " << i;
            if (w == 1 || w == 2 || w == 4 || w == 8) {
                EXPECT_EQ(block, stored) << "width " << w;
            }
        }
        for (uint8_t fill : {0x00, 0xFF}) {
            std::vector<uint8_t> block(size, fill);
            row[w - 1](block.data());
            EXPECT_EQ(block, std::vector<uint8_t>(size, fill)) << "width " << w;
        }
    }
}

TEST(QmatmulFormat, TableRowFollowsHighestFlag) {
    const struct {
        int32_t features;
        int32_t row;
    } cases[] = {{0, QMATMUL_ROW_PORTABLE}, {1, QMATMUL_ROW_SSE41}, {3, QMATMUL_ROW_AVX}, {7, QMATMUL_ROW_AVX2},
                 {15, QMATMUL_ROW_AVX512},  {4, QMATMUL_ROW_AVX2},  {8, QMATMUL_ROW_AVX512}, {2, QMATMUL_ROW_AVX}};
    for (const auto &c : cases)
        EXPECT_EQ(qmatmul_table_row(cpu_level_from_features(c.features)), c.row) << c.features;
}

// A width-7 block of all-127 codes with inputs 1 gives dot 1016 per row; a
// block of zero codes contributes its offset term alone.
TEST(QmatmulFormat, PortableKernelSmallBlocks) {
    device_context *ctx = nullptr;
    ASSERT_EQ(cpu_context_create_for_test(1, 0, &ctx), QX_STATUS_SUCCESS);
    const cpu_device *dev = (const cpu_device *)ctx->device;
    std::vector<uint8_t> ones(112, 0xFF);
    const float x8[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const uint32_t scale_one = 0x7C10u << 16;  // scale 1.0, offset 0
    float y[16] = {};
    qmatmul_cpu_qmv(dev, &dev->config->qmatmul, 7, x8, &scale_one, ones.data(), 1, 1, y);
    for (float v : y) EXPECT_EQ(v, 1016.0f);

    std::vector<uint8_t> zeros(64, 0);
    const float z[8] = {0.5f, -1.25f, 3.0f, 0.0f, 2.0f, -0.75f, 1.5f, 4.0f};
    const uint32_t pair = (0x7C10u << 16) | 0x7C18u;  // scale 1.0, offset 1.5
    float out[16] = {};
    qmatmul_cpu_qmv(dev, &dev->config->qmatmul, 4, z, &pair, zeros.data(), 1, 1, out);
    float sum = z[0];
    for (int k = 1; k < 8; k++) sum = sum + z[k];
    for (float v : out) EXPECT_EQ(v, 1.5f * sum);
    device_context_release(ctx);
}

}  // namespace
