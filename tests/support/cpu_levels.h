// The processor levels tests run the CPU kernels at, lowest first, by the
// names they report, and CPU contexts forced to one of them. A test that
// depends on the level is parameterised by it: each level is a test case of
// its own, which runs at that level, or is skipped, naming the level, where
// the processor lacks it. A level the processor lacks is never run in its
// place at a lower one.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/cpu/cpu_device.h"

namespace qx_test {

struct cpu_level_case {
    const char *name;
    cpu_level level;
    bool generic = false;  // the operators' generic bodies in place of the CPU kernels
};

inline const std::vector<cpu_level_case> &cpu_levels() {
    static const std::vector<cpu_level_case> all = {{"portable", CPU_LEVEL_PORTABLE},
                                                    {"sse41", CPU_LEVEL_SSE41},
                                                    {"avx", CPU_LEVEL_AVX},
                                                    {"avx2", CPU_LEVEL_AVX2},
                                                    {"avx512", CPU_LEVEL_AVX512}};
    return all;
}

inline const char *cpu_level_name(cpu_level level) {
    for (const auto &c : cpu_levels())
        if (c.level == level) return c.name;
    return "unknown";
}

// The feature mask that forces a CPU device to `level`.
inline int32_t cpu_level_mask(cpu_level level) { return cpu_level_features(level); }

inline bool cpu_level_available(cpu_level level) {
    return cpu_level_from_features(cpu_features_detect()) >= level;
}

// The generic operators (on a portable CPU device), then every level.
inline const std::vector<cpu_level_case> &generic_and_cpu_levels() {
    static const std::vector<cpu_level_case> all = [] {
        std::vector<cpu_level_case> out = {{"generic", CPU_LEVEL_PORTABLE, true}};
        out.insert(out.end(), cpu_levels().begin(), cpu_levels().end());
        return out;
    }();
    return all;
}

inline void PrintTo(const cpu_level_case &c, std::ostream *os) { *os << c.name; }

// Names a case parameterised by level after the level.
inline std::string cpu_level_case_name(const ::testing::TestParamInfo<cpu_level_case> &info) {
    return info.param.name;
}

}  // namespace qx_test

// Skips the running test, naming the level, when the processor lacks it.
#define QX_SKIP_WITHOUT_LEVEL(level)                                                                        \
    do {                                                                                                    \
        if (!qx_test::cpu_level_available(level))                                                           \
            GTEST_SKIP() << "processor lacks level " << qx_test::cpu_level_name(level);                     \
    } while (0)

namespace qx_test {

// A test parameterised by level (cpu_levels() or generic_and_cpu_levels()):
// the case of a level the processor lacks is skipped before it starts.
class cpu_level_test : public ::testing::TestWithParam<cpu_level_case> {
  protected:
    void SetUp() override {
        if (!GetParam().generic) QX_SKIP_WITHOUT_LEVEL(GetParam().level);
    }
    cpu_level level() const { return GetParam().level; }
    // The feature mask that forces a CPU device to the level.
    int32_t mask() const { return cpu_level_mask(GetParam().level); }
    bool generic() const { return GetParam().generic; }
};

}  // namespace qx_test

// Instantiates a cpu_level_test fixture over every level, or over the
// generic operators and every level, each case named after its level.
#define QX_INSTANTIATE_CPU_LEVELS(fixture)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Levels, fixture, ::testing::ValuesIn(qx_test::cpu_levels()),                  \
                             qx_test::cpu_level_case_name)
#define QX_INSTANTIATE_GENERIC_AND_CPU_LEVELS(fixture)                                                      \
    INSTANTIATE_TEST_SUITE_P(Levels, fixture, ::testing::ValuesIn(qx_test::generic_and_cpu_levels()),      \
                             qx_test::cpu_level_case_name)
