// Placeholders until these operators land: generic ones fail, kernels decline.
#include "runtime/ops.h"
extern "C" {
qx_status_t op_rotary_embedding_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_attention_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_attention_fused_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_attn_values_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_attn_values_u8_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_attn_scores_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_attn_scores_u8_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_attention_u8_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_attention_fused_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_attn_values_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_attn_values_u8_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_attn_scores_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_attn_scores_u8_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
}
