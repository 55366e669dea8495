// Log-mel front end: tables, edge blocks, agreement with a double-precision
// reference of the same analysis, stream state and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/frontend/logmel.h"
#include "engine/frontend/logmel_tables.h"
#include "base/memory.h"
#include "tests/support/allocation_failures.h"

namespace {

constexpr int kHop = LOGMEL_HOP;
constexpr int kBands = LOGMEL_BANDS;
const double kPi = 3.14159265358979323846;

using Block = std::vector<int16_t>;
using Features = std::vector<int16_t>;

struct Extractor {
    logmel_extractor *p = nullptr;
    Extractor() { EXPECT_EQ(logmel_create(&p), QX_STATUS_SUCCESS); }
    ~Extractor() { logmel_free(p); }
    Features run(const Block &block) {
        Features out(kBands, 0x5555);
        EXPECT_EQ(logmel_compute(p, block.data(), out.data()), QX_STATUS_SUCCESS);
        return out;
    }
};

// Rounds to 7 decimal places, then to float32 (the rule of the float tables).
float round7(double x) {
    char text[64];
    snprintf(text, sizeof text, "%.7f", std::nearbyint(x * 1e7) / 1e7);
    return std::strtof(text, nullptr);
}

TEST(FrontendTables, FollowTheirRules) {
    const int boundaries[42] = {0,   1,   3,   5,   6,   8,   10,  12,  14,  17,  19,  22,  25,  28,
                                31,  34,  38,  41,  45,  50,  54,  59,  64,  70,  76,  82,  89,  96,
                                103, 111, 120, 129, 138, 148, 159, 171, 183, 196, 210, 225, 240, 257};
    for (int i = 0; i < 42; i++) EXPECT_EQ(QX_MEL_BOUNDARIES[i], boundaries[i]) << i;
    EXPECT_EQ(QX_LOGMEL_LOG_TABLE[0], -617);
    EXPECT_EQ(QX_LOGMEL_LOG_TABLE[512], -308);
    for (int k = 0; k < 513; k++)
        EXPECT_EQ(QX_LOGMEL_LOG_TABLE[k], (int)std::lround(1024.0 * std::log10((512.0 + k) / 2048.0))) << k;

    for (int n = 0; n < 256; n++)
        EXPECT_EQ(QX_LOGMEL_WINDOW[n], round7(0.5 - 0.5 * std::cos(2 * kPi * n / 511))) << n;
    EXPECT_EQ(QX_LOGMEL_WINDOW[0], 0.0f);
    for (int j = 0; j < 384; j++) EXPECT_EQ(QX_LOGMEL_SINE[j], round7(std::sin(2 * kPi * j / 512))) << j;
    EXPECT_EQ(QX_LOGMEL_SINE[128], 1.0f);
    EXPECT_EQ(QX_LOGMEL_SINE[256], 0.0f);
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(QX_MEL_RISING[i], round7(1.0 / (boundaries[i + 1] - boundaries[i]))) << i;
        EXPECT_EQ(QX_MEL_FALLING[i], round7(1.0 / (boundaries[i + 2] - boundaries[i + 1]))) << i;
    }

    // Bit reversal: a permutation of the even float indices, 2 * reverse8(i).
    std::vector<bool> seen(256, false);
    for (int i = 0; i < 256; i++) {
        int r = QX_LOGMEL_BITREV[i];
        ASSERT_EQ(r % 2, 0);
        ASSERT_FALSE(seen[r / 2]);
        seen[r / 2] = true;
    }
    EXPECT_EQ(QX_LOGMEL_BITREV[1], 256);
    EXPECT_EQ(QX_LOGMEL_BITREV[2], 128);
    EXPECT_EQ(QX_LOGMEL_BITREV[6], 2 * 0x60);
    EXPECT_EQ(QX_LOGMEL_BITREV[255], 510);
}

