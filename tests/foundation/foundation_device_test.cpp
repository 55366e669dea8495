// Device strings, the CPU device, the device context and its buffer cache.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "runtime/cpu/cpu_arena.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/cpu/cpu_pool_start.h"
#include "runtime/device.h"
#include "tests/support/allocation_failures.h"
#if QX_WITH_CUDA
#include "backends/cuda/fake/cuda_fake.h"
#endif

namespace {

std::vector<std::string> fetch_messages(qx_status_t *status = nullptr) {
    char **stack = nullptr;
    int32_t depth = 0;
    qx_status_t s = qx_get_error_stack(&stack, &depth);
    if (status) *status = s;
    std::vector<std::string> out(stack, stack + depth);
    qx_free_error_stack(stack);
    return out;
}

// The device-string table runs on a machine that reports 8 processors: the
// list shows "cpu:[0-8]", and a thread count above 8 gives 8 threads.
const int32_t kProcessors = 8;
const int32_t kHalf = kProcessors / 2;

struct DeviceStringCase {
    const char *text;
    qx_status_t status;
    int32_t threads;                    // expected CPU threads on success
    std::vector<std::string> messages;  // exact stack after the call
};

TEST(DeviceString, TableOfCases) {
    const std::string gpu_missing = "ee4c299 00000335: GPU device index `0` is out of range. Found `0` available "
                                    "GPU devices.";
    const std::string step = "ee4c299 0000012C: Trelmaris Error.";
    const std::vector<DeviceStringCase> cases = {
        {"cpu", QX_STATUS_SUCCESS, kHalf, {}},
        {"cpu:0", QX_STATUS_SUCCESS, kHalf, {}},
        {"cpu:", QX_STATUS_SUCCESS, kHalf, {}},
        {"", QX_STATUS_SUCCESS, kHalf, {}},
        {"c", QX_STATUS_SUCCESS, kHalf, {}},
        {"cpu:1", QX_STATUS_SUCCESS, 1, {}},
        {"cpu:-5", QX_STATUS_SUCCESS, 1, {}},
        {":3", QX_STATUS_SUCCESS, 3, {}},
        {"best", QX_STATUS_SUCCESS, 2, {}},
        {"cpu:8", QX_STATUS_SUCCESS, kProcessors, {}},
        {"cpu:9", QX_STATUS_SUCCESS, kProcessors, {}},
        {"cpu:99999999", QX_STATUS_SUCCESS, kProcessors, {}},
        // A number that is not one names the whole string, as a wrong prefix does.
        {"cpu:4x", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: cpu:4x is not a valid device string"}},
        {"cpu:abc", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: cpu:abc is not a valid device string"}},
        {"cpu:x", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: cpu:x is not a valid device string"}},
        {"gpu:1x", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: gpu:1x is not a valid device string"}},
        {"best:x", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: best:x is not a valid device string"}},
        {"cpu:99999999999999999999", QX_STATUS_INVALID_ARGUMENT, 0,
         {"ee4c299 00000322: cpu:99999999999999999999 is not a valid device string"}},
        {"cpux", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: cpux is not a valid device string"}},
        {"gpu0", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: gpu0 is not a valid device string"}},
        {"best:1", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: best:1 is not a valid device string"}},
        {"xpu", QX_STATUS_INVALID_ARGUMENT, 0, {"ee4c299 00000322: xpu is not a valid device string"}},
        {"gpu", QX_STATUS_INVALID_ARGUMENT, 0, {gpu_missing, step, step}},
        {"gpu:0", QX_STATUS_INVALID_ARGUMENT, 0, {gpu_missing, step, step}},
        {"g", QX_STATUS_INVALID_ARGUMENT, 0, {gpu_missing, step, step}},
    };
#if QX_WITH_CUDA
    // A machine without GPUs (the real runtime's answers without a driver
    // are in the CUDA tests).
    cuda_fake_config no_gpu;
    no_gpu.device_count = 0;
    cuda_fake_install(no_gpu);
#endif
    cpu_set_processor_count_for_test(kProcessors);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("device string \"") + c.text + "\"");
        fetch_messages();         // start from an empty stack
        error_stack_begin_call();  // as the API calls do: makes the shared output set
        device_context *ctx = nullptr;
        qx_status_t status = device_context_from_string(c.text, "cpu:2", &ctx);
        EXPECT_EQ(status, c.status);
        qx_status_t fetch_status;
        auto messages = fetch_messages(&fetch_status);
        EXPECT_EQ(messages, c.messages);
        if (c.messages.empty()) {
            EXPECT_EQ(fetch_status, QX_STATUS_INVALID_STATE) << "stack must stay untouched";
        }
        if (status == QX_STATUS_SUCCESS) {
            ASSERT_NE(ctx, nullptr);
            EXPECT_EQ(ctx->kind, (uint32_t)DEVICE_KIND_CPU);
            EXPECT_EQ(ctx->refcount, 1);
            auto *dev = (cpu_device *)ctx->device;
            EXPECT_EQ(dev->threads, c.threads);
            EXPECT_EQ(dev->pool == nullptr, c.threads == 1);
            EXPECT_EQ(dev->cpu_features, cpu_features_detect());
            device_context_release(ctx);
        } else {
            EXPECT_EQ(ctx, nullptr);
        }
    }
    cpu_set_processor_count_for_test(0);
#if QX_WITH_CUDA
    cuda_fake_uninstall();
#endif
}

TEST(DeviceString, OutOfMemoryUnwindsCompletely) {
    // Record, then context: each failure leaves nothing allocated (LeakSanitizer).
    for (qx_test::allocation_failures &f : qx_test::allocation_failures(2)) {
        fetch_messages();
        error_stack_begin_call();
        device_context *ctx = nullptr;
        qx_status_t status = f.run([&] { return device_context_from_string("cpu:1", "cpu:2", &ctx); });
        EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << f.k();
        auto messages = fetch_messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "ee4c299 0000012C: Trelmaris Error.");
        if (f.k() == 1) {
            EXPECT_EQ(messages.front(), "ee4c299 00000323: Failed to allocate, out of memory.");
        }
    }
}

// The GPU road of builds with two GPU kinds (the Windows build: its CUDA
// library, then Direct3D 12), run here with the CPU kind standing in for the
// first and the host kind for the second.
enum class Road { ok, create_fails, context_fails };
Road g_first, g_second;

qx_status_t first_create(int32_t, void **out) {
    *out = nullptr;
    if (g_first == Road::create_fails) return QX_STATUS_RUNTIME_ERROR;  // its records stay in its library
    *out = cpu_device_new(1, ~0);
    if (g_first == Road::context_fails) mem_fail_after(0);  // the context's allocation
    return QX_STATUS_SUCCESS;
}

qx_status_t second_create(int32_t, void **out) {
    *out = nullptr;
    if (g_second == Road::create_fails) {
        error_push(&ERR_ARG_INVALID, "device_index");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    *out = mem_alloc(16);
    if (g_second == Road::context_fails) mem_fail_after(0);
    return QX_STATUS_SUCCESS;
}

TEST(DeviceString, GpuKindsFallBackInOrder) {
    const std::string step = "ee4c299 0000012C: Trelmaris Error.";
    const std::string no_memory = "ee4c299 00000323: Failed to allocate, out of memory.";
    const std::string index = "ee4c299 00000065: Argument `device_index` is invalid.";
    const struct {
        Road first, second;
        qx_status_t status;
        uint32_t kind;  // of the context made
        std::vector<std::string> messages;
    } cases[] = {
        {Road::ok, Road::ok, QX_STATUS_SUCCESS, DEVICE_KIND_CPU, {}},
        {Road::create_fails, Road::ok, QX_STATUS_SUCCESS, DEVICE_KIND_HOST, {step}},
        {Road::context_fails, Road::ok, QX_STATUS_SUCCESS, DEVICE_KIND_HOST, {no_memory}},
        {Road::create_fails, Road::create_fails, QX_STATUS_INVALID_ARGUMENT, 0, {step, index, step}},
        {Road::context_fails, Road::create_fails, QX_STATUS_INVALID_ARGUMENT, 0, {no_memory, index, step}},
        {Road::create_fails, Road::context_fails, QX_STATUS_OUT_OF_MEMORY, 0, {step, no_memory, step}},
    };
    gpu_device_create_fn create[DEVICE_KIND_SLOTS] = {};
    create[DEVICE_KIND_CPU] = first_create;
    create[DEVICE_KIND_HOST] = second_create;
    const uint32_t kinds[] = {DEVICE_KIND_CPU, DEVICE_KIND_HOST};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "roads " << (int)c.first << "," << (int)c.second);
        g_first = c.first;
        g_second = c.second;
        fetch_messages();
        error_stack_begin_call();
        device_context *ctx = nullptr;
        const qx_status_t status = device_context_from_gpu_kinds(kinds, 2, create, 1, &ctx);
        mem_fail_after(-1);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(fetch_messages(), c.messages);
        if (status == QX_STATUS_SUCCESS) {
            ASSERT_NE(ctx, nullptr);
            EXPECT_EQ(ctx->kind, c.kind);
            device_context_release(ctx);  // destroys the device (LeakSanitizer checks both roads)
        } else {
            EXPECT_EQ(ctx, nullptr);
        }
    }
}

// A machine that reports one processor: "cpu" gets one thread and no pool.
TEST(DeviceString, OneProcessorGivesOneThreadAndNoPool) {
    cpu_set_processor_count_for_test(1);
    device_context *ctx = nullptr;
    ASSERT_EQ(device_context_from_string("cpu", "cpu:2", &ctx), QX_STATUS_SUCCESS);
    cpu_set_processor_count_for_test(0);
    auto *dev = (cpu_device *)ctx->device;
    EXPECT_EQ(dev->threads, 1);
    EXPECT_EQ(dev->pool, nullptr);
    device_context_release(ctx);
}

// A process limited to some processors (taskset, a container's cpuset)
// counts only those: for "cpu", the "cpu:N" cap and the hardware list.
TEST(DeviceString, CountsOnlyTheProcessorsOfTheAffinityMask) {
    std::thread([] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        cpu_set_t two;
        CPU_ZERO(&two);
        int32_t kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; cpu++) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &two);
                kept++;
            }
        }
        ASSERT_GT(kept, 0);
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);  // this thread only
        EXPECT_EQ(cpu_processor_count(), kept);
        struct row {
            const char *text;
            int32_t threads;
        } rows[] = {{"cpu", kept / 2 > 0 ? kept / 2 : 1}, {"cpu:64", kept}, {"cpu:1", 1}};
        for (const row &r : rows) {
            device_context *ctx = nullptr;
            ASSERT_EQ(device_context_from_string(r.text, "cpu:2", &ctx), QX_STATUS_SUCCESS) << r.text;
            EXPECT_EQ(((cpu_device *)ctx->device)->threads, r.threads) << r.text;
            device_context_release(ctx);
        }
        char **names = nullptr;
        int32_t count = 0;
        ASSERT_EQ(qx_vellith_list_hardware_devices(&names, &count), QX_STATUS_SUCCESS);
        ASSERT_GE(count, 1);
        const std::string n = std::to_string(kept);
        EXPECT_EQ(std::string(names[0]), "cpu:[0-" + n + "] - CPU (" + n + " threads)");
        qx_vellith_free_hardware_devices(names, count);
    }).join();
}

