// Row-packed layout: the SSE4.1, AVX and AVX2 repack entries against worked
// examples and against a model of the layout as moves of stored row bits,
// the same bytes from all three, and every code read back through the
// layout's reader.
#include <gtest/gtest.h>
#include <string.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kernels/qmatmul/qmatmul.h"
#include "kernels/qmatmul/qweight-row-packed.h"
#include "runtime/cpu/cpu_device.h"
#include "tests/support/qmatmul_support.h"

namespace {

struct RepackRow {
    const char *name;
    int32_t feature;
    qweight_repack_fn entry[9];  // by width; 1 and 2 have none
};
const RepackRow kRows[] = {
    {"sse41", CPU_FEATURE_SSE41,
     {nullptr, nullptr, nullptr, qweight_repack_sse41_3bit, qweight_repack_sse41_4bit, qweight_repack_sse41_5bit,
      qweight_repack_sse41_6bit, qweight_repack_sse41_7bit, qweight_repack_sse41_8bit}},
    {"avx", CPU_FEATURE_AVX,
     {nullptr, nullptr, nullptr, qweight_repack_avx_3bit, qweight_repack_avx_4bit, qweight_repack_avx_5bit,
      qweight_repack_avx_6bit, qweight_repack_avx_7bit, qweight_repack_avx_8bit}},
    {"avx2", CPU_FEATURE_AVX2,
     {nullptr, nullptr, nullptr, qweight_repack_avx2_3bit, qweight_repack_avx2_4bit, qweight_repack_avx2_5bit,
      qweight_repack_avx2_6bit, qweight_repack_avx2_7bit, qweight_repack_avx2_8bit}},
};

bool available(const RepackRow &row) { return (cpu_features_detect() & row.feature) != 0; }

void PrintTo(const RepackRow &row, std::ostream *os) { *os << row.name; }

// Each row of entries a case of its own, skipped where the processor lacks
// its instruction set.
class QmatmulRowPacked : public testing::TestWithParam<RepackRow> {
  protected:
    void SetUp() override {
        if (!available(GetParam())) GTEST_SKIP() << "processor lacks level " << GetParam().name;
    }
};
INSTANTIATE_TEST_SUITE_P(Levels, QmatmulRowPacked, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<RepackRow> &info) { return std::string(info.param.name); });

// The layout as moves of the stored row bits R (bit t of R is stream bit
// 8 * r * w + t): unit bits dst .. dst + len - 1 = R bits src .. src + len - 1.
struct Move {
    int dst, src, len;
};
struct Section {
    int offset, unit_bytes;
    Move moves[2];
};
struct Layout {
    Section sections[3];
    int count;
};
const Layout kLayouts[9] = {
    {}, {}, {},
    {{{0, 2, {{0, 0, 15}, {15, 23, 1}}}, {32, 1, {{0, 15, 8}, {0, 0, 0}}}}, 2},
    {{{0, 2, {{0, 0, 16}, {0, 0, 0}}}, {32, 2, {{0, 16, 16}, {0, 0, 0}}}}, 2},
    {{{0, 4, {{0, 0, 30}, {30, 35, 2}}}, {64, 1, {{0, 30, 5}, {5, 37, 3}}}}, 2},
    {{{0, 4, {{0, 0, 30}, {30, 42, 2}}}, {64, 2, {{0, 30, 12}, {12, 44, 4}}}}, 2},
    {{{0, 4, {{0, 0, 28}, {28, 49, 4}}}, {64, 2, {{0, 28, 14}, {14, 53, 2}}}, {96, 1, {{0, 42, 7}, {7, 55, 1}}}}, 3},
    {{{0, 4, {{0, 0, 32}, {0, 0, 0}}}, {64, 4, {{0, 32, 32}, {0, 0, 0}}}}, 2},
};

std::vector<uint8_t> model_repack(const std::vector<uint8_t> &stored, int w) {
    std::vector<uint8_t> out(stored.size(), 0);
    auto stream_bit = [&](int t) { return (stored[(size_t)(t / 8)] >> (t % 8)) & 1; };
    const Layout &layout = kLayouts[w];
    for (int r = 0; r < 16; r++)
        for (int s = 0; s < layout.count; s++) {
            const Section &sec = layout.sections[s];
            for (const Move &mv : sec.moves)
                for (int j = 0; j < mv.len; j++) {
                    const int dst = (sec.offset + r * sec.unit_bytes) * 8 + mv.dst + j;
                    out[(size_t)(dst / 8)] |= (uint8_t)(stream_bit(8 * r * w + mv.src + j) << (dst % 8));
                }
        }
    return out;
}

std::vector<uint8_t> pack(const int32_t codes[128], int w) {
    std::vector<uint8_t> block((size_t)(16 * w));
    qweight_pack_stream(codes, w, block.data());
    return block;
}

// The worked examples: sparse codes, the stored bytes where known, and every
// nonzero byte of the result.
struct Example {
    const char *what;
    int w;
    std::vector<std::pair<int, int>> codes;  // (8r + i, code); others 0
    std::vector<uint8_t> stored_prefix;
    std::vector<std::pair<int, uint8_t>> nonzero;
};

