// The configuration of every processor level against the portable one:
// the element-wise float kernels, SiLU, layer norm and row quantisation give
// the portable bits over lengths and row counts around every vector width
// (tails included), at unaligned addresses, and on the values where vector
// forms usually part ways (NaN, infinities, signed zeros, the ends of the
// SiLU table, halves in the quantiser's rounding, constant rows). Also: a
// device takes the configuration of its level.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "runtime/cpu/cpu_device.h"
#include "kernels/cpu-config.h"

namespace {

struct Level {
    const char *name;
    cpu_level level;
    int32_t mask;
};
const Level kLevels[] = {
    {"sse41", CPU_LEVEL_SSE41, CPU_FEATURE_SSE41},
    {"avx", CPU_LEVEL_AVX, CPU_FEATURE_SSE41 | CPU_FEATURE_AVX},
    {"avx2", CPU_LEVEL_AVX2, CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2},
    {"avx512", CPU_LEVEL_AVX512, CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2 | CPU_FEATURE_AVX512F},
};

void PrintTo(const Level &level, std::ostream *os) { *os << level.name; }

class KernelLevels : public testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if ((cpu_features_detect() & GetParam().mask) != GetParam().mask)
            GTEST_SKIP() << "processor lacks " << GetParam().name;
        portable = cpu_config_for_level(CPU_LEVEL_PORTABLE);
        level = cpu_config_for_level(GetParam().level);
    }
    const cpu_config *portable = nullptr, *level = nullptr;
};

// Lengths around every vector width (4, 8, 16) and the 16-value blocks.
const size_t kLengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 100, 515};
// Offsets from a 64-byte boundary, in floats.
const size_t kOffsets[] = {0, 1, 3};

const float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Deterministic values in (-scale, scale), with the special values spread
// through: every few positions a NaN, an infinity, a signed zero or a
// denormal when `specials` is set.
std::vector<float> values(size_t n, uint32_t seed, float scale, bool specials) {
    std::vector<float> v(n);
    uint32_t s = seed * 2654435761u + 1;
    const float special[] = {kNan, kInf, -kInf, 0.0f, -0.0f, 1e-40f, -1e-40f};
    for (size_t i = 0; i < n; i++) {
        s = s * 1664525u + 1013904223u;
        v[i] = ((float)(s >> 8) / 16777216.0f * 2.0f - 1.0f) * scale;
        if (specials && s % 11 == 0) v[i] = special[(s >> 4) % (sizeof special / sizeof special[0])];
    }
    return v;
}

// The same bits, or NaN on both sides (which NaN an operation with two NaN
// operands returns is the processor's choice).
void expect_same_floats(const float *want, const float *got, size_t n, const char *what) {
    for (size_t i = 0; i < n; i++) {
        if (isnan(want[i]) && isnan(got[i])) continue;
        uint32_t a, b;
        memcpy(&a, want + i, 4);
        memcpy(&b, got + i, 4);
        ASSERT_EQ(a, b) << what << " at " << i << ": " << want[i] << " vs " << got[i];
    }
}

// A buffer whose data starts `offset` floats past a 64-byte boundary, with
// guard values after the end that no kernel may change.
struct Buffer {
    Buffer(size_t count, size_t offset, const std::vector<float> &init = {})
        : n(count), storage(count + offset + 16 + 16, 7.5f) {
        const uintptr_t base = (uintptr_t)storage.data();
        const size_t skip = ((64 - base % 64) % 64) / sizeof(float);  // below 16
        data = storage.data() + skip + offset;
        if (!init.empty()) memcpy(data, init.data(), n * sizeof(float));
    }
    void expect_guard_intact() const {
        for (size_t i = 0; i < 16; i++) ASSERT_EQ(data[n + i], 7.5f) << "written past the end";
    }
    size_t n;
    std::vector<float> storage;
    float *data;
};

TEST_P(KernelLevels, ElementWiseMatchPortable) {
    for (size_t n : kLengths)
        for (size_t offset : kOffsets) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", offset " << offset);
            const std::vector<float> a = values(n, 1 + (uint32_t)n, 100.0f, true);
            const std::vector<float> b = values(n, 2 + (uint32_t)n, 100.0f, true);
            Buffer in_a(n, offset, a), in_b(n, offset, b), want(n, 0), got(n, offset);
            const struct {
                const char *name;
                qx_kernels::binary_f32_fn ref, fn;
            } binaries[] = {{"add", portable->add_f32, level->add_f32}, {"mul", portable->mul_f32, level->mul_f32}};
            for (const auto &op : binaries) {
                op.ref(n, in_a.data, in_b.data, want.data);
                op.fn(n, in_a.data, in_b.data, got.data);
                expect_same_floats(want.data, got.data, n, op.name);
                got.expect_guard_intact();
            }
            portable->scale_f32(n, -0.37f, in_a.data, want.data);
            level->scale_f32(n, -0.37f, in_a.data, got.data);
            expect_same_floats(want.data, got.data, n, "scale");
            got.expect_guard_intact();
            // In place, as the operators run when the output is an input.
            Buffer in_place(n, offset, a);
            portable->add_f32(n, a.data(), b.data(), want.data);
            level->add_f32(n, in_place.data, in_b.data, in_place.data);
            expect_same_floats(want.data, in_place.data, n, "add in place");
        }
}

