// Regions of the CPU device's pool: one pool job for many parallel calls,
// the calling thread driving, workers joining as they arrive; and the choice
// of a chunk's thread count from timed chunks. Also run under
// ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"

namespace {

// What the items of one parallel call saw: each item's runs, and the
// thread indices in use at the same time.
struct call_log {
    explicit call_log(size_t n, size_t threads) : hits(n), in_use(threads) {}
    std::vector<std::atomic<int>> hits;
    std::vector<std::atomic<int>> in_use;
    std::atomic<int> collisions{0}, out_of_range{0};
    bool stall = false;  // items now and then give up their processor, as a descheduled worker does
};

void item_body(call_log *log, size_t thread, size_t i) {
    if (thread >= log->in_use.size()) {
        log->out_of_range++;
        return;
    }
    if (log->in_use[thread].fetch_add(1) != 0) log->collisions++;
    if (log->stall && i % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(50));
    log->in_use[thread].fetch_sub(1);
    log->hits[i]++;
}

struct grid_log {
    call_log *log;
    size_t n_j;
};

// One parallel call of `form` (0: 1-D, 1: ranges, 2: with thread indices,
// 3: explicit tasks, 4: 2-D) over n items; returns whether every item ran
// exactly once, with indices below `threads` never shared.
bool parallel_call(const cpu_device *dev, int form, size_t n, size_t item_ps, size_t threads, bool stall) {
    call_log log(n, threads);
    log.stall = stall;
    switch (form) {
    case 0:
        cpu_parallelize_1d(dev, [](void *c, size_t i) { item_body((call_log *)c, 0, i); }, &log, n, item_ps);
        break;
    case 1:
        cpu_parallelize_ranges(
            dev,
            [](void *c, size_t begin, size_t end) {
                if (begin >= end) ((call_log *)c)->out_of_range++;
                for (size_t i = begin; i < end; i++) item_body((call_log *)c, 0, i);
            },
            &log, n, item_ps);
        break;
    case 2:
        cpu_parallelize_1d_with_thread(
            dev, [](void *c, size_t thread, size_t i) { item_body((call_log *)c, thread, i); }, &log, n, item_ps);
        break;
    case 3:
        cpu_run_tasks(dev, [](void *c, size_t i) { item_body((call_log *)c, 0, i); }, &log, n);
        break;
    default: {
        grid_log g = {&log, 7};
        cpu_parallelize_2d(
            dev,
            [](void *c, size_t i, size_t j) {
                grid_log *g = (grid_log *)c;
                item_body(g->log, 0, i * g->n_j + j);
            },
            &g, n / 7, 7, item_ps);
        for (size_t i = n / 7 * 7; i < n; i++) log.hits[i]++;  // beyond the grid
        break;
    }
    }
    // Forms 0, 1, 3 and 4 report every item as thread 0 and so cannot
    // check sharing.
    bool ok = log.out_of_range == 0 && (form != 2 || log.collisions == 0);
    for (auto &h : log.hits) ok = ok && h.load() == 1;
    return ok;
}

// Workers that arrive late: a random pause before half of the arrivals.
void late_arrival() {
    thread_local std::minstd_rand rng(std::hash<std::thread::id>()(std::this_thread::get_id()));
    if (rng() % 2) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
}

struct seams_reset {
    ~seams_reset() {
        cpu_set_region_arrival_hook_for_test(nullptr);
        cpu_set_region_caller_takes_no_task_for_test(0);
        cpu_set_min_task_ps_for_test(CPU_MIN_TASK_PS);
        cpu_set_chunk_threads_for_test(nullptr, nullptr);
        cpu_set_regions_for_test(1);
    }
};

// A region's function: parallel calls of every form and size; the
// function's own work happens on the caller; its status and error records
// come back to the caller.
struct region_work {
    const cpu_device *dev;
    std::thread::id caller;
    size_t threads;  // taking part
    uint32_t seed;
    int calls;
    bool fail;
    int bad_calls = 0;
    bool off_caller = false;
};

qx_status_t do_region_work(void *arg) {
    region_work *w = (region_work *)arg;
    if (std::this_thread::get_id() != w->caller) w->off_caller = true;
    std::minstd_rand rng(w->seed);
    const size_t costs[] = {1, CPU_REGION_MIN_TASK_PS / 3, CPU_REGION_MIN_TASK_PS, 20 * (size_t)CPU_MIN_TASK_PS};
    for (int c = 0; c < w->calls; c++) {
        const int form = (int)(rng() % 5);
        const size_t n = rng() % 4 == 0 ? rng() % 4 : rng() % 300;
        if (!parallel_call(w->dev, form, n, costs[rng() % 4], w->threads, rng() % 5 == 0)) w->bad_calls++;
    }
    if (w->fail) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_RUNTIME_ERROR;
    }
    return QX_STATUS_SUCCESS;
}

