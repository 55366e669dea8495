// The Direct3D 12 device kind (kind 2): adapters with unified memory, one
// compute queue, dispatches recorded one per command list into 1024 slots and
// submitted 32 lists at a time; the host waits on a fence before it touches
// buffer memory.
#pragma once

#include <stdint.h>

#include "backends/d3d12/d3d12_api.h"
#include "base/include/qx_vellith.h"
#include "runtime/device.h"

enum {
    D3D12_SLOTS = 1024,
    D3D12_BATCH = 32,
    D3D12_CONSTANT_BYTES = 256,
    // Bound of one fence wait: a shader that never ends fails the wait
    // instead of blocking the engine thread for ever.
    D3D12_WAIT_MS = 60000,
};
#define D3D12_FENCE_LAST 0x7FFFFFFFFFFFFFFEull

typedef struct d3d12_adapter {
    d3d12_adapter_h *adapter;
    d3d12_device_h *device;
    uint16_t description[D3D12_DESCRIPTION_CHARS];
    int32_t uma;
} d3d12_adapter;

typedef struct d3d12_dispatch_slot {
    d3d12_heap_h *heap;
    d3d12_resource_h *constants;
    d3d12_list_h *list;
} d3d12_dispatch_slot;

typedef struct d3d12_device {
    int32_t adapter_index;
    d3d12_factory_h *factory;
    d3d12_adapter_h *adapter;
    d3d12_device_h *device;
    d3d12_queue_h *queue;
    d3d12_allocator_h *allocator;
    d3d12_list_h *pending[D3D12_BATCH];
    int32_t pending_count;
    d3d12_dispatch_slot slots[D3D12_SLOTS];
    int32_t slots_used;
    d3d12_fence_h *fence;
    d3d12_event_h *event;
    uint64_t next_fence_value;
    uint8_t ready;
    // Not 0 once the device is lost (a wait or allocator reset failed, or a
    // call reported the device removed, hung or reset): the status every
    // later call fails with. Recorded work may still be running or never run,
    // so neither the slots nor the buffers' contents can be trusted again.
    qx_status_t lost;
} d3d12_device;

// The device_buffer of this kind (same pointer type, own record).
typedef struct d3d12_buffer {
    d3d12_resource_h *resource;
    int32_t size;
    int32_t flags;
    uint8_t gpu_pending;
} d3d12_buffer;

typedef struct d3d12_pipeline_desc {
    uint32_t cbv_count;
    uint32_t uav_count;
    uint32_t srv_count;
    uint32_t constant_bytes;
    const void *bytecode;
    int32_t bytecode_length;
} d3d12_pipeline_desc;

typedef struct d3d12_pipeline {
    d3d12_pipeline_desc desc;
    d3d12_root_signature_h *root_signature;
    d3d12_pipeline_state_h *state;
} d3d12_pipeline;

extern const device_ops D3D12_DEVICE_OPS;

qx_status_t hresult_to_status(d3d12_hresult hr);
qx_status_t d3d12_create_device(int32_t adapter_index, d3d12_device **out);
// GPU_DEVICE_CREATE entry of the kind.
qx_status_t d3d12_create_gpu_device(int32_t index, void **out);
qx_status_t d3d12_list_adapters(d3d12_factory_h *factory, int32_t adapter_count, int32_t *kept_count,
                                d3d12_adapter ***entries);
qx_status_t d3d12_dispatch(d3d12_device *dev, const d3d12_pipeline *pipeline, d3d12_buffer **buffers,
                           const void *constants, uint32_t groups_x, uint32_t groups_y, uint32_t groups_z);
qx_status_t d3d12_flush(d3d12_device *dev);
qx_status_t d3d12_wait_fence(d3d12_device *dev);

// True when the build carries bytecode for every shader of the kind (the
// Windows build has none where no shader compiler was found).
bool d3d12_shaders_present(void);
struct d3d12_shader_code;
// The entry of a shader by name in the bytecode table the kind reads (the
// build's, or a test's); NULL when it has none of that name.
const struct d3d12_shader_code *d3d12_kind_shader(const char *name);
// Tests: the bytecode table the kind reads from now on (NULL: the build's).
void d3d12_use_shaders_for_test(const struct d3d12_shader_code *table);

qx_status_t d3d12_create_pipeline(d3d12_device *dev, const d3d12_pipeline_desc *desc, d3d12_pipeline **out);
// Flushes, then releases the pipeline's objects and frees it; NULL does nothing.
void d3d12_free_pipeline(d3d12_device *dev, d3d12_pipeline *pipeline);

// The slot functions of column 2 that operators use directly.
device_buffer *d3d12_new_buffer(void *device, int32_t size, int32_t flags);
void d3d12_free_buffer(void *device, device_buffer *buffer);