TEST_P(KernelLevels, RowVectorMatchesPortable) {
    for (size_t rows : {1u, 2u, 5u})
        for (size_t cols : kLengths) {
            SCOPED_TRACE(testing::Message() << rows << " x " << cols);
            const size_t n = rows * cols;
            Buffer a(n, 1, values(n, 3, 50.0f, true)), v(cols, 3, values(cols, 4, 50.0f, true));
            Buffer want(n, 0), got(n, 1);
            portable->add_row_vector_f32(rows, cols, a.data, v.data, want.data);
            level->add_row_vector_f32(rows, cols, a.data, v.data, got.data);
            expect_same_floats(want.data, got.data, n, "add_row_vector");
            got.expect_guard_intact();
        }
}

TEST_P(KernelLevels, SiluMatchesPortable) {
    // The table's ends and the values just inside and outside them.
    const float edges[] = {-12.0f,      nextafterf(-12.0f, 0.0f), nextafterf(-12.0f, -13.0f), 12.0f,
                           nextafterf(12.0f, 0.0f), nextafterf(12.0f, 13.0f), 11.9999f, -11.9999f,
                           0.0f,        -0.0f,      kNan,         kInf,          -kInf,    1e-40f, 1e30f, -1e30f};
    for (size_t n : kLengths)
        for (size_t offset : kOffsets) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", offset " << offset);
            std::vector<float> x = values(n, 5 + (uint32_t)n, 14.0f, true);
            for (size_t i = 0; i < n; i += 3) x[i] = edges[(i / 3) % (sizeof edges / sizeof edges[0])];
            Buffer in(n, offset, x), want(n, 0), got(n, offset);
            portable->silu_f32(n, in.data, want.data);
            level->silu_f32(n, in.data, got.data);
            expect_same_floats(want.data, got.data, n, "silu");
            got.expect_guard_intact();
        }
}

TEST_P(KernelLevels, LayerNormMatchesPortable) {
    // Row counts around the row groups (4 or 8 lanes, two groups side by side).
    for (size_t rows : {1u, 3u, 7u, 8u, 9u, 16u, 17u, 33u})
        for (size_t cols : {1u, 2u, 7u, 8u, 9u, 31u, 64u, 515u})
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(testing::Message() << rows << " x " << cols << (in_place ? ", in place" : ""));
                const size_t n = rows * cols;
                // Rows of different means and spreads, one with a NaN.
                std::vector<float> x = values(n, 6 + (uint32_t)(rows * cols), 3.0f, false);
                for (size_t r = 0; r < rows; r++)
                    for (size_t c = 0; c < cols; c++) x[r * cols + c] = x[r * cols + c] * (float)(r + 1) + (float)r;
                if (rows > 2) x[2 * cols + cols / 2] = kNan;
                Buffer in(n, 1, x), gamma(cols, 2, values(cols, 7, 2.0f, false));
                Buffer beta(cols, 3, values(cols, 8, 1.0f, false));
                Buffer want(n, 0), got(n, 1, x);
                portable->layer_norm_rows_f32(rows, cols, in.data, gamma.data, beta.data, 1e-5f, want.data);
                level->layer_norm_rows_f32(rows, cols, in_place ? got.data : in.data, gamma.data, beta.data, 1e-5f,
                                           got.data);
                expect_same_floats(want.data, got.data, n, "layer_norm");
                got.expect_guard_intact();
            }
}

