// Operator tables: arity, generic implementations and per-device kernel rows.
#include "runtime/ops.h"

extern "C" {

const op_arity op_arity_table[OP_COUNT] = {
    {3, 4},  {3, 5}, {3, 9},  {3, 5}, {4, 5}, {4, 5}, {2, 3}, {3, 2}, {4, 7}, {3, 4},  {3, 6}, {2, 3},
    {1, 3},  {1, 2}, {3, 4},  {2, 4}, {3, 6}, {2, 3}, {2, 6}, {4, 7}, {4, 7}, {3, 6},  {4, 7}, {3, 6},
    {4, 7},  {6, 7}, {2, 3},  {2, 4}, {2, 4}, {4, 4}, {3, 5}, {2, 6}, {5, 12}, {1, 9},
};

const op_generic_fn operator_table[OP_COUNT] = {
    op_add_generic,          op_add_vector_generic,     op_conv2d_generic,
    op_div_vector_generic,   op_linear_i8_accumulate_generic, op_linear_i8_generic,
    op_gelu_generic,         op_gather_rows_generic,    op_layer_norm_generic,
    op_lstm_cell_i16_generic, op_matmul_generic,        op_copy_bytes_generic,
    op_shift_rows_generic,   op_zero_fill_generic,      op_mul_generic,
    op_scale_generic,        op_quantize_rows_u8_generic, op_relu_generic,
    op_rotary_embedding_generic, op_attention_generic,  op_attention_fused_generic,
    op_attn_values_generic,  op_attn_values_u8_generic, op_attn_scores_generic,
    op_attn_scores_u8_generic, op_attention_u8_generic, op_silu_generic,
    op_softmax_generic,      op_softmax_i16_generic,    op_normalize_i16_generic,
    op_sub_vector_generic,   op_transpose_generic,      op_qmatmul_generic,
    op_prepare_qweights_generic,
};

// The host placeholder kind declines every call it has a slot for, so the
// generic implementation runs.
static qx_status_t host_decline(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }

#define CPU_ROW(name) static const op_kernel_record name##_row = {{name##_cpu, nullptr, nullptr, nullptr, nullptr, nullptr}};
#define NO_CPU_ROW(name) static const op_kernel_record name##_row = {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
CPU_ROW(op_add)
NO_CPU_ROW(op_add_vector)
CPU_ROW(op_conv2d)
NO_CPU_ROW(op_div_vector)
static const op_kernel_record op_linear_i8_accumulate_row = {
    {op_linear_i8_accumulate_cpu, nullptr, nullptr, host_decline, nullptr, nullptr}};
static const op_kernel_record op_linear_i8_row = {{op_linear_i8_cpu, nullptr, nullptr, host_decline, nullptr, nullptr}};
NO_CPU_ROW(op_gelu)
NO_CPU_ROW(op_gather_rows)
NO_CPU_ROW(op_layer_norm)
CPU_ROW(op_lstm_cell_i16)
CPU_ROW(op_matmul)
NO_CPU_ROW(op_copy_bytes)
NO_CPU_ROW(op_shift_rows)
NO_CPU_ROW(op_zero_fill)
NO_CPU_ROW(op_mul)
NO_CPU_ROW(op_scale)
NO_CPU_ROW(op_quantize_rows_u8)
NO_CPU_ROW(op_relu)
NO_CPU_ROW(op_rotary_embedding)
CPU_ROW(op_attention_fused)
CPU_ROW(op_attn_values)
CPU_ROW(op_attn_values_u8)
CPU_ROW(op_attn_scores)
CPU_ROW(op_attn_scores_u8)
CPU_ROW(op_silu)
CPU_ROW(op_softmax)
CPU_ROW(op_softmax_i16)
CPU_ROW(op_normalize_i16)
NO_CPU_ROW(op_sub_vector)
NO_CPU_ROW(op_transpose)
CPU_ROW(op_qmatmul)
CPU_ROW(op_prepare_qweights)
#undef CPU_ROW
#undef NO_CPU_ROW

const op_kernel_record *const op_kernel_table[OP_COUNT] = {
    &op_add_row,          &op_add_vector_row,     &op_conv2d_row,
    &op_div_vector_row,   &op_linear_i8_accumulate_row, &op_linear_i8_row,
    &op_gelu_row,         &op_gather_rows_row,    &op_layer_norm_row,
    &op_lstm_cell_i16_row, &op_matmul_row,        &op_copy_bytes_row,
    &op_shift_rows_row,   &op_zero_fill_row,      &op_mul_row,
    &op_scale_row,        &op_quantize_rows_u8_row, &op_relu_row,
    &op_rotary_embedding_row, nullptr,            &op_attention_fused_row,
    &op_attn_values_row,  &op_attn_values_u8_row, &op_attn_scores_row,
    &op_attn_scores_u8_row, nullptr,              &op_silu_row,
    &op_softmax_row,      &op_softmax_i16_row,    &op_normalize_i16_row,
    &op_sub_vector_row,   &op_transpose_row,      &op_qmatmul_row,
    &op_prepare_qweights_row,
};

// No kind of this build keeps per-operator state.
const op_init_record *const op_init_hooks[OP_COUNT] = {};
const op_deinit_record *const op_deinit_hooks[OP_COUNT] = {};

}  // extern "C"
