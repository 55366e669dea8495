// Launchers of the element-wise, row-vector, byte-moving and int16
// normalisation operators.
#include "backends/cuda/cuda_ops.h"

#include "backends/cuda/cuda_launch.h"
#include "backends/cuda/kernels/op_kernels.h"
#include "runtime/op_params.h"

using namespace qx_cuda;

namespace {

// Operators 0 and 14: (n, offsets of out, a, b).
qx_status_t binary(void (*k)(int, float *, float *, float *), op_args *a) {
    using namespace op_layout::binary;
    const int32_t *p = a->params;
    return launch(k, d3(ceil_div(p[P_N], 256)), d3(256), p[P_N], dev<float>(a, T_OUT, p[P_OUT_OFFSET]),
                  dev<float>(a, T_A, p[P_A_OFFSET]), dev<float>(a, T_B, p[P_B_OFFSET]));
}

// Operators 6, 17 and 26: (n, offsets of out, in).
qx_status_t unary(void (*k)(int, float *, float *), op_args *a) {
    using namespace op_layout::unary;
    const int32_t *p = a->params;
    return launch(k, d3(ceil_div(p[P_N], 256)), d3(256), p[P_N], dev<float>(a, T_OUT, p[P_OUT_OFFSET]),
                  dev<float>(a, T_IN, p[P_IN_OFFSET]));
}

// Operators 1, 3 and 30: (rows, cols, offsets of out, a, v); only the
// addition clamps its grid's y extent (its kernel loops over the rest).
qx_status_t row_vector(void (*k)(int, int, float *, float *, float *), op_args *a, bool clamp) {
    using namespace op_layout::row_vector;
    const int32_t *p = a->params;
    const int32_t gy = clamp ? min_i32(ceil_div(p[P_COLS], 8), 65535) : ceil_div(p[P_COLS], 8);
    return launch(k, d3(ceil_div(p[P_ROWS], 8), gy), d3(8, 8), p[P_ROWS], p[P_COLS],
                  dev<float>(a, T_OUT, p[P_OUT_OFFSET]), dev<float>(a, T_A, p[P_A_OFFSET]),
                  dev<float>(a, T_V, p[P_V_OFFSET]));
}

}  // namespace

qx_status_t op_add_cuda(void *, void *, op_args *a) { return binary(taabe340, a); }
qx_status_t op_mul_cuda(void *, void *, op_args *a) { return binary(taabe64, a); }
qx_status_t op_gelu_cuda(void *, void *, op_args *a) { return unary(taabe63, a); }
qx_status_t op_relu_cuda(void *, void *, op_args *a) { return unary(taabe210, a); }
qx_status_t op_silu_cuda(void *, void *, op_args *a) { return unary(taabe301, a); }

qx_status_t op_scale_cuda(void *, void *, op_args *a) {
    using namespace op_scale;
    const int32_t *p = a->params;
    return launch(taabe179, d3(ceil_div(p[P_N], 256)), d3(256), p[P_N], dev<float>(a, T_OUT, p[P_OUT_OFFSET]),
                  op_param_f32(a, P_S), dev<float>(a, T_IN, p[P_IN_OFFSET]));
}

qx_status_t op_add_vector_cuda(void *, void *, op_args *a) { return row_vector(taabe62, a, true); }
qx_status_t op_div_vector_cuda(void *, void *, op_args *a) { return row_vector(taabe6, a, false); }
qx_status_t op_sub_vector_cuda(void *, void *, op_args *a) { return row_vector(taabe305, a, false); }

