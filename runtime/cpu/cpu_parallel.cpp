// Fanning kernel work out over the CPU device's pthreadpool.
//
// Outside a region every parallel call is one pool job. A job costs the
// calling thread a little even when the workers are awake (publishing it,
// waking them, waiting until each has checked in), so every parallel call
// states what one item costs at the device's level; a range worth less than
// a minimum job runs on the calling thread, a larger one is cut into tasks
// worth at least CPU_MIN_TASK_PS each (consecutive items run together). The
// pool gives each thread a share of the tasks and lets threads that finish
// early steal from the others; the job still ends only once every worker has
// checked in, so a worker asleep or descheduled delays it.
//
// A region is one pool job of as many tasks as the pool has threads. The
// task that runs on the calling thread drives: it runs the region's
// function, whose parallel calls on the device publish their tasks in the
// region (one word holding the call's generation, its task count and the
// next task not taken); the caller and every worker that has arrived take
// tasks from it by compare-and-swap, and the caller then waits until the
// tasks taken by others have finished. A task that runs on a worker waits
// for the driver to start, joins while the region's thread count allows,
// takes tasks until the function has returned, and leaves. Each worker holds
// its one task while it waits, so a task is always left for the caller (the
// pools of all three builds let the caller run tasks: the Linux pool runs
// the caller's share first, the Windows and Grand Central Dispatch ones hand
// tasks to the caller as to any thread); should other threads take them all
// nevertheless, the last of them gives the region up and the caller runs the
// function outside it.
//
// Items are the same whichever way they run, so results do not depend on
// the split or on which threads take part.
#include "runtime/cpu/cpu_parallel.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "base/memory.h"
#include "base/thread_key.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <emmintrin.h>
#define QX_CPU_RELAX() _mm_pause()
#else
#define QX_CPU_RELAX() ((void)0)
#endif

// ThreadSanitizer does not see the hand-offs inside the (uninstrumented)
// pool: the caller's writes before a job and the tasks' writes during it are
// published to the checker explicitly around every job. Inside a region the
// hand-offs are the region's own atomics, which it sees.
#if defined(__SANITIZE_THREAD__)
#define QX_TSAN_POOL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_TSAN_POOL 1
#endif
#endif

#ifdef QX_TSAN_POOL
// The ThreadSanitizer runtime's C entry points.
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

struct cpu_pool_state {
    int32_t threads;
    // The thread choice, under the lock: chunks of one device may be run by
    // several threads (engines sharing it, an engine passed between
    // threads). A chunk that overlapped another waited for the pool and is
    // not recorded.
    std::mutex choice_lock;
    cpu_thread_choice choice;
    std::atomic<uint64_t> chunk_starts{0};
    std::atomic<uint32_t> chunks_running{0};
    std::atomic<uint64_t> chunks{0}, chunk_threads{0}, pool_jobs{0}, wakeups{0};
};

