// Placeholders until these operators land: generic ones fail, kernels decline.
#include "runtime/ops.h"
extern "C" {
qx_status_t op_qmatmul_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_prepare_qweights_generic(device_context *, op_args *) { return QX_STATUS_RUNTIME_ERROR; }
qx_status_t op_qmatmul_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_prepare_qweights_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
}
