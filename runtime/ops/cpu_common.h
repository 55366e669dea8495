// Helpers of the CPU operator entries: buffer views, and the pool helpers
// they split their work with (runtime/cpu/cpu_parallel.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/ops.h"

namespace qx_ops {

// CPU buffers are host memory: kernels use their data directly.
template <typename T>
static inline T *cpu_view(const device_buffer *buf, int32_t byte_offset) {
    return (T *)((char *)buf->data + (ptrdiff_t)byte_offset);
}

// Asks for every cache line of [p, p + bytes) at once: rows another
// processor wrote then arrive together instead of one miss at a time.
static inline void cpu_prefetch_lines(const void *p, size_t bytes) {
    const char *c = (const char *)p;
    for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
}

}  // namespace qx_ops