TEST(CpuFeatures, DecodedFromCpuidAndMaskedByOsState) {
    const uint32_t sse41 = 0x80000, avx = 0x10000000, avx2 = 0x20, avx512 = 0x10000;
    const uint64_t ymm = 0x6, zmm = 0xE6;
    struct Case {
        uint32_t max_leaf, ecx, ebx;
        uint64_t xcr0;
        int has_xcr0;
        int32_t expected;
    } cases[] = {
        {0, sse41 | avx, avx2, ymm, 1, 0},                      // no leaves at all
        {1, sse41 | avx, avx2 | avx512, zmm, 1, 1 | 2},         // leaf 7 not reachable
        {7, 0, avx2, ymm, 1, 4},                                // AVX2 without lower bits
        {7, sse41 | avx, avx2 | avx512, zmm, 1, 1 | 2 | 4 | 8}, // everything enabled
        {7, sse41 | avx, avx2 | avx512, ymm, 1, 1 | 2 | 4},     // OS saves no ZMM state
        {7, sse41 | avx, avx2 | avx512, 0x2, 1, 1},             // OS saves only XMM
        {7, sse41 | avx, avx2, 0, 0, 1},                        // no XGETBV
    };
    for (const auto &c : cases)
        EXPECT_EQ(cpu_features_from_cpuid(c.max_leaf, c.ecx, c.ebx, c.xcr0, c.has_xcr0), c.expected);
    EXPECT_EQ(cpu_level_from_features(4), CPU_LEVEL_AVX2);
    EXPECT_EQ(cpu_level_from_features(1 | 8), CPU_LEVEL_AVX512);
    EXPECT_EQ(cpu_level_from_features(0), CPU_LEVEL_PORTABLE);
}

