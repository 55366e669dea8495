// Placeholders until these operators land: kernels decline.
#include "runtime/ops.h"
extern "C" {
qx_status_t op_qmatmul_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
qx_status_t op_prepare_qweights_cpu(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }
}
