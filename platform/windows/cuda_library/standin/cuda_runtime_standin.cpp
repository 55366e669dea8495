// The CUDA library stand-in's runtime before the fake one is installed (and
// with QX_CUDA_STANDIN_DEVICES=0): a machine without a CUDA driver. Every
// call fails with "no device", as the real runtime does there, so the
// backend's host code runs its "no GPU" roads.
#include "backends/cuda/cuda_rt.h"

namespace {

cudaError_t g_last = cudaSuccess;

cudaError_t fail() { return g_last = cudaErrorNoDevice; }
cudaError_t no_count(int *count) {
    *count = 0;
    return fail();
}
cudaError_t no_int(int *) { return fail(); }
cudaError_t no_set(int) { return fail(); }
cudaError_t no_properties(cudaDeviceProp *, int) { return fail(); }
cudaError_t no_stream(cudaStream_t *) { return fail(); }
cudaError_t no_stream_op(cudaStream_t) { return fail(); }
cudaError_t no_malloc(void **ptr, size_t, cudaStream_t) {
    *ptr = nullptr;
    return fail();
}
cudaError_t no_free(void *, cudaStream_t) { return fail(); }
cudaError_t no_copy(void *, const void *, size_t, cudaMemcpyKind) { return fail(); }
cudaError_t no_copy_async(void *, const void *, size_t, cudaMemcpyKind, cudaStream_t) { return fail(); }
cudaError_t no_set_memory(void *, int, size_t, cudaStream_t) { return fail(); }
cudaError_t no_launch(const void *, dim3, dim3, void **, size_t, cudaStream_t) { return fail(); }
cudaError_t take_last() {
    const cudaError_t e = g_last;
    g_last = cudaSuccess;
    return e;
}
cudaError_t peek_last() { return g_last; }

}  // namespace

// The runtime's error texts, for the codes the stand-in's runtimes give.
const char *cudaGetErrorString(cudaError_t e) {
    switch (e) {
    case cudaSuccess: return "no error";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    default: return "unknown error";
    }
}

const cuda_runtime CUDA_RT_CUDART = {
    no_count,  no_set,        no_int,         no_properties, no_int,         no_int,
    no_stream, no_stream_op,  no_stream_op,   no_malloc,     no_free,        no_copy,
    no_copy_async, no_set_memory, no_launch,  take_last,     peek_last,      cudaGetErrorString,
};

const cuda_runtime *cuda_rt = &CUDA_RT_CUDART;

const cuda_runtime *cuda_rt_install(const cuda_runtime *table) {
    const cuda_runtime *old = cuda_rt;
    cuda_rt = table ? table : &CUDA_RT_CUDART;
    return old;
}
