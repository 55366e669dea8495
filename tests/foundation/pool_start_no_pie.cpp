// Built without PIE, this program takes the address of the pool library's
// pthreadpool_create: it then holds an entry of its own for the function,
// which every object sees as the function's address. A CPU pool's start
// finds the pool library's thread creation all the same, so a worker that
// cannot be started makes no pool instead of one that waits for it.
#include <gtest/gtest.h>

#include "runtime/cpu/cpu_pool_start.h"

namespace {

// The address as code built without PIE takes it, in an instruction's
// operand, which only the program's own entry can fill.
__attribute__((noinline)) pthreadpool_t (*pool_create_address())(size_t) { return &pthreadpool_create; }
pthreadpool_t (*volatile g_pool_create)(size_t) = pool_create_address();

TEST(PoolStartWithoutPie, TakesOverThePoolLibrarysThreads) {
    ASSERT_NE(g_pool_create, nullptr);
    ASSERT_TRUE(cpu_pool_start_takes_over_for_test());
    for (long k = 0; k < 3; k++) {
        cpu_pool_fail_thread_start_for_test(k);
        pthreadpool_t pool = cpu_pool_start(4);
        cpu_pool_fail_thread_start_for_test(-1);
        EXPECT_EQ(pool, nullptr) << "start " << k << " failing";
        if (pool) pthreadpool_destroy(pool);
    }
    pthreadpool_t pool = cpu_pool_start(4);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pthreadpool_get_threads_count(pool), 4u);
    pthreadpool_destroy(pool);
}

}  // namespace
