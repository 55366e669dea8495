// Fanning kernel work out over the CPU device's pool.
#include <atomic>

#include "runtime/cpu/cpu_device.h"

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

static bool run_inline(const cpu_device *dev, size_t n) {
    return !dev->pool || pthreadpool_get_threads_count(dev->pool) < 2 || n < 2;
}

void cpu_parallelize_1d(const cpu_device *dev, cpu_task_1d task, void *context, size_t n) {
    if (run_inline(dev, n)) {
        for (size_t i = 0; i < n; i++) task(context, i);
        return;
    }
    pthreadpool_parallelize_1d(dev->pool, (pthreadpool_task_1d_t)task, context, n, 0);
}

void cpu_parallelize_2d(const cpu_device *dev, cpu_task_2d task, void *context, size_t n_i, size_t n_j) {
    if (run_inline(dev, n_i * n_j)) {
        for (size_t i = 0; i < n_i; i++)
            for (size_t j = 0; j < n_j; j++) task(context, i, j);
        return;
    }
    pthreadpool_parallelize_2d(dev->pool, (pthreadpool_task_2d_t)task, context, n_i, n_j, 0);
}

void cpu_parallelize_3d(const cpu_device *dev, cpu_task_3d task, void *context, size_t n_i, size_t n_j,
                        size_t n_k) {
    if (run_inline(dev, n_i * n_j * n_k)) {
        for (size_t i = 0; i < n_i; i++)
            for (size_t j = 0; j < n_j; j++)
                for (size_t k = 0; k < n_k; k++) task(context, i, j, k);
        return;
    }
    pthreadpool_parallelize_3d(dev->pool, (pthreadpool_task_3d_t)task, context, n_i, n_j, n_k, 0);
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
    pthreadpool_parallelize_1d(pool, with_thread_item, &job, range, flags);
#endif
}

void cpu_parallelize_1d_with_thread(const cpu_device *dev, cpu_task_1d_with_thread task, void *context, size_t n) {
    cpu_pool_parallelize_1d_with_thread(dev->pool, task, context, n, 0);
}

}  // extern "C"
