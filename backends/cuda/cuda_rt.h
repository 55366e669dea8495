// The CUDA runtime as the backend reaches it: one table of function pointers.
//
// Every runtime call of the backend goes through `cuda_rt`. The library
// points it at the real runtime (CUDA_RT_CUDART, linked statically; without
// a driver its calls fail cleanly); tests install a fake (fake/cuda_fake.h).
// Install a table only while no device of the backend is alive.
//
// The entries are the runtime functions of the same name, with the same
// arguments and results; copies and launches take the legacy default stream
// as stream 0.
#pragma once

#include <cuda_runtime_api.h>

#if defined(CUDA_API_PER_THREAD_DEFAULT_STREAM)
#error "the backend runs on the legacy default stream"
#endif

struct cuda_runtime {
    cudaError_t (*get_device_count)(int *count);
    cudaError_t (*set_device)(int device);
    cudaError_t (*get_device)(int *device);
    cudaError_t (*get_device_properties)(cudaDeviceProp *prop, int device);
    cudaError_t (*driver_get_version)(int *version);
    cudaError_t (*runtime_get_version)(int *version);
    cudaError_t (*stream_create)(cudaStream_t *stream);
    cudaError_t (*stream_destroy)(cudaStream_t stream);
    cudaError_t (*stream_synchronize)(cudaStream_t stream);
    cudaError_t (*malloc_async)(void **ptr, size_t size, cudaStream_t stream);
    cudaError_t (*free_async)(void *ptr, cudaStream_t stream);
    cudaError_t (*memcpy)(void *dst, const void *src, size_t count, cudaMemcpyKind kind);
    cudaError_t (*memcpy_async)(void *dst, const void *src, size_t count, cudaMemcpyKind kind, cudaStream_t stream);
    cudaError_t (*memset_async)(void *ptr, int value, size_t count, cudaStream_t stream);
    // `func` is the kernel's host stub, `args` points at each argument.
    cudaError_t (*launch_kernel)(const void *func, dim3 grid, dim3 block, void **args, size_t shared_mem,
                                 cudaStream_t stream);
    cudaError_t (*get_last_error)(void);
    cudaError_t (*peek_at_last_error)(void);
    const char *(*get_error_string)(cudaError_t error);
};

extern const cuda_runtime CUDA_RT_CUDART;

// The table in use (CUDA_RT_CUDART unless a test installed another).
extern const cuda_runtime *cuda_rt;

// Installs `table` (NULL: the real runtime) and returns the one it replaces.
const cuda_runtime *cuda_rt_install(const cuda_runtime *table);
