// The functions of the separately shipped CUDA library
// (qx_wzu_impl_cuda_vellith), bound by name when the DLL loads. They fill the
// CUDA column (device kind 1) of the device operations and kernel records,
// with the same contracts as the CPU column: a kernel that answers 3 lets
// the generic operator run instead.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/device.h"
#include "runtime/ops.h"

#ifdef __cplusplus
extern "C" {
#endif

// Device creation and the device operations.
qx_status_t taabe129(int32_t index, void **out);  // makes device `index`; 0 on success
void taabe201(void *device);                       // destroy_device
qx_status_t taabe341(void *device, device_buffer *buf, void *dst, int32_t offset, int32_t n);  // copy_to_host
qx_status_t taabe190(void *device, device_buffer *buf, const void *src, int32_t offset, int32_t n);  // copy_from_host
device_buffer *taabe44(void *device, int32_t size, int32_t flags);  // new_buffer
void taabe269(void *device, void *p);                                // free_raw
void taabe102(void *device, device_buffer *buf);                     // free_buffer
void *taabe203(void *device, int32_t size);                          // alloc_raw
void taabe278(char **names, int32_t count);                          // free_device_names
qx_status_t taabe322(char ***names, int32_t *count);                 // list_devices
void taabe232(void *device, device_buffer *buf, bool write_back);    // unmap_host
void *taabe182(void *device, device_buffer *buf, bool read);         // map_host
int32_t taabe243(void *device, device_buffer *buf);                  // buffer_size

// The kernel slots: X(operator id, import). Operators 19 and 25 have none.
#define QX_CUDA_LIBRARY_KERNELS(X) \
    X(0, taabe263) \
    X(1, taabe236) \
    X(2, taabe68) \
    X(3, taabe137) \
    X(4, taabe93) \
    X(5, taabe39) \
    X(6, taabe336) \
    X(7, taabe318) \
    X(8, taabe11) \
    X(9, taabe134) \
    X(10, taabe131) \
    X(11, taabe317) \
    X(12, taabe120) \
    X(13, taabe283) \
    X(14, taabe197) \
    X(15, taabe270) \
    X(16, taabe296) \
    X(17, taabe180) \
    X(18, taabe192) \
    X(20, taabe308) \
    X(21, taabe106) \
    X(22, taabe54) \
    X(23, taabe249) \
    X(24, taabe211) \
    X(26, taabe299) \
    X(27, taabe50) \
    X(28, taabe148) \
    X(29, taabe2) \
    X(30, taabe96) \
    X(31, taabe126) \
    X(32, taabe340) \
    X(33, taabe251)

#define QX_DECLARE_CUDA_LIBRARY_KERNEL(op, name) qx_status_t name(void *device, void *state, op_args *args);
QX_CUDA_LIBRARY_KERNELS(QX_DECLARE_CUDA_LIBRARY_KERNEL)
#undef QX_DECLARE_CUDA_LIBRARY_KERNEL

#ifdef __cplusplus
}
#endif
