// The host placeholder kind: malloc memory, no kernels of its own (its kernel
// slots decline), never created from a device string. It lets tests run every
// operator through its generic implementation on plain host memory.
#include "base/memory.h"
#include "runtime/host_memory.h"
#include "runtime/ops.h"

#define QX_DEVICE_KIND_LIST "runtime/host_kind.inc"
#include "runtime/device_kind_declare.h"

extern "C" {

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

extern const device_ops HOST_PLACEHOLDER_OPS = {
    host_copy_to_host, host_copy_from_host, placeholder_new_buffer, placeholder_free_raw,
    placeholder_free_buffer, placeholder_alloc_raw, nullptr, nullptr,
    host_unmap, host_map, placeholder_destroy, host_buffer_size,
};

}  // extern "C"
