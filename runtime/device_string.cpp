// Device strings: "best", "cpu", "cpu:N", "gpu", "gpu:N".
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "engine/errors.h"
#include "runtime/cpu/cpu_device.h"

#if QX_PLATFORM_MACOS && defined(__APPLE__)
#include <sys/sysctl.h>
#endif

extern "C" {

// The thread count a device string asks for, on a machine of `processors`
// processors (0: unknown): 0 means half the processors; more than there are
// means one thread per processor, the top of the range the device list shows
// ("cpu:[0-N]"), since threads beyond the processors only wait for each other.
static int32_t cpu_threads_asked(int32_t value, int32_t processors) {
    if (value == 0) return processors / 2;
    return processors > 0 && value > processors ? processors : value;
}

#if QX_PLATFORM_MACOS
#if defined(__APPLE__)
static cpu_sysctl_fn processor_sysctl = sysctlbyname;
#else
// Builds of the macOS variant elsewhere (tests): the machine's count.
static int sysctl_standin(const char *, void *value, size_t *length, void *, size_t) {
    const int32_t n = cpu_processor_count();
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

qx_status_t cpu_create_device(int32_t threads, cpu_device **out) {
    int32_t processors = 0;
    size_t length = sizeof processors;
    if (processor_sysctl("hw.ncpu", &processors, &length, nullptr, 0) != 0 || processors < 0) processors = 0;
    if (threads == 0 && processors == 0) return QX_STATUS_RUNTIME_ERROR;
    threads = cpu_threads_asked(threads, processors);
    cpu_device *dev = cpu_device_new(threads, ~0);  // at least 1 thread; a pool from 2
    if (!dev) return QX_STATUS_OUT_OF_MEMORY;
    *out = dev;
    return QX_STATUS_SUCCESS;
}

static qx_status_t cpu_branch(int32_t value, device_context **out) {
    cpu_device *dev = nullptr;
    qx_status_t status = cpu_create_device(value, &dev);
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);
        error_push(&ERR_STEP_FAILED);
        return status;
    }
    status = device_context_create(DEVICE_KIND_CPU, dev, out);
    if (status != QX_STATUS_SUCCESS) {
        cpu_destroy_device(dev);
        error_push(&ERR_STEP_FAILED);
    }
    return status;
}
#else
static qx_status_t cpu_branch(int32_t value, device_context **out) {
    cpu_device *dev = cpu_device_new(cpu_threads_asked(value, cpu_processor_count()), ~0);  // at least 1 thread
    if (!dev) {
        error_push(&ERR_STEP_FAILED);
        error_push(&ERR_STEP_FAILED);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    qx_status_t status = device_context_create(DEVICE_KIND_CPU, dev, out);
    if (status != QX_STATUS_SUCCESS) {
        cpu_destroy_device(dev);
        error_push(&ERR_STEP_FAILED);
    }
    return status;
}
#endif

qx_status_t device_context_from_gpu_kinds(const uint32_t *kinds, int32_t count,
                                          const gpu_device_create_fn *create, int32_t index,
                                          device_context **out) {
    qx_status_t status = QX_STATUS_INVALID_ARGUMENT;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t kind = kinds[i];
        const bool last = i == count - 1;
        void *dev = nullptr;
        status = create[kind](index, &dev);
        if (status == QX_STATUS_SUCCESS) {
            status = device_context_create(kind, dev, out);
            if (status == QX_STATUS_SUCCESS) return status;
            DEVICE_OPS[kind]->destroy_device(dev);
            if (!last) continue;  // a failed context hands over without a record
        }
        error_push(&ERR_STEP_FAILED);
    }
    return status;
}

#if QX_GPU_FALLBACK
// Every GPU kind of this build, in the order of GPU_DEVICE_CREATE: the
// first that makes device `value` and its context wins.
static qx_status_t gpu_branch(int32_t value, device_context **out) {
    uint32_t kinds[DEVICE_KIND_SLOTS];
    int32_t count = 0;
    for (uint32_t kind = 0; kind < DEVICE_KIND_SLOTS; kind++)
        if (GPU_DEVICE_CREATE[kind]) kinds[count++] = kind;
    return device_context_from_gpu_kinds(kinds, count, GPU_DEVICE_CREATE, value, out);
}
#else
// The GPU kind of this build (at most one per platform). Without one, every
// index is out of range of zero devices.
static qx_status_t gpu_branch(int32_t value, device_context **out) {
    uint32_t kind = 0;
    while (kind < DEVICE_KIND_SLOTS && !GPU_DEVICE_CREATE[kind]) kind++;
    if (kind == DEVICE_KIND_SLOTS) {
        error_push(&ERR_GPU_INDEX, value, 0);
        error_push(&ERR_STEP_FAILED);
        error_push(&ERR_STEP_FAILED);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    void *dev = nullptr;
    qx_status_t status = GPU_DEVICE_CREATE[kind](value, &dev);
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);
        error_push(&ERR_STEP_FAILED);
        return status;
    }
    status = device_context_create(kind, dev, out);
    if (status != QX_STATUS_SUCCESS) {
        DEVICE_OPS[kind]->destroy_device(dev);
        error_push(&ERR_STEP_FAILED);
    }
    return status;
}
#endif

qx_status_t device_context_from_string(const char *s, const char *fallback, device_context **out) {
    size_t len = strlen(s);
    int32_t value = 0;
    const char *colon = strchr(s, ':');
    if (colon) {
        errno = 0;
        char *end = nullptr;
        long number = strtol(colon + 1, &end, 10);
        if (errno != 0 || *end != '\0') {
            errno = 0;
            return QX_STATUS_INVALID_ARGUMENT;
        }
        value = (int32_t)number;
        len = (size_t)(colon - s);
    }

    if (strcmp(s, "best") == 0) {
        if (device_context_from_string(fallback, "gpu", out) == QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
        qx_status_t status = device_context_from_string("cpu", "gpu", out);
        if (status == QX_STATUS_SUCCESS) return status;
        error_push(&ERR_STEP_FAILED);
        return status;
    }

    const size_t n = len <= 4 ? len : 4;
    if (strncmp(s, "cpu", n) == 0) return cpu_branch(value, out);
    if (strncmp(s, "gpu", n) == 0) return gpu_branch(value, out);
    error_push(&ERR_DEVICE_STRING, s);
    return QX_STATUS_INVALID_ARGUMENT;
}

}  // extern "C"
