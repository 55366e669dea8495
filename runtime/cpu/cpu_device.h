// The CPU device (device kind 0): processor features, thread pool and the
// kernel configuration of its processor level. The helpers that fan an
// operator's work out over the pool are in cpu_parallel.h.
#pragma once

#include <pthreadpool.h>
#include <stddef.h>
#include <stdint.h>

#include "kernels/cpu-config.h"
#include "kernels/cpu-level.h"
#include "runtime/device.h"

enum cpu_feature_flag {
    CPU_FEATURE_SSE41 = 1,
    CPU_FEATURE_AVX = 2,
    CPU_FEATURE_AVX2 = 4,     // kernels taken for AVX2 also use FMA
    CPU_FEATURE_AVX512F = 8,
};

// Upper bound on a CPU device's thread count; larger requests are clamped.
enum { CPU_MAX_THREADS = 256 };

// A CPU device runs at one processor level (kernels/cpu-level.h), decided
// once at creation from its features; its configuration holds that level's
// kernels, and every CPU operator calls through it.
typedef struct cpu_device {
    int32_t threads;       // at least 1
    int32_t cpu_features;  // CPU_FEATURE_* bits, written once at creation
    pthreadpool_t pool;    // NULL when threads is 1
    cpu_level level;       // cpu_level_from_features(cpu_features), written once at creation
    const cpu_config *config;  // cpu_config_for_level(level), chosen once at creation
    struct cpu_pool_state *pool_state;  // the pool's regions, thread choice and counters; NULL without
                                        // a pool (cpu_parallel.h)
    struct cpu_arena *arena;  // lasting buffers (cpu_arena.h); NULL: they come from the heap
} cpu_device;

// cpuid feature bits masked by the register state the OS has enabled (XCR0):
// AVX and AVX2 need XMM and YMM state, AVX-512F also opmask and ZMM state.
int32_t cpu_features_detect(void);
// Pure decoding step of the detection, exposed for tests.
int32_t cpu_features_from_cpuid(uint32_t max_leaf, uint32_t leaf1_ecx, uint32_t leaf7_ebx, uint64_t xcr0,
                                int has_xcr0);
// The one mapping from features to a level: the highest level whose flag is
// set ("highest flag down").
cpu_level cpu_level_from_features(int32_t features);
// The feature set of a level: its own flag and those of every level below.
int32_t cpu_level_features(cpu_level level);

// The processors of this machine (in the macOS build from
// sysctlbyname("hw.ncpu"); 0 when that fails).
int32_t cpu_processor_count(void);
// Test seam: the processor count reported from now on (0: the machine's).
void cpu_set_processor_count_for_test(int32_t count);

// Makes a CPU device of `threads` threads (clamped to 1..CPU_MAX_THREADS)
// whose features are the detected ones ANDed with `feature_mask`.
// Returns NULL when out of memory or when a worker of its pool cannot be
// started (no record pushed).
cpu_device *cpu_device_new(int32_t threads, int32_t feature_mask);
void cpu_destroy_device(void *device);

// The CPU device of a device string: threads 0 takes half the processors
// (status 7 when the count is 0), more than the processors one per
// processor; 1 thread has no pool. Pushes no record; status 1 when out of
// memory or when the pool's threads cannot all be started.
qx_status_t cpu_create_device(int32_t threads, cpu_device **out);
// Test seam (macOS build): the sysctlbyname the processor count comes from
// (NULL: the system's).
typedef int (*cpu_sysctl_fn)(const char *name, void *value, size_t *length, void *new_value, size_t new_length);
void cpu_set_sysctl_for_test(cpu_sysctl_fn fn);
qx_status_t cpu_list_devices(char ***names, int32_t *count);
void cpu_free_device_names(char **names, int32_t count);

// Test seam: a context over a CPU device with a forced thread count and
// feature mask, so every kernel level can be exercised on one machine.
qx_status_t cpu_context_create_for_test(int32_t threads, int32_t feature_mask, device_context **out);
// Test seam (not exported): features of every CPU device made afterwards are
// also ANDed with `feature_mask` (~0 restores detection), so an engine made
// through the C API can run any kernel level.
void cpu_device_mask_features_for_test(int32_t feature_mask);
