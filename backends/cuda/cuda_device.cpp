// CUDA device kind: device list and creation, buffers, copies and host mirrors.
#include "backends/cuda/cuda_device.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "backends/cuda/kernels/cuda_kernels.h"
#include "base/errors.h"
#include "base/memory.h"

namespace {

// A failed runtime call: clear the runtime's last error (so a later launch
// check does not see it), then push the record.
void runtime_failed(const error_record *record, ...) {
    cuda_rt->get_last_error();
    va_list args;
    va_start(args, record);
    error_push_va("", 0, record, args);
    va_end(args);
}

// Pushes a record without touching the runtime's error state. It serves failures that did not come
// from a runtime call, such as host memory, a bad index or an incompatible device.
void push(const error_record *record, ...) {
    va_list args;
    va_start(args, record);
    error_push_va("", 0, record, args);
    va_end(args);
}

// Selection for release paths whose failures are ignored: no record.
void select_quietly(const cuda_device *dev) {
    // The failure code is cleared but not recorded, so a release path leaves neither a pushed
    // record nor a pending runtime error behind.
    if (cuda_rt->set_device(dev->ordinal) != cudaSuccess) cuda_rt->get_last_error();
}

// Destroys the created streams and frees the handle array. It works on a device whose stream setup
// stopped part way: handles never created are null from mem_calloc, or were reset to null, and are
// skipped.
void destroy_streams(cuda_device *dev) {
    if (!dev->streams) return;
    for (int i = 0; i < CUDA_STREAMS; i++) {
        // Handle 0 is the default stream: a stream never created.
        if (dev->streams[i] && cuda_rt->stream_destroy(dev->streams[i]) != cudaSuccess) cuda_rt->get_last_error();
    }
    mem_free(dev->streams);
    // With the pointer cleared, a second call returns at once.
    dev->streams = nullptr;
}

// The device_buffer pointers handed out by cuda_new_buffer are cuda_buffer records cast the other
// way, so the cast back is exact.
cuda_buffer *as_buffer(device_buffer *buf) { return reinterpret_cast<cuda_buffer *>(buf); }

}  // namespace

// Makes the device current on the calling thread. On failure it first clears the runtime's last
// error, then pushes the communication record and returns false.
bool cuda_device_select(const cuda_device *device) {
    if (cuda_rt->set_device(device->ordinal) == cudaSuccess) return true;
    runtime_failed(&ERR_GPU_COMMUNICATE);
    return false;
}

// A null record is ignored; only the record itself is freed.
void cuda_free_device_info(cuda_device_info *info) {
    if (info) mem_free(info);
}

