// Placeholders until these CPU kernels land: they decline (generic runs).
#include "runtime/ops.h"
extern "C" {
// Each stub ignores its device, context and arguments, writes nothing, and returns
// QX_STATUS_INVALID_ARGUMENT.
qx_status_t op_add_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_conv2d_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_linear_i8_accumulate_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_linear_i8_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_lstm_cell_i16_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
// Every entry here returns the same status, so a caller cannot tell from the result which operator
// declined.
qx_status_t op_matmul_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_silu_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_softmax_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_softmax_i16_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_normalize_i16_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
}
