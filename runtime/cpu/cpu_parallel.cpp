// Fanning kernel work out over the CPU device's pool.
//
// A pool job wakes every worker and returns only once each of them has
// checked in, so its cost does not shrink with the work: a few microseconds
// on an idle machine, up to a scheduler time slice per descheduled worker on
// a busy one. Every parallel call therefore states an estimate of the work of
// one item, and the calls below cut the range into tasks of at least
// CPU_MIN_TASK_WORK units each (consecutive items run together on one
// thread); a range too small for two such tasks runs on the calling thread.
// Items themselves are unchanged, so results do not depend on the split.
#include <atomic>

#include "runtime/cpu/cpu_device.h"

// ThreadSanitizer does not see the hand-offs inside the (uninstrumented)
// pool: the caller's writes before a job and the items' writes during it are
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

size_t min_task_work = CPU_MIN_TASK_WORK;

// One pool job over `range` items of `task`, with the grouping and the
// checker's hand-offs applied.
struct pool_job {
    cpu_task_1d task;  // receives the flat item index
    void *context;
    size_t n;      // items
    size_t tasks;  // tasks handed to the pool; item range of task a: [a n / tasks, (a+1) n / tasks)
#ifdef QX_TSAN_POOL
    char start;  // released by the caller, acquired by every task
    char done;   // released by every task, acquired by the caller
#endif
};

pool_job pool_job_for(cpu_task_1d task, void *context, size_t n, size_t tasks) {
    pool_job job = {};
    job.task = task;
    job.context = context;
    job.n = n;
    job.tasks = tasks;
    return job;
}

void pool_task(void *raw, size_t a) {
    pool_job *job = (pool_job *)raw;
#ifdef QX_TSAN_POOL
    __tsan_acquire(&job->start);
#endif
    const size_t begin = job->tasks == job->n ? a : cpu_chunk_begin(a, job->n, job->tasks);
    const size_t end = job->tasks == job->n ? a + 1 : cpu_chunk_begin(a + 1, job->n, job->tasks);
    for (size_t i = begin; i < end; i++) job->task(job->context, i);
#ifdef QX_TSAN_POOL
    __tsan_release(&job->done);
#endif
}

// Workers go to sleep as soon as a job ends instead of spinning for the next
// one: spinning workers take the processors the caller and other processes
// need on a busy machine.
void run_pool(pthreadpool_t pool, pool_job *job, uint32_t flags) {
#ifdef QX_TSAN_POOL
    __tsan_release(&job->start);
#endif
    pthreadpool_parallelize_1d(pool, pool_task, job, job->tasks, flags | PTHREADPOOL_FLAG_YIELD_WORKERS);
#ifdef QX_TSAN_POOL
    __tsan_acquire(&job->done);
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

size_t saturating_product(size_t a, size_t b) {
    if (a != 0 && b > SIZE_MAX / a) return SIZE_MAX;
    return a * b;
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

size_t cpu_task_count(const cpu_device *dev, size_t n, size_t item_work) {
    if (!dev->pool || dev->threads < 2 || n < 2) return 1;
    const size_t per_task = min_task_work > 0 ? min_task_work : 1;
    const size_t tasks = saturating_product(n, item_work > 0 ? item_work : 1) / per_task;
    if (tasks < 2) return 1;
    return tasks < n ? tasks : n;
}

void cpu_set_min_task_work_for_test(size_t work) { min_task_work = work; }

void cpu_parallelize_1d(const cpu_device *dev, cpu_task_1d task, void *context, size_t n, size_t item_work) {
    const size_t tasks = cpu_task_count(dev, n, item_work);
    if (tasks < 2 || pthreadpool_get_threads_count(dev->pool) < 2) {
        for (size_t i = 0; i < n; i++) task(context, i);
        return;
    }
    pool_job job = pool_job_for(task, context, n, tasks);
    run_pool(dev->pool, &job, 0);
}

void cpu_parallelize_2d(const cpu_device *dev, cpu_task_2d task, void *context, size_t n_i, size_t n_j,
                        size_t item_work) {
    grid_context g = {(void *)task, context, n_j, 1};
    cpu_parallelize_1d(dev, grid_2d_item, &g, saturating_product(n_i, n_j), item_work);
}

void cpu_parallelize_3d(const cpu_device *dev, cpu_task_3d task, void *context, size_t n_i, size_t n_j,
                        size_t n_k, size_t item_work) {
    grid_context g = {(void *)task, context, n_j, n_k};
    cpu_parallelize_1d(dev, grid_3d_item, &g, saturating_product(saturating_product(n_i, n_j), n_k), item_work);
}

#if !QX_HAVE_PTHREADPOOL_WITH_THREAD
// Thread-index shim for pool libraries without their own. Each job gets a fresh generation number; the first item a
// thread runs in a job claims the next free index, and the thread keeps it
// for the rest of the job. At most `threads` threads run items of one job, so
// indices lie in [0, threads) and no two threads share one.
namespace {
std::atomic<uint64_t> g_job_generation{0};
thread_local uint64_t t_generation = 0;
thread_local size_t t_index = 0;

struct with_thread_job {
    cpu_task_1d_with_thread task;
    void *context;
    uint64_t generation;
    std::atomic<size_t> next_index;
};

void with_thread_item(void *raw, size_t i) {
    auto *job = (with_thread_job *)raw;
    if (t_generation != job->generation) {
        t_generation = job->generation;
        t_index = job->next_index.fetch_add(1, std::memory_order_relaxed);
    }
    job->task(job->context, t_index, i);
}
}  // namespace
#endif

void cpu_pool_parallelize_1d_with_thread(pthreadpool_t pool, cpu_task_1d_with_thread task, void *context,
                                         size_t range, uint32_t flags) {
    if (!pool || pthreadpool_get_threads_count(pool) < 2 || range < 2) {
        for (size_t i = 0; i < range; i++) task(context, 0, i);
        return;
    }
#if QX_HAVE_PTHREADPOOL_WITH_THREAD
    pthreadpool_parallelize_1d_with_thread(pool, (pthreadpool_task_1d_with_thread_t)task, context, range, flags);
#else
    with_thread_job job;
    job.task = task;
    job.context = context;
    job.generation = g_job_generation.fetch_add(1, std::memory_order_relaxed) + 1;
    job.next_index.store(0, std::memory_order_relaxed);
    pool_job whole = pool_job_for(with_thread_item, &job, range, range);
    run_pool(pool, &whole, flags);
#endif
}

void cpu_parallelize_1d_with_thread(const cpu_device *dev, cpu_task_1d_with_thread task, void *context, size_t n,
                                    size_t item_work) {
    if (cpu_task_count(dev, n, item_work) < 2) {
        for (size_t i = 0; i < n; i++) task(context, 0, i);
        return;
    }
    cpu_pool_parallelize_1d_with_thread(dev->pool, task, context, n, 0);
}

}  // extern "C"