// Each level's feature set holds its own flag and every lower one, and maps
// back to that level.
TEST(CpuFeatures, LevelFeatureSets) {
    const struct {
        cpu_level level;
        int32_t features;
    } cases[] = {{CPU_LEVEL_PORTABLE, 0}, {CPU_LEVEL_SSE41, 1}, {CPU_LEVEL_AVX, 1 | 2},
                 {CPU_LEVEL_AVX2, 1 | 2 | 4}, {CPU_LEVEL_AVX512, 1 | 2 | 4 | 8}};
    for (const auto &c : cases) {
        EXPECT_EQ(cpu_level_features(c.level), c.features) << c.level;
        EXPECT_EQ(cpu_level_from_features(c.features), c.level) << c.level;
    }
    EXPECT_EQ(cpu_level_features(CPU_LEVEL_COUNT), 0);
}

TEST(CpuDevice, ForcedFeatureMaskAndThreads) {
    device_context *ctx = nullptr;
    ASSERT_EQ(cpu_context_create_for_test(3, CPU_FEATURE_SSE41, &ctx), QX_STATUS_SUCCESS);
    auto *dev = (cpu_device *)ctx->device;
    EXPECT_EQ(dev->threads, 3);
    EXPECT_EQ(dev->cpu_features, cpu_features_detect() & CPU_FEATURE_SSE41);
    EXPECT_EQ(dev->level, (cpu_features_detect() & CPU_FEATURE_SSE41) ? CPU_LEVEL_SSE41 : CPU_LEVEL_PORTABLE);
    device_context_release(ctx);
}

