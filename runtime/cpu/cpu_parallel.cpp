// Fanning kernel work out over the CPU device's pthreadpool.
//
// A job costs the calling thread a little even when the workers are awake
// (publishing it, waking them, waiting until each has checked in), so every
// parallel call states what one item costs at the device's level; a range
// worth less than a minimum job runs on the calling thread, a larger one is
// cut into tasks worth at least CPU_MIN_TASK_PS each (consecutive items run
// together). The pool gives each thread a share of the tasks and lets
// threads that finish early steal from the others, so many small tasks
// balance; the job still ends only once every worker has checked in, so a
// worker the system has descheduled delays it, which the minimum job keeps
// rare. Items themselves are unchanged, so results do not depend on the
// split.
#include <atomic>

#include "runtime/cpu/cpu_parallel.h"

// ThreadSanitizer does not see the hand-offs inside the (uninstrumented)
// pool: the caller's writes before a job and the tasks' writes during it are
// published to the checker explicitly around every job.
#if defined(__SANITIZE_THREAD__)
#define QX_TSAN_POOL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_TSAN_POOL 1
#endif
#endif

#ifdef QX_TSAN_POOL
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace {

std::atomic<size_t> min_task_ps{CPU_MIN_TASK_PS};

size_t saturating_product(size_t a, size_t b) {
    if (a != 0 && b > SIZE_MAX / a) return SIZE_MAX;
    return a * b;
}

// One pool job over n items grouped into `tasks` tasks; task a runs the
// items [a n / tasks, (a+1) n / tasks) in order.
struct pool_job {
    cpu_task_1d plain;                // either this
    cpu_task_1d_with_thread indexed;  // or this
    void *context;
    size_t n, tasks;
#if !QX_HAVE_PTHREADPOOL_WITH_THREAD
    uint64_t generation;             // indexed jobs
    std::atomic<size_t> next_index;  // indexed jobs: the next index to claim
#endif
#ifdef QX_TSAN_POOL
    char start;  // released by the caller, acquired by every task
    char done;   // released by every task, acquired by the caller
#endif
};

// Task a of the job on the thread of index `thread`. The pool's entry
// points below tell the checker about the job's hand-offs around it.
void run_task(const pool_job *job, size_t thread, size_t a) {
    const size_t begin = job->tasks == job->n ? a : cpu_chunk_begin(a, job->n, job->tasks);
    const size_t end = job->tasks == job->n ? a + 1 : cpu_chunk_begin(a + 1, job->n, job->tasks);
    if (job->plain) {
        for (size_t i = begin; i < end; i++) job->plain(job->context, i);
    } else {
        for (size_t i = begin; i < end; i++) job->indexed(job->context, thread, i);
    }
}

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
// Thread indices for pool libraries without their own: every job takes a
// new generation number; the first task a thread runs in it claims the next
// free index, and the thread keeps it for the rest of the job. At most
// `threads` threads run tasks of one job, so indices lie in [0, threads).
std::atomic<uint64_t> job_generation{0};
thread_local uint64_t thread_generation = 0;
thread_local size_t thread_index = 0;

void pool_task(void *raw, size_t a) {
    pool_job *job = (pool_job *)raw;
    task_begins(job);
    if (job->indexed && thread_generation != job->generation) {
        thread_generation = job->generation;
        thread_index = job->next_index.fetch_add(1, std::memory_order_relaxed);
    }
    run_task(job, job->indexed ? thread_index : 0, a);
    task_ends(job);
}
#endif

// Runs the job's tasks on the pool and waits for them. Workers go to sleep
// as soon as a job ends instead of spinning for the next one: spinning
// workers take the processors the caller and other processes need on a busy
// machine.
void run_job(pthreadpool_t pool, cpu_task_1d plain, cpu_task_1d_with_thread indexed, void *context, size_t n,
             size_t tasks) {
    pool_job job;
    job.plain = plain;
    job.indexed = indexed;
    job.context = context;
    job.n = n;
    job.tasks = tasks;
#if !QX_HAVE_PTHREADPOOL_WITH_THREAD
    job.generation = indexed ? job_generation.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
    job.next_index.store(0, std::memory_order_relaxed);
#endif
#ifdef QX_TSAN_POOL
    __tsan_release(&job.start);
#endif
#if QX_HAVE_PTHREADPOOL_WITH_THREAD
    pthreadpool_parallelize_1d_with_thread(pool, pool_task, &job, tasks, PTHREADPOOL_FLAG_YIELD_WORKERS);
#else
    pthreadpool_parallelize_1d(pool, pool_task, &job, tasks, PTHREADPOOL_FLAG_YIELD_WORKERS);
#endif
#ifdef QX_TSAN_POOL
    __tsan_acquire(&job.done);
#endif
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

}  // namespace

extern "C" {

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

void cpu_set_min_task_ps_for_test(size_t ps) { min_task_ps.store(ps, std::memory_order_relaxed); }

void cpu_parallelize_1d(const cpu_device *dev, cpu_task_1d task, void *context, size_t n, size_t item_ps) {
    const size_t tasks = cpu_task_count(dev, n, item_ps);
    if (tasks < 2) {
        for (size_t i = 0; i < n; i++) task(context, i);
        return;
    }
    run_job(dev->pool, task, nullptr, context, n, tasks);
}

void cpu_run_tasks(const cpu_device *dev, cpu_task_1d task, void *context, size_t tasks) {
    if (!dev->pool || tasks < 2) {
        for (size_t a = 0; a < tasks; a++) task(context, a);
        return;
    }
    run_job(dev->pool, task, nullptr, context, tasks, tasks);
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
    const size_t tasks = cpu_task_count(dev, n, item_ps);
    if (tasks < 2) {
        for (size_t i = 0; i < n; i++) task(context, 0, i);
        return;
    }
    run_job(dev->pool, nullptr, task, context, n, tasks);
}

}  // extern "C"