// Many regions of random thread counts on devices of several sizes, workers
// arriving late, items that stall, calls split down to single items or not
// at all: every item of every call runs once, per-thread indices stay below
// the threads taking part and are never shared, the function runs on the
// calling thread, its status and records reach the caller, and each region
// is one pool job (none with one thread).
TEST(CpuRegion, ManyRegionsUnderStress) {
    seams_reset reset;
    cpu_set_region_arrival_hook_for_test(late_arrival);
    std::minstd_rand rng(2024);
    for (int32_t threads : {2, 3, 4, 8}) {
        cpu_device *dev = cpu_device_new(threads, 0);
        ASSERT_NE(dev, nullptr);
        for (int round = 0; round < 60; round++) {
            cpu_set_min_task_ps_for_test(round % 3 == 0 ? 0 : CPU_MIN_TASK_PS);
            const int32_t asked = (int32_t)(rng() % (threads + 2));  // 0 and threads + 1 are clamped
            const int32_t taking_part = asked < 1 ? 1 : asked > threads ? threads : asked;
            region_work w = {dev, std::this_thread::get_id(), (size_t)taking_part, (uint32_t)rng(), 12,
                             round % 5 == 4};
            cpu_pool_stats before, after;
            cpu_pool_stats_read(dev, &before);
            const uint32_t pushed = error_push_count();  // this thread's
            const qx_status_t status = cpu_region_run(dev, asked, do_region_work, &w);
            cpu_pool_stats_read(dev, &after);
            SCOPED_TRACE(testing::Message() << threads << " threads, " << taking_part << " taking part, round "
                                            << round);
            EXPECT_EQ(w.bad_calls, 0);
            EXPECT_FALSE(w.off_caller);
            EXPECT_EQ(status, w.fail ? QX_STATUS_RUNTIME_ERROR : QX_STATUS_SUCCESS);
            EXPECT_EQ(error_push_count() - pushed, w.fail ? 1u : 0u);
            EXPECT_EQ(after.pool_jobs - before.pool_jobs, taking_part > 1 ? 1u : 0u);
            EXPECT_EQ(after.wakeups - before.wakeups, taking_part > 1 ? (uint64_t)(threads - 1) : 0u);
        }
        cpu_destroy_device(dev);
    }
}

// A region inside a region of the same device just runs its function;
// a region of another device inside it is that device's own job, and calls
// on either device from inside it still complete.
TEST(CpuRegion, NestedRegions) {
    seams_reset reset;
    cpu_set_min_task_ps_for_test(0);
    cpu_device *a = cpu_device_new(3, 0), *b = cpu_device_new(2, 0);
    ASSERT_TRUE(a && b);
    struct nest {
        cpu_device *a, *b;
        std::thread::id caller;
        int bad = 0;
        cpu_pool_stats inner_before, inner_after;
    } n = {a, b, std::this_thread::get_id(), 0, {}, {}};
    const auto outer = [](void *raw) -> qx_status_t {
        nest *n = (nest *)raw;
        cpu_pool_stats_read(n->a, &n->inner_before);
        const qx_status_t same = cpu_region_run(n->a, 3, [](void *raw) -> qx_status_t {
            nest *n = (nest *)raw;
            if (std::this_thread::get_id() != n->caller) n->bad++;
            if (!parallel_call(n->a, 2, 100, 1, 3, false)) n->bad++;
            return QX_STATUS_SUCCESS;
        }, n);
        cpu_pool_stats_read(n->a, &n->inner_after);
        const qx_status_t other = cpu_region_run(n->b, 2, [](void *raw) -> qx_status_t {
            nest *n = (nest *)raw;
            if (std::this_thread::get_id() != n->caller) n->bad++;
            if (!parallel_call(n->b, 2, 100, 1, 2, false)) n->bad++;
            if (!parallel_call(n->a, 2, 100, 1, 3, false)) n->bad++;
            return QX_STATUS_SUCCESS;
        }, n);
        return same == QX_STATUS_SUCCESS && other == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : QX_STATUS_RUNTIME_ERROR;
    };
    cpu_pool_stats a_before, a_after, b_before, b_after;
    cpu_pool_stats_read(a, &a_before);
    cpu_pool_stats_read(b, &b_before);
    EXPECT_EQ(cpu_region_run(a, 3, outer, &n), QX_STATUS_SUCCESS);
    cpu_pool_stats_read(a, &a_after);
    cpu_pool_stats_read(b, &b_after);
    EXPECT_EQ(n.bad, 0);
    EXPECT_EQ(n.inner_after.pool_jobs, n.inner_before.pool_jobs) << "the inner region made a job";
    EXPECT_EQ(a_after.pool_jobs - a_before.pool_jobs, 1u);
    EXPECT_EQ(b_after.pool_jobs - b_before.pool_jobs, 1u);
    cpu_destroy_device(a);
    cpu_destroy_device(b);
}

