// The Metal device kind (kind 4 of the macOS build): device record, buffers,
// pipelines, and the encoding calls the operator kernels use.
//
// Buffers use shared storage, so the host reads and writes them in place.
// Each dispatch or blit is one encoder in the current command buffer, which
// is committed after every fourth encoder; every host access first commits
// what is pending and waits for the last committed command buffer.
#pragma once

#include <stdint.h>

#include "backends/metal/metal_api.h"
#include "runtime/device.h"

typedef struct metal_device {
    mtl_id device;
    mtl_id queue;
    mtl_id library;
    mtl_id last_committed;   // the command buffer to wait on
    mtl_id current;          // the command buffer being encoded
    mtl_id compute_encoder;  // open compute encoder
    mtl_id blit_encoder;     // open blit encoder
    int32_t encoders;        // encoders ended since the last counted commit
} metal_device;

// The device_buffer of kind 4 (reached only through the kind's device_ops).
typedef struct metal_buffer {
    mtl_id buffer;
    int32_t length;
    int32_t flags;  // stored, not interpreted
} metal_buffer;

typedef struct metal_pipeline {
    char *name;  // own copy; also the label of a command buffer it opens
    mtl_id function;
    mtl_id state;
} metal_pipeline;

// The library the device loads its kernels from (bytes, length).
extern const unsigned char *const metal_library_blob;
extern const uint32_t metal_library_blob_size;

extern const device_ops METAL_DEVICE_OPS;

qx_status_t metal_create_device(int32_t index, metal_device **out);
// gpu_device_create_fn form of metal_create_device.
qx_status_t metal_create_gpu_device(int32_t index, void **out);
void metal_destroy_device(void *device);
qx_status_t metal_list_devices(char ***names, int32_t *count);
void metal_free_device_names(char **names, int32_t count);

qx_status_t metal_create_pipeline(metal_device *dev, const char *function_name, metal_pipeline **out);
void metal_free_pipeline(metal_device *dev, metal_pipeline *pipeline);

void metal_begin_compute(metal_device *dev, metal_pipeline *pipeline);
void metal_set_buffer(metal_device *dev, metal_buffer *buffer, int32_t offset, int32_t index);
void metal_set_bytes(metal_device *dev, const void *bytes, int32_t length, int32_t index);
void metal_set_threadgroup_memory(metal_device *dev, int32_t length, int32_t index);
uint32_t metal_thread_execution_width(metal_device *dev, metal_pipeline *pipeline);
uint32_t metal_max_threads_per_threadgroup(metal_device *dev, metal_pipeline *pipeline);
qx_status_t metal_dispatch_threads(metal_device *dev, metal_pipeline *pipeline, uint32_t x, uint32_t y, uint32_t z);
qx_status_t metal_dispatch_threadgroups(metal_device *dev, metal_pipeline *pipeline, uint32_t tx, uint32_t ty,
                                        uint32_t tz, uint32_t gx, uint32_t gy, uint32_t gz);

void metal_begin_blit(metal_device *dev);
mtl_id metal_blit_encoder(metal_device *dev);
qx_status_t metal_end_blit(metal_device *dev);

// Commits the current command buffer and waits for the last committed one.
// Fails with 7 (record pushed) when that command buffer ended in error.
qx_status_t metal_drain(metal_device *dev);
