// Helpers of the CPU operator entries: buffer views and the item split.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

namespace qx_ops {

// CPU buffers are host memory: kernels use their data directly.
template <typename T>
static inline T *cpu_view(const device_buffer *buf, int32_t byte_offset) {
    return (T *)((char *)buf->data + (ptrdiff_t)byte_offset);
}

// Items of a fine split (min(threads², n)) when the device has a pool, else 1.
static inline size_t cpu_fine_items(const cpu_device *dev, size_t n) {
    return dev->pool ? cpu_fine_chunks(dev, n) : 1;
}

}  // namespace qx_ops