// When no task of the region's job reaches the calling thread (every one
// taken elsewhere), the region is given up: the function still runs once,
// on the caller, its calls as pool jobs of their own.
TEST(CpuRegion, GivenUpWhenTheCallerGetsNoTask) {
    seams_reset reset;
    cpu_set_min_task_ps_for_test(0);
    cpu_set_region_caller_takes_no_task_for_test(1);
    cpu_device *dev = cpu_device_new(4, 0);
    ASSERT_NE(dev, nullptr);
    for (int round = 0; round < 20; round++) {
        region_work w = {dev, std::this_thread::get_id(), 4, (uint32_t)round, 3, false};
        cpu_pool_stats before, after;
        cpu_pool_stats_read(dev, &before);
        int runs = 0;
        struct counted {
            region_work *w;
            int *runs;
        } c = {&w, &runs};
        EXPECT_EQ(cpu_region_run(dev, 4, [](void *raw) -> qx_status_t {
                      counted *c = (counted *)raw;
                      ++*c->runs;
                      return do_region_work(c->w);
                  }, &c),
                  QX_STATUS_SUCCESS);
        cpu_pool_stats_read(dev, &after);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(w.bad_calls, 0);
        EXPECT_FALSE(w.off_caller);
        EXPECT_GE(after.pool_jobs - before.pool_jobs, 1u);
    }
    cpu_destroy_device(dev);
}

// Chunks: the device counts them with the threads that took part (all of
// them without regions); without regions every split call is a pool job of
// its own, with them a chunk is one; a forced count of one thread makes
// none.
TEST(CpuRegion, ChunkCounters) {
    seams_reset reset;
    cpu_set_min_task_ps_for_test(0);
    cpu_device *dev = cpu_device_new(4, 0);
    ASSERT_NE(dev, nullptr);
    region_work w = {dev, std::this_thread::get_id(), 4, 7, 0, false};
    const auto three_calls = [](void *raw) -> qx_status_t {
        region_work *w = (region_work *)raw;
        for (int c = 0; c < 3; c++)
            if (!parallel_call(w->dev, 2, 50, 1, w->threads, false)) w->bad_calls++;
        return QX_STATUS_SUCCESS;
    };
    struct Case {
        int regions;
        int32_t forced;  // 0: the device's choice
        uint64_t jobs, threads;
    } cases[] = {{0, 0, 3, 4}, {1, 0, 1, 4}, {1, 1, 0, 1}, {1, 2, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "regions " << c.regions << ", forced " << c.forced);
        cpu_set_regions_for_test(c.regions);
        static int32_t forced;
        forced = c.forced;
        cpu_chunk_threads_fn force = [](void *, int32_t) { return forced; };
        cpu_set_chunk_threads_for_test(c.forced ? force : nullptr, nullptr);
        cpu_pool_stats before, after;
        cpu_pool_stats_read(dev, &before);
        EXPECT_EQ(cpu_run_chunk(dev, three_calls, &w), QX_STATUS_SUCCESS);
        cpu_pool_stats_read(dev, &after);
        EXPECT_EQ(after.pool_jobs - before.pool_jobs, c.jobs);
        EXPECT_EQ(after.wakeups - before.wakeups, 3 * c.jobs);
        EXPECT_EQ(after.chunks - before.chunks, 1u);
        EXPECT_EQ(after.chunk_threads - before.chunk_threads, c.threads);
    }
    EXPECT_EQ(w.bad_calls, 0);
    cpu_destroy_device(dev);
}

