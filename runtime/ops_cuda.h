// The CUDA column of the operator kernel table: launchers of the CUDA
// operator kernels (defined in backends/cuda). Each reads its operator's
// buffers and parameters, launches one kernel (or one copy or memset) on the
// default stream without waiting, and reports a failed launch as status 7.
#pragma once

#include "runtime/ops.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QX_DECLARE_CUDA(name) qx_status_t name##_cuda(void *device, void *state, op_args *args);
QX_DECLARE_CUDA(op_add)
QX_DECLARE_CUDA(op_add_vector)
QX_DECLARE_CUDA(op_linear_i8_accumulate)
QX_DECLARE_CUDA(op_linear_i8)
QX_DECLARE_CUDA(op_lstm_cell_i16)
QX_DECLARE_CUDA(op_softmax_i16)
QX_DECLARE_CUDA(op_div_vector)
QX_DECLARE_CUDA(op_gelu)
QX_DECLARE_CUDA(op_conv2d)
QX_DECLARE_CUDA(op_matmul)
QX_DECLARE_CUDA(op_quantize_rows_u8)
QX_DECLARE_CUDA(op_layer_norm)
QX_DECLARE_CUDA(op_softmax)
QX_DECLARE_CUDA(op_copy_bytes)
QX_DECLARE_CUDA(op_shift_rows)
QX_DECLARE_CUDA(op_zero_fill)
QX_DECLARE_CUDA(op_mul)
QX_DECLARE_CUDA(op_scale)
QX_DECLARE_CUDA(op_relu)
QX_DECLARE_CUDA(op_silu)
QX_DECLARE_CUDA(op_normalize_i16)
QX_DECLARE_CUDA(op_sub_vector)
QX_DECLARE_CUDA(op_transpose)
QX_DECLARE_CUDA(op_gather_rows)
QX_DECLARE_CUDA(op_rotary_embedding)
QX_DECLARE_CUDA(op_attn_values)
QX_DECLARE_CUDA(op_attn_values_u8)
QX_DECLARE_CUDA(op_attn_scores)
QX_DECLARE_CUDA(op_attn_scores_u8)
QX_DECLARE_CUDA(op_attention_fused)
QX_DECLARE_CUDA(op_qmatmul)
QX_DECLARE_CUDA(op_prepare_qweights)
#undef QX_DECLARE_CUDA

#ifdef __cplusplus
}
#endif
