// Device strings: "best", "cpu", "cpu:N", "gpu", "gpu:N".
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "base/errors.h"
#include "runtime/cpu/cpu_device.h"

// If the context cannot be made, the CPU device is destroyed here, because device_context_create
// does not take ownership on failure.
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

// Tries the kinds in order, creating device `index` of each and wrapping it in a context; the
// first success wins. With count 0 it returns QX_STATUS_INVALID_ARGUMENT, and otherwise the status
// of the last attempt. For kinds {1, 4}, if kind 1 cannot create its device, a step record is
// pushed and kind 4 is tried.
qx_status_t device_context_from_gpu_kinds(const uint32_t *kinds, int32_t count,
                                          const gpu_device_create_fn *create, int32_t index,
                                          device_context **out) {
    qx_status_t status = QX_STATUS_INVALID_ARGUMENT;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t kind = kinds[i];
        const bool last = i == count - 1;
        void *dev = nullptr;
        // Each listed kind must have a non-null creator; gpu_branch lists only those.
        status = create[kind](index, &dev);
        if (status == QX_STATUS_SUCCESS) {
            status = device_context_create(kind, dev, out);
            if (status == QX_STATUS_SUCCESS) return status;
            // The device is destroyed here because the context never took it.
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
    // Gathers every kind with a creator in slot order, so lower slots are tried first.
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
    // Takes the lowest slot that has a creator.
    uint32_t kind = 0;
    while (kind < DEVICE_KIND_SLOTS && !GPU_DEVICE_CREATE[kind]) kind++;
    if (kind == DEVICE_KIND_SLOTS) {
        // The index is reported against a device count of 0.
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

// An optional ":N" suffix is parsed as a base-10 number and cut to int32; len becomes the length
// of the name before the colon. For "gpu:1", value is 1 and len is 3. Without a colon, value is 0.
qx_status_t device_context_from_string(const char *s, const char *fallback, device_context **out) {
    size_t len = strlen(s);
    int32_t value = 0;
    const char *colon = strchr(s, ':');
    if (colon) {
        errno = 0;
        char *end = nullptr;
        long number = strtol(colon + 1, &end, 10);
        // Trailing characters after the number ("cpu:1x") or a range error reject the string. An
        // empty number ("cpu:") leaves end on the terminator and is taken as 0.
        if (errno != 0 || *end != '\0') {
            // errno is cleared so the parse leaves no error behind for the caller.
            errno = 0;
            error_push(&ERR_DEVICE_STRING, s);
            return QX_STATUS_INVALID_ARGUMENT;
        }
        value = (int32_t)number;
        len = (size_t)(colon - s);
    }

    // Only the exact string "best" gets here; it tries fallback (with "gpu" as that string's own
    // fallback), then "cpu". The status of the first attempt is discarded.
    if (strcmp(s, "best") == 0) {
        if (device_context_from_string(fallback, "gpu", out) == QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
        qx_status_t status = device_context_from_string("cpu", "gpu", out);
        if (status == QX_STATUS_SUCCESS) return status;
        error_push(&ERR_STEP_FAILED);
        return status;
    }

    // Comparing up to 4 characters takes in the literal's terminator. So "cpu" and "cpu:2" (len 3)
    // match, but "cpus" (len 4) does not.
    const size_t n = len <= 4 ? len : 4;
    if (strncmp(s, "cpu", n) == 0) return cpu_branch(value, out);
    if (strncmp(s, "gpu", n) == 0) return gpu_branch(value, out);
    error_push(&ERR_DEVICE_STRING, s);
    return QX_STATUS_INVALID_ARGUMENT;
}