TEST_P(KernelLevels, RowQuantisationMatchesPortable) {
    struct Row {
        const char *name;
        std::vector<float> (*make)(size_t cols);
    };
    const Row kinds[] = {
        {"random", [](size_t c) { return values(c, 9 + (uint32_t)c, 4.0f, false); }},
        {"with specials", [](size_t c) { return values(c, 10 + (uint32_t)c, 4.0f, true); }},
        {"constant", [](size_t c) { return std::vector<float>(c, 1.25f); }},
        // Extremes of zero, either sign: the minimum's sign is the first
        // value's order.
        {"zero minimum",
         [](size_t c) {
             std::vector<float> v = values(c, 11, 4.0f, false);
             for (float &x : v) x = fabsf(x);
             v[0] = -0.0f;
             v[c / 2] = 0.0f;
             return v;
         }},
        // Quotients landing on halves: 0 .. 255 in steps of a half.
        {"halves",
         [](size_t c) {
             std::vector<float> v(c);
             for (size_t i = 0; i < c; i++) v[i] = (float)(i % 511) * 0.5f;
             v[0] = 0.0f;
             if (c > 1) v[c - 1] = 255.0f;
             return v;
         }},
        {"huge range",
         [](size_t c) {
             std::vector<float> v = values(c, 12, 3e38f, false);
             v[0] = -3.4e38f;
             return v;
         }},
    };
    for (const Row &kind : kinds)
        for (size_t rows : {1u, 3u})
            for (size_t cols : kLengths) {
                SCOPED_TRACE(testing::Message() << kind.name << ", " << rows << " x " << cols);
                std::vector<float> src;
                for (size_t r = 0; r < rows; r++) {
                    std::vector<float> row = kind.make(cols);
                    src.insert(src.end(), row.begin(), row.end());
                }
                Buffer in(src.size(), 1, src);
                std::vector<uint8_t> want_codes(src.size() + 16, 0xAB), got_codes(src.size() + 16, 0xAB);
                std::vector<float> want_pairs(2 * rows), got_pairs(2 * rows);
                portable->quantize_rows_u8(rows, cols, in.data, want_codes.data(), want_pairs.data());
                level->quantize_rows_u8(rows, cols, in.data, got_codes.data(), got_pairs.data());
                EXPECT_EQ(want_codes, got_codes);
                expect_same_floats(want_pairs.data(), got_pairs.data(), 2 * rows, "pairs");
            }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelLevels, testing::ValuesIn(kLevels),
                         [](const testing::TestParamInfo<Level> &info) { return std::string(info.param.name); });

// The portable row quantisation's rounding: lroundf of the quotient, halves
// away from zero, 0 and 255 at the ends, and the (scale, min) pair.
TEST(KernelTables, PortableQuantisationRounds) {
    const float row[] = {0.0f, 0.5f, 1.5f, 2.49f, 254.5f, 255.0f, 127.5f, kNan};
    uint8_t codes[8];
    float pair[2];
    cpu_config_for_level(CPU_LEVEL_PORTABLE)->quantize_rows_u8(1, 7, row, codes, pair);
    EXPECT_EQ(pair[0], 1.0f);
    EXPECT_EQ(pair[1], 0.0f);
    const uint8_t want[] = {0, 1, 2, 2, 255, 255, 128};
    for (int i = 0; i < 7; i++) EXPECT_EQ(codes[i], want[i]) << i;
    // A NaN value codes as 0 and leaves the pair of the other values.
    const float with_nan[] = {kNan, 0.0f, 255.0f};
    cpu_config_for_level(CPU_LEVEL_PORTABLE)->quantize_rows_u8(1, 3, with_nan, codes, pair);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[2], 255);
}

// A vector body only gets lengths it takes: the widest variant of the level
// whose multiple divides the length (both lengths, for the recurrent cell's
// units and chunk), else a narrower one, at last the portable body.
TEST(KernelTables, VariantsFollowLevelAndLength) {
    using namespace qx_kernels;
    const cpu_config *avx2 = cpu_config_for_level(CPU_LEVEL_AVX2), *sse41 = cpu_config_for_level(CPU_LEVEL_SSE41);
    const cpu_config *portable = cpu_config_for_level(CPU_LEVEL_PORTABLE);
    const struct {
        const cpu_config *config;
        size_t cols;
        softmax_row_f32_fn want;
    } rows[] = {
        {avx2, 16, softmax_row_f32_avx2},         {avx2, 12, softmax_row_f32_sse41},
        {avx2, 6, softmax_row_f32_portable},      {sse41, 16, softmax_row_f32_sse41},
        {sse41, 6, softmax_row_f32_portable},     {portable, 16, softmax_row_f32_portable},
    };
    for (const auto &r : rows) EXPECT_EQ(r.config->softmax_row_f32.pick(r.cols), r.want) << r.cols;
    EXPECT_EQ(avx2->lstm_cell_i16.pick(32, 16), lstm_cell_i16_avx2_x16);
    EXPECT_EQ(avx2->lstm_cell_i16.pick(32, 8), lstm_cell_i16_avx2);
    EXPECT_EQ(avx2->lstm_cell_i16.pick(8, 16), lstm_cell_i16_avx2);
    EXPECT_EQ(sse41->lstm_cell_i16.pick(24, 8), lstm_cell_i16_sse41_x8);
    EXPECT_EQ(portable->lstm_cell_i16.pick(32, 16), lstm_cell_i16_portable);
    EXPECT_EQ(avx2->attention_tile_f32.pick(0), attention_tile_f32_avx2);
    EXPECT_EQ(avx2->attention_tile_f32.pick(48), attention_tile_f32_sse41);
}

// A device takes its level's configuration; a level outside the range the
// portable one.
TEST(KernelTables, DeviceTakesItsLevelsTable) {
    for (int32_t mask : {0, 1, 3, 7, 15}) {
        cpu_device *dev = cpu_device_new(1, mask);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->config, cpu_config_for_level(dev->level)) << mask;
        cpu_destroy_device(dev);
    }
    EXPECT_EQ(cpu_config_for_level(CPU_LEVEL_COUNT), cpu_config_for_level(CPU_LEVEL_PORTABLE));
}

}  // namespace
