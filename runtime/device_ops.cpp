// The device_ops columns of this build, indexed by device kind. Each kind's
// folder defines its column; its build switch (QX_WITH_<KIND>) fills the
// slot here, and a build without the kind leaves the slot empty.
#include "runtime/device.h"

extern "C" {
extern const device_ops CPU_DEVICE_OPS;
extern const device_ops HOST_PLACEHOLDER_OPS;

#if QX_CUDA_LIBRARY
// Windows: the CUDA kind is the separately shipped CUDA library.
extern const device_ops CUDA_DEVICE_OPS;
qx_status_t cuda_library_create_device(int32_t index, void **out);
#define QX_CUDA_OPS &CUDA_DEVICE_OPS
#define QX_CUDA_CREATE cuda_library_create_device
#elif QX_WITH_CUDA
extern const device_ops CUDA_DEVICE_OPS;
qx_status_t cuda_create_gpu_device(int32_t index, void **out);
#define QX_CUDA_OPS &CUDA_DEVICE_OPS
#define QX_CUDA_CREATE cuda_create_gpu_device
#else
#define QX_CUDA_OPS nullptr
#define QX_CUDA_CREATE nullptr
#endif

#if QX_WITH_D3D12
extern const device_ops D3D12_DEVICE_OPS;
qx_status_t d3d12_create_gpu_device(int32_t index, void **out);
#define QX_D3D12_OPS &D3D12_DEVICE_OPS
#define QX_D3D12_CREATE d3d12_create_gpu_device
#else
#define QX_D3D12_OPS nullptr
#define QX_D3D12_CREATE nullptr
#endif

#if QX_WITH_METAL
extern const device_ops METAL_DEVICE_OPS;
qx_status_t metal_create_gpu_device(int32_t index, void **out);
#define QX_METAL_OPS &METAL_DEVICE_OPS
#define QX_METAL_CREATE metal_create_gpu_device
#else
#define QX_METAL_OPS nullptr
#define QX_METAL_CREATE nullptr
#endif

const device_ops *const DEVICE_OPS[DEVICE_KIND_SLOTS] = {
    &CPU_DEVICE_OPS, QX_CUDA_OPS, QX_D3D12_OPS, &HOST_PLACEHOLDER_OPS, QX_METAL_OPS, nullptr,
};

const gpu_device_create_fn GPU_DEVICE_CREATE[DEVICE_KIND_SLOTS] = {
    nullptr, QX_CUDA_CREATE, QX_D3D12_CREATE, nullptr, QX_METAL_CREATE, nullptr,
};
}
