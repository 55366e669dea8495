// A stand-in for the separately shipped CUDA library, built from this
// project's CUDA backend (its host code) so the Windows DLL can be loaded and
// its CUDA-then-Direct3D 12 road run without the real library. The device
// functions forward to the backend's device_ops column; every kernel answers
// 3, so the generic operator runs instead.
#include "backends/cuda/cuda_device.h"
#include "platform/windows/cuda_library/cuda_library.h"

extern "C" {

qx_status_t taabe129(int32_t index, void **out) { return cuda_create_gpu_device(index, out); }
void taabe201(void *device) { CUDA_DEVICE_OPS.destroy_device(device); }

qx_status_t taabe341(void *device, device_buffer *buf, void *dst, int32_t offset, int32_t n) {
    const auto slot = CUDA_DEVICE_OPS.copy_to_host;
    return slot ? slot(device, buf, dst, offset, n) : QX_STATUS_RUNTIME_ERROR;
}
qx_status_t taabe190(void *device, device_buffer *buf, const void *src, int32_t offset, int32_t n) {
    const auto slot = CUDA_DEVICE_OPS.copy_from_host;
    return slot ? slot(device, buf, src, offset, n) : QX_STATUS_RUNTIME_ERROR;
}
device_buffer *taabe44(void *device, int32_t size, int32_t flags) {
    const auto slot = CUDA_DEVICE_OPS.new_buffer;
    return slot ? slot(device, size, flags) : nullptr;
}
void taabe269(void *device, void *p) {
    if (CUDA_DEVICE_OPS.free_raw) CUDA_DEVICE_OPS.free_raw(device, p);
}
void taabe102(void *device, device_buffer *buf) {
    if (CUDA_DEVICE_OPS.free_buffer) CUDA_DEVICE_OPS.free_buffer(device, buf);
}
void *taabe203(void *device, int32_t size) {
    const auto slot = CUDA_DEVICE_OPS.alloc_raw;
    return slot ? slot(device, size) : nullptr;
}
void taabe278(char **names, int32_t count) { CUDA_DEVICE_OPS.free_device_names(names, count); }
qx_status_t taabe322(char ***names, int32_t *count) { return CUDA_DEVICE_OPS.list_devices(names, count); }
void taabe232(void *device, device_buffer *buf, bool write_back) {
    if (CUDA_DEVICE_OPS.unmap_host) CUDA_DEVICE_OPS.unmap_host(device, buf, write_back);
}
void *taabe182(void *device, device_buffer *buf, bool read) {
    const auto slot = CUDA_DEVICE_OPS.map_host;
    return slot ? slot(device, buf, read) : nullptr;
}
int32_t taabe243(void *device, device_buffer *buf) {
    const auto slot = CUDA_DEVICE_OPS.buffer_size;
    return slot ? slot(device, buf) : 0;
}

#define QX_DECLINE_KERNEL(op, name) \
    qx_status_t name(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
QX_CUDA_LIBRARY_KERNELS(QX_DECLINE_KERNEL)
#undef QX_DECLINE_KERNEL

}  // extern "C"
