// Byte buffers and repeatable pseudo-random values for operator tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

namespace qx_test {

typedef std::vector<uint8_t> bytes;

template <class T>
bytes as_bytes(const std::vector<T> &v) {
    bytes b(v.size() * sizeof(T));
    if (!b.empty()) memcpy(b.data(), v.data(), b.size());
    return b;
}

// Deterministic values (xorshift).
struct rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 8) / 16777216.0f; }
    std::vector<float> floats(size_t n, float lo, float hi) {
        std::vector<float> v(n);
        for (float &x : v) x = uniform(lo, hi);
        return v;
    }
    bytes raw(size_t n) {
        bytes v(n);
        for (uint8_t &x : v) x = uint8_t(next());
        return v;
    }
    std::vector<int16_t> i16(size_t n, int lo, int hi) {
        std::vector<int16_t> v(n);
        for (int16_t &x : v) x = int16_t(lo + int(next() % uint32_t(hi - lo + 1)));
        return v;
    }
};

// An int8 linear layer over rows of extreme values whose sums leave the
// int32 range: row 0 holds -32768s, row 1 32767s; output j uses weight
// pattern j % 4: all -128, all 127, alternating (nearly cancelling), all 0
// with bias 1. `want` is the exact 64-bit sum, rounded and saturated, which
// every device gives (a 32-bit sum wraps, to the opposite sign for outputs 0
// and 1).
struct linear_i8_extremes {
    int32_t rows = 2, outputs, inputs;
    std::vector<int16_t> x;
    std::vector<int8_t> w, bias;
    std::vector<int16_t> want;

    linear_i8_extremes(int32_t outputs_, int32_t inputs_) : outputs(outputs_), inputs(inputs_) {
        const size_t n = size_t(inputs);
        x.resize(size_t(rows) * n);
        for (size_t k = 0; k < n; k++) {
            x[k] = -32768;
            x[n + k] = 32767;
        }
        w.resize(size_t(outputs) * n);
        bias.resize(size_t(outputs));
        for (int32_t j = 0; j < outputs; j++) {
            for (size_t k = 0; k < n; k++) {
                const int8_t pattern[4] = {-128, 127, int8_t(k % 2 ? 127 : -128), 0};
                w[size_t(j) * n + k] = pattern[j % 4];
            }
            bias[size_t(j)] = j % 4 == 3 ? 1 : 0;
        }
        for (int32_t r = 0; r < rows; r++)
            for (int32_t j = 0; j < outputs; j++) {
                int64_t sum = int64_t(bias[size_t(j)]) * 1024;
                for (size_t k = 0; k < n; k++) sum += int64_t(w[size_t(j) * n + k]) * x[size_t(r) * n + k];
                const int64_t y = (sum + 64) >> 7;
                want.push_back(int16_t(y < -32768 ? -32768 : y > 32767 ? 32767 : y));
            }
    }
};

}  // namespace qx_test
