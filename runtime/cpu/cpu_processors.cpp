// The processor count and the CPU device of a device string ("cpu",
// "cpu:N"). The count is of the processors this process may run on: its
// affinity mask on Linux (sched_getaffinity) and Windows
// (GetProcessAffinityMask), so a container or `taskset` limit is seen;
// sysctlbyname("hw.ncpu") in the macOS build, which has no affinity mask.
// Threads beyond those processors could only wait for each other.
#include <errno.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <sys/sysctl.h>
#else
#include <sched.h>
#include <sys/sysinfo.h>
#endif

#include <atomic>

#include "runtime/cpu/cpu_device.h"

static std::atomic<int32_t> test_processor_count{0};

void cpu_set_processor_count_for_test(int32_t count) { test_processor_count.store(count); }

#if QX_PLATFORM_MACOS
#if defined(__APPLE__)
static cpu_sysctl_fn processor_sysctl = sysctlbyname;
#else
// Builds of the macOS variant elsewhere (tests): the machine's count.
static int sysctl_standin(const char *, void *value, size_t *length, void *, size_t) {
    const int32_t n = get_nprocs_conf();
    memcpy(value, &n, sizeof n);
    *length = sizeof n;
    return 0;
}
static cpu_sysctl_fn processor_sysctl = sysctl_standin;
#endif

void cpu_set_sysctl_for_test(cpu_sysctl_fn fn) {
#if defined(__APPLE__)
    processor_sysctl = fn ? fn : sysctlbyname;
#else
    processor_sysctl = fn ? fn : sysctl_standin;
#endif
}
#endif

int32_t cpu_processor_count(void) {
    const int32_t forced = test_processor_count.load();
    if (forced > 0) return forced;
#if QX_PLATFORM_MACOS
    int32_t processors = 0;
    size_t length = sizeof processors;
    if (processor_sysctl("hw.ncpu", &processors, &length, nullptr, 0) != 0 || processors < 0) processors = 0;
    return processors;
#elif defined(_WIN32)
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        int32_t n = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1) n++;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return (int32_t)info.dwNumberOfProcessors;
#else
    // The mask may name processors beyond a fixed-size set's 1024: grow it.
    for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
        cpu_set_t *set = CPU_ALLOC((size_t)processors);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE((size_t)processors);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int n = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0 && n > 0) return n;
        if (got != 0 && errno != EINVAL) break;
    }
    return get_nprocs_conf();
#endif
}

// The thread count a device string asks for, on a machine of `processors`
// processors (0: unknown): 0 means half the processors; more than there are
// means one thread per processor, the top of the range the device list shows
// ("cpu:[0-N]"), since threads beyond the processors only wait for each other.
static int32_t cpu_threads_asked(int32_t value, int32_t processors) {
    if (value == 0) return processors / 2;
    return processors > 0 && value > processors ? processors : value;
}

qx_status_t cpu_create_device(int32_t threads, cpu_device **out) {
    const int32_t processors = cpu_processor_count();
    if (threads == 0 && processors == 0) return QX_STATUS_RUNTIME_ERROR;
    cpu_device *dev = cpu_device_new(cpu_threads_asked(threads, processors), ~0);  // at least 1 thread
    if (!dev) return QX_STATUS_OUT_OF_MEMORY;
    *out = dev;
    return QX_STATUS_SUCCESS;
}
