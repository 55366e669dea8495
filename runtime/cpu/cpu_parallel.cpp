// Fanning kernel work out over the CPU device's pool.
//
// A job costs the calling thread a little even when the workers are awake
// (publishing it, waking sleepers, waiting for the last task), so every
// parallel call states what one item costs at the device's level; a range
// worth less than a minimum job runs on the calling thread, a larger one is
// cut into tasks worth at least CPU_MIN_TASK_PS each (consecutive items run
// together). Items themselves are unchanged, so results do not depend on the
// split.
#include <atomic>

#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_pool.h"

namespace {

std::atomic<size_t> min_task_ps{CPU_MIN_TASK_PS};

// Picoseconds per work unit by kind and level (portable .. AVX-512), from
// bench/threads BM_UnitCost on the development machine; only their order of
// magnitude matters.
constexpr uint32_t kUnitPs[CPU_WORK_KINDS][CPU_LEVEL_COUNT] = {
    {700, 700, 700, 700, 700},    // scalar: one product of op_mul
    {1250, 300, 300, 140, 130},   // vector: one multiply-add of op_attn_scores_u8
    {430, 110, 80, 40, 38},       // quantised: 4-bit weight times input row, 16 rows
};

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
};

void pool_task(void *raw, size_t thread, size_t a) {
    const pool_job *job = (const pool_job *)raw;
    const size_t begin = job->tasks == job->n ? a : cpu_chunk_begin(a, job->n, job->tasks);
    const size_t end = job->tasks == job->n ? a + 1 : cpu_chunk_begin(a + 1, job->n, job->tasks);
    for (size_t i = begin; i < end; i++) {
        if (job->plain)
            job->plain(job->context, i);
        else
            job->indexed(job->context, thread, i);
    }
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
    const unsigned level = (unsigned)dev->level < CPU_LEVEL_COUNT ? (unsigned)dev->level : 0;
    return saturating_product(units, kUnitPs[kind][level]);
}

size_t cpu_task_count(const cpu_device *dev, size_t n, size_t item_ps) {
    if (!dev->pool || n < 2) return 1;
    const size_t minimum = min_task_ps.load(std::memory_order_relaxed);
    if (minimum == 0) return n < (size_t)CPU_POOL_MAX_TASKS ? n : (size_t)CPU_POOL_MAX_TASKS;
    const size_t tasks = saturating_product(n, item_ps) / minimum;
    if (tasks < (size_t)CPU_MIN_JOB_TASKS) return 1;
    const size_t most = n < (size_t)CPU_POOL_MAX_TASKS ? n : (size_t)CPU_POOL_MAX_TASKS;
    return tasks < most ? tasks : most;
}

void cpu_set_min_task_ps_for_test(size_t ps) { min_task_ps.store(ps, std::memory_order_relaxed); }

void cpu_parallelize_1d(const cpu_device *dev, cpu_task_1d task, void *context, size_t n, size_t item_ps) {
    const size_t tasks = cpu_task_count(dev, n, item_ps);
    if (tasks < 2) {
        for (size_t i = 0; i < n; i++) task(context, i);
        return;
    }
    pool_job job = {task, nullptr, context, n, tasks};
    cpu_pool_run(dev->pool, pool_task, &job, tasks);
}

void cpu_run_tasks(const cpu_device *dev, cpu_task_1d task, void *context, size_t tasks) {
    if (!dev->pool || tasks < 2) {
        for (size_t a = 0; a < tasks; a++) task(context, a);
        return;
    }
    pool_job job = {task, nullptr, context, tasks, tasks};
    cpu_pool_run(dev->pool, pool_task, &job, tasks);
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
    pool_job job = {nullptr, task, context, n, tasks};
    cpu_pool_run(dev->pool, pool_task, &job, tasks);
}

}  // extern "C"
