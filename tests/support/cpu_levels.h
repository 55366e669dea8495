// The processor levels tests run the CPU kernels at, lowest first, by the
// names they report, and CPU contexts forced to one of them. A level the
// processor lacks is never run in its place at a lower one: the test says
// which level it could not run (GTEST_SKIP) instead.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cpu/cpu_device.h"

namespace qx_test {

struct cpu_level_case {
    const char *name;
    cpu_level level;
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

// Levels of `wanted` this processor lacks, as "avx2, avx512" (empty when none).
inline std::string cpu_levels_missing(const std::vector<cpu_level> &wanted) {
    std::string out;
    for (cpu_level level : wanted)
        if (!cpu_level_available(level)) out += (out.empty() ? "" : ", ") + std::string(cpu_level_name(level));
    return out;
}

inline std::vector<cpu_level> all_cpu_levels() {
    std::vector<cpu_level> out;
    for (const auto &c : cpu_levels()) out.push_back(c.level);
    return out;
}

}  // namespace qx_test

// Skips the running test, naming the level, when the processor lacks it.
#define QX_SKIP_WITHOUT_LEVEL(level)                                                                        \
    do {                                                                                                    \
        if (!qx_test::cpu_level_available(level))                                                           \
            GTEST_SKIP() << "processor lacks level " << qx_test::cpu_level_name(level);                     \
    } while (0)

// After a loop over levels that ran only the available ones: skips the test,
// naming the levels that could not run (failures already recorded still fail it).
#define QX_SKIP_MISSING_LEVELS(wanted)                                                                      \
    do {                                                                                                    \
        const std::string qx_missing_ = qx_test::cpu_levels_missing(wanted);                                \
        if (!qx_missing_.empty()) GTEST_SKIP() << "processor lacks level " << qx_missing_;                  \
    } while (0)
