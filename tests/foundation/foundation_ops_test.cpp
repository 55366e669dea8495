// Operator dispatch, the operator-program executor and the CPU device's pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/ops.h"
#include "tests/support/device_tables_check.h"
#if QX_WITH_CUDA
#include "backends/cuda/cuda_ops.h"
#endif

#define QX_DEVICE_KIND_LIST "runtime/host_kind.inc"
#include "runtime/device_kind_declare.h"

namespace {

void clear_stack() {
    char **stack = nullptr;
    int32_t depth = 0;
    qx_get_error_stack(&stack, &depth);
    qx_free_error_stack(stack);
}

int32_t stack_depth() {
    char **stack = nullptr;
    int32_t depth = 0;
    qx_get_error_stack(&stack, &depth);
    qx_free_error_stack(stack);
    return depth;
}

TEST(OperatorTables, ArityMatchesArgumentRecord) {
    for (int id = 0; id < OP_COUNT; id++) {
        EXPECT_LE(op_arity_table[id].tensors, OP_MAX_TENSORS) << id;
        EXPECT_LE(op_arity_table[id].params, OP_MAX_PARAMS) << id;
        EXPECT_NE(operator_table[id], nullptr) << id;
        EXPECT_EQ(op_kernel_table[id] == nullptr, id == OP_ATTENTION) << id;
    }
    EXPECT_EQ(op_arity_table[OP_QMATMUL].tensors, 5);
    EXPECT_EQ(op_arity_table[OP_QMATMUL].params, 12);
    EXPECT_EQ(op_arity_table[OP_ATTENTION_U8].tensors, 6);
}

// The lists of this build's device kinds, for the table checks.
constexpr device_kind_entry CPU_LIST[] = {
#define QX_DEVICE_KIND_LIST "runtime/cpu/cpu_kind.inc"
#include "runtime/device_kind_entries.h"
};
constexpr device_kind_entry HOST_LIST[] = {
#define QX_DEVICE_KIND_LIST "runtime/host_kind.inc"
#include "runtime/device_kind_entries.h"
};
#if QX_WITH_CUDA
constexpr device_kind_entry CUDA_LIST[] = {
#define QX_DEVICE_KIND_LIST "backends/cuda/cuda_kind.inc"
#include "runtime/device_kind_entries.h"
};
#endif

// The columns of this build's device kinds are what their own lists name:
// the CPU, the host placeholder (only operators 4 and 5) and CUDA (when
// built), which has no kernel for the whole uint8 attention layer (25) and
// the linear layer (34), run there as their separate operators. The CPU
// keeps state (its scratch) for the quantised product and the linear layer
// alone, no other kind of this build for any operator.
TEST(OperatorTables, ColumnsOfThisBuild) {
    expect_device_tables_consistent();
    expect_kind_tables_are_list(CPU_LIST);
    expect_kind_tables_are_list(HOST_LIST);
    for (uint32_t id = 0; id < OP_COUNT; id++) {
        if (!op_kernel_table[id]) continue;
        EXPECT_EQ(op_kernel_table[id]->slot[DEVICE_KIND_HOST] != nullptr,
                  id == OP_LINEAR_I8_ACCUMULATE || id == OP_LINEAR_I8) << id;
    }
#if QX_WITH_CUDA
    expect_kind_tables_are_list(CUDA_LIST);
    EXPECT_EQ(op_kernel_table[OP_QLINEAR]->slot[DEVICE_KIND_CUDA], nullptr);
    EXPECT_EQ(op_kernel_table[OP_ATTENTION_U8]->slot[DEVICE_KIND_CUDA], nullptr);
#else
    EXPECT_EQ(DEVICE_OPS[DEVICE_KIND_CUDA], nullptr);
    EXPECT_EQ(op_kernels_of_kind(DEVICE_KIND_CUDA), 0);
#endif
    EXPECT_EQ(op_kernels_of_kind(DEVICE_KIND_D3D12) + op_kernels_of_kind(DEVICE_KIND_METAL), 0);
    for (uint32_t kind = 0; kind < DEVICE_KIND_SLOTS; kind++)
        EXPECT_EQ(op_init_hooks_of_kind(kind), kind == DEVICE_KIND_CPU ? 2 : 0) << kind;
    EXPECT_NE(op_init_hooks[OP_QMATMUL]->slot[DEVICE_KIND_CPU], nullptr);
    EXPECT_NE(op_init_hooks[OP_QLINEAR]->slot[DEVICE_KIND_CPU], nullptr);
}

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cpu_context_create_for_test(1, ~0, &ctx), QX_STATUS_SUCCESS);
        for (int i = 0; i < 2; i++) {
            bufs[i] = ctx_new_buffer(ctx, 16);
            memset(bufs[i]->data, 0xAB, 16);
        }
        clear_stack();
    }
    void TearDown() override {
        for (auto *b : bufs) ctx_free_buffer(ctx, b);
        device_context_release(ctx);
    }
    bool untouched(int i) const {
        for (int k = 0; k < 16; k++)
            if (((uint8_t *)bufs[i]->data)[k] != 0xAB) return false;
        return true;
    }
    device_context *ctx = nullptr;
    device_buffer *bufs[2] = {};
};