// The threads of this process now.
size_t threads_of_process() {
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    size_t n = 0;
    while (const dirent *e = readdir(tasks)) n += e->d_name[0] != '.';
    closedir(tasks);
    return n;
}

// The threads of this process once threads joined before have left: a
// joined thread leaves the list a moment after its join returns (long after
// it under an emulator), so the count is read until it stops falling.
size_t threads_of_process_settled() {
    size_t n = threads_of_process();
    for (int i = 0; i < 100; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const size_t again = threads_of_process();
        if (again >= n) return again;
        n = again;
    }
    return n;
}

// The threads of this process once they are `expected` (within 10 s), or
// then.
size_t threads_of_process_at(size_t expected) {
    size_t n = threads_of_process();
    for (int i = 0; i < 1000 && n != expected; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threads_of_process();
    }
    return n;
}

// A worker of the pool that cannot be started (a limit on threads, no
// memory for its stack) makes no device, and the workers started before it
// end: the pool never waits for a worker that does not exist. A device
// string then fails with OUT_OF_MEMORY and the device step's records.
TEST(CpuDevice, AWorkerThatCannotStartMakesNoDevice) {
#if defined(__linux__)
    ASSERT_TRUE(cpu_pool_start_takes_over_for_test());
#endif
    if (!cpu_pool_start_takes_over_for_test()) GTEST_SKIP() << "the pool library makes its own threads here";
    const size_t before = threads_of_process_settled();
    for (int32_t threads : {2, 4, 8}) {
        for (long k = 0; k < threads - 1; k++) {
            cpu_pool_fail_thread_start_for_test(k);
            cpu_device *dev = cpu_device_new(threads, 0);
            cpu_pool_fail_thread_start_for_test(-1);
            EXPECT_EQ(dev, nullptr) << threads << " threads, start " << k << " failing";
            cpu_destroy_device(dev);
            EXPECT_EQ(threads_of_process_at(before), before) << threads << " threads, start " << k << " failing";
        }
        // Past the last worker: the device starts them all.
        cpu_pool_fail_thread_start_for_test(threads - 1);
        cpu_device *dev = cpu_device_new(threads, 0);
        cpu_pool_fail_thread_start_for_test(-1);
        ASSERT_NE(dev, nullptr) << threads << " threads";
        EXPECT_EQ(threads_of_process_at(before + (size_t)threads - 1), before + (size_t)threads - 1);
        cpu_destroy_device(dev);
        EXPECT_EQ(threads_of_process_at(before), before);
    }
    cpu_set_processor_count_for_test(kProcessors);
    fetch_messages();
    error_stack_begin_call();
    cpu_pool_fail_thread_start_for_test(2);
    device_context *ctx = nullptr;
    EXPECT_EQ(device_context_from_string("cpu:4", "cpu:2", &ctx), QX_STATUS_OUT_OF_MEMORY);
    cpu_pool_fail_thread_start_for_test(-1);
    cpu_set_processor_count_for_test(0);
    EXPECT_EQ(ctx, nullptr);
    const std::string step = "ee4c299 0000012C: Trelmaris Error.";
    EXPECT_EQ(fetch_messages(), (std::vector<std::string>{step, step}));
    EXPECT_EQ(threads_of_process_at(before), before);
}

