// The real runtime's entries of the seam table.
#include "backends/cuda/cuda_rt.h"

// Fills the stream_create slot so it matches the table's exact signature; it only forwards to
// cudaStreamCreate.
static cudaError_t rt_stream_create(cudaStream_t *stream) { return cudaStreamCreate(stream); }

// Initialised by position, so each entry must stay in the same order as the fields of
// cuda_runtime.
const cuda_runtime CUDA_RT_CUDART = {
    cudaGetDeviceCount,     cudaSetDevice,       cudaGetDevice,      cudaGetDeviceProperties,
    cudaDriverGetVersion,   cudaRuntimeGetVersion, rt_stream_create, cudaStreamDestroy,
    cudaStreamSynchronize,  cudaMallocAsync,     cudaFreeAsync,      cudaMemcpy,
    cudaMemcpyAsync,        cudaMemsetAsync,     cudaLaunchKernel,   cudaGetLastError,
    cudaPeekAtLastError,    cudaGetErrorString,
};

const cuda_runtime *cuda_rt = &CUDA_RT_CUDART;

// The swap is a plain pointer store with no locking; NULL restores the real table, and the
// returned table lets a caller put back whatever was installed before.
const cuda_runtime *cuda_rt_install(const cuda_runtime *table) {
    const cuda_runtime *old = cuda_rt;
    cuda_rt = table ? table : &CUDA_RT_CUDART;
    return old;
}
