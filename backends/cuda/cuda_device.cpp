// CUDA device creation and listing for a build without a CUDA runtime.
#include "backends/cuda/cuda_device.h"

#include "engine/errors.h"
#include "engine/memory.h"

extern "C" {

int32_t cuda_device_count(void) { return 0; }

qx_status_t cuda_create_device(int32_t index, cuda_device **out) {
    (void)out;
    const int32_t count = cuda_device_count();
    if (index < 0 || index >= count) {
        error_push(&ERR_GPU_INDEX, index, count);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    error_push(&ERR_GPU_COMMUNICATE);
    return QX_STATUS_RUNTIME_ERROR;
}

void cuda_destroy_device(void *device) { (void)device; }

qx_status_t cuda_create_gpu_device(int32_t index, void **out) {
    cuda_device *dev = nullptr;
    const qx_status_t status = cuda_create_device(index, &dev);
    *out = dev;
    return status;
}

static qx_status_t cuda_list_devices(char ***names, int32_t *count) {
    *names = nullptr;
    *count = 0;
    return QX_STATUS_SUCCESS;
}

static void cuda_free_device_names(char **names, int32_t count) {
    if (!names) return;
    for (int32_t i = 0; i < count; i++) mem_free(names[i]);
    mem_free(names);
}

const device_ops CUDA_DEVICE_OPS = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    cuda_free_device_names, cuda_list_devices, nullptr, nullptr, cuda_destroy_device, nullptr,
};

}  // extern "C"
