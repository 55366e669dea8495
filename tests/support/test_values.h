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

}  // namespace qx_test
