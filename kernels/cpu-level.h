// Processor levels of the CPU kernels, lowest first; each level includes the
// ones below it. A CPU device runs at one level, decided once when it is
// made, and takes that level's kernels from its configuration
// (kernels/cpu-config.h).
#pragma once

typedef enum cpu_level {
    CPU_LEVEL_PORTABLE = 0,
    CPU_LEVEL_SSE41 = 1,
    CPU_LEVEL_AVX = 2,
    CPU_LEVEL_AVX2 = 3,
    CPU_LEVEL_AVX512 = 4,
    CPU_LEVEL_COUNT = 5,
} cpu_level;
