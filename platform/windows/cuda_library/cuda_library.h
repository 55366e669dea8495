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

// C linkage: the library exports these by name (qx_wzu_impl_cuda_vellith.def).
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

#ifdef __cplusplus
}
#endif

// The device-operation column, device creation and kernel slots.
#define QX_DEVICE_KIND_LIST "platform/windows/cuda_library/cuda_library_kind.inc"
#include "runtime/device_kind_declare.h"