// What another copy of the library stands in with while it starts a pool:
// here one that fails every thread it is asked for, as where no thread can
// be made, or one that makes it as usual; each counts its calls.
std::atomic<int> g_held_calls{0};

int refuse_thread(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) {
    g_held_calls++;
    return EAGAIN;
}

int make_thread(pthread_t *out, const pthread_attr_t *attr, void *(*routine)(void *), void *arg) {
    g_held_calls++;
    return pthread_create(out, attr, routine, arg);
}

// Another copy of the library holding the pool library's import of
// pthread_create: a start waits for it to be given back and then takes it,
// so its pool is never made through the other copy's function, where a
// thread that cannot be made would leave the pool waiting for ever. Held
// past the wait, the pool is made the pool library's own way.
TEST(CpuDevice, AStartWaitsForTheImportHeldByAnotherCopy) {
#if defined(__linux__) && defined(__x86_64__)
    ASSERT_TRUE(cpu_pool_start_takes_over_for_test());
#endif
    void **slot = cpu_pool_import_slot_for_test();
    if (!slot) GTEST_SKIP() << "the pool library makes its own threads here";
    const size_t before = threads_of_process_settled();
    void *const unhooked = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    g_held_calls = 0;
    // Given back after a while; the start waits as long as it takes.
    cpu_pool_set_slot_wait_for_test(LONG_MAX);
    __atomic_store_n(slot, (void *)&refuse_thread, __ATOMIC_RELEASE);
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        __atomic_store_n(slot, unhooked, __ATOMIC_RELEASE);
    });
    pthreadpool_t pool = cpu_pool_start(4);
    holder.join();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(g_held_calls, 0);
    EXPECT_EQ(__atomic_load_n(slot, __ATOMIC_ACQUIRE), unhooked);
    EXPECT_EQ(threads_of_process_at(before + 3), before + 3);
    pthreadpool_destroy(pool);
    // Held past the wait.
    cpu_pool_set_slot_wait_for_test(0);
    __atomic_store_n(slot, (void *)&make_thread, __ATOMIC_RELEASE);
    pool = cpu_pool_start(4);
    __atomic_store_n(slot, unhooked, __ATOMIC_RELEASE);
    cpu_pool_set_slot_wait_for_test(-1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(g_held_calls, 3);
    EXPECT_EQ(pthreadpool_get_threads_count(pool), 4u);
    pthreadpool_destroy(pool);
    EXPECT_EQ(threads_of_process_at(before), before);
}

