// Placeholders until these kernels land: they decline, so the generic operators run.
#include "runtime/ops.h"
extern "C" {
qx_status_t op_attention_fused_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_attn_values_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_attn_values_u8_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_attn_scores_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_attn_scores_u8_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
}
