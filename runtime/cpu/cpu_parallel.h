// The helpers that fan a CPU operator's work out over the device's pool:
// every CPU operator entry splits its work with these and calls its level's
// kernels (the device's configuration) on the parts. How a range is cut into
// pool tasks, and how the pool runs them, is decided here alone.
//
// An operator's items do not depend on the number of threads that run them
// (each output is computed whole by one item, in the same order; the item
// counts follow the device's thread count, never the threads taking part),
// so results are the same at every thread count and however many threads
// take part in a region.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/cpu/cpu_device.h"

// Work splitting: chunk a of k covers [a*n/k, (a+1)*n/k).
static inline size_t cpu_chunk_begin(size_t a, size_t n, size_t k) {
    return (size_t)(((unsigned __int128)a * n) / k);
}
// k for fine steps: min(threads^2, n); for coarse steps: min(threads, n).
size_t cpu_fine_chunks(const cpu_device *dev, size_t n);
size_t cpu_coarse_chunks(const cpu_device *dev, size_t n);

// ---- Task sizes. Every parallel call states what one item costs at the
// device's level, in picoseconds (cpu_work_ps of a count of work units).
// Outside a region (below) each parallel call is one pool job: a range
// worth less than CPU_MIN_JOB_TASKS minimum tasks runs on the calling
// thread, since waking the workers would cost more than they save; a larger
// one is cut into tasks of at least CPU_MIN_TASK_PS each (consecutive items
// run together), small enough for the threads that run to take over the
// share of one that does not. Inside a region the workers are awake and a
// call costs the caller little more than publishing it, so ranges of at
// least CPU_REGION_MIN_JOB_TASKS tasks of CPU_REGION_MIN_TASK_PS are split.
// So the same operator splits later at a level whose kernels are faster.
// The unit costs (cpu_work_kind, in the device's configuration) and the
// minimums come from bench/threads (BM_UnitCost, BM_PoolJob, BM_RegionCall).

// A task: several times what taking one from the pool costs; a job: ten
// times what waking the workers costs the calling thread on an idle machine.
// In a region: a task several times what claiming one costs (a cache line
// moving between processors), and two of them make a call worth splitting.
enum {
    CPU_MIN_TASK_PS = 5000000,
    CPU_MIN_JOB_TASKS = 8,
    CPU_REGION_MIN_TASK_PS = 1500000,
    CPU_REGION_MIN_JOB_TASKS = 2,
};

// Picoseconds of `units` units of `kind` at the device's level (saturating).
size_t cpu_work_ps(const cpu_device *dev, cpu_work_kind kind, size_t units);

// Tasks a range of n items of `item_ps` picoseconds each is cut into as a
// pool job of its own: 1 (run on the caller) without a pool or below the
// minimum job, else at most n, each worth at least the minimum task.
size_t cpu_task_count(const cpu_device *dev, size_t n, size_t item_ps);
// The same inside a region of `threads` threads taking part: 1 for one
// thread or below the region's minimum job, else at most n and at most
// CPU_REGION_MAX_TASKS, each worth at least the region's minimum task.
enum { CPU_REGION_MAX_TASKS = 65535 };
size_t cpu_region_task_count(size_t threads, size_t n, size_t item_ps);
// total / parts, 0 for no parts: the work of one of `parts` equal items.
static inline size_t cpu_work_share(size_t total, size_t parts) { return parts > 0 ? total / parts : 0; }
// Test seam: the minimum task cost, the minimum job following it, and the
// region's minimum task scaled alike (0 splits down to single items).
void cpu_set_min_task_ps_for_test(size_t ps);

// Runs task(context, i) for i in [0, n) and waits. `item_ps` is the cost of
// one item: the range is cut into tasks of consecutive items (the pool's or
// the open region's, see above), or runs in order on the calling thread
// when that is 1 task. The 2-D and 3-D forms number their items row-major
// (i outer) and run them the same way.
typedef void (*cpu_task_1d)(void *context, size_t i);
void cpu_parallelize_1d(const cpu_device *dev, cpu_task_1d task, void *context, size_t n, size_t item_ps);
typedef void (*cpu_task_2d)(void *context, size_t i, size_t j);
void cpu_parallelize_2d(const cpu_device *dev, cpu_task_2d task, void *context, size_t n_i, size_t n_j,
                        size_t item_ps);
typedef void (*cpu_task_3d)(void *context, size_t i, size_t j, size_t k);
void cpu_parallelize_3d(const cpu_device *dev, cpu_task_3d task, void *context, size_t n_i, size_t n_j,
                        size_t n_k, size_t item_ps);
