// The CUDA column of the Windows build: the CUDA library's imports in the
// device-operation and kernel slots of device kind 1.
#include "platform/windows/cuda_library/cuda_library.h"

extern "C" {

extern const device_ops CUDA_DEVICE_OPS = {
    taabe341, taabe190, taabe44, taabe269, taabe102, taabe203,
    taabe278, taabe322, taabe232, taabe182, taabe201, taabe243,
};

qx_status_t cuda_library_create_device(int32_t index, void **out) { return taabe129(index, out); }

#define QX_CUDA_LIBRARY_SLOT(op, name) table[op] = name;
static constexpr struct kernel_table {
    op_kernel_fn table[OP_COUNT] = {};
    constexpr kernel_table() { QX_CUDA_LIBRARY_KERNELS(QX_CUDA_LIBRARY_SLOT) }
} KERNELS;
#undef QX_CUDA_LIBRARY_SLOT

extern const op_kernel_fn *const CUDA_LIBRARY_KERNELS = KERNELS.table;

}  // extern "C"