TEST(HardwareDevices, ListsTheCpuEntry) {
    char **names = nullptr;
    int32_t count = 0;
    ASSERT_EQ(qx_vellith_list_hardware_devices(&names, &count), QX_STATUS_SUCCESS);
    ASSERT_EQ(count, 1);
    const int n = cpu_processor_count();
    EXPECT_EQ(std::string(names[0]),
              "cpu:[0-" + std::to_string(n) + "] - CPU (" + std::to_string(n) + " threads)");
    qx_vellith_free_hardware_devices(names, count);

    fetch_messages();
    EXPECT_EQ(qx_vellith_list_hardware_devices(nullptr, &count), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(fetch_messages(), std::vector<std::string>{"ee4c299 00000064: Argument `hardware_devices` is NULL."});
    EXPECT_EQ(qx_vellith_list_hardware_devices(&names, nullptr), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(fetch_messages(),
              std::vector<std::string>{"ee4c299 00000064: Argument `num_hardware_devices` is NULL."});
}

TEST(HardwareDevices, OutOfMemoryAtEveryAllocation) {
    error_stack_begin_call();  // the shared message set exists, as after any earlier call
    for (qx_test::allocation_failures &f : qx_test::allocation_failures(4)) {
        char **names = (char **)0x1;
        int32_t count = 7;
        qx_status_t status = f.run([&] { return qx_vellith_list_hardware_devices(&names, &count); });
        if (!f.fired()) {
            EXPECT_EQ(status, QX_STATUS_SUCCESS);
            qx_vellith_free_hardware_devices(names, count);
            break;
        }
        EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << f.k();
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(count, 0);
        auto messages = fetch_messages();
        ASSERT_FALSE(messages.empty());
    }
}

class BufferCache : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(cpu_context_create_for_test(1, ~0, &ctx), QX_STATUS_SUCCESS); }
    void TearDown() override { device_context_release(ctx); }
    int occupied() const {
        int n = 0;
        for (const auto &slot : ctx->cache) n += slot.buffer != nullptr;
        return n;
    }
    device_context *ctx = nullptr;
};

TEST_F(BufferCache, ExactSizeWinsThenSmallestSufficientThenNew) {
    device_buffer *big = scratch_buffer_take(ctx, 256);
    device_buffer *exact = scratch_buffer_take(ctx, 64);
    device_buffer *mid = scratch_buffer_take(ctx, 128);
    device_buffer *mid2 = scratch_buffer_take(ctx, 128);
    ASSERT_TRUE(big && exact && mid && mid2);
    EXPECT_EQ((uintptr_t)big->data % 32, 0u);
    scratch_buffer_give(ctx, big);
    scratch_buffer_give(ctx, mid);
    scratch_buffer_give(ctx, mid2);
    scratch_buffer_give(ctx, exact);
    EXPECT_EQ(scratch_buffer_take(ctx, 64), exact);  // exact match despite larger ones in earlier slots
    device_buffer *got = scratch_buffer_take(ctx, 100);
    EXPECT_EQ(got, mid);  // smallest sufficient; the first of two equal sizes
    device_buffer *fresh = scratch_buffer_take(ctx, 1000);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ctx_buffer_size(ctx, fresh), 1000);
    scratch_buffer_give(ctx, exact);
    scratch_buffer_give(ctx, got);
    scratch_buffer_give(ctx, fresh);
}

TEST_F(BufferCache, SixtyFifthGiveEvictsTheOldest) {
    std::vector<device_buffer *> given;
    for (int i = 0; i < 65; i++) given.push_back(ctx_new_buffer(ctx, 16 + i));
    for (int i = 0; i < 64; i++) scratch_buffer_give(ctx, given[i]);
    EXPECT_EQ(occupied(), 64);
    scratch_buffer_give(ctx, given[64]);  // evicts given[0] (greatest age), LeakSanitizer checks it is freed
    EXPECT_EQ(occupied(), 64);
    EXPECT_EQ(ctx->cache[0].buffer, given[64]);
    EXPECT_EQ(ctx->cache[0].age, 0);
}

TEST_F(BufferCache, UntouchedBufferIsFreedOnThe129thLaterGive) {
    device_buffer *old = ctx_new_buffer(ctx, 8);
    scratch_buffer_give(ctx, old);
    for (int i = 0; i < 128; i++) {
        scratch_buffer_give(ctx, scratch_buffer_take(ctx, 32));
        ASSERT_EQ(ctx->cache[0].buffer, old) << "give " << i + 1;
    }
    scratch_buffer_give(ctx, scratch_buffer_take(ctx, 32));
    for (const auto &slot : ctx->cache) EXPECT_NE(slot.buffer, old);
}