// Only an out-of-memory or an incompatible device fails the call, and then *out stays null.
// Failures to read the properties or the driver and runtime versions are kept as error text in the
// record.
qx_status_t cuda_read_device_info(int32_t ordinal, cuda_device_info **out) {
    *out = nullptr;
    cuda_device_info *info = static_cast<cuda_device_info *>(mem_calloc(1, sizeof *info));
    if (!info) {
        push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    cudaDeviceProp prop;
    // Zeroing matters when the property query fails: every copied field is then 0, so warpSize 0
    // fails the check below and the device is rejected as incompatible.
    memset(&prop, 0, sizeof prop);
    cudaError_t e = cuda_rt->get_device_properties(&prop, ordinal);
    if (e != cudaSuccess) {
        info->props_error = cuda_rt->get_error_string(e);
        cuda_rt->get_last_error();
    }
    info->major = uint32_t(prop.major);
    info->minor = uint32_t(prop.minor);
    info->totalGlobalMem = uint64_t(prop.totalGlobalMem);
    info->multiProcessorCount = prop.multiProcessorCount;
    info->maxThreadsPerMultiProcessor = prop.maxThreadsPerMultiProcessor;
    info->maxThreadsPerBlock = prop.maxThreadsPerBlock;
    // Going through uint32_t keeps only the low 32 bits of the size_t value; for example 49152
    // stays 49152, while 2^32 + 5 would become 5.
    info->sharedMemPerBlock = int32_t(uint32_t(prop.sharedMemPerBlock));
    info->sharedMemPerMultiprocessor = int32_t(uint32_t(prop.sharedMemPerMultiprocessor));
    for (int i = 0; i < 3; i++) {
        info->maxThreadsDim[i] = prop.maxThreadsDim[i];
        info->maxGridSize[i] = prop.maxGridSize[i];
    }
    // The kernels assume 32-lane warps and grids of up to 65535 blocks in x.
    if (prop.warpSize != 32 || prop.maxGridSize[0] < 65535) {
        push(&ERR_GPU_INCOMPATIBLE);
        mem_free(info);
        return QX_STATUS_RUNTIME_ERROR;
    }
    int version = 0;
    e = cuda_rt->driver_get_version(&version);
    if (e != cudaSuccess) {
        info->driver_error = cuda_rt->get_error_string(e);
        cuda_rt->get_last_error();
    }
    info->driver_version = version;
    // Reset so that a failed runtime query records 0 rather than the driver version just read.
    version = 0;
    e = cuda_rt->runtime_get_version(&version);
    if (e != cudaSuccess) {
        info->runtime_error = cuda_rt->get_error_string(e);
        cuda_rt->get_last_error();
    }
    info->runtime_version = version;
    *out = info;
    return QX_STATUS_SUCCESS;
}

// Tears down a device at any stage of construction. Every field starts null from mem_calloc, so
// only what was created is released. The device is selected quietly first, and only when it has
// streams.
void cuda_destroy_device(void *device) {
    cuda_device *dev = static_cast<cuda_device *>(device);
    if (!dev) return;
    if (dev->streams) select_quietly(dev);
    destroy_streams(dev);
    cuda_free_device_info(dev->info);
    mem_free(dev);
}

// Steps run in order: count check, selection with the ordinal read back, a one-thread test launch,
// the properties, then the streams. Each failure after the first allocation goes through
// cuda_destroy_device, so *out is written only on success.
qx_status_t cuda_create_device(int32_t index, cuda_device **out) {
    cuda_device *dev = static_cast<cuda_device *>(mem_calloc(1, sizeof *dev));
    if (!dev) {
        push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    int count = 0;
    if (cuda_rt->get_device_count(&count) != cudaSuccess) {
        runtime_failed(&ERR_GPU_COMMUNICATE);
        cuda_destroy_device(dev);
        return QX_STATUS_RUNTIME_ERROR;
    }
    // For example, count 2 and index 2 push the index record with (2, 2) and return an
    // invalid-argument status.
    if (index >= count) {
        push(&ERR_GPU_INDEX, index, count);
        cuda_destroy_device(dev);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    int ordinal = 0;
    // The stored ordinal is the one get_device reports after selection, not the index passed in.
    if (cuda_rt->set_device(index) != cudaSuccess || cuda_rt->get_device(&ordinal) != cudaSuccess) {
        runtime_failed(&ERR_GPU_COMMUNICATE);
        cuda_destroy_device(dev);
        return QX_STATUS_RUNTIME_ERROR;
    }
    dev->ordinal = ordinal;

    // A driver that cannot load this library's code fails here.
    cudaError_t e = cuda_rt->launch_kernel(reinterpret_cast<const void *>(&compatibility_test_kernel), dim3(1),
                                           dim3(1), nullptr, 0, nullptr);
    // The last error is read even after a successful launch, so it is cleared either way. An error
    // pending there counts as a failure when the launch itself returned success.
    const cudaError_t last = cuda_rt->get_last_error();
    if (e == cudaSuccess) e = last;
    if (e != cudaSuccess) {
        push(&ERR_GPU_DRIVER, cuda_rt->get_error_string(e));
        cuda_destroy_device(dev);
        return QX_STATUS_RUNTIME_ERROR;
    }

    qx_status_t status = cuda_read_device_info(ordinal, &dev->info);
    if (status != QX_STATUS_SUCCESS) {
        cuda_destroy_device(dev);
        return status;
    }

    // The zeroed handles mean that a creation failing at stream i leaves that one and all later
    // handles null for destroy_streams to skip.
    dev->streams = static_cast<cudaStream_t *>(mem_calloc(CUDA_STREAMS, sizeof(cudaStream_t)));
    if (!dev->streams) {
        push(&ERR_OUT_OF_MEMORY);
        cuda_destroy_device(dev);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    for (int i = 0; i < CUDA_STREAMS; i++) {
        if (cuda_rt->stream_create(&dev->streams[i]) != cudaSuccess) {
            // Resets a handle the failed call may have written, so teardown does not destroy it.
            dev->streams[i] = nullptr;
            runtime_failed(&ERR_GPU_STREAM);
            cuda_destroy_device(dev);
            return QX_STATUS_RUNTIME_ERROR;
        }
    }
    *out = dev;
    return QX_STATUS_SUCCESS;
}

// The opaque-pointer form of cuda_create_device; *out is left untouched on failure.
qx_status_t cuda_create_gpu_device(int32_t index, void **out) {
    cuda_device *dev = nullptr;
    const qx_status_t status = cuda_create_device(index, &dev);
    if (status == QX_STATUS_SUCCESS) *out = dev;
    return status;
}

// These accessors read dev->info, which is set on every device cuda_create_device returns.
int32_t cuda_device_sm_count(const cuda_device *d) { return d->info->multiProcessorCount; }
int32_t cuda_device_shared_mem_per_block(const cuda_device *d) { return d->info->sharedMemPerBlock; }
int32_t cuda_device_shared_mem_per_sm(const cuda_device *d) { return d->info->sharedMemPerMultiprocessor; }
int32_t cuda_device_max_block_dim_x(const cuda_device *d) { return d->info->maxThreadsDim[0]; }
int32_t cuda_device_max_block_dim_y(const cuda_device *d) { return d->info->maxThreadsDim[1]; }
int32_t cuda_device_max_block_dim_z(const cuda_device *d) { return d->info->maxThreadsDim[2]; }
int32_t cuda_device_max_grid_dim_x(const cuda_device *d) { return d->info->maxGridSize[0]; }
int32_t cuda_device_max_grid_dim_y(const cuda_device *d) { return d->info->maxGridSize[1]; }
int32_t cuda_device_max_grid_dim_z(const cuda_device *d) { return d->info->maxGridSize[2]; }

// count is the number of entries to free. cuda_list_devices passes only the entries filled so far.
void cuda_free_device_names(char **names, int32_t count) {
    if (!names) return;
    for (int32_t i = 0; i < count; i++) mem_free(names[i]);
    mem_free(names);
}

// Produces one "gpu:<index> - <name>" string per device. If the count query fails, a record is
// pushed but success is returned with an empty list.
qx_status_t cuda_list_devices(char ***names, int32_t *count) {
    *names = nullptr;
    *count = 0;
    int n = 0;
    // No usable driver: the other kinds still list their devices.
    if (cuda_rt->get_device_count(&n) != cudaSuccess) {
        runtime_failed(&ERR_GPU_COMMUNICATE);
        return QX_STATUS_SUCCESS;
    }
    if (n < 0) n = 0;
    // At least one slot is allocated, so a zero count still yields a non-null list.
    char **list = static_cast<char **>(mem_calloc(size_t(n > 0 ? n : 1), sizeof(char *)));
    if (!list) {
        push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    for (int i = 0; i < n; i++) {
        cudaDeviceProp prop;
        memset(&prop, 0, sizeof prop);
        qx_status_t status = QX_STATUS_SUCCESS;
        if (cuda_rt->get_device_properties(&prop, i) != cudaSuccess) {
            runtime_failed(&ERR_GPU_COMMUNICATE);
            status = QX_STATUS_RUNTIME_ERROR;
        } else {
            // The name field need not end in a NUL: never read past it.
            const int name_len = int(strnlen(prop.name, sizeof prop.name));
            // Sizing pass: with a null buffer, snprintf only returns the length. For device 0
            // named "ABC", "gpu:0 - ABC" gives len 11, so 12 bytes are allocated.
            const int len = snprintf(nullptr, 0, "gpu:%d - %.*s", i, name_len, prop.name);
            list[i] = len >= 0 ? static_cast<char *>(mem_alloc(size_t(len) + 1)) : nullptr;
            if (!list[i]) {
                push(&ERR_OUT_OF_MEMORY);
                status = QX_STATUS_OUT_OF_MEMORY;
            } else {
                snprintf(list[i], size_t(len) + 1, "gpu:%d - %.*s", i, name_len, prop.name);
            }
        }
        if (status != QX_STATUS_SUCCESS) {
            // Frees entries 0 to i-1; entry i was never allocated or is null.
            cuda_free_device_names(list, i);
            return status;
        }
    }
    *names = list;
    *count = n;
    return QX_STATUS_SUCCESS;
}

// Allocates the host record, then stream-ordered device memory on the default stream. Each failure
// returns null; a host-allocation failure pushes no record, while selection and device-allocation
// failures do.
device_buffer *cuda_new_buffer(void *device, int32_t size, int32_t flags) {
    cuda_device *dev = static_cast<cuda_device *>(device);
    cuda_buffer *b = static_cast<cuda_buffer *>(mem_alloc(sizeof *b));
    if (!b) return nullptr;
    if (!cuda_device_select(dev)) {
        mem_free(b);
        return nullptr;
    }
    // Set before the call because mem_alloc does not zero the record.
    b->dev_ptr = nullptr;
    if (cuda_rt->malloc_async(&b->dev_ptr, size_t(uint32_t(size)), nullptr) != cudaSuccess) {
        runtime_failed(&ERR_GPU_ALLOC);
        mem_free(b);
        return nullptr;
    }
    b->size = size;
    b->flags = flags;
    // A new buffer starts unmapped with no mirror, as cuda_map_host expects.
    b->map_count = 0;
    b->host_mirror = nullptr;
    return reinterpret_cast<device_buffer *>(b);
}

void cuda_free_buffer(void *device, device_buffer *buf) {
    cuda_buffer *b = as_buffer(buf);
    if (!b) return;
    // A failed selection is ignored; the device free and the host release still go ahead.
    select_quietly(static_cast<cuda_device *>(device));
    if (cuda_rt->free_async(b->dev_ptr, nullptr) != cudaSuccess) cuda_rt->get_last_error();
    // A buffer freed while still mapped takes its mirror with it.
    mem_free(b->host_mirror);
    mem_free(b);
}

// Raw allocations are plain host memory; the device argument is not used.
void cuda_free_raw(void *, void *p) { mem_free(p); }
void *cuda_alloc_raw(void *, int32_t size) { return mem_alloc(size_t(uint32_t(size))); }

int32_t cuda_buffer_size(void *, device_buffer *buf) { return as_buffer(buf)->size; }

// Blocking copy of n bytes, starting offset bytes into the buffer, to dst; n is reinterpreted as
// unsigned.
qx_status_t cuda_copy_to_host(void *device, device_buffer *buf, void *dst, int32_t offset, int32_t n) {
    cuda_buffer *b = as_buffer(buf);
    if (!cuda_device_select(static_cast<cuda_device *>(device))) return QX_STATUS_RUNTIME_ERROR;
    if (cuda_rt->memcpy(dst, static_cast<char *>(b->dev_ptr) + offset, size_t(uint32_t(n)),
                        cudaMemcpyDeviceToHost) != cudaSuccess) {
        runtime_failed(&ERR_GPU_COPY_FROM);
        return QX_STATUS_RUNTIME_ERROR;
    }
    return QX_STATUS_SUCCESS;
}

// The reverse of cuda_copy_to_host: a blocking copy of n bytes from src to byte offset within the
// buffer.
qx_status_t cuda_copy_from_host(void *device, device_buffer *buf, const void *src, int32_t offset, int32_t n) {
    cuda_buffer *b = as_buffer(buf);
    if (!cuda_device_select(static_cast<cuda_device *>(device))) return QX_STATUS_RUNTIME_ERROR;
    if (cuda_rt->memcpy(static_cast<char *>(b->dev_ptr) + offset, src, size_t(uint32_t(n)),
                        cudaMemcpyHostToDevice) != cudaSuccess) {
        runtime_failed(&ERR_GPU_COPY_TO);
        return QX_STATUS_RUNTIME_ERROR;
    }
    return QX_STATUS_SUCCESS;
}

// The mirror is reference-counted. The first mapping allocates size + 1 bytes and later mappings
// share it. For example, map(read) then map(no read) gives a count of 2 and the same pointer, and
// it takes two unmaps to free it.
void *cuda_map_host(void *device, device_buffer *buf, bool read) {
    cuda_buffer *b = as_buffer(buf);
    if (!cuda_device_select(static_cast<cuda_device *>(device))) return nullptr;
    if (b->map_count > 0) {
        b->map_count++;
    } else {
        void *mirror = mem_alloc(size_t(uint32_t(b->size)) + 1);
        if (!mirror) return nullptr;
        b->host_mirror = mirror;
        b->map_count = 1;
    }
    // Every mapping with `read` refreshes the mirror, also a nested one.
    if (read && cuda_rt->memcpy(b->host_mirror, b->dev_ptr, size_t(uint32_t(b->size)), cudaMemcpyDeviceToHost) !=
                    cudaSuccess) {
        runtime_failed(&ERR_GPU_COPY_FROM);
        // The caller gets no mapping and will not unmap: take this one back.
        if (--b->map_count == 0) {
            mem_free(b->host_mirror);
            b->host_mirror = nullptr;
        }
        return nullptr;
    }
    return b->host_mirror;
}

void cuda_unmap_host(void *device, device_buffer *buf, bool write_back) {
    cuda_buffer *b = as_buffer(buf);
    // An unbalanced unmap changes nothing.
    if (b->map_count <= 0) return;  // not mapped: nothing to write back or release
    // Write-back copies the whole mirror. If selection fails, no copy is attempted and
    // cuda_device_select has already pushed its record. Either way the mapping is still released
    // below.
    if (write_back && cuda_device_select(static_cast<cuda_device *>(device)) &&
        cuda_rt->memcpy(b->dev_ptr, b->host_mirror, size_t(uint32_t(b->size)), cudaMemcpyHostToDevice) !=
            cudaSuccess) {
        runtime_failed(&ERR_GPU_COPY_TO);
    }
    // The last unmap frees the mirror, and clearing the pointer keeps cuda_free_buffer from
    // freeing it again.
    if (--b->map_count == 0) {
        mem_free(b->host_mirror);
        b->host_mirror = nullptr;
    }
}

// The operation table is built in a constant-evaluated lambda; slots not assigned here stay zero
// from the value initialisation.
extern constexpr device_ops CUDA_DEVICE_OPS = [] {
    device_ops o = {};
    o.copy_to_host = cuda_copy_to_host;
    o.copy_from_host = cuda_copy_from_host;
    o.new_buffer = cuda_new_buffer;
    o.free_raw = cuda_free_raw;
    o.free_buffer = cuda_free_buffer;
    o.alloc_raw = cuda_alloc_raw;
    o.free_device_names = cuda_free_device_names;
    o.list_devices = cuda_list_devices;
    o.unmap_host = cuda_unmap_host;
    o.map_host = cuda_map_host;
    o.destroy_device = cuda_destroy_device;
    o.buffer_size = cuda_buffer_size;
    return o;
}();
