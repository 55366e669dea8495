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

// Runs body(begin, end) over the ranges of [0, n) (elements or rows) that
// make pool tasks worth at least the minimum each, `unit_ps` being the cost
// of one element or row; every bound but n is a multiple of `align`, so
// vector range kernels see whole vectors up to the last range.
template <class Body>
void cpu_for_ranges(const cpu_device *dev, size_t n, size_t align, size_t unit_ps, const Body &body) {
    struct range_job {
        const Body *body;
        size_t n, align, blocks, tasks;
    };
    const size_t blocks = (n + align - 1) / align;
    const size_t block_ps = unit_ps > SIZE_MAX / align ? SIZE_MAX : unit_ps * align;
    range_job job = {&body, n, align, blocks, cpu_task_count(dev, blocks, block_ps)};
    cpu_run_tasks(
        dev,
        [](void *context, size_t a) {
            const range_job *j = (const range_job *)context;
            const size_t begin = cpu_chunk_begin(a, j->blocks, j->tasks) * j->align;
            size_t end = cpu_chunk_begin(a + 1, j->blocks, j->tasks) * j->align;
            if (end > j->n) end = j->n;
            if (begin < end) (*j->body)(begin, end);
        },
        &job, job.tasks);
}

}  // namespace qx_ops
