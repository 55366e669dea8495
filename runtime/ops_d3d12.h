// The Direct3D 12 column of the operator tables (defined in backends/d3d12):
// init and deinit hooks that make and release each operator's compute
// pipelines, and kernel entries that record the operator's dispatches.
#pragma once

#include "runtime/ops.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QX_DECLARE_D3D12(name)                                             \
    qx_status_t name##_d3d12(void *device, void *state, op_args *args);   \
    qx_status_t name##_d3d12_init(void *device, void **state_slot);        \
    void name##_d3d12_deinit(void *device, void *state);
QX_DECLARE_D3D12(op_add)
QX_DECLARE_D3D12(op_add_vector)
QX_DECLARE_D3D12(op_layer_norm)
QX_DECLARE_D3D12(op_copy_bytes)
QX_DECLARE_D3D12(op_zero_fill)
QX_DECLARE_D3D12(op_mul)
QX_DECLARE_D3D12(op_silu)
QX_DECLARE_D3D12(op_transpose)
QX_DECLARE_D3D12(op_qmatmul)
QX_DECLARE_D3D12(op_prepare_qweights)
#undef QX_DECLARE_D3D12

// The entry of every other operator in column 2: waits for the recorded work
// there, where a failure has a status and a message, then answers 3 so the
// generic operator runs on drained memory (its mappings cannot report one).
qx_status_t op_generic_d3d12(void *device, void *state, op_args *args);

#ifdef __cplusplus
}
#endif