// As cpu_parallelize_1d, each task receiving its whole run of consecutive
// items as one range [begin, end) (never empty).
typedef void (*cpu_task_range)(void *context, size_t begin, size_t end);
void cpu_parallelize_ranges(const cpu_device *dev, cpu_task_range task, void *context, size_t n, size_t item_ps);

// Runs task(context, a) for a in [0, tasks) as `tasks` tasks (a pool job,
// or the open region's); in order on the calling thread without a pool or
// below 2.
void cpu_run_tasks(const cpu_device *dev, cpu_task_1d task, void *context, size_t tasks);

// As cpu_parallelize_1d, each item also receiving an index in [0, threads)
// of the thread that runs it, for per-thread scratch: a thread keeps its
// index for the whole call and no two threads share one. A range run on the
// calling thread has index 0 throughout.
typedef void (*cpu_task_1d_with_thread)(void *context, size_t thread_index, size_t i);
void cpu_parallelize_1d_with_thread(const cpu_device *dev, cpu_task_1d_with_thread task, void *context, size_t n,
                                    size_t item_ps);

// ---- Regions: one pool job for many parallel calls. cpu_region_run runs
// fn(arg) on the calling thread as the single pool job of the region; the
// pool's other threads, as they arrive, take tasks of the parallel calls fn
// makes on the same device (claimed from a shared counter), and between
// calls wait briefly (a bounded spin, then yielding the processor) instead
// of going back to sleep, so waking them is paid once per region. A call
// waits only for its tasks that have been taken; a thread that has not
// arrived is never waited for until the region ends. fn itself, and all it
// does besides the tasks (error records, thread-local state), runs on the
// calling thread. `threads` (clamped to 1 .. the device's threads) take
// part, the caller included; with 1, no pool job is made and every call runs
// on the caller. A region opened inside a region of the same device just
// runs fn. Without a pool fn runs as it is.
typedef qx_status_t (*cpu_region_fn)(void *arg);
qx_status_t cpu_region_run(const cpu_device *dev, int32_t threads, cpu_region_fn fn, void *arg);

// One chunk of the engine's work as a region whose thread count the device
// chooses: it times every chunk against the chunk's estimated one-thread
// work (the item costs of its parallel calls) and keeps to the count that
// has been fastest, trying the neighbouring counts again now and then
// (cpu_thread_choice below), so where threads do not pay it uses fewer.
qx_status_t cpu_run_chunk(const cpu_device *dev, cpu_region_fn fn, void *arg);

// ---- Choosing a chunk's thread count. Candidates: 1, 2, 4, ... below the
// device's count, and the count itself. Each keeps a moving average of
// seconds per estimated second of one-thread work (a sample older than
// CPU_CHOICE_PROBE_PERIOD chunks replaces it instead). The first chunk is
// not counted (first use of buffers and caches).
// - The full count runs two chunks; then smaller counts are tried one after
//   another for as long as each is the fastest yet, or within
//   CPU_CHOICE_NEAR of the fastest, or the fastest's latest two chunks were
//   not within CPU_CHOICE_CHANGE of each other (a busy machine, whose times
//   say little). So where threads clearly pay, one thread is never tried: a
//   chunk on one thread costs as much as several on all of them.
// - Then the fastest runs, and now and then a neighbour of it is tried, the
//   next larger and the next smaller in turn. A probe that wins (going down:
//   on the terms above) is followed at once by one further the same way; one
//   that loses doubles the wait before the next, from
//   CPU_CHOICE_PROBE_PERIOD chunks up to CPU_CHOICE_PROBE_PERIOD_MAX, while
//   the fastest's latest two chunks are within CPU_CHOICE_CHANGE of each
//   other (else the wait stays the shortest).
// - CPU_CHOICE_CHANGE_CHUNKS chunks in a row of the fastest count, each
//   taking more than CPU_CHOICE_CHANGE times its average or less than its
//   inverse, mean the machine changed: its average restarts from the last,
//   the wait goes back to its shortest, and the next chunk tries the next
//   smaller count (it got slower) or the next larger (it got faster). One
//   chunk out of line (a thread descheduled once) moves the average no more
//   than one CPU_CHOICE_CHANGE off would.
#define CPU_CHOICE_NEAR 1.15
#define CPU_CHOICE_CHANGE 1.5
enum {
    CPU_CHOICE_MAX = 10,
    CPU_CHOICE_PROBE_PERIOD = 16,
    CPU_CHOICE_PROBE_PERIOD_MAX = 128,
    CPU_CHOICE_CHANGE_CHUNKS = 2
};
typedef struct cpu_thread_choice {
    int32_t count;                    // candidates
    int32_t threads[CPU_CHOICE_MAX];  // ascending
    double score[CPU_CHOICE_MAX];     // moving average of seconds per estimated second
    double latest[CPU_CHOICE_MAX];    // the latest sample
    int32_t steady[CPU_CHOICE_MAX];   // the latest two samples within CPU_CHOICE_CHANGE of each other
    int32_t samples[CPU_CHOICE_MAX];
    int64_t seen[CPU_CHOICE_MAX];  // the chunk of the latest sample
    int64_t chunks;                // chunks counted
    int32_t warm;                  // the first chunk has been seen
    int32_t since_probe;           // chunks since the last probe
    int32_t period;                // chunks between probes
    int32_t probe_up;              // the next probe tries the next larger count
    int32_t probing;               // candidate handed out as a probe, else -1
    int32_t probing_down;          // that probe tries a smaller count than the fastest
    int32_t next_probe;            // candidate the next chunk tries, else -1
    int32_t next_probe_down;       // and its direction
    int32_t change_run;            // chunks in a row of the fastest count out of line: + slower, - faster
} cpu_thread_choice;
void cpu_thread_choice_init(cpu_thread_choice *c, int32_t max_threads);
// The thread count of the next chunk.
int32_t cpu_thread_choice_next(cpu_thread_choice *c);
// What a chunk run with `threads` took, against its estimated one-thread
// work (both in seconds); ignored when either is not positive.
void cpu_thread_choice_record(cpu_thread_choice *c, int32_t threads, double seconds, double work_seconds);