// ---------------------------------------------------------------------------
// Double-precision reference: the same pre-emphasis, frame, window, DFT
// scaling and triangular filters, with exact weights, a direct DFT and an
// exact logarithm that keeps the front end's 308 (not 1024*log10(2)) per
// binary exponent.

struct Reference {
    double previous = 0.0;
    std::vector<double> history = std::vector<double>(kHop, 0.0);

    std::vector<double> run(const Block &x) {
        std::vector<double> frame(2 * kHop);
        std::vector<double> e(kHop);
        for (int n = 0; n < kHop; n++) e[n] = x[n] - 0.97 * (n ? x[n - 1] : previous);
        previous = x[kHop - 1];
        for (int n = 0; n < kHop; n++) {
            frame[n] = history[n];
            frame[kHop + n] = e[n];
        }
        history = e;
        for (int n = 0; n < 2 * kHop; n++) frame[n] *= 0.5 - 0.5 * std::cos(2 * kPi * (n < kHop ? n : 511 - n) / 511);

        std::vector<double> power(257);
        for (int k = 0; k <= 256; k++) {
            double re = 0, im = 0;
            for (int n = 0; n < 512; n++) {
                re += frame[n] * std::cos(2 * kPi * k * n / 512);
                im -= frame[n] * std::sin(2 * kPi * k * n / 512);
            }
            double scale = (k == 0 || k == 256) ? 1.0 / 512 : 2.0 / 512;
            power[k] = (re * re + im * im) * scale * scale;
        }
        std::vector<double> sums(kBands, 0.0);
        for (int i = 0; i < kBands; i++) {
            int start = QX_MEL_BOUNDARIES[i], centre = QX_MEL_BOUNDARIES[i + 1], end = QX_MEL_BOUNDARIES[i + 2];
            for (int j = start; j < centre; j++) sums[i] += power[j] * (j - start) / double(centre - start);
            for (int j = centre; j < end; j++) sums[i] += power[j] * (1.0 - (j - centre) / double(end - centre));
        }
        return sums;
    }

    static double log_q10(double sum) {
        double s = sum * std::ldexp(1.0, 33);
        if (s >= std::ldexp(1.0, 63)) return 0.0;
        if (s < 1.0) return -32768.0;
        int exponent = (int)std::floor(std::log2(s));  // s = m * 2^exponent, 1 <= m < 2
        double m = s / std::ldexp(1.0, exponent);
        return 1024.0 * std::log10(m / 4.0) - 308.0 * (61 - exponent);
    }
};

enum class Signal { Speech, LoudNoise, FaintNoise };

// Voiced speech-like sound: a gliding 110-190 Hz fundamental with harmonics
// under two moving formant peaks, a syllable-rate envelope, a little noise.
std::vector<Block> make_signal(Signal kind, int blocks) {
    std::mt19937 rng(1234);
    std::vector<Block> out(blocks, Block(kHop));
    double phase = 0;
    for (int b = 0; b < blocks; b++) {
        for (int n = 0; n < kHop; n++) {
            int t = b * kHop + n;
            double v = 0;
            if (kind == Signal::Speech) {
                double sec = t / 16000.0;
                double f0 = 150 + 40 * std::sin(2 * kPi * 1.3 * sec);
                phase += 2 * kPi * f0 / 16000.0;
                double f1 = 500 + 200 * std::sin(2 * kPi * 2.1 * sec), f2 = 1500 + 600 * std::sin(2 * kPi * 1.7 * sec);
                for (int h = 1; h * f0 < 7800; h++) {
                    double f = h * f0;
                    double amp = 1.0 / (1 + std::pow((f - f1) / 150, 2)) + 0.6 / (1 + std::pow((f - f2) / 250, 2)) + 0.01;
                    v += amp * std::sin(h * phase);
                }
                v *= 3000 * (0.6 + 0.4 * std::sin(2 * kPi * 4 * sec));
                v += std::uniform_real_distribution<double>(-40, 40)(rng);
            } else if (kind == Signal::LoudNoise) {
                v = std::uniform_real_distribution<double>(-20000, 20000)(rng);
            } else {
                v = std::uniform_real_distribution<double>(-4, 4)(rng);
            }
            out[b][n] = (int16_t)std::lround(std::fmax(-32768, std::fmin(32767, v)));
        }
    }
    return out;
}

