// The helpers that fan a CPU operator's work out over the device's pool:
// every CPU operator entry splits its work with these and calls its level's
// kernels (the device's configuration) on the parts. How a range is cut into
// pool tasks, and how the pool runs them, is decided here alone.
//
// An operator's items do not depend on the thread count in what they
// compute (each output is computed whole by one item, in the same order),
// so results are the same at every thread count.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/cpu/cpu_device.h"

#ifdef __cplusplus
extern "C" {
#endif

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
// kernels are faster. The unit costs (cpu_work_kind, in the device's
// configuration) and the minimum come from bench/threads (BM_UnitCost,
// BM_PoolJob).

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

// Items of a fine split (min(threads², n)) when the device has a pool, else 1.
static inline size_t cpu_fine_items(const cpu_device *dev, size_t n) {
    return dev->pool ? cpu_fine_chunks(dev, n) : 1;
}

// Runs body(begin, end) over the ranges of [0, n) (elements or rows) that
// make pool tasks worth at least the minimum each, `unit_ps` being the cost
// of one element or row; every bound but n is a multiple of `align`, so
// vector range kernels see whole vectors up to the last range.
template <class Body>
void cpu_for_ranges(const cpu_device *dev, size_t n, size_t align, size_t unit_ps, const Body &body) {
    struct range_job {
        const Body *body;
        size_t n, align, blocks, tasks;
    };
    const size_t blocks = (n + align - 1) / align;
    const size_t block_ps = unit_ps > SIZE_MAX / align ? SIZE_MAX : unit_ps * align;
    range_job job = {&body, n, align, blocks, cpu_task_count(dev, blocks, block_ps)};
    cpu_run_tasks(
        dev,
        [](void *context, size_t a) {
            const range_job *j = (const range_job *)context;
            const size_t begin = cpu_chunk_begin(a, j->blocks, j->tasks) * j->align;
            size_t end = cpu_chunk_begin(a + 1, j->blocks, j->tasks) * j->align;
            if (end > j->n) end = j->n;
            if (begin < end) (*j->body)(begin, end);
        },
        &job, job.tasks);
}
#endif
