// Placeholders until these operators land: generic ones fail, kernels decline.
#include "runtime/ops.h"
extern "C" {
qx_status_t op_add_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_add_vector_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_conv2d_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_div_vector_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_linear_i8_accumulate_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_linear_i8_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_gelu_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_gather_rows_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_layer_norm_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_lstm_cell_i16_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_matmul_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_copy_bytes_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_shift_rows_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_zero_fill_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_mul_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_scale_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_quantize_rows_u8_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_relu_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_silu_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_softmax_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_softmax_i16_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_normalize_i16_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_sub_vector_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_transpose_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_add_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_conv2d_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_linear_i8_accumulate_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_linear_i8_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_lstm_cell_i16_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_matmul_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_silu_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_softmax_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_softmax_i16_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_normalize_i16_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
}
