// The CPU device's thread pool.
//
// A job is a count of tasks that the calling thread and the workers claim one
// at a time from a shared counter; the job is over when its last task has
// finished, not when every worker has looked at it. So a worker the system
// has descheduled never holds a job up: the threads that do run take its
// share, and when it wakes it finds nothing left. Idle threads spin for a
// few microseconds only, then sleep until the next job.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cpu_pool cpu_pool;

// One task of a job: `thread` is the index of the running thread in
// [0, threads) (0 is the thread that runs the job), `task` the task's index.
typedef void (*cpu_pool_task)(void *context, size_t thread, size_t task);

// Largest task count of one job.
enum { CPU_POOL_MAX_TASKS = 1 << 20 };

// A pool of `threads` threads: the caller of cpu_pool_run and threads - 1
// workers. NULL when threads is below 2 or the workers cannot be started.
cpu_pool *cpu_pool_create(size_t threads);
// Stops and joins the workers. NULL: nothing.
void cpu_pool_destroy(cpu_pool *pool);
size_t cpu_pool_threads(const cpu_pool *pool);

// Runs task(context, thread, a) once for every a in [0, tasks) (at most
// CPU_POOL_MAX_TASKS) and returns when all have finished; the caller works
// too. Jobs of one pool run one after another. A task must not start a job
// on its own pool.
void cpu_pool_run(cpu_pool *pool, cpu_pool_task task, void *context, size_t tasks);

#ifdef __cplusplus
}
#endif