// ---- The thread choice, fed made-up chunk times.

// Runs `chunks` chunks through the choice, each taking seconds(threads,
// chunk) per second of estimated work; returns the counts chosen.
template <class Seconds>
std::vector<int32_t> choose(cpu_thread_choice *c, int chunks, Seconds seconds) {
    std::vector<int32_t> chosen;
    for (int i = 0; i < chunks; i++) {
        const int32_t t = cpu_thread_choice_next(c);
        chosen.push_back(t);
        cpu_thread_choice_record(c, t, seconds(t, i) * 0.01, 0.01);
    }
    return chosen;
}

TEST(ThreadChoice, CandidatesArePowersOfTwoAndTheCount) {
    struct Case {
        int32_t threads;
        std::vector<int32_t> candidates;
    } cases[] = {{1, {1}},
                 {2, {1, 2}},
                 {3, {1, 2, 3}},
                 {4, {1, 2, 4}},
                 {6, {1, 2, 4, 6}},
                 {255, {1, 2, 4, 8, 16, 32, 64, 128, 255}},
                 {256, {1, 2, 4, 8, 16, 32, 64, 128, 256}}};
    for (const Case &k : cases) {
        cpu_thread_choice c;
        cpu_thread_choice_init(&c, k.threads);
        EXPECT_EQ(std::vector<int32_t>(c.threads, c.threads + c.count), k.candidates) << k.threads;
    }
}

// The first chunk (not counted) and the next two use every thread; then
// smaller counts while each is the fastest yet or near it, or while the full
// count's times are unsteady; afterwards the fastest.
TEST(ThreadChoice, TriesSmallerCountsWhileTheyPayThenKeepsTheFastest) {
    struct Case {
        const char *machine;
        double (*seconds)(int32_t threads, int chunk);
        std::vector<int32_t> chosen;
    } cases[] = {
        {"threads pay: one thread is never tried", [](int32_t t, int) { return 1.0 / t; },
         {8, 8, 8, 4, 8, 8, 8, 8}},
        {"threads cost", [](int32_t t, int) { return 1.0 + 0.3 * (t - 1); }, {8, 8, 8, 4, 2, 1, 1, 1}},
        {"two threads fastest", [](int32_t t, int) { return t == 1 ? 1.0 : t == 2 ? 0.6 : t == 4 ? 0.7 : 0.9; },
         {8, 8, 8, 4, 2, 1, 2, 2}},
        {"all about the same: down to the fewest",
         [](int32_t t, int) { return t == 1 ? 1.0 : t == 2 ? 1.1 : t == 4 ? 1.05 : 1.0; }, {8, 8, 8, 4, 2, 1, 1, 1}},
        {"the full count unsteady: every count tried",
         [](int32_t t, int i) { return t == 8 ? (i == 2 ? 0.6 : 0.2) : t == 4 ? 1.5 : t == 2 ? 0.9 : 1.0; },
         {8, 8, 8, 4, 2, 1, 8, 8}},
    };
    for (const Case &k : cases) {
        cpu_thread_choice c;
        cpu_thread_choice_init(&c, 8);
        EXPECT_EQ(choose(&c, 8, k.seconds), k.chosen) << k.machine;
    }
}