// ---- Counters of a device's pool (zero without one): chunks run by
// cpu_run_chunk and their thread counts summed, pool jobs started (a region
// is one), and workers woken (every job wakes each of the pool's workers,
// which sleep between jobs).
typedef struct cpu_pool_stats {
    uint64_t chunks, chunk_threads, pool_jobs, wakeups;
} cpu_pool_stats;
void cpu_pool_stats_read(const cpu_device *dev, cpu_pool_stats *out);

// Per-device pool state (regions, the thread choice, the counters), made
// and freed with the device's pool. NULL when out of memory.
struct cpu_pool_state *cpu_pool_state_new(int32_t threads);
void cpu_pool_state_free(struct cpu_pool_state *state);

// Test seams. Chunk thread counts from `choose` (NULL: the device's own
// choice); chunks without regions (0: each parallel call its own pool job,
// as before regions; each chunk still counted, as one of all the threads); a
// hook every task of a region's pool job runs off the calling thread before
// it joins (late workers); and a caller that takes no task of its region's
// pool job (the region is given up and fn runs without it, as when another
// thread took every task).
typedef int32_t (*cpu_chunk_threads_fn)(void *user, int32_t max_threads);
void cpu_set_chunk_threads_for_test(cpu_chunk_threads_fn choose, void *user);
void cpu_set_regions_for_test(int on);
void cpu_set_region_arrival_hook_for_test(void (*hook)(void));
void cpu_set_region_caller_takes_no_task_for_test(int on);

// Items of a fine split (min(threads², n)) when the device has a pool, else 1.
static inline size_t cpu_fine_items(const cpu_device *dev, size_t n) {
    return dev->pool ? cpu_fine_chunks(dev, n) : 1;
}

// Runs body(begin, end) over the ranges of [0, n) (elements or rows) that
// make tasks worth at least the minimum each, `unit_ps` being the cost of
// one element or row; every bound but n is a multiple of `align`, so
// vector range kernels see whole vectors up to the last range.
template <class Body>
void cpu_for_ranges(const cpu_device *dev, size_t n, size_t align, size_t unit_ps, const Body &body) {
    struct range_job {
        const Body *body;
        size_t n, align;
    };
    const size_t blocks = (n + align - 1) / align;
    const size_t block_ps = unit_ps > SIZE_MAX / align ? SIZE_MAX : unit_ps * align;
    range_job job = {&body, n, align};
    cpu_parallelize_ranges(
        dev,
        [](void *context, size_t first, size_t last) {
            const range_job *j = (const range_job *)context;
            const size_t begin = first * j->align;
            size_t end = last * j->align;
            if (end > j->n) end = j->n;
            if (begin < end) (*j->body)(begin, end);
        },
        &job, blocks, block_ps);
}