// Zero fill (op 13): one tensor, params {n, offset}.
TEST_F(Program, MalformedStepsReturnInvalidArgumentWithoutRecords) {
    struct Case {
        const char *what;
        std::vector<int32_t> words;
        int32_t end;
    } cases[] = {
        {"index word at end", {OP_ZERO_FILL, 0, 16, 0}, 1},
        {"last parameter word at end", {OP_ZERO_FILL, 0, 16, 0}, 3},
        {"index equal to n_buffers", {OP_ZERO_FILL, 2, 16, 0}, 4},
        {"negative index", {OP_ZERO_FILL, -1, 16, 0}, 4},
        {"id above 33", {34, 0, 16, 0}, 4},
        {"negative id", {-1, 0, 16, 0}, 4},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(op_program_run(ctx, bufs, c.words.data(), 2, 0, c.end), QX_STATUS_INVALID_ARGUMENT) << c.what;
        EXPECT_TRUE(untouched(0) && untouched(1)) << c.what;
        EXPECT_EQ(stack_depth(), 0) << c.what;
    }
}

TEST_F(Program, StartAtEndRunsNothing) {
    const int32_t words[] = {OP_ZERO_FILL, 0, 16, 0};
    EXPECT_EQ(op_program_run(ctx, bufs, words, 2, 4, 4), QX_STATUS_SUCCESS);
    EXPECT_EQ(op_program_run(ctx, bufs, words, 2, 4, 0), QX_STATUS_SUCCESS);
    EXPECT_TRUE(untouched(0));
}

TEST_F(Program, EarlierStepsKeepTheirEffects) {
    const int32_t words[] = {OP_ZERO_FILL, 0, 16, 0, OP_ZERO_FILL, 1, 16};
    EXPECT_EQ(op_program_run(ctx, bufs, words, 2, 0, 7), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_FALSE(untouched(0));
    EXPECT_TRUE(untouched(1));
}

TEST_F(Program, ParametersReachTheOperatorInOrder) {
    const int32_t words[] = {OP_ZERO_FILL, 1, 8, 4};  // buffer 1, n = 8 bytes at byte offset 4
    ASSERT_EQ(op_program_run(ctx, bufs, words, 2, 0, 4), QX_STATUS_SUCCESS);
    const uint8_t *b = (const uint8_t *)bufs[1]->data;
    EXPECT_EQ(b[3], 0xAB);
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(b[12], 0xAB);
    EXPECT_TRUE(untouched(0));
}

TEST(Dispatch, UnknownIdIsRejected) {
    device_context *ctx = nullptr;
    ASSERT_EQ(cpu_context_create_for_test(1, ~0, &ctx), QX_STATUS_SUCCESS);
    op_args args = {};
    EXPECT_EQ(op_run(ctx, OP_COUNT, &args), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(op_run(ctx, 0xFFFFFFFFu, &args), QX_STATUS_INVALID_ARGUMENT);
    device_context_release(ctx);
}

// Splits every range down to single items while it lives, so that each
// item is a task of its own.
struct single_item_tasks {
    single_item_tasks() { cpu_set_min_task_ps_for_test(0); }
    ~single_item_tasks() { cpu_set_min_task_ps_for_test(CPU_MIN_TASK_PS); }
};

// Items of a job that asks for thread indices: concurrent items never share
// an index, an index stays with one thread for the job, every item runs
// once; over jobs of every size, with the workers asleep before the job or
// not.
TEST(Pool, ItemsRunOnceWithDistinctThreadIndices) {
    constexpr int kThreads = 4;
    single_item_tasks split;
    cpu_device *dev = cpu_device_new(kThreads, 0);
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->pool, nullptr);
    EXPECT_EQ(pthreadpool_get_threads_count(dev->pool), (size_t)kThreads);
    struct Shared {
        std::atomic<int> in_use[kThreads];
        std::atomic<int> collisions{0};
        std::atomic<int> out_of_range{0};
        std::vector<std::atomic<int>> hits;
        std::set<std::thread::id> owners[kThreads];
        std::mutex owners_mutex;
        explicit Shared(size_t n) : hits(n) {}
    };
    auto item = [](void *raw, size_t thread, size_t i) {
        auto *s = (Shared *)raw;
        if (thread >= (size_t)kThreads) {
            s->out_of_range++;
            return;
        }
        if (s->in_use[thread].fetch_add(1) != 0) s->collisions++;
        {
            std::lock_guard<std::mutex> lock(s->owners_mutex);
            s->owners[thread].insert(std::this_thread::get_id());
        }
        std::this_thread::yield();
        s->in_use[thread].fetch_sub(1);
        s->hits[i]++;
    };
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 64u, 1000u})
        for (bool pause : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << " items" << (pause ? ", workers asleep" : ""));
            if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Shared shared(n);
            for (auto &u : shared.in_use) u = 0;
            cpu_parallelize_1d_with_thread(dev, item, &shared, n, 1);
            for (auto &h : shared.hits) EXPECT_EQ(h.load(), 1);
            for (const auto &o : shared.owners) EXPECT_LE(o.size(), 1u) << "an index moved between threads";
            EXPECT_EQ(shared.collisions, 0);
            EXPECT_EQ(shared.out_of_range, 0);
        }
    cpu_destroy_device(dev);
}

