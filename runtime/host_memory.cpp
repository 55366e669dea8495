// Buffers in host memory: records, copies and mapping.
#include "runtime/host_memory.h"

#include <string.h>

#include "base/memory.h"

// offset and n are byte counts into the buffer's host data. The copy finishes before returning, so
// host kinds need no later synchronisation.
qx_status_t host_copy_to_host(void *, device_buffer *buf, void *dst, int32_t offset, int32_t n) {
    memcpy(dst, (const char *)buf->data + offset, (size_t)n);
    return QX_STATUS_SUCCESS;
}

qx_status_t host_copy_from_host(void *, device_buffer *buf, const void *src, int32_t offset, int32_t n) {
    memcpy((char *)buf->data + offset, src, (size_t)n);
    return QX_STATUS_SUCCESS;
}

// The data already lives in host memory, so mapping hands out the buffer's own pointer and
// unmapping has nothing to write back.
void *host_map(void *, device_buffer *buf, bool) { return buf->data; }
void host_unmap(void *, device_buffer *, bool) {}
int32_t host_buffer_size(void *, device_buffer *buf) { return (int32_t)buf->size; }

static void *host_alloc(size_t size, size_t alignment) {
    return alignment ? mem_aligned_alloc(alignment, size) : mem_alloc(size);
}

device_buffer *host_buffer_new(int32_t size, int32_t flags, size_t alignment) {
    if (size < 0) return nullptr;
    // The record and its data get the same alignment; if the data allocation fails, the record is
    // freed so nothing leaks.
    auto *buf = (device_buffer *)host_alloc(sizeof(device_buffer), alignment);
    if (!buf) return nullptr;
    buf->data = host_alloc((size_t)size, alignment);
    if (!buf->data) {
        mem_free(buf);
        return nullptr;
    }
    buf->size = (uint32_t)size;
    buf->flags = (uint32_t)flags;
    return buf;
}

void host_buffer_free(device_buffer *buf) {
    // An external record owns neither its data nor itself; whoever made it frees both.
    if (!buf || (buf->flags & DEVICE_BUFFER_EXTERNAL)) return;
    mem_free(buf->data);
    mem_free(buf);
}
