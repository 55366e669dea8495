// The generated constant tables against the values their rules give,
// computed here in long double, and worked entries.
#include <gtest/gtest.h>

#include <cmath>

#include "kernels/tables/op_tables.h"

namespace {

TEST(OpsTables, SigmoidTableTellingValues) {
    // Entry = round(32767 * sigmoid(x)): 32767 * 0.5 = 16383.5 -> 16384;
    // sigmoid(1/16) = 0.51562 -> 16895.3; sigmoid(7.9375) = 0.99964 ->
    // 32755.3; sigmoid(-8) = 3.354e-4 -> 10.99; sigmoid(-1/16) = 0.48438 -> 15871.7.
    EXPECT_EQ(QX_SIGMOID_TABLE[0], 16384);
    EXPECT_EQ(QX_SIGMOID_TABLE[1], 16895);
    EXPECT_EQ(QX_SIGMOID_TABLE[127], 32755);
    EXPECT_EQ(QX_SIGMOID_TABLE[128], 11);
    EXPECT_EQ(QX_SIGMOID_TABLE[255], 15872);
    EXPECT_EQ(QX_SIGMOID_TABLE[256], 16384);
    for (int k = 0; k < QX_SIGMOID_TABLE_SIZE; k++) {
        const long double x = (k < 128 ? k : k == 256 ? 0 : k - 256) / 16.0L;
        EXPECT_EQ(QX_SIGMOID_TABLE[k], std::llround(32767.0L / (1.0L + std::exp(-x)))) << k;
    }
    // Symmetry of the sigmoid: T(x) + T(-x) is 32767 up to rounding.
    for (int k = 1; k < 128; k++) EXPECT_NEAR(QX_SIGMOID_TABLE[k] + QX_SIGMOID_TABLE[256 - k], 32767, 1) << k;
}

TEST(OpsTables, ExponentialTablesTellingValues) {
    // (2^31 - 1) * e^(-1/8) = 1895147667.4; (2^31 - 1) * e^(-1/1024) = 2145387519.4.
    for (int k = 0; k < QX_EXP_TABLE_SIZE; k++) {
        EXPECT_EQ(QX_EXP_MSB_TABLE[k], (uint32_t)std::llround(2147483647.0L * std::exp(-k / 8.0L))) << k;
        EXPECT_EQ(QX_EXP_LSB_TABLE[k], (uint32_t)std::llround(2147483647.0L * std::exp(-k / 1024.0L))) << k;
    }
    EXPECT_EQ(QX_EXP_MSB_TABLE[0], 2147483647u);
    EXPECT_EQ(QX_EXP_MSB_TABLE[1], 1895147667u);
    EXPECT_EQ(QX_EXP_MSB_TABLE[127], 274u);
    EXPECT_EQ(QX_EXP_LSB_TABLE[0], 2147483647u);
    EXPECT_EQ(QX_EXP_LSB_TABLE[1], 2145387519u);
    EXPECT_EQ(QX_EXP_LSB_TABLE[127], 1896999301u);
    // MSB[d >> 7] x LSB[d & 127] follows (2^31 - 1)^2 e^(-d/1024).
    for (int d : {1, 128, 1000, 8191, 16383}) {
        const double want = 2147483647.0 * 2147483647.0 * std::exp(-d / 1024.0);
        const double got = (double)QX_EXP_MSB_TABLE[d >> 7] * (double)QX_EXP_LSB_TABLE[d & 127];
        // Each entry is within half a unit of its exact value.
        const double rel = 0.5 / QX_EXP_MSB_TABLE[d >> 7] + 0.5 / QX_EXP_LSB_TABLE[d & 127];
        EXPECT_NEAR(got / want, 1.0, rel * 1.0001) << d;
    }
}

TEST(OpsTables, SiluTableWithinItsBound) {
    EXPECT_NEAR(QX_SILU_TABLE[0], -7.373e-5, 1e-8);
    EXPECT_NEAR(QX_SILU_TABLE[4095], 11.9999256, 1.5e-6);
    for (int k = 0; k < QX_SILU_TABLE_SIZE; k++) {
        const long double x = -12.0L + (long double)k / 170.625L;
        const long double exact = x / (1.0L + std::exp(-x));
        EXPECT_LE(std::fabs((double)(QX_SILU_TABLE[k] - exact)), 1.5e-6) << k;
    }
}

}  // namespace
