// The quantised product's input quantisers as the Windows build compiles
// them (with its C runtime's maths), at every level this processor has: a
// group of inputs 0 and 255 (step 1, so each code is its input rounded, half
// away from zero) with quotients at and just below halves, in every place
// of a group and in groups taken eight at a time and one by one. The
// runtime's own lroundf takes 0.49999997 to 1.
#include <stdio.h>
#include <string.h>

#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"

namespace {

struct Level {
    const char *name;
    int32_t features;
    qgroup_prepare_fn quantize;
};

const Level kLevels[] = {
    {"portable", 0, qgroup_quantize_portable},
    {"sse41", CPU_FEATURE_SSE41, qgroup_quantize_sse41},
    {"avx", CPU_FEATURE_SSE41 | CPU_FEATURE_AVX, qgroup_quantize_avx},
    {"avx2", CPU_FEATURE_SSE41 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2, qgroup_quantize_avx2},
};

const float kInputs[8] = {0.0f, 255.0f, 0.49999997f, 0.5f, 1.4999999f, 2.5f, 254.49998f, 127.5f};
const uint8_t kCodes[8] = {0, 255, 0, 1, 1, 3, 254, 128};

// Nine groups (eight at once, then one), group g the inputs turned by g places.
constexpr int kGroups = 9;

}  // namespace

int main() {
    const int32_t have = cpu_features_detect();
    int failures = 0;
    for (const Level &level : kLevels) {
        if ((have & level.features) != level.features) {
            printf("%s: not on this processor\n", level.name);
            continue;
        }
        float x[8 * kGroups];
        for (int g = 0; g < kGroups; g++)
            for (int k = 0; k < 8; k++) x[8 * g + k] = kInputs[(k + g) % 8];
        uint8_t codes[8 * kGroups];
        float mins[kGroups], steps[kGroups], sums[kGroups];
        const qgroup_inputs out = {codes, mins, steps, sums};
        level.quantize(x, &out, 0, kGroups);
        int wrong = 0;
        for (int g = 0; g < kGroups; g++) {
            if (mins[g] != 0.0f || steps[g] != 1.0f) {
                fprintf(stderr, "%s: group %d has minimum %.9g and step %.9g, not 0 and 1\n", level.name, g,
                        mins[g], steps[g]);
                wrong++;
            }
            for (int k = 0; k < 8; k++) {
                const uint8_t want = kCodes[(k + g) % 8];
                if (codes[8 * g + k] != want) {
                    fprintf(stderr, "%s: group %d, input %.9g: code %u, not %u\n", level.name, g, x[8 * g + k],
                            codes[8 * g + k], want);
                    wrong++;
                }
            }
        }
        printf("%s: %s\n", level.name, wrong ? "FAILED" : "codes as rounded");
        failures += wrong;
    }
    return failures ? 1 : 0;
}
