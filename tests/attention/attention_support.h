// Shared fixtures of the attention operator tests: host tensors wrapped as
// external device buffers, contexts for each processor level, operator
// calls, and double-precision references.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"
#include "tests/support/cpu_context.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/error_stack.h"

namespace attn_test {

// Deterministic values in [-1, 1).
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 33);
    }
    float uniform() { return (float)((int32_t)(next() & 0xFFFFFF) - 0x800000) / (float)0x800000; }
};

// A host array seen as a device buffer (one spare element so that empty
// tensors still have storage).
template <typename T>
struct Tensor {
    std::vector<T> v;
    device_buffer buf;
    explicit Tensor(size_t n, T fill = T()) : v(n + 1, fill) {
        buf = device_buffer_external(v.data(), (uint32_t)(n * sizeof(T)));
    }
    Tensor(const Tensor &) = delete;
    Tensor &operator=(const Tensor &) = delete;
    size_t size() const { return v.size() - 1; }
    T &operator[](size_t i) { return v[i]; }
    const T &operator[](size_t i) const { return v[i]; }
    device_buffer *b() { return &buf; }
};

inline void fill(Tensor<float> &t, uint64_t seed) {
    Rng r(seed);
    for (size_t i = 0; i < t.size(); i++) t[i] = r.uniform();
}

// Kernel configuration: the generic implementations, or the CPU kernels at a
// processor level with a thread count.
struct Config {
    const char *name;
    bool generic;
    int32_t mask;  // feature mask of the CPU device
    int32_t threads;
};

inline const Config kGeneric = {"generic", true, 0, 1};
inline const Config kPortable = {"portable", false, 0, 3};
inline const Config kSse41 = {"sse41", false, CPU_FEATURE_SSE41, 3};
inline const Config kAvx2 = {"avx2", false, CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2, 3};

inline bool level_available(const Config &c) {
    return c.generic || qx_test::cpu_level_available(cpu_level_from_features(c.mask));
}

inline void PrintTo(const Config &c, std::ostream *os) { *os << c.name; }

// A test over configurations, each a case of its own named after it, which
// is skipped where the processor lacks the configuration's level.
class ConfigTest : public ::testing::TestWithParam<Config> {
  protected:
    void SetUp() override {
        if (!level_available(GetParam())) GTEST_SKIP() << "processor lacks level " << GetParam().name;
    }
};
inline std::string config_name(const ::testing::TestParamInfo<Config> &info) { return info.param.name; }

// The generic operators and the CPU kernels at each level that has kernels
// of its own (the AVX level runs the SSE4.1 ones, the AVX-512 level the
// AVX2 ones); the kernels alone.
#define QX_INSTANTIATE_ATTENTION_PATHS(fixture)                                                             \
    INSTANTIATE_TEST_SUITE_P(Levels, fixture, ::testing::Values(kGeneric, kPortable, kSse41, kAvx2), config_name)
#define QX_INSTANTIATE_ATTENTION_KERNELS(fixture)                                                           \
    INSTANTIATE_TEST_SUITE_P(Levels, fixture, ::testing::Values(kPortable, kSse41, kAvx2), config_name)

struct Context {
    qx_test::cpu_context ctx;
    explicit Context(const Config &c) : ctx(c.threads, c.mask, c.generic) {}
};

inline qx_status_t run(device_context *ctx, op_id id, std::vector<device_buffer *> tensors,
                       std::vector<int32_t> params) {
    op_args a = {};
    for (size_t i = 0; i < tensors.size(); i++) a.tensors[i] = tensors[i];
    for (size_t i = 0; i < params.size(); i++) a.params[i] = params[i];
    return op_run(ctx, (uint32_t)id, &a);
}

// The code of a stack message "tag CODE: text".
inline uint32_t message_code(const std::string &m) {
    size_t sp = m.find(' ');
    return (uint32_t)std::stoul(m.substr(sp + 1, 8), nullptr, 16);
}

inline std::vector<uint32_t> fetch_codes() {
    std::vector<uint32_t> codes;
    for (const auto &m : error_stack_messages()) codes.push_back(message_code(m));
    return codes;
}

inline bool same_bits(const Tensor<float> &a, const Tensor<float> &b) {
    return a.size() == b.size() && std::memcmp(a.v.data(), b.v.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace attn_test
