// Operator tables: arity, generic implementations and per-device kernel rows.
#include <array>
#include <initializer_list>
#include <utility>

#include "runtime/ops.h"
#if QX_WITH_CUDA
#include "runtime/ops_cuda.h"
#endif
#if QX_WITH_METAL
#include "runtime/ops_metal.h"
#endif
#if QX_WITH_D3D12
#include "runtime/ops_d3d12.h"
#endif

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

// Each row names its kernels with their device kind; a kind this build does
// not have expands to nothing, so its column stays empty. A new kind adds its
// ON_ macro here (under its build switch) and one entry per operator it serves.
struct kernel_slot {
    device_kind kind;
    op_kernel_fn fn;
};
static constexpr op_kernel_record kernels(std::initializer_list<kernel_slot> slots) {
    op_kernel_record record = {};
    for (const kernel_slot &s : slots) record.slot[s.kind] = s.fn;
#if QX_WITH_D3D12
    // Direct3D 12 waits for its recorded work before any generic operator.
    bool d3d12 = false;
    for (const kernel_slot &s : slots) d3d12 = d3d12 || s.kind == DEVICE_KIND_D3D12;
    if (!d3d12) record.slot[DEVICE_KIND_D3D12] = op_generic_d3d12;
#endif
    return record;
}
#define ON_CPU(fn) kernel_slot{DEVICE_KIND_CPU, fn},
#define ON_HOST(fn) kernel_slot{DEVICE_KIND_HOST, fn},
#if QX_WITH_CUDA
#define ON_CUDA(fn) kernel_slot{DEVICE_KIND_CUDA, fn},
#else
#define ON_CUDA(fn)
#endif
#if QX_WITH_METAL
#define ON_METAL(fn) kernel_slot{DEVICE_KIND_METAL, fn},
#else
#define ON_METAL(fn)
#endif
#if QX_WITH_D3D12
#define ON_D3D12(fn) kernel_slot{DEVICE_KIND_D3D12, fn},
#else
#define ON_D3D12(fn)
#endif
#define ROW(name, ...) static constexpr op_kernel_record name##_row = kernels({__VA_ARGS__});
ROW(op_add, ON_CPU(op_add_cpu) ON_CUDA(op_add_cuda) ON_D3D12(op_add_d3d12) ON_METAL(op_add_metal))
ROW(op_add_vector, ON_CPU(op_add_vector_cpu) ON_CUDA(op_add_vector_cuda) ON_D3D12(op_add_vector_d3d12) ON_METAL(op_add_vector_metal))
ROW(op_conv2d, ON_CPU(op_conv2d_cpu) ON_CUDA(op_conv2d_cuda) ON_METAL(op_conv2d_metal))
ROW(op_div_vector, ON_CPU(op_div_vector_cpu) ON_CUDA(op_div_vector_cuda) ON_METAL(op_div_vector_metal))
ROW(op_linear_i8_accumulate, ON_CPU(op_linear_i8_accumulate_cpu) ON_HOST(host_decline) ON_CUDA(op_linear_i8_accumulate_cuda) ON_METAL(op_linear_i8_accumulate_metal))
ROW(op_linear_i8, ON_CPU(op_linear_i8_cpu) ON_HOST(host_decline) ON_CUDA(op_linear_i8_cuda) ON_METAL(op_linear_i8_metal))
ROW(op_gelu, ON_CUDA(op_gelu_cuda) ON_METAL(op_gelu_metal))
ROW(op_gather_rows, ON_CUDA(op_gather_rows_cuda) ON_METAL(op_gather_rows_metal))
ROW(op_layer_norm, ON_CPU(op_layer_norm_cpu) ON_CUDA(op_layer_norm_cuda) ON_D3D12(op_layer_norm_d3d12) ON_METAL(op_layer_norm_metal))
ROW(op_lstm_cell_i16, ON_CPU(op_lstm_cell_i16_cpu) ON_CUDA(op_lstm_cell_i16_cuda) ON_METAL(op_lstm_cell_i16_metal))
ROW(op_matmul, ON_CPU(op_matmul_cpu) ON_CUDA(op_matmul_cuda) ON_METAL(op_matmul_metal))
ROW(op_copy_bytes, ON_CUDA(op_copy_bytes_cuda) ON_D3D12(op_copy_bytes_d3d12) ON_METAL(op_copy_bytes_metal))
ROW(op_shift_rows, ON_CUDA(op_shift_rows_cuda) ON_METAL(op_shift_rows_metal))
ROW(op_zero_fill, ON_CUDA(op_zero_fill_cuda) ON_D3D12(op_zero_fill_d3d12) ON_METAL(op_zero_fill_metal))
ROW(op_mul, ON_CPU(op_mul_cpu) ON_CUDA(op_mul_cuda) ON_D3D12(op_mul_d3d12) ON_METAL(op_mul_metal))
ROW(op_scale, ON_CPU(op_scale_cpu) ON_CUDA(op_scale_cuda) ON_METAL(op_scale_metal))
ROW(op_quantize_rows_u8, ON_CPU(op_quantize_rows_u8_cpu) ON_CUDA(op_quantize_rows_u8_cuda) ON_METAL(op_quantize_rows_u8_metal))
ROW(op_relu, ON_CUDA(op_relu_cuda) ON_METAL(op_relu_metal))
ROW(op_rotary_embedding, ON_CPU(op_rotary_embedding_cpu) ON_CUDA(op_rotary_embedding_cuda) ON_METAL(op_rotary_embedding_metal))
ROW(op_attention_fused, ON_CPU(op_attention_fused_cpu) ON_CUDA(op_attention_fused_cuda) ON_METAL(op_attention_fused_metal))
ROW(op_attn_values, ON_CPU(op_attn_values_cpu) ON_CUDA(op_attn_values_cuda) ON_METAL(op_attn_values_metal))
ROW(op_attn_values_u8, ON_CPU(op_attn_values_u8_cpu) ON_CUDA(op_attn_values_u8_cuda) ON_METAL(op_attn_values_u8_metal))
ROW(op_attn_scores, ON_CPU(op_attn_scores_cpu) ON_CUDA(op_attn_scores_cuda) ON_METAL(op_attn_scores_metal))
ROW(op_attn_scores_u8, ON_CPU(op_attn_scores_u8_cpu) ON_CUDA(op_attn_scores_u8_cuda) ON_METAL(op_attn_scores_u8_metal))
ROW(op_silu, ON_CPU(op_silu_cpu) ON_CUDA(op_silu_cuda) ON_D3D12(op_silu_d3d12) ON_METAL(op_silu_metal))
ROW(op_softmax, ON_CPU(op_softmax_cpu) ON_CUDA(op_softmax_cuda) ON_METAL(op_softmax_metal))
ROW(op_softmax_i16, ON_CPU(op_softmax_i16_cpu) ON_CUDA(op_softmax_i16_cuda) ON_METAL(op_softmax_i16_metal))
ROW(op_normalize_i16, ON_CPU(op_normalize_i16_cpu) ON_CUDA(op_normalize_i16_cuda) ON_METAL(op_normalize_i16_metal))
ROW(op_sub_vector, ON_CPU(op_sub_vector_cpu) ON_CUDA(op_sub_vector_cuda) ON_METAL(op_sub_vector_metal))
ROW(op_transpose, ON_CUDA(op_transpose_cuda) ON_D3D12(op_transpose_d3d12) ON_METAL(op_transpose_metal))
ROW(op_qmatmul, ON_CPU(op_qmatmul_cpu) ON_CUDA(op_qmatmul_cuda) ON_D3D12(op_qmatmul_d3d12) ON_METAL(op_qmatmul_metal))
ROW(op_prepare_qweights, ON_CPU(op_prepare_qweights_cpu) ON_CUDA(op_prepare_qweights_cuda) ON_D3D12(op_prepare_qweights_d3d12) ON_METAL(op_prepare_qweights_metal))
#undef ROW
#undef ON_D3D12
#undef ON_METAL
#undef ON_CUDA
#undef ON_HOST
#undef ON_CPU