// An item held up on one thread does not hold up the others: the other
// threads take every other item of the job between them, the ones queued
// behind the held item included, so the held item can wait for all of them.
TEST(Pool, HeldItemLeavesTheRestToOtherThreads) {
    single_item_tasks split;
    for (int32_t threads : {2, 4}) {
        cpu_device *dev = cpu_device_new(threads, 0);
        ASSERT_NE(dev, nullptr);
        struct Shared {
            size_t items;
            std::atomic<size_t> others_done{0};
        } shared = {200};
        auto item = [](void *raw, size_t i) {
            auto *s = (Shared *)raw;
            if (i == 0) {
                while (s->others_done.load() != s->items - 1) std::this_thread::yield();
                return;
            }
            s->others_done++;
        };
        for (int job = 0; job < 20; job++) {
            shared.others_done = 0;
            cpu_parallelize_1d(dev, item, &shared, shared.items, 1);
            EXPECT_EQ(shared.others_done.load(), shared.items - 1) << threads << " threads";
        }
        cpu_destroy_device(dev);
    }
}

// Jobs from several calling threads, each on a device of its own, run
// whole and side by side.
TEST(Pool, JobsFromSeveralThreadsRunWhole) {
    single_item_tasks split;
    struct Job {
        std::atomic<int> hits{0};
    };
    auto item = [](void *raw, size_t) { ((Job *)raw)->hits++; };
    std::vector<std::thread> callers;
    std::atomic<int> bad{0};
    for (int c = 0; c < 4; c++)
        callers.emplace_back([&, c] {
            cpu_device *dev = cpu_device_new(3, 0);
            if (!dev) {
                bad++;
                return;
            }
            for (int j = 0; j < 200; j++) {
                Job job;
                const size_t n = (size_t)(1 + (j + c) % 9);
                cpu_parallelize_1d(dev, item, &job, n, 1);
                if (job.hits.load() != (int)n) bad++;
            }
            cpu_destroy_device(dev);
        });
    for (auto &t : callers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(PoolSplit, ChunksCoverTheRangeExactly) {
    for (size_t n : {1u, 7u, 64u, 1000u})
        for (size_t k : {1u, 3u, 7u}) {
            if (k > n) continue;
            EXPECT_EQ(cpu_chunk_begin(0, n, k), 0u);
            EXPECT_EQ(cpu_chunk_begin(k, n, k), n);
            for (size_t a = 0; a < k; a++) EXPECT_LE(cpu_chunk_begin(a, n, k), cpu_chunk_begin(a + 1, n, k));
        }
    cpu_device dev = {8, 0, nullptr, CPU_LEVEL_PORTABLE, cpu_config_for_level(CPU_LEVEL_PORTABLE), nullptr, nullptr};
    EXPECT_EQ(cpu_fine_chunks(&dev, 1000), 64u);
    EXPECT_EQ(cpu_fine_chunks(&dev, 10), 10u);
    EXPECT_EQ(cpu_coarse_chunks(&dev, 1000), 8u);
}

// Work below a minimum job stays on the caller; larger work gets tasks of at
// least the minimum, never more tasks than items.
TEST(PoolSplit, TaskCountFollowsTheWork) {
    cpu_device *pooled = cpu_device_new(8, 0);
    cpu_device *single = cpu_device_new(1, 0);
    ASSERT_TRUE(pooled && single);
    const size_t m = CPU_MIN_TASK_PS, job = CPU_MIN_JOB_TASKS;
    struct Case {
        const cpu_device *dev;
        size_t n, item_work, tasks;
    } cases[] = {
        {pooled, 1000, 1, 1},                  // far below a job
        {pooled, job - 1, m, 1},               // items worth a task each, but not a job together
        {pooled, 2, job * m / 2 - 1, 1},       // just below a job
        {pooled, 2, job * m / 2, 2},           // exactly a job
        {pooled, 64, m / 4, 16},               // items grouped four to a task
        {pooled, 3, 10 * m, 3},                // never more tasks than items
        {pooled, 1, 100 * m, 1},               // one item is never split
        {pooled, 4, SIZE_MAX / 2, 4},          // the product saturates instead of wrapping
        {pooled, 0, m, 1},
        {single, 1000, 10 * m, 1},             // no pool
    };
    for (const Case &c : cases)
        EXPECT_EQ(cpu_task_count(c.dev, c.n, c.item_work), c.tasks) << c.n << " x " << c.item_work;
    cpu_destroy_device(pooled);
    cpu_destroy_device(single);
}

// The same work is worth fewer tasks at a level whose kernels are faster,
// and scalar work the same number at every level.
TEST(PoolSplit, FasterLevelsSplitLater) {
    cpu_device portable = {4, 0, nullptr, CPU_LEVEL_PORTABLE, cpu_config_for_level(CPU_LEVEL_PORTABLE), nullptr, nullptr};
    cpu_device wide = {4, 15, nullptr, CPU_LEVEL_AVX512, cpu_config_for_level(CPU_LEVEL_AVX512), nullptr, nullptr};
    const size_t units = (size_t)1 << 30;
    for (cpu_work_kind kind : {CPU_WORK_VECTOR, CPU_WORK_QUANTISED})
        EXPECT_LT(cpu_work_ps(&wide, kind, units), cpu_work_ps(&portable, kind, units)) << kind;
    EXPECT_EQ(cpu_work_ps(&wide, CPU_WORK_SCALAR, units), cpu_work_ps(&portable, CPU_WORK_SCALAR, units));
    EXPECT_EQ(cpu_work_ps(&wide, CPU_WORK_QUANTISED, SIZE_MAX / 2), SIZE_MAX);  // saturates
}

// Every item of every form runs exactly once, whether the range runs inline,
// grouped into fewer tasks or one item per task.
TEST(PoolSplit, EveryItemRunsOnce) {
    cpu_device *dev = cpu_device_new(4, 0);
    ASSERT_NE(dev, nullptr);
    struct Counts {
        std::vector<std::atomic<int>> hits;
        size_t n_j = 1, n_k = 1;
        explicit Counts(size_t n) : hits(n) {}
    };
    const size_t m = CPU_MIN_TASK_PS;
    for (size_t item_work : {(size_t)1, m / 3, m, 4 * m}) {
        SCOPED_TRACE(item_work);
        Counts one(37);
        cpu_parallelize_1d(dev, [](void *c, size_t i) { ((Counts *)c)->hits[i]++; }, &one, 37, item_work);
        for (auto &h : one.hits) EXPECT_EQ(h.load(), 1);

        Counts two(5 * 7);
        two.n_j = 7;
        cpu_parallelize_2d(
            dev, [](void *c, size_t i, size_t j) { ((Counts *)c)->hits[i * ((Counts *)c)->n_j + j]++; }, &two, 5, 7,
            item_work);
        for (auto &h : two.hits) EXPECT_EQ(h.load(), 1);

        Counts three(3 * 4 * 5);
        three.n_j = 4;
        three.n_k = 5;
        cpu_parallelize_3d(
            dev,
            [](void *c, size_t i, size_t j, size_t k) {
                Counts *x = (Counts *)c;
                x->hits[(i * x->n_j + j) * x->n_k + k]++;
            },
            &three, 3, 4, 5, item_work);
        for (auto &h : three.hits) EXPECT_EQ(h.load(), 1);
    }
    cpu_destroy_device(dev);
}

}  // namespace
