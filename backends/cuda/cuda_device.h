// The CUDA device kind (kind 1): device records, creation, listing, buffers,
// copies and host mirrors. Every runtime call goes through cuda_rt.
//
// The runtime keeps a current device per host thread, and an engine may be
// driven from different threads over its life (one at a time): every entry
// point that reaches the runtime first selects its device.
#pragma once

#include <stdint.h>

#include "backends/cuda/cuda_rt.h"
#include "runtime/device.h"

enum { CUDA_STREAMS = 8 };

// Properties read at creation. The error texts are the runtime's own static
// strings (never freed).
struct cuda_device_info {
    const char *props_error;
    uint32_t major, minor;
    int32_t driver_version;
    const char *driver_error;
    int32_t runtime_version;
    const char *runtime_error;
    uint64_t totalGlobalMem;
    int32_t multiProcessorCount, maxThreadsPerMultiProcessor, maxThreadsPerBlock;
    int32_t sharedMemPerBlock, sharedMemPerMultiprocessor;  // low 32 bits
    int32_t maxThreadsDim[3], maxGridSize[3];
};

struct cuda_device {
    int32_t ordinal;
    cuda_device_info *info;
    cudaStream_t *streams;  // CUDA_STREAMS handles
};

// The device_buffer of kind 1: the device pointer comes first.
struct cuda_buffer {
    void *dev_ptr;
    int32_t size;
    int32_t flags;      // stored, never read
    int32_t map_count;  // outstanding map_host calls
    void *host_mirror;  // present while map_count > 0
};

qx_status_t cuda_create_device(int32_t index, cuda_device **out);
void cuda_destroy_device(void *device);
qx_status_t cuda_read_device_info(int32_t ordinal, cuda_device_info **out);
void cuda_free_device_info(cuda_device_info *info);
// The kind's GPU_DEVICE_CREATE entry.
qx_status_t cuda_create_gpu_device(int32_t index, void **out);

// Makes the device current on the calling thread; on failure pushes 0x334.
bool cuda_device_select(const cuda_device *device);

int32_t cuda_device_sm_count(const cuda_device *device);
int32_t cuda_device_shared_mem_per_block(const cuda_device *device);
int32_t cuda_device_shared_mem_per_sm(const cuda_device *device);
int32_t cuda_device_max_block_dim_x(const cuda_device *device);
int32_t cuda_device_max_block_dim_y(const cuda_device *device);
int32_t cuda_device_max_block_dim_z(const cuda_device *device);
int32_t cuda_device_max_grid_dim_x(const cuda_device *device);
int32_t cuda_device_max_grid_dim_y(const cuda_device *device);
int32_t cuda_device_max_grid_dim_z(const cuda_device *device);

qx_status_t cuda_copy_to_host(void *device, device_buffer *buf, void *dst, int32_t offset, int32_t n);
qx_status_t cuda_copy_from_host(void *device, device_buffer *buf, const void *src, int32_t offset, int32_t n);
device_buffer *cuda_new_buffer(void *device, int32_t size, int32_t flags);
void cuda_free_raw(void *device, void *p);
void cuda_free_buffer(void *device, device_buffer *buf);
void *cuda_alloc_raw(void *device, int32_t size);
void cuda_free_device_names(char **names, int32_t count);
qx_status_t cuda_list_devices(char ***names, int32_t *count);
void cuda_unmap_host(void *device, device_buffer *buf, bool write_back);
void *cuda_map_host(void *device, device_buffer *buf, bool read);
int32_t cuda_buffer_size(void *device, device_buffer *buf);

extern const device_ops CUDA_DEVICE_OPS;