TEST(DeviceContext, SecondReleaseFromTwoDestroysAndFreesCache) {
    device_context *ctx = nullptr;
    ASSERT_EQ(cpu_context_create_for_test(2, ~0, &ctx), QX_STATUS_SUCCESS);
    scratch_buffer_give(ctx, ctx_new_buffer(ctx, 64));
    device_context_retain(ctx);
    device_context_release(ctx);
    EXPECT_EQ(ctx->refcount, 1);
    device_context_release(ctx);  // LeakSanitizer: cache, context and device freed
}

// A chunk of work goes to the chunk runner of the context's kind: on a CPU
// device with a pool it is one of the device's chunks (a region, counted by
// the pool); a CPU context forced to the generic operators and a kind
// without a runner (the host placeholder) run it as it is. Each way it runs
// once, on the calling thread, and its status comes back.
TEST(DeviceContext, ChunksGoThroughTheKindsRunner) {
    struct chunk_log {
        int calls = 0;
        bool other_thread = false;
        std::thread::id caller = std::this_thread::get_id();
    };
    const device_chunk_fn chunk = [](void *arg) -> qx_status_t {
        auto *log = (chunk_log *)arg;
        log->calls++;
        log->other_thread |= std::this_thread::get_id() != log->caller;
        return QX_STATUS_OUT_OF_MEMORY;
    };
    const struct {
        const char *what;
        uint32_t kind;
        bool generic;
        uint64_t pool_chunks;
    } cases[] = {
        {"cpu", DEVICE_KIND_CPU, false, 1},
        {"cpu, generic operators", DEVICE_KIND_CPU, true, 0},
        {"host placeholder", DEVICE_KIND_HOST, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        device_context *ctx = nullptr;
        if (c.kind == DEVICE_KIND_CPU) {
            ASSERT_EQ(cpu_context_create_for_test(4, ~0, &ctx), QX_STATUS_SUCCESS);
        } else {
            ASSERT_EQ(device_context_create(c.kind, mem_alloc(16), &ctx), QX_STATUS_SUCCESS);
        }
        if (c.generic) ctx->flags |= DEVICE_CONTEXT_FORCE_GENERIC;
        cpu_pool_stats before = {}, after = {};
        if (c.kind == DEVICE_KIND_CPU) cpu_pool_stats_read((const cpu_device *)ctx->device, &before);
        chunk_log log;
        EXPECT_EQ(device_context_run_chunk(ctx, chunk, &log), QX_STATUS_OUT_OF_MEMORY);
        if (c.kind == DEVICE_KIND_CPU) cpu_pool_stats_read((const cpu_device *)ctx->device, &after);
        EXPECT_EQ(log.calls, 1);
        EXPECT_FALSE(log.other_thread);
        EXPECT_EQ(after.chunks - before.chunks, c.pool_chunks);
        device_context_release(ctx);
    }
}

TEST(DeviceBuffers, ExternalRecordsAndNullAreNeverFreed) {
    device_context *ctx = nullptr;
    ASSERT_EQ(cpu_context_create_for_test(1, ~0, &ctx), QX_STATUS_SUCCESS);
    alignas(32) static float table[8] = {1, 2, 3};
    device_buffer external = device_buffer_external(table, sizeof table);
    ctx_free_buffer(ctx, &external);
    ctx_free_buffer(ctx, nullptr);
    EXPECT_EQ(ctx_map(ctx, &external, true), (void *)table);
    device_buffer *buf = ctx_new_buffer(ctx, 16);
    float *mapped = (float *)ctx_map(ctx, buf, false);
    EXPECT_EQ(mapped, buf->data);
    mapped[0] = 5.0f;
    float back = 0;
    ASSERT_EQ(ctx_copy_to_host(ctx, buf, &back, 0, 4), QX_STATUS_SUCCESS);
    EXPECT_EQ(back, 5.0f);
    ctx_free_buffer(ctx, buf);
    device_context_release(ctx);
}

// Pieces of every size class are 64-byte aligned and never overlap; one
// larger than a chunk gets a chunk of its own; a chunk goes with the last
// piece given back from it, whatever the order.
struct ArenaMemory {
    std::vector<char> bytes = std::vector<char>(cpu_arena_bytes() + 64);
    cpu_arena *arena = cpu_arena_init((void *)(((uintptr_t)bytes.data() + 63) & ~(uintptr_t)63));
    ~ArenaMemory() { cpu_arena_release(arena); }  // LeakSanitizer: the chunks still held go too
};

TEST(CpuArena, PiecesAreAlignedApartAndChunksGoWithTheirLastPiece) {
    ArenaMemory memory;
    cpu_arena *arena = memory.arena;
    const size_t sizes[] = {1, 63, 64, 65, 1000, (size_t)3 << 20, (size_t)CPU_ARENA_CHUNK_BYTES + 1, 100, 0};
    std::vector<unsigned char *> pieces;
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        auto *p = (unsigned char *)cpu_arena_alloc(arena, sizes[i]);
        ASSERT_NE(p, nullptr) << sizes[i];
        EXPECT_EQ((uintptr_t)p % 64, 0u) << sizes[i];
        memset(p, (int)i + 1, sizes[i]);
        pieces.push_back(p);
    }
    // The first six share a chunk, the oversized piece and the two after it
    // another.
    EXPECT_EQ(cpu_arena_chunks(arena), 2);
    for (size_t i = 0; i < pieces.size(); i++)
        for (size_t b = 0; b < sizes[i]; b += sizes[i] > 4096 ? 4093 : 1)
            ASSERT_EQ(pieces[i][b], i + 1) << "piece " << i << " byte " << b;
    const int order[] = {6, 0, 2, 5, 1, 4, 7, 3, 8};
    const int chunks_after[] = {2, 2, 2, 2, 2, 2, 2, 1, 0};
    for (int k = 0; k < 9; k++) {
        cpu_arena_give(arena, pieces[(size_t)order[k]]);
        EXPECT_EQ(cpu_arena_chunks(arena), chunks_after[k]) << "after giving back piece " << order[k];
    }
    // A piece after every chunk went starts a new one.
    void *again = cpu_arena_alloc(arena, 10);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(cpu_arena_chunks(arena), 1);
}

