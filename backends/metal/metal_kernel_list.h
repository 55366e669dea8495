// The Metal operators that run one kernel of the embedded library each:
// X(operator id, operator name, function name of its kernel). Macros only,
// so the device-kind list may include it anywhere.
#pragma once

#define QX_METAL_SINGLE_KERNEL_OPS(X) \
    X(OP_ADD, op_add, "taabe153") \
    X(OP_ADD_VECTOR, op_add_vector, "taabe100") \
    X(OP_CONV2D, op_conv2d, "taabe1") \
    X(OP_DIV_VECTOR, op_div_vector, "taabe19") \
    X(OP_LINEAR_I8_ACCUMULATE, op_linear_i8_accumulate, "taabe150") \
    X(OP_LINEAR_I8, op_linear_i8, "taabe188") \
    X(OP_GELU, op_gelu, "taabe251") \
    X(OP_GATHER_ROWS, op_gather_rows, "taabe235") \
    X(OP_LAYER_NORM, op_layer_norm, "taabe54") \
    X(OP_LSTM_CELL_I16, op_lstm_cell_i16, "taabe249") \
    X(OP_MATMUL, op_matmul, "taabe302") \
    X(OP_SHIFT_ROWS, op_shift_rows, "taabe60") \
    X(OP_MUL, op_mul, "taabe131") \
    X(OP_SCALE, op_scale, "taabe327") \
    X(OP_QUANTIZE_ROWS_U8, op_quantize_rows_u8, "taabe121") \
    X(OP_RELU, op_relu, "taabe17") \
    X(OP_ROTARY_EMBEDDING, op_rotary_embedding, "taabe286") \
    X(OP_ATTENTION_FUSED, op_attention_fused, "taabe225") \
    X(OP_ATTN_VALUES, op_attn_values, "taabe321") \
    X(OP_ATTN_VALUES_U8, op_attn_values_u8, "taabe63") \
    X(OP_ATTN_SCORES, op_attn_scores, "taabe58") \
    X(OP_ATTN_SCORES_U8, op_attn_scores_u8, "taabe285") \
    X(OP_SILU, op_silu, "taabe84") \
    X(OP_SOFTMAX, op_softmax, "taabe155") \
    X(OP_SOFTMAX_I16, op_softmax_i16, "taabe146") \
    X(OP_NORMALIZE_I16, op_normalize_i16, "taabe334") \
    X(OP_SUB_VECTOR, op_sub_vector, "taabe308") \
    X(OP_TRANSPOSE, op_transpose, "taabe165")
