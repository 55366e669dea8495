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

// Processor levels, lowest first; each level includes the ones below it. A
// CPU device runs at one level, decided once at creation; every CPU operator
// and kernel table picks its variant by it.
typedef enum cpu_level {
    CPU_LEVEL_PORTABLE = 0,
    CPU_LEVEL_SSE41 = 1,
    CPU_LEVEL_AVX = 2,
    CPU_LEVEL_AVX2 = 3,
    CPU_LEVEL_AVX512 = 4,
    CPU_LEVEL_COUNT = 5,
} cpu_level;

struct cpu_kernels;  // runtime/cpu/kernels/cpu-kernels.h

typedef struct cpu_device {
    int32_t threads;       // at least 1
    int32_t cpu_features;  // CPU_FEATURE_* bits, written once at creation
    pthreadpool_t pool;    // NULL when threads is 1
    cpu_level level;       // cpu_level_from_features(cpu_features), written once at creation
    const struct cpu_kernels *kernels;  // the level's kernel variants, chosen at creation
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
// Returns NULL when out of memory (no record pushed).
cpu_device *cpu_device_new(int32_t threads, int32_t feature_mask);
void cpu_destroy_device(void *device);

// The CPU device of a device string: threads 0 takes half the processors
// (status 7 when the count is 0), more than the processors one per
// processor; 1 thread has no pool. Pushes no record; status 1 when out of
// memory.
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

// Work splitting: chunk a of k covers [a*n/k, (a+1)*n/k).
static inline size_t cpu_chunk_begin(size_t a, size_t n, size_t k) {
    return (size_t)(((unsigned __int128)a * n) / k);
}
// k for fine steps: min(threads^2, n); for coarse steps: min(threads, n).
size_t cpu_fine_chunks(const cpu_device *dev, size_t n);
size_t cpu_coarse_chunks(const cpu_device *dev, size_t n);

// ---- Task sizes. Every parallel call states what one item costs at the
// device's level, in picoseconds (cpu_work_ps of a count of work units). A
// range worth less than CPU_MIN_JOB_TASKS minimum tasks runs on the calling
// thread: waking the workers would cost more than they save. A larger one
// is cut into tasks of at least CPU_MIN_TASK_PS each (consecutive items run
// together), small enough for the threads that run to take over the share
// of one that does not. So the same operator splits later at a level whose
// kernels are faster. The unit costs and the minimum come from bench/threads
// (BM_UnitCost, BM_PoolJob).
typedef enum cpu_work_kind {
    CPU_WORK_SCALAR = 0,     // one element or multiply-add of scalar code: the same cost at every level
    CPU_WORK_VECTOR = 1,     // one element or multiply-add of code vectorised for the level
    CPU_WORK_QUANTISED = 2,  // one weight times one input row in a quantised product
    CPU_WORK_KINDS = 3,
} cpu_work_kind;

// A task: several times what taking one from the pool costs; a job: ten
// times what waking the workers costs the calling thread on an idle machine.
enum { CPU_MIN_TASK_PS = 5000000, CPU_MIN_JOB_TASKS = 8 };

// Picoseconds of `units` units of `kind` at the device's level (saturating).
size_t cpu_work_ps(const cpu_device *dev, cpu_work_kind kind, size_t units);

// Tasks a range of n items of `item_ps` picoseconds each is cut into: 1 (run
// on the caller) without a pool or below the minimum job, else at most n,
// each worth at least the minimum task.
size_t cpu_task_count(const cpu_device *dev, size_t n, size_t item_ps);
// total / parts, 0 for no parts: the work of one of `parts` equal items.
static inline size_t cpu_work_share(size_t total, size_t parts) { return parts > 0 ? total / parts : 0; }
// Test seam: the minimum task cost, the minimum job following it (0 splits
// down to single items).
void cpu_set_min_task_ps_for_test(size_t ps);

// Runs task(context, i) for i in [0, n) and waits. `item_ps` is the cost of
// one item: the range goes to the pool as cpu_task_count tasks of
// consecutive items, or runs in order on the calling thread when that is 1.
// The 2-D and 3-D forms number their items row-major (i outer) and run them
// the same way.
typedef void (*cpu_task_1d)(void *context, size_t i);
void cpu_parallelize_1d(const cpu_device *dev, cpu_task_1d task, void *context, size_t n, size_t item_ps);
typedef void (*cpu_task_2d)(void *context, size_t i, size_t j);
void cpu_parallelize_2d(const cpu_device *dev, cpu_task_2d task, void *context, size_t n_i, size_t n_j,
                        size_t item_ps);
typedef void (*cpu_task_3d)(void *context, size_t i, size_t j, size_t k);
void cpu_parallelize_3d(const cpu_device *dev, cpu_task_3d task, void *context, size_t n_i, size_t n_j,
                        size_t n_k, size_t item_ps);

// Runs task(context, a) for a in [0, tasks) as one pool job of exactly
// `tasks` tasks; in order on the calling thread without a pool or below 2.
void cpu_run_tasks(const cpu_device *dev, cpu_task_1d task, void *context, size_t tasks);

// As cpu_parallelize_1d, each item also receiving an index in [0, threads)
// of the thread that runs it, for per-thread scratch: a thread keeps its
// index for the whole job and no two threads share one. A range run on the
// calling thread has index 0 throughout.
typedef void (*cpu_task_1d_with_thread)(void *context, size_t thread_index, size_t i);
void cpu_parallelize_1d_with_thread(const cpu_device *dev, cpu_task_1d_with_thread task, void *context, size_t n,
                                    size_t item_ps);

#ifdef __cplusplus
}
#endif