namespace {

std::atomic<size_t> min_task_ps{CPU_MIN_TASK_PS};
std::atomic<size_t> region_min_task_ps{CPU_REGION_MIN_TASK_PS};

// Test seams.
std::atomic<cpu_chunk_threads_fn> chunk_threads_choice{nullptr};
std::atomic<void *> chunk_threads_user{nullptr};
std::atomic<bool> regions_on{true};
std::atomic<void (*)(void)> arrival_hook{nullptr};
std::atomic<bool> caller_takes_no_task{false};

size_t saturating_product(size_t a, size_t b) {
    if (a != 0 && b > SIZE_MAX / a) return SIZE_MAX;
    return a * b;
}
size_t saturating_sum(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// One parallel call: n items grouped into `tasks` tasks; task a runs the
// items [a n / tasks, (a+1) n / tasks) in order.
struct pool_job {
    cpu_task_1d plain;                // one of these three
    cpu_task_1d_with_thread indexed;
    cpu_task_range ranges;
    void *context;
    size_t n, tasks;
#if !QX_HAVE_PTHREADPOOL_WITH_THREAD
    // Indexed jobs on the pool: the next index to claim, and the thread
    // (thread_self_id) that claimed each index below it.
    std::atomic<size_t> next_index;
    std::atomic<uintptr_t> owners[CPU_MAX_THREADS];
#endif
#ifdef QX_TSAN_POOL
    char start;  // released by the caller, acquired by every task
    char done;   // released by every task, acquired by the caller
#endif
};

// Task a of the job on the thread of index `thread`.
void run_task(const pool_job *job, size_t thread, size_t a) {
    const size_t begin = job->tasks == job->n ? a : cpu_chunk_begin(a, job->n, job->tasks);
    const size_t end = job->tasks == job->n ? a + 1 : cpu_chunk_begin(a + 1, job->n, job->tasks);
    if (job->ranges) {
        if (begin < end) job->ranges(job->context, begin, end);
    } else if (job->plain) {
        for (size_t i = begin; i < end; i++) job->plain(job->context, i);
    } else {
        for (size_t i = begin; i < end; i++) job->indexed(job->context, thread, i);
    }
}

// The whole job on the calling thread, as index 0.
void run_inline(pool_job *job) {
    job->tasks = 1;
    run_task(job, 0, 0);
}

void count_job(const cpu_device *dev) {
    cpu_pool_state *s = dev->pool_state;
    if (!s) return;
    s->pool_jobs.fetch_add(1, std::memory_order_relaxed);
    s->wakeups.fetch_add((uint64_t)(s->threads - 1), std::memory_order_relaxed);
}

// ---- One pool job per call.

// The caller's writes before the job are visible to the task, and the
// task's writes to the caller once the job returns.
inline void task_begins(pool_job *job) {
#ifdef QX_TSAN_POOL
    __tsan_acquire(&job->start);
#else
    (void)job;
#endif
}
inline void task_ends(pool_job *job) {
#ifdef QX_TSAN_POOL
    __tsan_release(&job->done);
#else
    (void)job;
#endif
}

#if QX_HAVE_PTHREADPOOL_WITH_THREAD
void pool_task(void *raw, size_t thread, size_t a) {
    pool_job *job = (pool_job *)raw;
    task_begins(job);
    run_task(job, thread, a);
    task_ends(job);
}
#else
// Thread indices for pool libraries without their own: the first task a
// thread runs in a job claims the next free index, and the thread finds it
// again by its identity in the job's owners for the rest of the job (a
// thread only ever matches what it stored itself). At most `threads`
// threads run tasks of one job, so indices lie in [0, threads).
size_t job_thread_index(pool_job *job) {
    const uintptr_t self = thread_self_id();
    const size_t claimed = job->next_index.load(std::memory_order_relaxed);
    for (size_t i = 0; i < claimed; i++)
        if (job->owners[i].load(std::memory_order_relaxed) == self) return i;
    const size_t index = job->next_index.fetch_add(1, std::memory_order_relaxed);
    job->owners[index].store(self, std::memory_order_relaxed);
    return index;
}

void pool_task(void *raw, size_t a) {
    pool_job *job = (pool_job *)raw;
    task_begins(job);
    run_task(job, job->indexed ? job_thread_index(job) : 0, a);
    task_ends(job);
}
#endif

// Runs the job's tasks on the pool and waits for them. Workers go to sleep
// as soon as a job ends instead of spinning for the next one: spinning
// workers take the processors the caller and other processes need on a busy
// machine.
void run_job(const cpu_device *dev, pool_job *job) {
    count_job(dev);
#if !QX_HAVE_PTHREADPOOL_WITH_THREAD
    if (job->indexed) {
        const size_t threads = pthreadpool_get_threads_count(dev->pool);
        for (size_t i = 0; i < threads && i < (size_t)CPU_MAX_THREADS; i++)
            job->owners[i].store(0, std::memory_order_relaxed);
        job->next_index.store(0, std::memory_order_relaxed);
    }
#endif
#ifdef QX_TSAN_POOL
    __tsan_release(&job->start);
#endif
#if QX_HAVE_PTHREADPOOL_WITH_THREAD
    pthreadpool_parallelize_1d_with_thread(dev->pool, pool_task, job, job->tasks, PTHREADPOOL_FLAG_YIELD_WORKERS);
#else
    pthreadpool_parallelize_1d(dev->pool, pool_task, job, job->tasks, PTHREADPOOL_FLAG_YIELD_WORKERS);
#endif
#ifdef QX_TSAN_POOL
    __tsan_acquire(&job->done);
#endif
}

// ---- Regions.

enum region_phase : uint32_t {
    PHASE_WAITING = 0,    // the driver has not started
    PHASE_DRIVING = 1,    // the caller runs the function
    PHASE_DONE = 2,       // the function has returned
    PHASE_ABANDONED = 3,  // every task ran off the calling thread: no driver
};

// Pauses before a waiting thread yields its processor: some tens of
// microseconds of spinning cover the gap between two calls of a chunk.
constexpr unsigned kSpinPauses = 2000;

inline void relax(unsigned *idle) {
    if (*idle < kSpinPauses) {
        QX_CPU_RELAX();
        ++*idle;
    } else {
        std::this_thread::yield();
    }
}

// A published call's tasks are cut into one run per thread taking part
// (slot); a thread takes the tasks of its own run first, in order, then
// those left in the others' runs. Each run is one word on a cache line of
// its own: generation << 32 | end << 16 | next task. The same thread keeps
// the same slot for the whole region (the caller slot 0, a worker the slot
// of its pool task's index when free), so it keeps working on the same
// part of every call's data, which stays in its caches.
struct alignas(64) task_run {
    std::atomic<uint64_t> word{0};
};
inline uint64_t run_word(uint32_t generation, size_t begin, size_t end) {
    return (uint64_t)generation << 32 | (uint64_t)end << 16 | (uint64_t)begin;
}
inline size_t run_end(uint64_t w) { return (size_t)(w >> 16 & 0xFFFF); }
inline size_t run_next(uint64_t w) { return (size_t)(w & 0xFFFF); }

struct region {
    // Set by the caller before the pool job.
    const cpu_device *dev = nullptr;
    uintptr_t caller = 0;     // the calling thread (thread_self_id): its task drives
    uint32_t threads = 1;     // threads taking part, the caller included
    uint32_t pool_tasks = 0;  // tasks of the pool job
    cpu_region_fn fn = nullptr;
    void *arg = nullptr;
    // The caller's own.
    region *outer = nullptr;  // the region this thread drove when this one opened
    qx_status_t result = QX_STATUS_SUCCESS;
    size_t work_ps = 0;       // estimated one-thread work of the parallel calls
    uint32_t generation = 0;  // of the last call published
    // The published call; written only while none of its tasks can be taken
    // and every one taken has finished, read by a thread after it took one.
    const pool_job *job = nullptr;
    alignas(64) std::atomic<uint32_t> finished{0};  // tasks of the published call finished by other threads
    alignas(64) std::atomic<uint32_t> phase{PHASE_WAITING};
    std::atomic<uint32_t> outsiders{0};             // tasks of the pool job run off the calling thread
    std::atomic<uint8_t> taken[CPU_MAX_THREADS]{};  // slots held
    task_run runs[CPU_MAX_THREADS];
#ifdef QX_TSAN_POOL
    char start, done;
#endif
};

// The region this thread drives (its outer field the one it drove when
// this one opened), as the value of a key made at load: a thread's first
// region may find no room for it (out of memory), and its function then runs
// outside any region, its parallel calls as pool jobs of their own.
thread_key region_key;

__attribute__((constructor)) void region_key_load() { thread_key_make(&region_key, nullptr); }

__attribute__((destructor)) void region_key_unload() { thread_key_delete(&region_key); }

inline region *open_region() { return (region *)thread_key_get(&region_key); }

// Makes r the region this thread drives; false when there is no room.
bool open_region_push(region *r) {
    r->outer = open_region();
    return thread_key_set(&region_key, r);
}

// Back to the region driven before r: a value this thread has room for.
void open_region_pop(region *r) { thread_key_set(&region_key, r->outer); }

// Takes the next task of run s: true with its index.
inline bool take_from(region *r, size_t s, size_t *task) {
    std::atomic<uint64_t> &word = r->runs[s].word;
    uint64_t w = word.load(std::memory_order_acquire);
    while (run_next(w) < run_end(w)) {
        if (word.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            *task = run_next(w);
            return true;
        }
    }
    return false;
}

// Takes a task of the published call for slot `own`: its own run's next,
// else the next of another run.
inline bool take_task(region *r, size_t own, size_t *task) {
    if (take_from(r, own, task)) return true;
    for (size_t k = 1; k < r->threads; k++) {
        size_t s = own + k;
        if (s >= r->threads) s -= r->threads;
        if (take_from(r, s, task)) return true;
    }
    return false;
}

// A call of the region's function: its tasks go to every thread taking
// part; returns once they have all run.
void region_call(region *r, pool_job *job) {
    r->job = job;
    r->finished.store(0, std::memory_order_relaxed);
    const uint32_t generation = ++r->generation;
    const size_t threads = r->threads;
    // Run s: [ceil(s tasks / threads), ceil((s + 1) tasks / threads)), so
    // that with fewer tasks than threads the caller has one of its own.
    const size_t tasks = job->tasks;
    for (size_t s = 0; s < threads; s++)
        r->runs[s].word.store(run_word(generation, (s * tasks + threads - 1) / threads,
                                       ((s + 1) * tasks + threads - 1) / threads),
                              std::memory_order_release);
    size_t mine = 0, task;
    while (take_from(r, 0, &task)) {
        run_task(job, 0, task);
        mine++;
    }
    // Its own run done, the caller steals only while others have tasks
    // left: when they have all finished, reading their runs (lines they
    // hold) would only delay the end of the call.
    while (r->finished.load(std::memory_order_acquire) + mine != job->tasks && take_task(r, 0, &task)) {
        run_task(job, 0, task);
        mine++;
    }
    unsigned idle = 0;
    while (r->finished.load(std::memory_order_acquire) + mine != job->tasks) relax(&idle);
}

// A slot for the worker running pool task `a`: slot a when that is free,
// else the first free one; threads when none is.
size_t join(region *r, size_t a) {
    const size_t threads = r->threads;
    if (a > 0 && a < threads && !r->taken[a].exchange(1, std::memory_order_relaxed)) return a;
    for (size_t s = 1; s < threads; s++)
        if (!r->taken[s].exchange(1, std::memory_order_relaxed)) return s;
    return threads;
}

// A task of the region's pool job on a worker (or, by the test seam, on the
// caller): wait for the driver, join if there is room, take tasks until the
// function returns.
void take_part(region *r, size_t a) {
    if (void (*hook)(void) = arrival_hook.load(std::memory_order_relaxed)) hook();
    if (r->outsiders.fetch_add(1, std::memory_order_acq_rel) + 1 == r->pool_tasks) {
        uint32_t waiting = PHASE_WAITING;
        r->phase.compare_exchange_strong(waiting, PHASE_ABANDONED, std::memory_order_acq_rel);
    }
    unsigned idle = 0;
    uint32_t phase;
    while ((phase = r->phase.load(std::memory_order_acquire)) == PHASE_WAITING) relax(&idle);
    if (phase != PHASE_DRIVING) return;
    const size_t slot = join(r, a);
    if (slot >= r->threads) return;
    idle = 0;
    uint32_t ran = 0;  // tasks run and not yet counted as finished
    for (;;) {
        size_t task;
        // Its own run first; what it ran is counted before it looks at the
        // others' runs, so the caller does not wait for that search.
        if (take_from(r, slot, &task)) {
            run_task(r->job, slot, task);
            ran++;
            idle = 0;
            continue;
        }
        if (ran) {
            r->finished.fetch_add(ran, std::memory_order_release);
            ran = 0;
        }
        if (take_task(r, slot, &task)) {
            run_task(r->job, slot, task);
            ran++;
            idle = 0;
            continue;
        }
        if (r->phase.load(std::memory_order_acquire) != PHASE_DRIVING) return;
        relax(&idle);
    }
}

void region_task(void *raw, size_t a) {
    region *r = (region *)raw;
#ifdef QX_TSAN_POOL
    __tsan_acquire(&r->start);
#endif
    if (r->caller == thread_self_id() && !caller_takes_no_task.load(std::memory_order_relaxed)) {
        // The caller's first task drives (the region already this thread's
        // open one); any later one finds the region done.
        uint32_t waiting = PHASE_WAITING;
        if (r->phase.compare_exchange_strong(waiting, PHASE_DRIVING, std::memory_order_acq_rel)) {
            r->result = r->fn(r->arg);
            r->phase.store(PHASE_DONE, std::memory_order_release);
        }
    } else {
        take_part(r, a);
    }
#ifdef QX_TSAN_POOL
    __tsan_release(&r->done);
#endif
}

// fn(arg) as a region of `threads` threads (at least 1, at most the
// device's); *work_ps gets the estimated one-thread work of its calls.
qx_status_t run_region(const cpu_device *dev, uint32_t threads, cpu_region_fn fn, void *arg, size_t *work_ps) {
    region r;
    r.dev = dev;
    r.threads = threads;
    r.fn = fn;
    r.arg = arg;
    *work_ps = 0;
    if (!open_region_push(&r)) return fn(arg);
    if (threads < 2) {
        const qx_status_t status = fn(arg);
        open_region_pop(&r);
        *work_ps = r.work_ps;
        return status;
    }
    r.caller = thread_self_id();
    r.pool_tasks = (uint32_t)pthreadpool_get_threads_count(dev->pool);
    r.taken[0].store(1, std::memory_order_relaxed);
    count_job(dev);
#ifdef QX_TSAN_POOL
    __tsan_release(&r.start);
#endif
    pthreadpool_parallelize_1d(dev->pool, region_task, &r, r.pool_tasks, PTHREADPOOL_FLAG_YIELD_WORKERS);
#ifdef QX_TSAN_POOL
    __tsan_acquire(&r.done);
#endif
    open_region_pop(&r);
    *work_ps = r.work_ps;
    // Given up: no task reached this thread, so fn has not run.
    if (r.phase.load(std::memory_order_relaxed) != PHASE_DONE) return fn(arg);
    return r.result;
}

// The region of the device this thread drives, if any (regions of several
// devices may be open one inside the other; a call on the outer device still
// goes to its region, whose pool is busy with it).
inline region *region_of(const cpu_device *dev) {
    if (!dev->pool) return nullptr;  // a device without a pool opens none
    region *r = open_region();
    while (r && r->dev != dev) r = r->outer;
    return r;
}

// Runs a parallel call of n items of item_ps each: in the open region, as a
// pool job of its own, or inline.
void dispatch(const cpu_device *dev, pool_job *job, size_t item_ps) {
    if (region *r = region_of(dev)) {
        r->work_ps = saturating_sum(r->work_ps, saturating_product(job->n, item_ps));
        job->tasks = cpu_region_task_count(r->threads, job->n, item_ps);
        if (job->tasks < 2) return run_inline(job);
        return region_call(r, job);
    }
    job->tasks = cpu_task_count(dev, job->n, item_ps);
    if (job->tasks < 2) return run_inline(job);
    run_job(dev, job);
}

void init_job(pool_job *job, cpu_task_1d plain, cpu_task_1d_with_thread indexed, cpu_task_range ranges,
              void *context, size_t n) {
    job->plain = plain;
    job->indexed = indexed;
    job->ranges = ranges;
    job->context = context;
    job->n = n;
    job->tasks = 1;
}

// Flat item index -> (i, j) and (i, j, k) for the 2-D and 3-D forms.
struct grid_context {
    void *task;
    void *context;
    size_t n_j, n_k;
};

void grid_2d_item(void *raw, size_t f) {
    const grid_context *g = (const grid_context *)raw;
    ((cpu_task_2d)g->task)(g->context, f / g->n_j, f % g->n_j);
}

void grid_3d_item(void *raw, size_t f) {
    const grid_context *g = (const grid_context *)raw;
    const size_t jk = g->n_j * g->n_k;
    ((cpu_task_3d)g->task)(g->context, f / jk, (f % jk) / g->n_k, f % g->n_k);
}

// The tried candidate of the lowest score (the smaller count on a tie); -1
// when none has been tried.
int32_t best_candidate(const cpu_thread_choice *c) {
    int32_t best = -1;
    for (int32_t i = 0; i < c->count; i++)
        if (c->samples[i] > 0 && (best < 0 || c->score[i] < c->score[best])) best = i;
    return best;
}

// 1 when a chunk took more than CPU_CHOICE_CHANGE times `than`, -1 when less
// than its inverse, else 0.
int32_t out_of_line(double ratio, double than) {
    return ratio > than * CPU_CHOICE_CHANGE ? 1 : ratio * CPU_CHOICE_CHANGE < than ? -1 : 0;
}

// The next chunk tries candidate i (when there is one) as a probe.
void probe_next(cpu_thread_choice *c, int32_t i, bool down) {
    if (i < 0 || i >= c->count) return;
    c->next_probe = i;
    c->next_probe_down = down;
}

int32_t clamp_threads(const cpu_device *dev, int32_t threads) {
    if (threads < 1) return 1;
    return threads > dev->threads ? dev->threads : threads;
}

}  // namespace

size_t cpu_fine_chunks(const cpu_device *dev, size_t n) {
    size_t t = (size_t)dev->threads;
    size_t k = t * t;  // threads is at most CPU_MAX_THREADS, so no overflow
    return k < n ? k : n;
}

size_t cpu_coarse_chunks(const cpu_device *dev, size_t n) {
    size_t t = (size_t)dev->threads;
    return t < n ? t : n;
}

size_t cpu_work_ps(const cpu_device *dev, cpu_work_kind kind, size_t units) {
    return saturating_product(units, dev->config->work_unit_ps[kind]);
}

size_t cpu_task_count(const cpu_device *dev, size_t n, size_t item_ps) {
    if (!dev->pool || n < 2) return 1;
    const size_t minimum = min_task_ps.load(std::memory_order_relaxed);
    if (minimum == 0) return n;
    const size_t tasks = saturating_product(n, item_ps) / minimum;
    if (tasks < (size_t)CPU_MIN_JOB_TASKS) return 1;
    return tasks < n ? tasks : n;
}

size_t cpu_region_task_count(size_t threads, size_t n, size_t item_ps) {
    if (threads < 2 || n < 2) return 1;
    const size_t most = n < (size_t)CPU_REGION_MAX_TASKS ? n : (size_t)CPU_REGION_MAX_TASKS;
    const size_t minimum = region_min_task_ps.load(std::memory_order_relaxed);
    if (minimum == 0) return most;
    const size_t tasks = saturating_product(n, item_ps) / minimum;
    if (tasks < (size_t)CPU_REGION_MIN_JOB_TASKS) return 1;
    return tasks < most ? tasks : most;
}

void cpu_set_min_task_ps_for_test(size_t ps) {
    min_task_ps.store(ps, std::memory_order_relaxed);
    region_min_task_ps.store(ps / (CPU_MIN_TASK_PS / CPU_REGION_MIN_TASK_PS), std::memory_order_relaxed);
}

void cpu_parallelize_1d(const cpu_device *dev, cpu_task_1d task, void *context, size_t n, size_t item_ps) {
    pool_job job;
    init_job(&job, task, nullptr, nullptr, context, n);
    dispatch(dev, &job, item_ps);
}

void cpu_parallelize_ranges(const cpu_device *dev, cpu_task_range task, void *context, size_t n, size_t item_ps) {
    pool_job job;
    init_job(&job, nullptr, nullptr, task, context, n);
    dispatch(dev, &job, item_ps);
}

void cpu_run_tasks(const cpu_device *dev, cpu_task_1d task, void *context, size_t tasks) {
    pool_job job;
    init_job(&job, task, nullptr, nullptr, context, tasks);
    if (region *r = region_of(dev)) {
        if (r->threads < 2 || tasks < 2) return run_inline(&job);
        job.tasks = tasks < (size_t)CPU_REGION_MAX_TASKS ? tasks : (size_t)CPU_REGION_MAX_TASKS;
        return region_call(r, &job);
    }
    if (!dev->pool || tasks < 2) return run_inline(&job);
    job.tasks = tasks;
    run_job(dev, &job);
}

void cpu_parallelize_2d(const cpu_device *dev, cpu_task_2d task, void *context, size_t n_i, size_t n_j,
                        size_t item_ps) {
    grid_context g = {(void *)task, context, n_j, 1};
    cpu_parallelize_1d(dev, grid_2d_item, &g, saturating_product(n_i, n_j), item_ps);
}

void cpu_parallelize_3d(const cpu_device *dev, cpu_task_3d task, void *context, size_t n_i, size_t n_j,
                        size_t n_k, size_t item_ps) {
    grid_context g = {(void *)task, context, n_j, n_k};
    cpu_parallelize_1d(dev, grid_3d_item, &g, saturating_product(saturating_product(n_i, n_j), n_k), item_ps);
}

void cpu_parallelize_1d_with_thread(const cpu_device *dev, cpu_task_1d_with_thread task, void *context, size_t n,
                                    size_t item_ps) {
    pool_job job;
    init_job(&job, nullptr, task, nullptr, context, n);
    dispatch(dev, &job, item_ps);
}

qx_status_t cpu_region_run(const cpu_device *dev, int32_t threads, cpu_region_fn fn, void *arg) {
    if (!dev->pool || !dev->pool_state || region_of(dev)) return fn(arg);
    size_t work = 0;
    return run_region(dev, (uint32_t)clamp_threads(dev, threads), fn, arg, &work);
}

qx_status_t cpu_run_chunk(const cpu_device *dev, cpu_region_fn fn, void *arg) {
    cpu_pool_state *s = dev->pool_state;
    if (!dev->pool || !s || region_of(dev)) return fn(arg);
    if (!regions_on.load(std::memory_order_relaxed)) {  // counted as a chunk of every thread
        s->chunks.fetch_add(1, std::memory_order_relaxed);
        s->chunk_threads.fetch_add((uint64_t)dev->threads, std::memory_order_relaxed);
        return fn(arg);
    }
    const cpu_chunk_threads_fn choose = chunk_threads_choice.load(std::memory_order_relaxed);
    int32_t chosen;
    if (choose) {
        chosen = choose(chunk_threads_user.load(std::memory_order_relaxed), dev->threads);
    } else {
        std::lock_guard<std::mutex> lock(s->choice_lock);
        chosen = cpu_thread_choice_next(&s->choice);
    }
    const int32_t threads = clamp_threads(dev, chosen);
    const uint64_t start_number = s->chunk_starts.fetch_add(1, std::memory_order_relaxed);
    const bool alone = s->chunks_running.fetch_add(1, std::memory_order_relaxed) == 0;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    size_t work = 0;
    const qx_status_t status = run_region(dev, (uint32_t)threads, fn, arg, &work);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s->chunks_running.fetch_sub(1, std::memory_order_relaxed);
    if (!choose && status == QX_STATUS_SUCCESS && alone &&
        s->chunk_starts.load(std::memory_order_relaxed) == start_number + 1) {
        std::lock_guard<std::mutex> lock(s->choice_lock);
        cpu_thread_choice_record(&s->choice, threads, seconds, (double)work * 1e-12);
    }
    s->chunks.fetch_add(1, std::memory_order_relaxed);
    s->chunk_threads.fetch_add((uint64_t)threads, std::memory_order_relaxed);
    return status;
}

// ---- The thread choice.

void cpu_thread_choice_init(cpu_thread_choice *c, int32_t max_threads) {
    *c = cpu_thread_choice{};
    if (max_threads < 1) max_threads = 1;
    for (int32_t t = 1; t < max_threads && c->count < CPU_CHOICE_MAX - 1; t *= 2) c->threads[c->count++] = t;
    c->threads[c->count++] = max_threads;
    c->period = CPU_CHOICE_PROBE_PERIOD;
    c->probe_up = 1;
    c->probing = -1;
    c->next_probe = -1;
}

int32_t cpu_thread_choice_next(cpu_thread_choice *c) {
    const int32_t last = c->count - 1;
    c->probing = -1;
    if (!c->warm || c->samples[last] < 2) return c->threads[last];
    if (c->next_probe >= 0) {
        c->probing = c->next_probe;
        c->probing_down = c->next_probe_down;
        c->next_probe = -1;
        c->since_probe = 0;
        return c->threads[c->probing];
    }
    const int32_t best = best_candidate(c);
    if (++c->since_probe < c->period || c->count < 2) return c->threads[best];
    c->since_probe = 0;
    const bool up = (c->probe_up && best < last) || best == 0;
    c->probe_up = up;
    c->probing = up ? best + 1 : best - 1;
    c->probing_down = !up;
    return c->threads[c->probing];
}

void cpu_thread_choice_record(cpu_thread_choice *c, int32_t threads, double seconds, double work_seconds) {
    if (!c->warm) {
        c->warm = 1;
        return;
    }
    if (!(seconds > 0.0) || !(work_seconds > 0.0)) return;
    for (int32_t i = 0; i < c->count; i++) {
        if (c->threads[i] != threads) continue;
        const double ratio = seconds / work_seconds;
        const bool first = c->samples[i] == 0;
        const bool probe = i == c->probing;
        c->probing = -1;
        c->chunks++;
        // The fastest count running much slower or faster than it did, chunk
        // after chunk: the machine changed.
        const int32_t off = first ? 0 : out_of_line(ratio, c->score[i]);
        bool changed = false;
        if (!first && !probe && i == best_candidate(c)) {
            c->change_run = off == 0 ? 0 : (c->change_run > 0) == (off > 0) ? c->change_run + off : off;
            changed = c->change_run >= CPU_CHOICE_CHANGE_CHUNKS || c->change_run <= -CPU_CHOICE_CHANGE_CHUNKS;
            if (changed) c->change_run = 0;
        }
        const bool stale = first || changed || c->chunks - c->seen[i] > CPU_CHOICE_PROBE_PERIOD;
        // A chunk out of line moves the average no more than one a factor
        // CPU_CHOICE_CHANGE off would.
        const double kept = off > 0   ? c->score[i] * CPU_CHOICE_CHANGE
                            : off < 0 ? c->score[i] / CPU_CHOICE_CHANGE
                                      : ratio;
        c->score[i] = stale ? ratio : c->score[i] + (kept - c->score[i]) / 3.0;
        c->steady[i] = !first && out_of_line(ratio, c->latest[i]) == 0;
        c->latest[i] = ratio;
        c->seen[i] = c->chunks;
        c->samples[i]++;
        if (changed) {
            c->period = CPU_CHOICE_PROBE_PERIOD;
            probe_next(c, off > 0 ? i - 1 : i + 1, off > 0);
        } else if (probe) {
            const int32_t best = best_candidate(c);
            const bool further =
                c->probing_down && (c->score[i] <= c->score[best] * CPU_CHOICE_NEAR || !c->steady[best]);
            if (best == i || further) {
                // Followed at once by a probe further the same way.
                c->period = CPU_CHOICE_PROBE_PERIOD;
                probe_next(c, c->probing_down ? i - 1 : i + 1, c->probing_down);
            } else {
                c->probe_up = !c->probe_up;
                // Waits grow only on a steady machine: on a busy one the
                // times of one probe say little.
                c->period = !c->steady[best]                              ? CPU_CHOICE_PROBE_PERIOD
                            : c->period * 2 < CPU_CHOICE_PROBE_PERIOD_MAX ? c->period * 2
                                                                          : CPU_CHOICE_PROBE_PERIOD_MAX;
            }
        } else if (c->samples[i] == 2 && i == c->count - 1) {
            // The full count's second sample: smaller counts next.
            probe_next(c, i - 1, true);
        }
        return;
    }
}

// ---- Pool state, counters and seams.

cpu_pool_state *cpu_pool_state_new(int32_t threads) {
    void *memory = mem_alloc(sizeof(cpu_pool_state));
    if (!memory) return nullptr;
    cpu_pool_state *s = new (memory) cpu_pool_state;
    s->threads = threads;
    cpu_thread_choice_init(&s->choice, threads);
    return s;
}

void cpu_pool_state_free(cpu_pool_state *state) {
    if (!state) return;
    state->~cpu_pool_state();
    mem_free(state);
}

void cpu_pool_stats_read(const cpu_device *dev, cpu_pool_stats *out) {
    *out = cpu_pool_stats{};
    const cpu_pool_state *s = dev->pool_state;
    if (!s) return;
    out->chunks = s->chunks.load(std::memory_order_relaxed);
    out->chunk_threads = s->chunk_threads.load(std::memory_order_relaxed);
    out->pool_jobs = s->pool_jobs.load(std::memory_order_relaxed);
    out->wakeups = s->wakeups.load(std::memory_order_relaxed);
}

void cpu_set_chunk_threads_for_test(cpu_chunk_threads_fn choose, void *user) {
    chunk_threads_user.store(user, std::memory_order_relaxed);
    chunk_threads_choice.store(choose, std::memory_order_relaxed);
}

void cpu_set_regions_for_test(int on) { regions_on.store(on != 0, std::memory_order_relaxed); }

void cpu_set_region_arrival_hook_for_test(void (*hook)(void)) { arrival_hook.store(hook, std::memory_order_relaxed); }

void cpu_set_region_caller_takes_no_task_for_test(int on) {
    caller_takes_no_task.store(on != 0, std::memory_order_relaxed);
}