class FrontendReference : public ::testing::TestWithParam<Signal> {};

TEST_P(FrontendReference, AgreesWithinTwo) {
    auto blocks = make_signal(GetParam(), 24);
    Extractor ex;
    Reference ref;
    int checked = 0;
    for (size_t b = 0; b < blocks.size(); b++) {
        Features got = ex.run(blocks[b]);
        std::vector<double> sums = ref.run(blocks[b]);
        for (int i = 0; i < kBands; i++) {
            double want = Reference::log_q10(sums[i]);
            ASSERT_GT(want, -20000.0) << "reference filter too quiet to compare, block " << b << " filter " << i;
            EXPECT_NEAR(got[i], want, 2.0) << "block " << b << " filter " << i;
            checked++;
        }
    }
    EXPECT_EQ(checked, 24 * kBands);
}

INSTANTIATE_TEST_SUITE_P(Signals, FrontendReference,
                         ::testing::Values(Signal::Speech, Signal::LoudNoise, Signal::FaintNoise),
                         [](const auto &info) {
                             switch (info.param) {
                                 case Signal::Speech: return std::string("Speech");
                                 case Signal::LoudNoise: return std::string("LoudNoise");
                                 default: return std::string("FaintNoise");
                             }
                         });

// ---------------------------------------------------------------------------

TEST(FrontendEdges, SilenceGivesTheFloorValue) {
    Extractor ex;
    for (int b = 0; b < 3; b++) EXPECT_EQ(ex.run(Block(kHop, 0)), Features(kBands, -32768)) << b;
}

TEST(FrontendEdges, FullScaleToneTakesTheSaturatingPath) {
    // 7031.25 Hz: exactly bin 225, the centre of filter 38, where pre-emphasis
    // nearly doubles the amplitude; the filter sum exceeds 2^30.
    Extractor ex;
    Reference ref;
    Features out;
    for (int b = 0; b < 4; b++) {
        Block block(kHop);
        for (int n = 0; n < kHop; n++)
            block[n] = (int16_t)std::lround(32767 * std::sin(2 * kPi * 225 * (b * kHop + n) / 512.0));
        out = ex.run(block);
        std::vector<double> sums = ref.run(block);
        if (b >= 1) {
            ASSERT_GT(sums[38], 1.3 * std::ldexp(1.0, 30));  // well inside the saturating range
        }
    }
    EXPECT_EQ(out[38], 0);  // lt[512] + 308
    EXPECT_LT(out[20], out[38]);
}

TEST(FrontendEdges, FirstCallStartsFromZeroState) {
    // A click in the middle of the first block: a non-zero previous sample or
    // history would add energy that the zero-state reference lacks.
    Extractor ex;
    Block impulse(kHop, 0);
    impulse[kHop / 2] = 1000;
    Features first = ex.run(impulse);
    Reference ref;
    std::vector<double> sums = ref.run(impulse);
    for (int i = 0; i < kBands; i++) EXPECT_NEAR(first[i], Reference::log_q10(sums[i]), 2.0) << i;
}

TEST(FrontendStream, SameStreamSameOutputsAndHistoryMatters) {
    auto blocks = make_signal(Signal::Speech, 12);
    Extractor a, b;
    for (size_t i = 0; i < blocks.size(); i++) ASSERT_EQ(a.run(blocks[i]), b.run(blocks[i])) << i;

    // One extra block into b: the next outputs differ because of the history.
    b.run(make_signal(Signal::LoudNoise, 1)[0]);
    Block next = make_signal(Signal::Speech, 13)[12];
    EXPECT_NE(a.run(next), b.run(next));
    // The history reaches back one block only: from here on both agree.
    Block again = make_signal(Signal::Speech, 14)[13];
    EXPECT_EQ(a.run(again), b.run(again));
}

