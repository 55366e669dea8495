// The launch pattern shared by the operator launchers.
#pragma once

#include <stdint.h>

#include "backends/cuda/cuda_device.h"
#include "base/errors.h"
#include "runtime/ops.h"

namespace qx_cuda {

template <class T>
struct same {
    typedef T type;
};

// Device address of tensor `t` advanced by `offset` bytes.
template <class T>
inline T *dev(const op_args *args, int t, int32_t offset = 0) {
    const cuda_buffer *b = reinterpret_cast<const cuda_buffer *>(args->tensors[t]);
    return reinterpret_cast<T *>(static_cast<char *>(b->dev_ptr) + offset);
}

// ceil(a / b) in 32-bit arithmetic (the sum is formed in 64 bits so that it
// cannot overflow).
inline int32_t ceil_div(int32_t a, int32_t b) { return int32_t((int64_t(a) + b - 1) / b); }
inline int32_t min_i32(int32_t a, int32_t b) { return a < b ? a : b; }

// Reads (and clears) the runtime's last error once; a failure pushes record
// "Failed to execute gpu kernel." and gives status 7.
inline qx_status_t launch_result(cudaError_t e) {
    const cudaError_t last = cuda_rt->get_last_error();
    if (e == cudaSuccess) e = last;
    if (e == cudaSuccess) return QX_STATUS_SUCCESS;
    error_push_at("", 0, &ERR_GPU_KERNEL);
    return QX_STATUS_RUNTIME_ERROR;
}

// Launches `kernel` on the default stream with no dynamic shared memory and
// the arguments in its parameter order. Dimensions are passed as signed
// values; a negative one becomes a huge unsigned extent that the runtime
// rejects like any other bad configuration.
template <class... P>
qx_status_t launch(void (*kernel)(P...), dim3 grid, dim3 block, typename same<P>::type... a) {
    void *argv[] = {static_cast<void *>(&a)..., nullptr};
    const cudaError_t e = cuda_rt->launch_kernel(reinterpret_cast<const void *>(kernel), grid, block, argv, 0, nullptr);
    return launch_result(e);
}

inline dim3 d3(int32_t x, int32_t y = 1, int32_t z = 1) { return dim3(uint32_t(x), uint32_t(y), uint32_t(z)); }

}  // namespace qx_cuda
