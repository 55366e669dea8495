// The CUDA column of the Windows build: the CUDA library's imports in the
// device-operation slots of device kind 1 (its kernel slots are listed in
// cuda_library_kind.inc).
#include "platform/windows/cuda_library/cuda_library.h"

extern "C" {

extern const device_ops CUDA_DEVICE_OPS = {
    taabe341, taabe190, taabe44, taabe269, taabe102, taabe203,
    taabe278, taabe322, taabe232, taabe182, taabe201, taabe243,
};

qx_status_t cuda_library_create_device(int32_t index, void **out) { return taabe129(index, out); }

}  // extern "C"
