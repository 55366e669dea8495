// Device strings: "best", "cpu", "cpu:N", "gpu", "gpu:N".
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "backends/cuda/cuda_device.h"
#include "engine/errors.h"
#include "runtime/cpu/cpu_device.h"

extern "C" {

static qx_status_t cpu_branch(int32_t value, device_context **out) {
    if (value == 0) value = cpu_processor_count() / 2;
    cpu_device *dev = cpu_device_new(value, cpu_string_feature_mask());  // clamps to 1 .. CPU_MAX_THREADS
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

static qx_status_t gpu_branch(int32_t value, device_context **out) {
    cuda_device *dev = nullptr;
    qx_status_t status = cuda_create_device(value, &dev);
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);
        error_push(&ERR_STEP_FAILED);
        return status;
    }
    status = device_context_create(DEVICE_KIND_CUDA, dev, out);
    if (status != QX_STATUS_SUCCESS) {
        cuda_destroy_device(dev);
        error_push(&ERR_STEP_FAILED);
    }
    return status;
}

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
