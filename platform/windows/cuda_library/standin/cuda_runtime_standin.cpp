// The runtime under the CUDA library's stand-in: a machine without a CUDA
// driver. Every call fails with "no device", as the real runtime does there,
// so the backend's host code runs its "no GPU" roads. The stand-in has no
// device modules: the compatibility kernel is an address only.
#include "backends/cuda/cuda_rt.h"
#include "backends/cuda/kernels/cuda_kernels.h"

void compatibility_test_kernel(void) {}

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
const char *error_text(cudaError_t e) {
    return e == cudaSuccess ? "no error" : "no CUDA-capable device is detected";
}

}  // namespace

const cuda_runtime CUDA_RT_CUDART = {
    no_count,  no_set,        no_int,         no_properties, no_int,         no_int,
    no_stream, no_stream_op,  no_stream_op,   no_malloc,     no_free,        no_copy,
    no_copy_async, no_set_memory, no_launch,  take_last,     peek_last,      error_text,
};

const cuda_runtime *cuda_rt = &CUDA_RT_CUDART;

const cuda_runtime *cuda_rt_install(const cuda_runtime *table) {
    const cuda_runtime *old = cuda_rt;
    cuda_rt = table ? table : &CUDA_RT_CUDART;
    return old;
}