// n bytes from the source to the destination, device to device.
qx_status_t op_copy_bytes_cuda(void *, void *, op_args *a) {
    using namespace op_copy_bytes;
    const int32_t *p = a->params;
    if (cuda_rt->memcpy_async(dev<char>(a, T_DST, p[P_DST_OFFSET]), dev<char>(a, T_SRC, p[P_SRC_OFFSET]),
                              size_t(uint32_t(p[P_N])), cudaMemcpyDeviceToDevice, nullptr) != cudaSuccess) {
        cuda_rt->get_last_error();
        error_push_at("", 0, &ERR_GPU_COPY_TO);
        return QX_STATUS_RUNTIME_ERROR;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t op_zero_fill_cuda(void *, void *, op_args *a) {
    using namespace op_zero_fill;
    const int32_t *p = a->params;
    if (cuda_rt->memset_async(dev<char>(a, T_BUF, p[P_OFFSET]), 0, size_t(uint32_t(p[P_N])), nullptr) != cudaSuccess) {
        cuda_rt->get_last_error();
        error_push_at("", 0, &ERR_GPU_KERNEL);
        return QX_STATUS_RUNTIME_ERROR;
    }
    return QX_STATUS_SUCCESS;
}

// One block per row of min(shift, 32) threads.
qx_status_t op_shift_rows_cuda(void *, void *, op_args *a) {
    using namespace op_shift_rows;
    const int32_t *p = a->params;
    return launch(taabe42, d3(p[P_ROWS]), d3(min_i32(p[P_SHIFT], 32)), dev<unsigned char>(a, T_BUF), p[P_ROW_BYTES],
                  p[P_SHIFT]);
}

// One block of 256 threads per gathered row: (count, row bytes). The
// table's row count, from its size, goes to the kernel so that an index
// outside the table gives a zero row, as in the generic operator.
qx_status_t op_gather_rows_cuda(void *, void *, op_args *a) {
    using namespace op_gather_rows;
    const int32_t *p = a->params;
    const cuda_buffer *table = reinterpret_cast<const cuda_buffer *>(a->tensors[T_TABLE]);
    const int32_t table_rows = p[P_ROW_BYTES] > 0 ? table->size / p[P_ROW_BYTES] : 0;
    return launch(taabe247, d3(p[P_COUNT]), d3(256), dev<unsigned char>(a, T_OUT),
                  static_cast<const unsigned char *>(dev<unsigned char>(a, T_TABLE)),
                  static_cast<const int *>(dev<int>(a, T_INDICES)), p[P_COUNT], p[P_ROW_BYTES], table_rows);
}

// The byte offsets are applied (every caller passes 0 today).
qx_status_t op_transpose_cuda(void *, void *, op_args *a) {
    using namespace op_transpose;
    const int32_t *p = a->params;
    return launch(taabe119, d3(p[P_BATCHES], min_i32(p[P_COLS], 65535), min_i32(p[P_ROWS], 65535)), d3(256),
                  p[P_BATCHES], p[P_COLS], p[P_ROWS], p[P_ELEM_BYTES], dev<unsigned char>(a, T_OUT, p[P_OUT_OFFSET]),
                  dev<unsigned char>(a, T_IN, p[P_IN_OFFSET]));
}

qx_status_t op_normalize_i16_cuda(void *, void *, op_args *a) {
    using namespace op_normalize_i16;
    const int32_t *p = a->params;
    return launch(taabe306, d3(ceil_div(p[P_COLS], 16), ceil_div(p[P_ROWS], 16)), d3(16, 16), p[P_COLS], p[P_ROWS],
                  dev<short>(a, T_OUT, p[P_OUT_OFFSET]), dev<short>(a, T_IN, p[P_IN_OFFSET]), dev<short>(a, T_MEAN),
                  dev<short>(a, T_SCALE));
}

// One block of 512 threads per row: (eps, rows, row length, offsets of out,
// x, gamma, beta).
qx_status_t op_layer_norm_cuda(void *, void *, op_args *a) {
    using namespace op_layer_norm;
    const int32_t *p = a->params;
    return launch(taabe101, d3(p[P_ROWS]), d3(512), p[P_COLS], op_param_f32(a, P_EPS),
                  dev<float>(a, T_OUT, p[P_OUT_OFFSET]), dev<float>(a, T_X, p[P_X_OFFSET]),
                  dev<float>(a, T_GAMMA, p[P_GAMMA_OFFSET]), dev<float>(a, T_BETA, p[P_BETA_OFFSET]));
}

qx_status_t op_softmax_cuda(void *, void *, op_args *a) {
    using namespace op_softmax;
    const int32_t *p = a->params;
    return launch(taabe114, d3(p[P_ROWS]), d3(512), p[P_COLS], dev<float>(a, T_OUT, p[P_OUT_OFFSET]),
                  dev<float>(a, T_IN, p[P_IN_OFFSET]));
}

// Block (outer, inner) of one warp per row: (pair stride, first pair, outer
// count, inner count, row length, offset of the input).
qx_status_t op_quantize_rows_u8_cuda(void *, void *, op_args *a) {
    using namespace op_quantize_rows_u8;
    const int32_t *p = a->params;
    return launch(taabe92, d3(p[P_GROUPS], p[P_ROWS_PER_GROUP]), d3(32), dev<unsigned char>(a, T_CODES),
                  dev<float>(a, T_PAIRS), dev<float>(a, T_SRC, p[P_SRC_OFFSET]), p[P_GROUP_STRIDE], p[P_FIRST_ROW],
                  p[P_GROUPS], p[P_ROWS_PER_GROUP], p[P_COLS]);
}

// (rows, outputs, inputs, offsets of out, x, w); the grid's y extent is
// clamped and the kernel loops over the outputs past it.
qx_status_t op_matmul_cuda(void *, void *, op_args *a) {
    using namespace op_matmul;
    const int32_t *p = a->params;
    return launch(taabe113, d3(p[P_ROWS], min_i32(ceil_div(p[P_OUTPUTS], 8), 65535)), d3(32, 8),
                  dev<float>(a, T_OUT, p[P_OUT_OFFSET]), static_cast<const float *>(dev<float>(a, T_X, p[P_X_OFFSET])),
                  static_cast<const float *>(dev<float>(a, T_WEIGHTS, p[P_WEIGHTS_OFFSET])), p[P_ROWS], p[P_OUTPUTS],
                  p[P_INPUTS]);
}

// (stride, padding, batch, out channels, in channels, height, width, kernel
// height, kernel width). The block is the reduction length rounded up to a
// multiple of 32 (32 when it is 0), at most 256. A stride below 1 has no
// output size (the generic operator writes nothing): nothing is launched.
qx_status_t op_conv2d_cuda(void *, void *, op_args *a) {
    using namespace op_conv2d;
    const int32_t *p = a->params;
    const int32_t stride = p[P_STRIDE], pad = p[P_PAD], kh = p[P_KERNEL_HEIGHT], kw = p[P_KERNEL_WIDTH];
    if (stride < 1) return QX_STATUS_SUCCESS;
    const int32_t out_h = (p[P_HEIGHT] + 2 * pad - kh) / stride + 1, out_w = (p[P_WIDTH] + 2 * pad - kw) / stride + 1;
    const int32_t k = p[P_IN_CHANNELS] * kh * kw;
    const int32_t block = k == 0 ? 32 : min_i32(32 * ceil_div(k, 32), 256);
    return launch(taabe212,
                  d3(min_i32(p[P_BATCHES] * p[P_OUT_CHANNELS], 65535), min_i32(out_h, 65535), min_i32(out_w, 65535)),
                  d3(block), out_h, out_w, stride, pad, p[P_BATCHES], p[P_OUT_CHANNELS], p[P_IN_CHANNELS],
                  p[P_HEIGHT], p[P_WIDTH], kh, kw, dev<float>(a, T_OUT), dev<float>(a, T_IN), dev<float>(a, T_WEIGHTS));
}
