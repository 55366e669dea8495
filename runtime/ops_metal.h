// The Metal column of the operator tables (defined in backends/metal): for
// each of the 32 operators the device runs, an init hook that makes its
// pipelines, a deinit hook that frees them, and a kernel entry that encodes
// its dispatches (or blit) without waiting.
#pragma once

#include "runtime/ops.h"

#ifdef __cplusplus
extern "C" {
#endif

// X(operator name, function name of its one kernel)
#define QX_METAL_SINGLE_KERNEL_OPS(X)                                                                        \
    X(op_add, "taabe153") X(op_add_vector, "taabe100") X(op_conv2d, "taabe1") X(op_div_vector, "taabe19")    \
    X(op_linear_i8_accumulate, "taabe150") X(op_linear_i8, "taabe188") X(op_gelu, "taabe251")                \
    X(op_gather_rows, "taabe235") X(op_layer_norm, "taabe54") X(op_lstm_cell_i16, "taabe249")                \
    X(op_matmul, "taabe302") X(op_shift_rows, "taabe60") X(op_mul, "taabe131") X(op_scale, "taabe327")      \
    X(op_quantize_rows_u8, "taabe121") X(op_relu, "taabe17") X(op_rotary_embedding, "taabe286")              \
    X(op_attention_fused, "taabe225") X(op_attn_values, "taabe321") X(op_attn_values_u8, "taabe63")          \
    X(op_attn_scores, "taabe58") X(op_attn_scores_u8, "taabe285") X(op_silu, "taabe84")                      \
    X(op_softmax, "taabe155") X(op_softmax_i16, "taabe146") X(op_normalize_i16, "taabe334")                  \
    X(op_sub_vector, "taabe308") X(op_transpose, "taabe165")

#define QX_DECLARE_METAL(name, ...)                                          \
    qx_status_t name##_metal(void *device, void *state, op_args *args);     \
    qx_status_t name##_metal_init(void *device, void **state_slot);          \
    void name##_metal_deinit(void *device, void *state);
QX_METAL_SINGLE_KERNEL_OPS(QX_DECLARE_METAL)
QX_DECLARE_METAL(op_qmatmul)
QX_DECLARE_METAL(op_prepare_qweights)
#undef QX_DECLARE_METAL
// The two blit operators keep no state.
qx_status_t op_copy_bytes_metal(void *device, void *state, op_args *args);
qx_status_t op_zero_fill_metal(void *device, void *state, op_args *args);

#ifdef __cplusplus
}
#endif