// Settled, a neighbour of the fastest count is tried now and then (the next
// smaller where there is no larger); each probe that loses doubles the wait
// before the next one, up to CPU_CHOICE_PROBE_PERIOD_MAX chunks, unless the
// settled count's times are unsteady. The first five probes.
TEST(ThreadChoice, ProbesNeighboursLessOftenWhileTheyLose) {
    struct Case {
        double (*seconds)(int32_t, int);
        int32_t settled, probe;
        size_t settled_from;         // the first chunk after the first tries
        std::vector<size_t> probes;  // the chunks that try the neighbour
    } cases[] = {
        // The first smaller count, tried at chunk 3, lost: the next waits 32.
        {[](int32_t t, int) { return 1.0 / t; }, 8, 4, 3, {3, 35, 99, 227, 355}},
        // Settled on one thread at chunk 5 by a probe that won: 16 first.
        {[](int32_t t, int) { return 1.0 + 0.3 * (t - 1); }, 1, 2, 5, {21, 53, 117, 245, 373}},
        // The same with one thread's chunks unsteady (a busy machine): no
        // longer waits.
        {[](int32_t t, int i) { return t == 1 ? (i % 2 ? 2.0 : 1.0) : 3.0; }, 1, 2, 5, {21, 37, 53, 69, 85}},
    };
    static_assert(CPU_CHOICE_PROBE_PERIOD == 16 && CPU_CHOICE_PROBE_PERIOD_MAX == 128, "the table's gaps");
    for (const Case &k : cases) {
        cpu_thread_choice c;
        cpu_thread_choice_init(&c, 8);
        const std::vector<int32_t> chosen = choose(&c, 400, k.seconds);
        std::vector<size_t> probes;
        for (size_t i = k.settled_from; i < chosen.size(); i++) {
            if (chosen[i] == k.settled) continue;
            EXPECT_EQ(chosen[i], k.probe) << i;
            probes.push_back(i);
        }
        if (probes.size() > 5) probes.resize(5);
        EXPECT_EQ(probes, k.probes) << k.settled;
    }
}

// A machine that turns busy and quiet again. Busy where only one thread
// keeps its speed: within a few chunks one thread runs, and when it is quiet
// again the probes climb back to the full count. Busy where every count
// slows down alike: one thread again; quiet, its chunks speed up, which
// sends the choice back up to the full count at once.
TEST(ThreadChoice, FollowsTheMachine) {
    struct Case {
        double (*busy)(int32_t, int);
        size_t back_within;  // quiet chunks until the full count runs again
    } cases[] = {
        {[](int32_t t, int) { return t == 1 ? 1.0 : 2.0; }, 6 * CPU_CHOICE_PROBE_PERIOD},
        {[](int32_t t, int) { return t == 1 ? 3.0 : 6.0; }, 5},
    };
    const auto quiet = [](int32_t t, int) { return 1.0 / t; };
    for (const Case &k : cases) {
        cpu_thread_choice c;
        cpu_thread_choice_init(&c, 8);
        choose(&c, 40, quiet);
        const std::vector<int32_t> turned = choose(&c, 40, k.busy);
        for (size_t i = 8; i < turned.size(); i++)
            EXPECT_TRUE(turned[i] == 1 || turned[i] == 2) << "only probes leave one thread, chunk " << i;
        const std::vector<int32_t> back = choose(&c, (int)k.back_within, quiet);
        EXPECT_EQ(back.back(), 8) << k.back_within;
    }
}

// One chunk out of line (a thread descheduled once) changes nothing: the
// same counts run as without it, whichever way it was out.
TEST(ThreadChoice, OneOddChunkIsNoChange) {
    for (double odd : {10.0, 0.1}) {
        cpu_thread_choice plain, spiked;
        cpu_thread_choice_init(&plain, 8);
        cpu_thread_choice_init(&spiked, 8);
        const std::vector<int32_t> expected = choose(&plain, 60, [](int32_t t, int) { return 1.0 / t; });
        const std::vector<int32_t> chosen =
            choose(&spiked, 60, [odd](int32_t t, int i) { return (i == 20 ? odd : 1.0) / t; });
        EXPECT_EQ(chosen, expected) << odd;
    }
}

// The first chunk, chunks of no estimated work or time, and counts that are
// no candidate leave the scores alone.
TEST(ThreadChoice, IgnoresWhatCannotBeCompared) {
    cpu_thread_choice c;
    cpu_thread_choice_init(&c, 4);
    cpu_thread_choice_record(&c, 4, 5.0, 1.0);  // first chunk
    cpu_thread_choice_record(&c, 4, 1.0, 0.0);
    cpu_thread_choice_record(&c, 4, 0.0, 1.0);
    cpu_thread_choice_record(&c, 3, 1.0, 1.0);
    for (int32_t i = 0; i < c.count; i++) EXPECT_EQ(c.samples[i], 0) << i;
    cpu_thread_choice_record(&c, 4, 2.0, 1.0);
    EXPECT_EQ(c.samples[2], 1);
    EXPECT_EQ(c.score[2], 2.0);
}

}  // namespace
