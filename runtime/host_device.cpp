// The host placeholder kind: malloc memory, no kernels of its own (its kernel
// slots decline), never created from a device string. It lets tests run every
// operator through its generic implementation on plain host memory.
#include "base/memory.h"
#include "runtime/host_memory.h"
#include "runtime/ops.h"

#define QX_DEVICE_KIND_LIST "runtime/host_kind.inc"
#include "runtime/device_kind_declare.h"

static device_buffer *placeholder_new_buffer(void *, int32_t size, int32_t flags) {
    return host_buffer_new(size, flags, 0);
}
static void placeholder_free_buffer(void *, device_buffer *buf) { host_buffer_free(buf); }
static void *placeholder_alloc_raw(void *, int32_t size) { return size < 0 ? nullptr : mem_alloc((size_t)size); }
static void placeholder_free_raw(void *, void *p) {
    if (p) mem_free(p);
}
static void placeholder_destroy(void *device) {
    if (device) mem_free(device);
}

// Its kernel entries decline every call, so the generic implementation runs.
qx_status_t host_placeholder_decline(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }

// No device list (no device string makes this kind) and no chunk runner.
extern constexpr device_ops HOST_PLACEHOLDER_OPS = [] {
    device_ops o = {};
    o.copy_to_host = host_copy_to_host;
    o.copy_from_host = host_copy_from_host;
    o.new_buffer = placeholder_new_buffer;
    o.free_raw = placeholder_free_raw;
    o.free_buffer = placeholder_free_buffer;
    o.alloc_raw = placeholder_alloc_raw;
    o.unmap_host = host_unmap;
    o.map_host = host_map;
    o.destroy_device = placeholder_destroy;
    o.buffer_size = host_buffer_size;
    return o;
}();
