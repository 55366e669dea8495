// Launcher of the fused attention (operator 20): three kernels on the default
// stream over temporaries made for the call (partial outputs, maxima and sums
// of the 5 key partitions).
#include <math.h>
#include <stdint.h>

#include "backends/cuda/cuda_launch.h"
#include "backends/cuda/cuda_ops.h"
#include "backends/cuda/kernels/attention_fused_kernels.h"
#include "runtime/op_params.h"

using namespace qx_cuda;

namespace {

enum { PARTS = 5, QUERIES_PER_BLOCK = 4 };

// Launches on the default stream with `shared` bytes of dynamic shared
// memory; the result is the runtime's last error, read once.
template <class... P>
qx_status_t launch_shared(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared, typename same<P>::type... a) {
    void *argv[] = {static_cast<void *>(&a)..., nullptr};
    const cudaError_t e = cuda_rt->launch_kernel(reinterpret_cast<const void *>(kernel), grid, block, argv, shared,
                                                 nullptr);
    return launch_result(e);
}

// A temporary of `bytes` device bytes, or NULL with "Failed to allocate, out
// of memory." pushed after the allocation's own record.
device_buffer *temporary(void *device, int64_t bytes) {
    device_buffer *b = bytes <= INT32_MAX ? cuda_new_buffer(device, int32_t(bytes), 0) : nullptr;
    if (!b) error_push_at("", 0, &ERR_BUFFER_ALLOC);
    return b;
}

float *floats(device_buffer *b) { return static_cast<float *>(reinterpret_cast<cuda_buffer *>(b)->dev_ptr); }

}  // namespace

qx_status_t op_attention_fused_cuda(void *device, void *, op_args *a) {
    using namespace op_attention_fused;
    const int32_t *p = a->params;
    const int32_t B = p[P_B], Q = p[P_TQ], N = p[P_TK], H = p[P_H], G = p[P_HKV], D = p[P_D];
    const int32_t QB = ceil_div(Q, QUERIES_PER_BLOCK);
    const int64_t rows = int64_t(B) * Q * H;
    device_buffer *bufs[3] = {};
    bufs[0] = temporary(device, rows * D * PARTS * 4);
    if (bufs[0]) bufs[1] = temporary(device, rows * PARTS * 4);
    if (bufs[1]) bufs[2] = temporary(device, rows * PARTS * 4);
    qx_status_t st = bufs[2] ? QX_STATUS_SUCCESS : QX_STATUS_OUT_OF_MEMORY;
    if (st == QX_STATUS_SUCCESS) {
        float *part = floats(bufs[0]), *m = floats(bufs[1]), *l = floats(bufs[2]);
        const dim3 grid = d3(B, H, PARTS * QB), block = d3(32, QUERIES_PER_BLOCK);
        st = launch_shared(taabe249, grid, block, 0, m, l, Q, H, QB);
        if (st == QX_STATUS_SUCCESS)
            st = launch_shared(taabe176, grid, block, size_t(4 * D + 1024) * sizeof(float), part, dev<float>(a, T_Q),
                               dev<float>(a, T_K), dev<float>(a, T_V), m, l, Q, N, H, G, H / G, D, QB,
                               1.0f / sqrtf(float(D)));
        if (st == QX_STATUS_SUCCESS)
            st = launch_shared(taabe193, d3(B, H, QB), block, 0, dev<float>(a, T_O), part, m, l, Q, H, D);
    }
    for (int i = 2; i >= 0; i--) cuda_free_buffer(device, bufs[i]);
    return st;
}
