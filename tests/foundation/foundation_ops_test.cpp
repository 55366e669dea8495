// Operator dispatch, the operator-program executor and the pool shim.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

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
        EXPECT_EQ(op_kernel_table[id] == nullptr, id == OP_ATTENTION || id == OP_ATTENTION_U8) << id;
    }
    EXPECT_EQ(op_arity_table[OP_QMATMUL].tensors, 5);
    EXPECT_EQ(op_arity_table[OP_QMATMUL].params, 12);
    EXPECT_EQ(op_arity_table[OP_ATTENTION_U8].tensors, 6);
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

TEST(PoolShim, ThreadIndicesAreDistinctAmongConcurrentItems) {
    constexpr int kThreads = 4;
    pthreadpool_t pool = pthreadpool_create(kThreads);
    ASSERT_NE(pool, nullptr);
    struct Shared {
        std::atomic<int> in_use[kThreads];
        std::atomic<int> collisions{0};
        std::atomic<int> out_of_range{0};
        std::atomic<int> items{0};
        std::set<std::thread::id> owners[kThreads];
        std::mutex owners_mutex;
    } shared;
    for (auto &u : shared.in_use) u = 0;
    auto task = [](void *raw, size_t thread_index, size_t) {
        auto *s = (Shared *)raw;
        if (thread_index >= (size_t)kThreads) {
            s->out_of_range++;
            return;
        }
        if (s->in_use[thread_index].fetch_add(1) != 0) s->collisions++;
        {
            std::lock_guard<std::mutex> lock(s->owners_mutex);
            s->owners[thread_index].insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        s->in_use[thread_index].fetch_sub(1);
        s->items++;
    };
    for (int job = 0; job < 5; job++) {
        for (auto &o : shared.owners) o.clear();
        cpu_pool_parallelize_1d_with_thread(pool, task, &shared, 200, 0);
        for (const auto &o : shared.owners) EXPECT_LE(o.size(), 1u) << "an index moved between threads";
    }
    EXPECT_EQ(shared.items, 1000);
    EXPECT_EQ(shared.collisions, 0);
    EXPECT_EQ(shared.out_of_range, 0);
    pthreadpool_destroy(pool);
}

TEST(PoolShim, ChunksCoverTheRangeExactly) {
    for (size_t n : {1u, 7u, 64u, 1000u})
        for (size_t k : {1u, 3u, 7u}) {
            if (k > n) continue;
            EXPECT_EQ(cpu_chunk_begin(0, n, k), 0u);
            EXPECT_EQ(cpu_chunk_begin(k, n, k), n);
            for (size_t a = 0; a < k; a++) EXPECT_LE(cpu_chunk_begin(a, n, k), cpu_chunk_begin(a + 1, n, k));
        }
    cpu_device dev = {8, 0, nullptr, CPU_LEVEL_PORTABLE};
    EXPECT_EQ(cpu_fine_chunks(&dev, 1000), 64u);
    EXPECT_EQ(cpu_fine_chunks(&dev, 10), 10u);
    EXPECT_EQ(cpu_coarse_chunks(&dev, 1000), 8u);
}

// Small work stays on the caller; larger work gets tasks of at least the
// minimum, never more tasks than items.
TEST(PoolSplit, TaskCountFollowsTheWork) {
    cpu_device *pooled = cpu_device_new(8, 0);
    cpu_device *single = cpu_device_new(1, 0);
    ASSERT_TRUE(pooled && single);
    const size_t m = CPU_MIN_TASK_WORK;
    struct Case {
        const cpu_device *dev;
        size_t n, item_work, tasks;
    } cases[] = {
        {pooled, 1000, 1, 1},            // far below two tasks of work
        {pooled, 2, m - 1, 1},           // just below two tasks
        {pooled, 2, m, 2},               // exactly two tasks
        {pooled, 64, m / 4, 16},         // items grouped four to a task
        {pooled, 3, 10 * m, 3},          // never more tasks than items
        {pooled, 1, 100 * m, 1},         // one item is never split
        {pooled, 4, SIZE_MAX / 2, 4},    // the product saturates instead of wrapping
        {pooled, 0, m, 1},
        {single, 1000, 10 * m, 1},       // no pool
    };
    for (const Case &c : cases)
        EXPECT_EQ(cpu_task_count(c.dev, c.n, c.item_work), c.tasks) << c.n << " x " << c.item_work;
    cpu_destroy_device(pooled);
    cpu_destroy_device(single);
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
    const size_t m = CPU_MIN_TASK_WORK;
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
