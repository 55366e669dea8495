// The operators the CUDA kind runs kernels for, one list for both builds:
// X(operator id, operator name, the CUDA library's import). The Linux build
// fills the kind's kernel slots with its launchers, name##_cuda
// (backends/cuda/cuda_kind.inc); the Windows build with the separately
// shipped CUDA library's imports (platform/windows/cuda_library/
// cuda_library_kind.inc, exported by name in the library's .def file).
// Operators 19, 25 and 34 have none: 19 has no kernel row, and 25 and 34 run
// there as the separate operators they are made of. Macros only, so a
// device-kind list may include it anywhere.
#pragma once

#define QX_CUDA_KERNEL_OPS(X) \
    X(OP_ADD, op_add, taabe263) \
    X(OP_ADD_VECTOR, op_add_vector, taabe236) \
    X(OP_CONV2D, op_conv2d, taabe68) \
    X(OP_DIV_VECTOR, op_div_vector, taabe137) \
    X(OP_LINEAR_I8_ACCUMULATE, op_linear_i8_accumulate, taabe93) \
    X(OP_LINEAR_I8, op_linear_i8, taabe39) \
    X(OP_GELU, op_gelu, taabe336) \
    X(OP_GATHER_ROWS, op_gather_rows, taabe318) \
    X(OP_LAYER_NORM, op_layer_norm, taabe11) \
    X(OP_LSTM_CELL_I16, op_lstm_cell_i16, taabe134) \
    X(OP_MATMUL, op_matmul, taabe131) \
    X(OP_COPY_BYTES, op_copy_bytes, taabe317) \
    X(OP_SHIFT_ROWS, op_shift_rows, taabe120) \
    X(OP_ZERO_FILL, op_zero_fill, taabe283) \
    X(OP_MUL, op_mul, taabe197) \
    X(OP_SCALE, op_scale, taabe270) \
    X(OP_QUANTIZE_ROWS_U8, op_quantize_rows_u8, taabe296) \
    X(OP_RELU, op_relu, taabe180) \
    X(OP_ROTARY_EMBEDDING, op_rotary_embedding, taabe192) \
    X(OP_ATTENTION_FUSED, op_attention_fused, taabe308) \
    X(OP_ATTN_VALUES, op_attn_values, taabe106) \
    X(OP_ATTN_VALUES_U8, op_attn_values_u8, taabe54) \
    X(OP_ATTN_SCORES, op_attn_scores, taabe249) \
    X(OP_ATTN_SCORES_U8, op_attn_scores_u8, taabe211) \
    X(OP_SILU, op_silu, taabe299) \
    X(OP_SOFTMAX, op_softmax, taabe50) \
    X(OP_SOFTMAX_I16, op_softmax_i16, taabe148) \
    X(OP_NORMALIZE_I16, op_normalize_i16, taabe2) \
    X(OP_SUB_VECTOR, op_sub_vector, taabe96) \
    X(OP_TRANSPOSE, op_transpose, taabe126) \
    X(OP_QMATMUL, op_qmatmul, taabe340) \
    X(OP_PREPARE_QWEIGHTS, op_prepare_qweights, taabe251)