std::vector<Example> examples() {
    std::vector<Example> list = {
        {"3 bits, row 0 = 1..7, 0", 3,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 0}},
         {0xD1, 0x58, 0x1F},
         {{0, 0xD1}, {1, 0x58}, {32, 0x3E}}},
        {"4 bits, row 0 = 1..8", 4,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}},
         {0x21, 0x43, 0x65, 0x87},
         {{0, 0x21}, {1, 0x43}, {32, 0x65}, {33, 0x87}}},
        {"5 bits, row 0 = 1..6, 0, 29", 5,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}, {7, 29}},
         {0x41, 0x0C, 0x52, 0x0C, 0xE8},
         {{0, 0x41}, {1, 0x0C}, {2, 0x52}, {3, 0x4C}, {64, 0xE0}}},
        {"7 bits, row 0 = 1..7, 0x55", 7,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 0x55}},
         {0x01, 0xC1, 0x80, 0x50, 0x30, 0x1C, 0xAA},
         {{0, 0x01}, {1, 0xC1}, {2, 0x80}, {3, 0x50}, {64, 0x05}, {65, 0x43}, {96, 0x87}}},
        {"8 bits, rows 0 and 1 = 1..16", 8,
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 9}, {5, 10}, {6, 11}, {7, 12},
          {64, 5}, {65, 6}, {66, 7}, {67, 8}, {68, 13}, {69, 14}, {70, 15}, {71, 16}}},
        {"3 bits, only q[0][7] = 7", 3, {{7, 7}}, {0, 0, 0xE0}, {{1, 0x80}, {32, 0xC0}}},
        {"5 bits, only q[2][7] = 22", 5, {{23, 22}}, {}, {{11, 0x80}, {66, 0xA0}}},
    };
    for (int i = 0; i < 16; i++) list[4].codes.push_back({i, i + 1});
    return list;
}

TEST_P(QmatmulRowPacked, WorkedExamplesByteForByte) {
    const RepackRow &row = GetParam();
    for (const Example &ex : examples()) {
        SCOPED_TRACE(testing::Message() << row.name << ": " << ex.what);
        int32_t codes[128] = {};
        for (auto &c : ex.codes) codes[c.first] = c.second;
        std::vector<uint8_t> block = pack(codes, ex.w);
        for (size_t i = 0; i < ex.stored_prefix.size(); i++) ASSERT_EQ(block[i], ex.stored_prefix[i]) << i;
        row.entry[ex.w](block.data());
        std::vector<uint8_t> expected(block.size(), 0);
        for (auto &b : ex.nonzero) expected[(size_t)b.first] = b.second;
        EXPECT_EQ(block, expected);
    }
    // All zeros and all ones stay so; every code 127 at 7 bits is all ones.
    for (int w = 3; w <= 8; w++)
        for (uint8_t fill : {0x00, 0xFF}) {
            std::vector<uint8_t> block((size_t)(16 * w), fill);
            row.entry[w](block.data());
            EXPECT_EQ(block, std::vector<uint8_t>((size_t)(16 * w), fill)) << row.name << " width " << w;
        }
}

// A 4-bit block keeps its bytes but moves stored bytes 4r, 4r+1 to 2r, 2r+1
// and 4r+2, 4r+3 to 32+2r, 33+2r.
TEST_P(QmatmulRowPacked, FourBitsMoveWholeWords) {
    std::vector<uint8_t> stored(64);
    for (int i = 0; i < 64; i++) stored[(size_t)i] = (uint8_t)(i * 37 + 11);
    const RepackRow &row = GetParam();
    std::vector<uint8_t> block = stored;
    row.entry[4](block.data());
    for (int r = 0; r < 16; r++) {
        EXPECT_EQ(block[(size_t)(2 * r)], stored[(size_t)(4 * r)]) << row.name << " row " << r;
        EXPECT_EQ(block[(size_t)(2 * r + 1)], stored[(size_t)(4 * r + 1)]) << row.name << " row " << r;
        EXPECT_EQ(block[(size_t)(32 + 2 * r)], stored[(size_t)(4 * r + 2)]) << row.name << " row " << r;
        EXPECT_EQ(block[(size_t)(33 + 2 * r)], stored[(size_t)(4 * r + 3)]) << row.name << " row " << r;
    }
}

// Random blocks: every row writes the model's bytes, so all rows write the
// same bytes; the shared writer from codes agrees too.
TEST_P(QmatmulRowPacked, RowsWriteTheModelsBytes) {
    const RepackRow &row = GetParam();
    std::mt19937 rng(1234);
    for (int w = 3; w <= 8; w++)
        for (int trial = 0; trial < 64; trial++) {
            int32_t codes[128];
            for (int32_t &c : codes) c = (int32_t)(rng() & ((1u << w) - 1));
            const std::vector<uint8_t> stored = pack(codes, w), expected = model_repack(stored, w);
            std::vector<uint8_t> written(stored.size());
            qrow_packed_write(codes, w, written.data());
            ASSERT_EQ(written, expected) << "writer, width " << w;
            std::vector<uint8_t> block = stored;
            row.entry[w](block.data());
            ASSERT_EQ(block, expected) << "width " << w << " trial " << trial;
        }
}

// q[r][i] = (8r + i) mod 2^w comes back through the reader at every width;
// widths 1 and 2 are read from the stored form.
TEST_P(QmatmulRowPacked, CodesReadBack) {
    const RepackRow &row = GetParam();
    for (int w = 1; w <= 8; w++) {
        int32_t codes[128];
        for (int n = 0; n < 128; n++) codes[n] = n % (1 << w);
        std::vector<uint8_t> block = pack(codes, w);
        if (w >= 3) row.entry[w](block.data());
        for (int n = 0; n < 128; n++)
            ASSERT_EQ(qrow_packed_code(block.data(), w, n / 8, n % 8), codes[n]) << "width " << w << " code " << n;
    }
}

}  // namespace
