// Launchers of the quantised matrix product (operator 32) and the weight
// preparation (operator 33).
//
// The product takes one of two routes: a single input row is gathered and
// each width's codes are read straight from device memory, one output row
// per thread; several rows are gathered group-major and each width runs a
// tiled kernel on its own device stream (stream w - 1), all adding into y.
// The streams are blocking streams, so they start after the default stream's
// earlier work and its later work waits for them. Temporaries are
// stream-ordered allocations released before the launcher returns.
#include <stdint.h>

#include "backends/cuda/cuda_launch.h"
#include "backends/cuda/cuda_ops.h"
#include "backends/cuda/kernels/qmatmul_kernels.h"
#include "runtime/op_params.h"
#include "runtime/ops/qmatmul_shape.h"

using namespace qx_cuda;

namespace {

typedef void (*qmatvec_kernel)(float *, int, unsigned short *, int, unsigned char *, int, int, int, float *);
typedef void (*qprepare_kernel)(unsigned char *, int, int, int);

const qmatvec_kernel QMATVEC[8] = {taabe321, taabe199, taabe142, taabe129, taabe33, taabe117, taabe255, taabe220};
// Widths 1, 2, 4 and 8 are read as stored.
const qprepare_kernel QPREPARE[8] = {nullptr, nullptr, taabe239, nullptr, taabe5, taabe137, taabe229, nullptr};

// Launches without reading the last error (the caller checks once).
template <class... P>
void start(void (*kernel)(P...), dim3 grid, dim3 block, cudaStream_t stream, typename same<P>::type... a) {
    void *argv[] = {static_cast<void *>(&a)..., nullptr};
    cuda_rt->launch_kernel(reinterpret_cast<const void *>(kernel), grid, block, argv, 0, stream);
}

// The runtime's last error, read and cleared; a failure pushes "Failed to
// execute gpu kernel.".
bool launches_failed() {
    if (cuda_rt->get_last_error() == cudaSuccess) return false;
    error_push_at("", 0, &ERR_GPU_KERNEL);
    return true;
}

// A stream-ordered temporary of n floats, or NULL with "Failed to alloc
// memory." pushed (and the runtime's error cleared).
float *temporary(size_t n, cudaStream_t stream) {
    void *p = nullptr;
    if (cuda_rt->malloc_async(&p, n * sizeof(float), stream) != cudaSuccess) {
        cuda_rt->get_last_error();
        error_push_at("", 0, &ERR_GPU_ALLOC);
        return nullptr;
    }
    return static_cast<float *>(p);
}

void release(void *p, cudaStream_t stream) {
    if (cuda_rt->free_async(p, stream) != cudaSuccess) cuda_rt->get_last_error();
}

// Where width w's inputs, pairs and codes start.
struct width_start {
    int32_t input, pair, code;
};
width_start start_of(const qmatmul_shape &s, int w) {
    int64_t input = 0, pair = 0, code = 0;
    for (int v = 1; v < w; v++) {
        input += 8 * int64_t(s.groups[v - 1]);
        pair += 2 * int64_t(s.groups[v - 1]) * s.blocks;
        code += int64_t(s.groups[v - 1]) * s.blocks * 16 * v;
    }
    return {int32_t(input), int32_t(pair), int32_t(code)};
}

struct product {
    const qmatmul_shape &s;
    float *y, *x;
    unsigned int *perm;
    unsigned short *pairs;
    unsigned char *codes;
    int32_t M, K;
};

qx_status_t one_row(const product &q) {
    const qmatmul_shape &s = q.s;
    cuda_rt->memset_async(q.y, 0, size_t(q.M) * sizeof(float), nullptr);
    float *v = temporary(size_t(q.K), nullptr);
    if (!v) return QX_STATUS_OUT_OF_MEMORY;
    start(taabe121, d3(ceil_div(q.K, 256)), d3(256), nullptr, q.x, q.perm, q.K, v);
    if (launches_failed()) {
        release(v, nullptr);
        return QX_STATUS_RUNTIME_ERROR;
    }
    for (int w = 1; w <= 8; w++) {
        const int32_t g = s.groups[w - 1];
        if (g <= 0) continue;
        const width_start at = start_of(s, w);
        start(QMATVEC[w - 1], d3(ceil_div(q.M, 256), ceil_div(g, 4)), d3(256), nullptr, v, at.input, q.pairs,
              at.pair, q.codes, at.code, g, int32_t(s.blocks), q.y);
    }
    const bool failed = launches_failed();
    release(v, nullptr);
    return failed ? QX_STATUS_RUNTIME_ERROR : QX_STATUS_SUCCESS;
}

qx_status_t several_rows(const cuda_device *gpu, const product &q) {
    const qmatmul_shape &s = q.s;
    const int32_t R = int32_t(s.rows), P = int32_t(s.blocks);
    const size_t out_floats = size_t(q.M) * size_t(R);
    float *xg = temporary(size_t(R) * size_t(q.K), nullptr);
    if (!xg) return QX_STATUS_OUT_OF_MEMORY;
    start(taabe109, d3(ceil_div(q.K, 256), R), d3(256), nullptr, q.x, q.perm, R, q.K, xg);
    if (launches_failed()) {
        release(xg, nullptr);
        return QX_STATUS_RUNTIME_ERROR;
    }
    // y holds the tiled sums y[(block*R + n)*16 + r] until the reordering.
    cuda_rt->memset_async(q.y, 0, out_floats * sizeof(float), nullptr);
    for (int w = 1; w <= 8; w++) {
        const int32_t g = s.groups[w - 1];
        if (g <= 0) continue;
        cudaStream_t stream = gpu->streams[w - 1];
        const width_start at = start_of(s, w);
        float *decoded = temporary(2 * size_t(g) * size_t(P), stream);
        if (!decoded) {
            release(xg, nullptr);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        start(taabe328, d3(cuda_device_sm_count(gpu)), d3(1024), stream, decoded, q.pairs, at.pair, g, P);
        start(QX_QMATMUL_TILES[w - 1], d3(ceil_div(P, 16), ceil_div(R, 64)), d3(128), stream, xg, at.input * R, decoded,
              q.codes, at.code, g, P, R, q.y);
        release(decoded, stream);
    }
    if (launches_failed()) {
        release(xg, nullptr);
        return QX_STATUS_RUNTIME_ERROR;
    }
    release(xg, nullptr);
    float *rows = temporary(out_floats, nullptr);
    if (!rows) return QX_STATUS_OUT_OF_MEMORY;
    start(taabe156, d3(ceil_div(q.M, 256), R), d3(256), nullptr, q.y, R, q.M, rows);
    if (launches_failed()) {
        release(rows, nullptr);
        return QX_STATUS_RUNTIME_ERROR;
    }
    cuda_rt->memcpy_async(q.y, rows, out_floats * sizeof(float), cudaMemcpyDeviceToDevice, nullptr);
    release(rows, nullptr);
    return QX_STATUS_SUCCESS;
}

int32_t size_of(const op_args *a, int t) { return reinterpret_cast<const cuda_buffer *>(a->tensors[t])->size; }

}  // namespace

// Counts that do not fit the tensors (they come from a model file) and empty
// matrices answer 3: the generic operator then refuses or handles them.
qx_status_t op_qmatmul_cuda(void *device, void *, op_args *a) {
    using namespace op_qmatmul;
    const int32_t *p = a->params;
    qmatmul_shape s;
    if (!qmatmul_shape_read(&s, p[P_ROWS], p, P_BLOCKS) ||
        !qmatmul_shape_fits(&s, size_of(a, T_Y), size_of(a, T_X), size_of(a, T_PERM), size_of(a, T_PAIRS),
                            size_of(a, T_CODES), p[P_OUT_OFFSET], p[P_IN_OFFSET]) ||
        s.n_out == 0 || s.n_in == 0 || s.n_out > INT32_MAX || s.n_in > INT32_MAX)
        return QX_STATUS_INVALID_ARGUMENT;
    if (s.rows == 0) return QX_STATUS_SUCCESS;
    const product q = {s,
                       dev<float>(a, T_Y, p[P_OUT_OFFSET]),
                       dev<float>(a, T_X, p[P_IN_OFFSET]),
                       dev<unsigned int>(a, T_PERM),
                       dev<unsigned short>(a, T_PAIRS),
                       dev<unsigned char>(a, T_CODES),
                       int32_t(s.n_out),
                       int32_t(s.n_in)};
    return s.rows == 1 ? one_row(q) : several_rows(static_cast<const cuda_device *>(device), q);
}

// Rewrites the blocks of widths 3, 5, 6 and 7 in place, width w on device
// stream w; the other widths are read as stored.
qx_status_t op_prepare_qweights_cuda(void *device, void *, op_args *a) {
    using namespace op_prepare_qweights;
    const int32_t *p = a->params;
    const int32_t blocks = p[P_BLOCKS];
    qmatmul_shape s;
    if (!qmatmul_shape_read(&s, 0, p, P_BLOCKS) || s.code_bytes > size_of(a, T_CODES))
        return QX_STATUS_INVALID_ARGUMENT;
    const cuda_device *gpu = static_cast<const cuda_device *>(device);
    unsigned char *codes = dev<unsigned char>(a, T_CODES);
    int64_t offset = 0;
    for (int w = 1; w <= 8; w++) {
        const int32_t g = s.groups[w - 1];
        if (g <= 0) continue;
        if (QPREPARE[w - 1])
            start(QPREPARE[w - 1], d3(ceil_div(blocks, 16), ceil_div(g, 16)), d3(16, 16), gpu->streams[w], codes,
                  int32_t(offset), g, blocks);
        offset += int64_t(g) * blocks * 16 * w;
    }
    return launches_failed() ? QX_STATUS_RUNTIME_ERROR : QX_STATUS_SUCCESS;
}
