// The CPU device (device kind 0): processor features, thread pool, and the
// chunking helpers every CPU kernel uses to fan work out over the pool.
#pragma once

#include <pthreadpool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/device.h"

#ifdef __cplusplus
extern "C" {
#endif

enum cpu_feature_flag {
    CPU_FEATURE_SSE41 = 1,
    CPU_FEATURE_AVX = 2,
    CPU_FEATURE_AVX2 = 4,     // kernels taken for AVX2 also use FMA
    CPU_FEATURE_AVX512F = 8,
};

// Upper bound on a CPU device's thread count; larger requests are clamped.
enum { CPU_MAX_THREADS = 256 };

typedef struct cpu_device {
    int32_t threads;       // at least 1
    int32_t cpu_features;  // CPU_FEATURE_* bits, written once at creation
    pthreadpool_t pool;    // NULL when threads is 1
} cpu_device;

// Processor levels in table order: the row of a per-level kernel table.
typedef enum cpu_level {
    CPU_LEVEL_PORTABLE = 0,
    CPU_LEVEL_SSE41 = 1,
    CPU_LEVEL_AVX = 2,
    CPU_LEVEL_AVX2 = 3,
    CPU_LEVEL_AVX512 = 4,
    CPU_LEVEL_COUNT = 5,
} cpu_level;

// cpuid feature bits masked by the register state the OS has enabled (XCR0):
// AVX and AVX2 need XMM and YMM state, AVX-512F also opmask and ZMM state.
int32_t cpu_features_detect(void);
// Pure decoding step of the detection, exposed for tests.
int32_t cpu_features_from_cpuid(uint32_t max_leaf, uint32_t leaf1_ecx, uint32_t leaf7_ebx, uint64_t xcr0,
                                int has_xcr0);
// The highest level whose flag is set ("highest flag down").
cpu_level cpu_level_from_features(int32_t features);

int32_t cpu_processor_count(void);

// Makes a CPU device of `threads` threads (clamped to 1..CPU_MAX_THREADS)
// whose features are the detected ones ANDed with `feature_mask`.
// Returns NULL when out of memory (no record pushed).
cpu_device *cpu_device_new(int32_t threads, int32_t feature_mask);
void cpu_destroy_device(void *device);
qx_status_t cpu_list_devices(char ***names, int32_t *count);
void cpu_free_device_names(char **names, int32_t count);

// Test seam: a context over a CPU device with a forced thread count and
// feature mask, so every kernel level can be exercised on one machine.
qx_status_t cpu_context_create_for_test(int32_t threads, int32_t feature_mask, device_context **out);
// Test seam: the feature mask applied to CPU devices made from device
// strings (as the engine makes them); ~0 (all detected features) by default.
void cpu_set_string_feature_mask_for_test(int32_t feature_mask);
int32_t cpu_string_feature_mask(void);

// Work splitting: chunk a of k covers [a*n/k, (a+1)*n/k).
static inline size_t cpu_chunk_begin(size_t a, size_t n, size_t k) {
    return (size_t)(((unsigned __int128)a * n) / k);
}
// k for fine steps: min(threads^2, n); for coarse steps: min(threads, n).
size_t cpu_fine_chunks(const cpu_device *dev, size_t n);
size_t cpu_coarse_chunks(const cpu_device *dev, size_t n);

// Runs task(context, i) for i in [0, n) as one pool job and waits; runs the
// items in order on the calling thread when there is no pool, the pool has
// fewer than 2 threads, or n < 2.
typedef void (*cpu_task_1d)(void *context, size_t i);
void cpu_parallelize_1d(const cpu_device *dev, cpu_task_1d task, void *context, size_t n);
typedef void (*cpu_task_2d)(void *context, size_t i, size_t j);
void cpu_parallelize_2d(const cpu_device *dev, cpu_task_2d task, void *context, size_t n_i, size_t n_j);
typedef void (*cpu_task_3d)(void *context, size_t i, size_t j, size_t k);
void cpu_parallelize_3d(const cpu_device *dev, cpu_task_3d task, void *context, size_t n_i, size_t n_j,
                        size_t n_k);

// Like pthreadpool_parallelize_1d, but each item also receives a thread index
// in [0, threads) that is stable for the calling thread during the job and
// distinct among concurrently running items (for per-thread scratch).
typedef void (*pthreadpool_task_1d_with_thread_t)(void *context, size_t thread_index, size_t i);
void pthreadpool_parallelize_1d_with_thread(pthreadpool_t pool, pthreadpool_task_1d_with_thread_t task,
                                            void *context, size_t range, uint32_t flags);
void cpu_parallelize_1d_with_thread(const cpu_device *dev, pthreadpool_task_1d_with_thread_t task,
                                    void *context, size_t n);

#ifdef __cplusplus
}
#endif
