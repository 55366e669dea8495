/* The thread pool calls the engine makes, on Windows threads: one mutex
 * serialises the parallel calls, two manual-reset command events (used in
 * turn, so a worker that finished one call can never see the next call's
 * event still set from the one before) wake the workers, and one
 * manual-reset completion event tells the caller the last worker is done.
 * The caller runs items too, as thread 0. Items are handed out one at a time
 * from a shared counter; the engine's items are coarse. */
#include <pthreadpool.h>

#include <process.h>
#include <stdlib.h>
#include <windows.h>
#include <xmmintrin.h>

enum { COMMAND_RUN = 1, COMMAND_STOP = 2 };

struct pthreadpool {
    size_t threads_count;
    HANDLE *threads; /* threads_count - 1 workers */
    HANDLE execution_mutex;
    HANDLE command_event[2];
    HANDLE completion_event;
    volatile LONG generation; /* parity picks the command event */
    volatile LONG command;
    volatile LONG active_workers;
    volatile LONG64 next_item;
    size_t range;
    pthreadpool_task_1d_t task;
    void *context;
    uint32_t flags;
};

/* Flush-to-zero and denormals-are-zero for the call when asked. */
static unsigned int enter_flags(uint32_t flags) {
    const unsigned int saved = _mm_getcsr();
    if (flags & PTHREADPOOL_FLAG_DISABLE_DENORMALS) _mm_setcsr(saved | 0x8040u);
    return saved;
}

static void run_items(struct pthreadpool *pool) {
    const unsigned int saved = enter_flags(pool->flags);
    for (;;) {
        const LONG64 i = InterlockedIncrement64(&pool->next_item) - 1;
        if ((size_t)i >= pool->range) break;
        pool->task(pool->context, (size_t)i);
    }
    _mm_setcsr(saved);
}

static unsigned __stdcall worker_main(void *arg) {
    struct pthreadpool *pool = (struct pthreadpool *)arg;
    LONG seen = 0;
    for (;;) {
        seen++;
        WaitForSingleObject(pool->command_event[seen & 1], INFINITE);
        if (InterlockedCompareExchange(&pool->command, 0, 0) == COMMAND_STOP) break;
        run_items(pool);
        if (InterlockedDecrement(&pool->active_workers) == 0) SetEvent(pool->completion_event);
    }
    return 0;
}

/* Wakes the workers with `command` and waits until every one has answered. */
static void signal_workers(struct pthreadpool *pool, LONG command) {
    const LONG generation = InterlockedIncrement(&pool->generation);
    InterlockedExchange(&pool->command, command);
    InterlockedExchange(&pool->active_workers, (LONG)(pool->threads_count - 1));
    ResetEvent(pool->completion_event);
    /* The other event was last set for the call before the previous one,
     * which every worker has passed. */
    ResetEvent(pool->command_event[(generation + 1) & 1]);
    SetEvent(pool->command_event[generation & 1]);
}

static void destroy_handles(struct pthreadpool *pool) {
    if (pool->execution_mutex) CloseHandle(pool->execution_mutex);
    if (pool->command_event[0]) CloseHandle(pool->command_event[0]);
    if (pool->command_event[1]) CloseHandle(pool->command_event[1]);
    if (pool->completion_event) CloseHandle(pool->completion_event);
    free(pool->threads);
    free(pool);
}

static void stop_workers(struct pthreadpool *pool, size_t started) {
    /* Every worker not started yet is counted as done. */
    const LONG generation = InterlockedIncrement(&pool->generation);
    InterlockedExchange(&pool->command, COMMAND_STOP);
    ResetEvent(pool->command_event[(generation + 1) & 1]);
    SetEvent(pool->command_event[generation & 1]);
    for (size_t i = 0; i < started; i++) {
        WaitForSingleObject(pool->threads[i], INFINITE);
        CloseHandle(pool->threads[i]);
    }
}

pthreadpool_t pthreadpool_create(size_t threads_count) {
    if (threads_count == 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        threads_count = info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
    }
    struct pthreadpool *pool = (struct pthreadpool *)calloc(1, sizeof *pool);
    if (!pool) return NULL;
    pool->threads_count = threads_count;
    pool->threads = (HANDLE *)calloc(threads_count, sizeof(HANDLE));
    pool->execution_mutex = CreateMutexW(NULL, FALSE, NULL);
    pool->command_event[0] = CreateEventW(NULL, TRUE, FALSE, NULL);
    pool->command_event[1] = CreateEventW(NULL, TRUE, FALSE, NULL);
    pool->completion_event = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (!pool->threads || !pool->execution_mutex || !pool->command_event[0] || !pool->command_event[1] ||
        !pool->completion_event) {
        destroy_handles(pool);
        return NULL;
    }
    for (size_t i = 0; i + 1 < threads_count; i++) {
        pool->threads[i] = (HANDLE)_beginthreadex(NULL, 0, worker_main, pool, 0, NULL);
        if (!pool->threads[i]) {
            stop_workers(pool, i);
            destroy_handles(pool);
            return NULL;
        }
    }
    return pool;
}

size_t pthreadpool_get_threads_count(pthreadpool_t pool) { return pool ? pool->threads_count : 1; }

void pthreadpool_parallelize_1d(pthreadpool_t pool, pthreadpool_task_1d_t task, void *context, size_t range,
                                uint32_t flags) {
    if (!pool || pool->threads_count <= 1 || range <= 1) {
        const unsigned int saved = enter_flags(flags);
        for (size_t i = 0; i < range; i++) task(context, i);
        _mm_setcsr(saved);
        return;
    }
    WaitForSingleObject(pool->execution_mutex, INFINITE);
    pool->task = task;
    pool->context = context;
    pool->range = range;
    pool->flags = flags;
    InterlockedExchange64(&pool->next_item, 0);
    signal_workers(pool, COMMAND_RUN);
    run_items(pool);
    WaitForSingleObject(pool->completion_event, INFINITE);
    ReleaseMutex(pool->execution_mutex);
}

void pthreadpool_destroy(pthreadpool_t pool) {
    if (!pool) return;
    stop_workers(pool, pool->threads_count - 1);
    destroy_handles(pool);
}