TEST(FrontendStream, ResetReturnsToTheFreshState) {
    auto blocks = make_signal(Signal::Speech, 6);
    Extractor used;
    for (const Block &blk : blocks) used.run(blk);
    logmel_reset(used.p);
    EXPECT_EQ(used.p->previous_sample, 0);
    Extractor fresh;
    for (const Block &blk : blocks) ASSERT_EQ(used.run(blk), fresh.run(blk));
}

// Blocks computed ahead give what one block at a time gives, and leave the
// extractor where it was until it is moved past them: a frame that fails
// (its scratch allocation, or anything the caller does before moving on)
// can be given again whole.
TEST(FrontendStream, BlocksAheadThenAdvanceEqualBlockByBlock) {
    const auto blocks = make_signal(Signal::Speech, 8);
    for (int32_t count : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(count) + " blocks");
        Extractor single, ahead;
        single.run(blocks[0]);
        ahead.run(blocks[0]);
        Block samples;
        Features want;
        for (int32_t i = 1; i <= count; i++) {
            samples.insert(samples.end(), blocks[i].begin(), blocks[i].end());
            const Features f = single.run(blocks[i]);
            want.insert(want.end(), f.begin(), f.end());
        }
        Features got((size_t)count * kBands, 7);
        mem_fail_after(0);
        EXPECT_EQ(logmel_compute_ahead(ahead.p, samples.data(), count, got.data()), QX_STATUS_OUT_OF_MEMORY);
        mem_fail_after(-1);
        EXPECT_EQ(got, Features((size_t)count * kBands, 7));
        for (int pass = 0; pass < 2; pass++) {  // not moved: the same blocks give the same values again
            ASSERT_EQ(logmel_compute_ahead(ahead.p, samples.data(), count, got.data()), QX_STATUS_SUCCESS);
            EXPECT_EQ(got, want) << "pass " << pass;
        }
        logmel_advance(ahead.p, samples.data(), count);
        EXPECT_EQ(ahead.p->previous_sample, single.p->previous_sample);
        for (size_t i = (size_t)count + 1; i < blocks.size(); i++) EXPECT_EQ(ahead.run(blocks[i]), single.run(blocks[i]));
    }
}

TEST(FrontendMemory, CreateFailsCleanlyAtEveryAllocation) {
    for (qx_test::allocation_failures &f : qx_test::allocation_failures(3)) {
        logmel_extractor *ex = nullptr;
        EXPECT_EQ(f.run([&] { return logmel_create(&ex); }), QX_STATUS_OUT_OF_MEMORY) << f.k();
        EXPECT_TRUE(f.fired()) << f.k();
        EXPECT_EQ(ex, nullptr) << f.k();  // nothing left behind (ASan reports leaks)
    }
    logmel_extractor *ex = nullptr;
    mem_fail_after(3);
    EXPECT_EQ(logmel_create(&ex), QX_STATUS_SUCCESS);
    EXPECT_FALSE(mem_failure_fired());
    mem_fail_after(-1);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->hop, kHop);
    EXPECT_EQ(ex->history->length, kHop);
    logmel_free(ex);
    logmel_free(nullptr);
}

TEST(FrontendMemory, FailedComputeLeavesTheStreamIntact) {
    auto blocks = make_signal(Signal::Speech, 4);
    Extractor a, b;
    a.run(blocks[0]);
    b.run(blocks[0]);
    Features out(kBands, 7);
    mem_fail_after(0);
    EXPECT_EQ(logmel_compute(a.p, blocks[1].data(), out.data()), QX_STATUS_OUT_OF_MEMORY);
    mem_fail_after(-1);
    EXPECT_EQ(out, Features(kBands, 7));
    // Retrying the block gives what an extractor that never failed gives.
    for (int i = 1; i < 4; i++) EXPECT_EQ(a.run(blocks[i]), b.run(blocks[i])) << i;
}

}  // namespace
