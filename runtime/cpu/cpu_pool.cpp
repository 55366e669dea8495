// The CPU device's thread pool: tasks claimed from one counter, a job done
// when its last task is, bounded spinning, then sleep.
//
// All hand-offs go through C++ atomics, mutexes and condition variables, so
// ThreadSanitizer sees every one of them:
// - the caller writes the job (task, context, unfinished count) and then
//   publishes the claim word with a release store; a thread that claims a
//   task by a compare-and-swap on that word (acquire) reads the job after it;
// - every finished task counts `unfinished` down; the caller returns once it
//   reads 0 (acquire), after every task's writes.
// The claim word holds the task count (high half) and the next task (low
// half). A successful compare-and-swap from (count, k) to (count, k + 1)
// claims task k of whatever job the word then belongs to, so a thread that
// read the word during an earlier job can never claim a task twice or claim
// one of a job it has not seen published.
#include "runtime/cpu/cpu_pool.h"

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <immintrin.h>

namespace {

using clock_type = std::chrono::steady_clock;

// How long an idle worker watches for the next job, and the caller for the
// tasks still running, before they sleep. Long enough to bridge the gaps
// between the operators of one layer, short enough to leave the processors
// to other processes when the engine pauses.
constexpr clock_type::duration kWorkerSpin = std::chrono::microseconds(50);
constexpr clock_type::duration kCallerSpin = std::chrono::microseconds(20);

// Spins until ready() holds or the time is up; returns ready().
template <class Ready>
bool spin_until(Ready ready, clock_type::duration limit) {
    const clock_type::time_point start = clock_type::now();
    for (;;) {
        for (int i = 0; i < 64; i++) {
            if (ready()) return true;
            _mm_pause();
        }
        if (clock_type::now() - start >= limit) return ready();
    }
}

}  // namespace

struct cpu_pool {
    size_t threads = 0;
    std::vector<std::thread> workers;
    std::mutex run_lock;  // one job at a time

    // The job, published by `claim`.
    cpu_pool_task task = nullptr;
    void *context = nullptr;
    alignas(64) std::atomic<uint64_t> claim{0};  // task count << 32 | next task
    alignas(64) std::atomic<size_t> unfinished{0};
    alignas(64) std::atomic<uint32_t> posted{0};  // counts the jobs; idle workers watch it
    std::atomic<bool> stopping{false};

    // Sleep: workers wait on `wake` for a new job, the caller on `done` for
    // the last task.
    std::mutex sleep_lock;
    std::condition_variable wake, done;
    std::atomic<size_t> sleepers{0};
    std::atomic<bool> caller_asleep{false};
};

namespace {

// Claims and runs tasks of the current job until none is left to claim.
void run_tasks(cpu_pool *pool, size_t thread) {
    uint64_t word = pool->claim.load(std::memory_order_acquire);
    for (;;) {
        if ((uint32_t)word >= (uint32_t)(word >> 32)) return;
        if (!pool->claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        pool->task(pool->context, thread, (size_t)(uint32_t)word);
        if (pool->unfinished.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
            pool->caller_asleep.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> lock(pool->sleep_lock);
            pool->done.notify_one();
        }
        word = pool->claim.load(std::memory_order_acquire);
    }
}

void worker_main(cpu_pool *pool, size_t thread) {
    uint32_t seen = 0;
    for (;;) {
        auto ready = [&] {
            return pool->posted.load(std::memory_order_seq_cst) != seen ||
                   pool->stopping.load(std::memory_order_seq_cst);
        };
        if (!spin_until(ready, kWorkerSpin)) {
            std::unique_lock<std::mutex> lock(pool->sleep_lock);
            // Counted before the last look at `posted`: a caller that posts
            // after that look sees the count and wakes this thread.
            pool->sleepers.fetch_add(1, std::memory_order_seq_cst);
            pool->wake.wait(lock, ready);
            pool->sleepers.fetch_sub(1, std::memory_order_seq_cst);
        }
        if (pool->stopping.load(std::memory_order_seq_cst)) return;
        seen = pool->posted.load(std::memory_order_seq_cst);
        run_tasks(pool, thread);
    }
}

}  // namespace

extern "C" {

cpu_pool *cpu_pool_create(size_t threads) {
    if (threads < 2) return nullptr;
    cpu_pool *pool = new (std::nothrow) cpu_pool;
    if (!pool) return nullptr;
    pool->threads = threads;
    try {
        pool->workers.reserve(threads - 1);
        for (size_t t = 1; t < threads; t++) pool->workers.emplace_back(worker_main, pool, t);
    } catch (...) {
        cpu_pool_destroy(pool);  // joins the workers already started
        return nullptr;
    }
    return pool;
}

void cpu_pool_destroy(cpu_pool *pool) {
    if (!pool) return;
    pool->stopping.store(true, std::memory_order_seq_cst);
    {
        std::lock_guard<std::mutex> lock(pool->sleep_lock);
        pool->wake.notify_all();
    }
    for (std::thread &t : pool->workers) t.join();
    delete pool;
}

size_t cpu_pool_threads(const cpu_pool *pool) { return pool ? pool->threads : 1; }

void cpu_pool_run(cpu_pool *pool, cpu_pool_task task, void *context, size_t tasks) {
    if (tasks == 0) return;
    std::lock_guard<std::mutex> job(pool->run_lock);
    pool->task = task;
    pool->context = context;
    pool->unfinished.store(tasks, std::memory_order_relaxed);
    pool->claim.store((uint64_t)tasks << 32, std::memory_order_release);
    pool->posted.store(pool->posted.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);

    // Wake sleeping workers, no more than there are tasks besides the
    // caller's first one; spinning workers find the job themselves.
    const size_t wanted = tasks - 1 < pool->threads - 1 ? tasks - 1 : pool->threads - 1;
    if (wanted > 0 && pool->sleepers.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard<std::mutex> lock(pool->sleep_lock);
        if (wanted == pool->threads - 1)
            pool->wake.notify_all();
        else
            for (size_t i = 0; i < wanted; i++) pool->wake.notify_one();
    }

    run_tasks(pool, 0);

    auto finished = [pool] { return pool->unfinished.load(std::memory_order_seq_cst) == 0; };
    if (!spin_until(finished, kCallerSpin)) {
        std::unique_lock<std::mutex> lock(pool->sleep_lock);
        pool->caller_asleep.store(true, std::memory_order_seq_cst);
        pool->done.wait(lock, finished);
        pool->caller_asleep.store(false, std::memory_order_seq_cst);
    }
}

}  // extern "C"
