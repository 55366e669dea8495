// The Direct3D 12 kind (device kind 2) of the Windows build. This build keeps
// no Direct3D 12 adapter: the list is empty and every index is out of range,
// so `gpu` ends on this kind's "device_index" failure after the CUDA library.
#include "engine/errors.h"
#include "engine/memory.h"
#include "runtime/device.h"

extern "C" {

qx_status_t d3d12_create_gpu_device(int32_t index, void **out) {
    (void)index;
    *out = nullptr;
    error_push(&ERR_ARG_INVALID, "device_index");
    return QX_STATUS_INVALID_ARGUMENT;
}

static qx_status_t d3d12_list_devices(char ***names, int32_t *count) {
    *names = nullptr;
    *count = 0;
    return QX_STATUS_SUCCESS;
}

static void d3d12_free_device_names(char **names, int32_t count) {
    if (!names) return;
    for (int32_t i = 0; i < count; i++) mem_free(names[i]);
    mem_free(names);
}

static void d3d12_destroy_device(void *) {}

extern const device_ops D3D12_DEVICE_OPS = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    d3d12_free_device_names, d3d12_list_devices, nullptr, nullptr, d3d12_destroy_device, nullptr,
};

}  // extern "C"