static constexpr const op_kernel_record *ROWS[OP_COUNT] = {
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

#if QX_CUDA_LIBRARY
// The Windows build's CUDA column: the separately shipped CUDA library's
// kernel for every operator that has a row, called through its import table.
extern const op_kernel_fn *const CUDA_LIBRARY_KERNELS;
static constexpr bool has_row(size_t op) { return ROWS[op] != nullptr; }
extern "C++" {
template <size_t Op>
static qx_status_t cuda_library_kernel(void *device, void *state, op_args *args) {
    return CUDA_LIBRARY_KERNELS[Op](device, state, args);
}
template <size_t... Op>
static constexpr std::array<op_kernel_record, OP_COUNT> with_cuda_library(std::index_sequence<Op...>) {
    std::array<op_kernel_record, OP_COUNT> rows = {(has_row(Op) ? *ROWS[Op] : op_kernel_record{})...};
    ((rows[Op].slot[DEVICE_KIND_CUDA] = has_row(Op) ? cuda_library_kernel<Op> : nullptr), ...);
    return rows;
}
}  // extern "C++"
static constexpr std::array<op_kernel_record, OP_COUNT> CUDA_LIBRARY_ROWS =
    with_cuda_library(std::make_index_sequence<OP_COUNT>{});
#define TABLE_ROW(op) (has_row(op) ? &CUDA_LIBRARY_ROWS[op] : nullptr)
#else
#define TABLE_ROW(op) ROWS[op]
#endif

const op_kernel_record *const op_kernel_table[OP_COUNT] = {
    TABLE_ROW(0),  TABLE_ROW(1),  TABLE_ROW(2),  TABLE_ROW(3),  TABLE_ROW(4),  TABLE_ROW(5),  TABLE_ROW(6),
    TABLE_ROW(7),  TABLE_ROW(8),  TABLE_ROW(9),  TABLE_ROW(10), TABLE_ROW(11), TABLE_ROW(12), TABLE_ROW(13),
    TABLE_ROW(14), TABLE_ROW(15), TABLE_ROW(16), TABLE_ROW(17), TABLE_ROW(18), TABLE_ROW(19), TABLE_ROW(20),
    TABLE_ROW(21), TABLE_ROW(22), TABLE_ROW(23), TABLE_ROW(24), TABLE_ROW(25), TABLE_ROW(26), TABLE_ROW(27),
    TABLE_ROW(28), TABLE_ROW(29), TABLE_ROW(30), TABLE_ROW(31), TABLE_ROW(32), TABLE_ROW(33),
};
#undef TABLE_ROW

// Init and deinit hooks of the kinds that keep per-operator state, one row
// per operator that has any; a kind this build does not have expands to
// nothing.
struct hook_slot {
    device_kind kind;
    op_init_fn init;
    op_deinit_fn deinit;
};
static constexpr op_init_record init_row(std::initializer_list<hook_slot> slots) {
    op_init_record record = {};
    for (const hook_slot &s : slots) record.slot[s.kind] = s.init;
    return record;
}
static constexpr op_deinit_record deinit_row(std::initializer_list<hook_slot> slots) {
    op_deinit_record record = {};
    for (const hook_slot &s : slots) record.slot[s.kind] = s.deinit;
    return record;
}
#if QX_WITH_METAL
#define HOOKS_METAL(name) hook_slot{DEVICE_KIND_METAL, name##_metal_init, name##_metal_deinit},
#else
#define HOOKS_METAL(name)
#endif
#if QX_WITH_D3D12
#define HOOKS_D3D12(name) hook_slot{DEVICE_KIND_D3D12, name##_d3d12_init, name##_d3d12_deinit},
#else
#define HOOKS_D3D12(name)
#endif
#define HOOKS(name, ...)                                                            \
    static constexpr op_init_record name##_init = init_row({__VA_ARGS__});          \
    static constexpr op_deinit_record name##_deinit = deinit_row({__VA_ARGS__});
HOOKS(op_add, HOOKS_D3D12(op_add) HOOKS_METAL(op_add))
HOOKS(op_add_vector, HOOKS_D3D12(op_add_vector) HOOKS_METAL(op_add_vector))
HOOKS(op_conv2d, HOOKS_METAL(op_conv2d))
HOOKS(op_div_vector, HOOKS_METAL(op_div_vector))
HOOKS(op_linear_i8_accumulate, HOOKS_METAL(op_linear_i8_accumulate))
HOOKS(op_linear_i8, HOOKS_METAL(op_linear_i8))
HOOKS(op_gelu, HOOKS_METAL(op_gelu))
HOOKS(op_gather_rows, HOOKS_METAL(op_gather_rows))
HOOKS(op_layer_norm, HOOKS_D3D12(op_layer_norm) HOOKS_METAL(op_layer_norm))
HOOKS(op_lstm_cell_i16, HOOKS_METAL(op_lstm_cell_i16))
HOOKS(op_matmul, HOOKS_METAL(op_matmul))
HOOKS(op_copy_bytes, HOOKS_D3D12(op_copy_bytes))
HOOKS(op_shift_rows, HOOKS_METAL(op_shift_rows))
HOOKS(op_zero_fill, HOOKS_D3D12(op_zero_fill))
HOOKS(op_mul, HOOKS_D3D12(op_mul) HOOKS_METAL(op_mul))
HOOKS(op_scale, HOOKS_METAL(op_scale))
HOOKS(op_quantize_rows_u8, HOOKS_METAL(op_quantize_rows_u8))
HOOKS(op_relu, HOOKS_METAL(op_relu))
HOOKS(op_rotary_embedding, HOOKS_METAL(op_rotary_embedding))
HOOKS(op_attention_fused, HOOKS_METAL(op_attention_fused))
HOOKS(op_attn_values, HOOKS_METAL(op_attn_values))
HOOKS(op_attn_values_u8, HOOKS_METAL(op_attn_values_u8))
HOOKS(op_attn_scores, HOOKS_METAL(op_attn_scores))
HOOKS(op_attn_scores_u8, HOOKS_METAL(op_attn_scores_u8))
HOOKS(op_silu, HOOKS_D3D12(op_silu) HOOKS_METAL(op_silu))
HOOKS(op_softmax, HOOKS_METAL(op_softmax))
HOOKS(op_softmax_i16, HOOKS_METAL(op_softmax_i16))
HOOKS(op_normalize_i16, HOOKS_METAL(op_normalize_i16))
HOOKS(op_sub_vector, HOOKS_METAL(op_sub_vector))
HOOKS(op_transpose, HOOKS_D3D12(op_transpose) HOOKS_METAL(op_transpose))
HOOKS(op_qmatmul, HOOKS_D3D12(op_qmatmul) HOOKS_METAL(op_qmatmul))
HOOKS(op_prepare_qweights, HOOKS_D3D12(op_prepare_qweights) HOOKS_METAL(op_prepare_qweights))
#undef HOOKS
#undef HOOKS_D3D12
#undef HOOKS_METAL

const op_init_record *const op_init_hooks[OP_COUNT] = {
    &op_add_init, &op_add_vector_init, &op_conv2d_init, &op_div_vector_init, &op_linear_i8_accumulate_init,
    &op_linear_i8_init, &op_gelu_init, &op_gather_rows_init, &op_layer_norm_init, &op_lstm_cell_i16_init,
    &op_matmul_init, &op_copy_bytes_init, &op_shift_rows_init, &op_zero_fill_init, &op_mul_init, &op_scale_init,
    &op_quantize_rows_u8_init, &op_relu_init, &op_rotary_embedding_init, nullptr, &op_attention_fused_init,
    &op_attn_values_init, &op_attn_values_u8_init, &op_attn_scores_init, &op_attn_scores_u8_init, nullptr,
    &op_silu_init, &op_softmax_init, &op_softmax_i16_init, &op_normalize_i16_init, &op_sub_vector_init,
    &op_transpose_init, &op_qmatmul_init, &op_prepare_qweights_init,
};
const op_deinit_record *const op_deinit_hooks[OP_COUNT] = {
    &op_add_deinit, &op_add_vector_deinit, &op_conv2d_deinit, &op_div_vector_deinit,
    &op_linear_i8_accumulate_deinit, &op_linear_i8_deinit, &op_gelu_deinit, &op_gather_rows_deinit,
    &op_layer_norm_deinit, &op_lstm_cell_i16_deinit, &op_matmul_deinit, &op_copy_bytes_deinit,
    &op_shift_rows_deinit, &op_zero_fill_deinit, &op_mul_deinit, &op_scale_deinit, &op_quantize_rows_u8_deinit,
    &op_relu_deinit, &op_rotary_embedding_deinit, nullptr, &op_attention_fused_deinit, &op_attn_values_deinit,
    &op_attn_values_u8_deinit, &op_attn_scores_deinit, &op_attn_scores_u8_deinit, nullptr, &op_silu_deinit,
    &op_softmax_deinit, &op_softmax_i16_deinit, &op_normalize_i16_deinit, &op_sub_vector_deinit,
    &op_transpose_deinit, &op_qmatmul_deinit, &op_prepare_qweights_deinit,
};

}  // extern "C"