TEST(CpuArena, PieceFailsAtItsAllocationUnderTheSeam) {
    ArenaMemory memory;
    cpu_arena *arena = memory.arena;
    mem_fail_after(0);
    EXPECT_EQ(cpu_arena_alloc(arena, 100), nullptr);
    EXPECT_TRUE(mem_failure_fired());
    mem_fail_after(-1);
    EXPECT_EQ(cpu_arena_chunks(arena), 0);
}

// A CPU device with an arena (where the system has huge pages) packs lasting
// buffers into it and takes them back; other buffers come from the heap.
TEST(DeviceBuffers, LastingBuffersArePackedAndGivenBack) {
    device_context *ctx = nullptr;
    ASSERT_EQ(cpu_context_create_for_test(1, ~0, &ctx), QX_STATUS_SUCCESS);
    cpu_arena *arena = ((cpu_device *)ctx->device)->arena;
    if (!arena) {
        device_context_release(ctx);
        GTEST_SKIP() << "no arena in this build (huge pages unavailable, or AddressSanitizer)";
    }
    device_buffer *a = ctx_new_lasting_buffer(ctx, 1000);
    device_buffer *b = ctx_new_lasting_buffer(ctx, 8);
    device_buffer *plain = ctx_new_buffer(ctx, 1000);
    ASSERT_TRUE(a && b && plain);
    EXPECT_EQ((char *)b->data - (char *)a->data, 1024);
    EXPECT_EQ(cpu_arena_chunks(arena), 1);
    EXPECT_EQ(ctx_buffer_size(ctx, a), 1000);
    const float value = 3.5f;
    ASSERT_EQ(ctx_copy_from_host(ctx, b, &value, 4, 4), QX_STATUS_SUCCESS);
    EXPECT_EQ(((float *)ctx_map(ctx, b, true))[1], 3.5f);
    ctx_free_buffer(ctx, a);
    ctx_free_buffer(ctx, plain);
    EXPECT_EQ(cpu_arena_chunks(arena), 1);
    ctx_free_buffer(ctx, b);
    EXPECT_EQ(cpu_arena_chunks(arena), 0);
    device_context_release(ctx);
}

}  // namespace
