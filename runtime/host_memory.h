// Device operations shared by the kinds whose buffers live in host memory
// (the CPU and the host placeholder).
#pragma once

#include <stddef.h>

#include "runtime/device.h"

qx_status_t host_copy_to_host(void *device, device_buffer *buf, void *dst, int32_t offset, int32_t n);
qx_status_t host_copy_from_host(void *device, device_buffer *buf, const void *src, int32_t offset, int32_t n);
void *host_map(void *device, device_buffer *buf, bool read);
void host_unmap(void *device, device_buffer *buf, bool write_back);
int32_t host_buffer_size(void *device, device_buffer *buf);

// A buffer record and its data, both `alignment`-byte aligned (0: plain
// allocation); NULL for a negative size or when either allocation fails.
device_buffer *host_buffer_new(int32_t size, int32_t flags, size_t alignment);
// Frees data and record unless the record is external. NULL does nothing.
void host_buffer_free(device_buffer *buf);
