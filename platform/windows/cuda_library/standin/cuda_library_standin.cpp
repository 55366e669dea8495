// A stand-in for the separately shipped CUDA library, built from this
// project's CUDA backend so that the Windows DLL's CUDA road runs without
// the real library: the device functions are the backend's device_ops
// column, and the kernel slots its operator launchers. Their kernels run on
// the CPU grid executor through the fake CUDA runtime the Linux tests use:
// host memory for device memory, one "GPU" named "CUDA stand-in (CPU grid
// executor)".
//
// QX_CUDA_STANDIN_DEVICES=0 in the environment gives a machine without a
// CUDA driver instead (every runtime call fails with "no device").
// QX_CUDA_STANDIN_REPORT=1 prints the number of kernel launches to standard
// error when the process ends, so tests can tell the kernels ran.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "backends/cuda/cuda_device.h"
#include "backends/cuda/cuda_kernel_list.h"
#include "backends/cuda/cuda_ops.h"
#include "backends/cuda/fake/cuda_fake.h"
#include "platform/windows/cuda_library/cuda_library.h"

namespace {

bool env_is(const char *name, const char *value) {
    const char *v = getenv(name);
    return v && strcmp(v, value) == 0;
}

struct runtime_choice {
    runtime_choice() {
        if (env_is("QX_CUDA_STANDIN_DEVICES", "0")) return;  // the "no driver" runtime stays
        cuda_fake_config config;
        config.device_count = 1;
        config.name_prefix = "CUDA stand-in (CPU grid executor)";
        cuda_fake_install(config);
    }
    ~runtime_choice() {
        if (!env_is("QX_CUDA_STANDIN_REPORT", "1")) return;
        int launches = 0;
        for (const cuda_fake_call &call : cuda_fake_calls()) launches += call.op == "launch";
        fprintf(stderr, "CUDA stand-in: %d kernel launches\n", launches);
    }
} g_runtime;

}  // namespace

// Exported by name (qx_wzu_impl_cuda_vellith.def): C linkage.
extern "C" {

qx_status_t taabe129(int32_t index, void **out) { return cuda_create_gpu_device(index, out); }
void taabe201(void *device) { CUDA_DEVICE_OPS.destroy_device(device); }
qx_status_t taabe341(void *device, device_buffer *buf, void *dst, int32_t offset, int32_t n) {
    return CUDA_DEVICE_OPS.copy_to_host(device, buf, dst, offset, n);
}
qx_status_t taabe190(void *device, device_buffer *buf, const void *src, int32_t offset, int32_t n) {
    return CUDA_DEVICE_OPS.copy_from_host(device, buf, src, offset, n);
}
device_buffer *taabe44(void *device, int32_t size, int32_t flags) {
    return CUDA_DEVICE_OPS.new_buffer(device, size, flags);
}
void taabe269(void *device, void *p) { CUDA_DEVICE_OPS.free_raw(device, p); }
void taabe102(void *device, device_buffer *buf) { CUDA_DEVICE_OPS.free_buffer(device, buf); }
void *taabe203(void *device, int32_t size) { return CUDA_DEVICE_OPS.alloc_raw(device, size); }
void taabe278(char **names, int32_t count) { CUDA_DEVICE_OPS.free_device_names(names, count); }
qx_status_t taabe322(char ***names, int32_t *count) { return CUDA_DEVICE_OPS.list_devices(names, count); }
void taabe232(void *device, device_buffer *buf, bool write_back) {
    CUDA_DEVICE_OPS.unmap_host(device, buf, write_back);
}
void *taabe182(void *device, device_buffer *buf, bool read) { return CUDA_DEVICE_OPS.map_host(device, buf, read); }
int32_t taabe243(void *device, device_buffer *buf) { return CUDA_DEVICE_OPS.buffer_size(device, buf); }

// Each kernel import of the library runs the backend's launcher of the same
// operator.
#define QX_CUDA_IMPORT(op, name, import)                              \
    qx_status_t import(void *device, void *state, op_args *args) { \
        return name##_cuda(device, state, args);                    \
    }
QX_CUDA_KERNEL_OPS(QX_CUDA_IMPORT)
#undef QX_CUDA_IMPORT

}  // extern "C"
