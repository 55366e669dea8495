// The host placeholder kind: malloc memory, no kernels of its own (its kernel
// slots decline), never created from a device string. It lets tests run every
// operator through its generic implementation on plain host memory.
#include <stdlib.h>

#include "engine/memory.h"
#include "runtime/device.h"

extern "C" {

qx_status_t host_copy_to_host(void *, device_buffer *buf, void *dst, int32_t offset, int32_t n);
qx_status_t host_copy_from_host(void *, device_buffer *buf, const void *src, int32_t offset, int32_t n);
void *host_map(void *, device_buffer *buf, bool);
void host_unmap(void *, device_buffer *, bool);
int32_t host_buffer_size(void *, device_buffer *buf);

static device_buffer *placeholder_new_buffer(void *, int32_t size, int32_t flags) {
    if (size < 0) return nullptr;
    auto *buf = (device_buffer *)mem_alloc(sizeof(device_buffer));
    if (!buf) return nullptr;
    buf->data = mem_alloc((size_t)size);
    if (!buf->data) {
        mem_free(buf);
        return nullptr;
    }
    buf->size = (uint32_t)size;
    buf->flags = (uint32_t)flags;
    return buf;
}

static void placeholder_free_buffer(void *, device_buffer *buf) {
    if (!buf || (buf->flags & DEVICE_BUFFER_EXTERNAL)) return;
    if (buf->data) mem_free(buf->data);
    mem_free(buf);
}

static void *placeholder_alloc_raw(void *, int32_t size) { return size < 0 ? nullptr : mem_alloc((size_t)size); }
static void placeholder_free_raw(void *, void *p) {
    if (p) mem_free(p);
}
static void placeholder_destroy(void *device) {
    if (device) mem_free(device);
}

extern const device_ops HOST_PLACEHOLDER_OPS = {
    host_copy_to_host, host_copy_from_host, placeholder_new_buffer, placeholder_free_raw,
    placeholder_free_buffer, placeholder_alloc_raw, nullptr, nullptr,
    host_unmap, host_map, placeholder_destroy, host_buffer_size,
};

}  // extern "C"
