// The 34 numbered operators, their dispatch rule and the operator-program
// executor.
//
// Every operator has a generic implementation that works on any device
// through map_host/unmap_host; a device may add its own kernel. Dispatch runs
// the device kernel when there is one, the context does not force generic
// operators, and the kernel does not decline (status 3); otherwise generic.
#pragma once

#include <stdint.h>
#include <string.h>

#include "runtime/device.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum op_id {
    OP_ADD = 0,
    OP_ADD_VECTOR = 1,
    OP_CONV2D = 2,
    OP_DIV_VECTOR = 3,
    OP_LINEAR_I8_ACCUMULATE = 4,
    OP_LINEAR_I8 = 5,
    OP_GELU = 6,
    OP_GATHER_ROWS = 7,
    OP_LAYER_NORM = 8,
    OP_LSTM_CELL_I16 = 9,
    OP_MATMUL = 10,
    OP_COPY_BYTES = 11,
    OP_SHIFT_ROWS = 12,
    OP_ZERO_FILL = 13,
    OP_MUL = 14,
    OP_SCALE = 15,
    OP_QUANTIZE_ROWS_U8 = 16,
    OP_RELU = 17,
    OP_ROTARY_EMBEDDING = 18,
    OP_ATTENTION = 19,
    OP_ATTENTION_FUSED = 20,
    OP_ATTN_VALUES = 21,
    OP_ATTN_VALUES_U8 = 22,
    OP_ATTN_SCORES = 23,
    OP_ATTN_SCORES_U8 = 24,
    OP_ATTENTION_U8 = 25,
    OP_SILU = 26,
    OP_SOFTMAX = 27,
    OP_SOFTMAX_I16 = 28,
    OP_NORMALIZE_I16 = 29,
    OP_SUB_VECTOR = 30,
    OP_TRANSPOSE = 31,
    OP_QMATMUL = 32,
    OP_PREPARE_QWEIGHTS = 33,
} op_id;

enum { OP_MAX_TENSORS = 6, OP_MAX_PARAMS = 12 };

// Arguments of one operator call: its tensors in the operator's order, then
// its int32 parameters in order (a float parameter travels as its bits).
typedef struct op_args {
    device_buffer *tensors[OP_MAX_TENSORS];
    int32_t params[OP_MAX_PARAMS];
} op_args;

typedef struct op_arity {
    int32_t tensors;
    int32_t params;
} op_arity;

extern const op_arity op_arity_table[OP_COUNT];

typedef qx_status_t (*op_generic_fn)(device_context *ctx, op_args *args);
typedef qx_status_t (*op_kernel_fn)(void *device, void *state, op_args *args);
typedef qx_status_t (*op_init_fn)(void *device, void **state_slot);
typedef void (*op_deinit_fn)(void *device, void *state);

typedef struct op_kernel_record {
    op_kernel_fn slot[DEVICE_KIND_SLOTS];
} op_kernel_record;
typedef struct op_init_record {
    op_init_fn slot[DEVICE_KIND_SLOTS];
} op_init_record;
typedef struct op_deinit_record {
    op_deinit_fn slot[DEVICE_KIND_SLOTS];
} op_deinit_record;

extern const op_generic_fn operator_table[OP_COUNT];
extern const op_kernel_record *const op_kernel_table[OP_COUNT];  // NULL for 19 and 25
extern const op_init_record *const op_init_hooks[OP_COUNT];
extern const op_deinit_record *const op_deinit_hooks[OP_COUNT];

// One operator call by the dispatch rule; pushes no record. Ids outside
// 0..33 return 3.
qx_status_t op_run(device_context *ctx, uint32_t id, op_args *args);

// Runs the steps of `program` that start at word positions start, start +
// step length, ... below `end`. A step is an operator id, one buffer index
// per tensor and the literal parameter words.
qx_status_t op_program_run(device_context *ctx, device_buffer **buffers, const int32_t *program,
                           int32_t n_buffers, int32_t start, int32_t end);

static inline float op_param_f32(const op_args *args, int i) {
    float f;
    memcpy(&f, &args->params[i], sizeof f);
    return f;
}
static inline int32_t op_f32_bits(float f) {
    int32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Generic implementations, indexed in operator_table.
#define QX_DECLARE_GENERIC(name) qx_status_t name##_generic(device_context *ctx, op_args *args);
#define QX_DECLARE_CPU(name) qx_status_t name##_cpu(void *device, void *state, op_args *args);
QX_DECLARE_GENERIC(op_add)
QX_DECLARE_GENERIC(op_add_vector)
QX_DECLARE_GENERIC(op_conv2d)
QX_DECLARE_GENERIC(op_div_vector)
QX_DECLARE_GENERIC(op_linear_i8_accumulate)
QX_DECLARE_GENERIC(op_linear_i8)
QX_DECLARE_GENERIC(op_gelu)
QX_DECLARE_GENERIC(op_gather_rows)
QX_DECLARE_GENERIC(op_layer_norm)
QX_DECLARE_GENERIC(op_lstm_cell_i16)
QX_DECLARE_GENERIC(op_matmul)
QX_DECLARE_GENERIC(op_copy_bytes)
QX_DECLARE_GENERIC(op_shift_rows)
QX_DECLARE_GENERIC(op_zero_fill)
QX_DECLARE_GENERIC(op_mul)
QX_DECLARE_GENERIC(op_scale)
QX_DECLARE_GENERIC(op_quantize_rows_u8)
QX_DECLARE_GENERIC(op_relu)
QX_DECLARE_GENERIC(op_rotary_embedding)
QX_DECLARE_GENERIC(op_attention)
QX_DECLARE_GENERIC(op_attention_fused)
QX_DECLARE_GENERIC(op_attn_values)
QX_DECLARE_GENERIC(op_attn_values_u8)
QX_DECLARE_GENERIC(op_attn_scores)
QX_DECLARE_GENERIC(op_attn_scores_u8)
QX_DECLARE_GENERIC(op_attention_u8)
QX_DECLARE_GENERIC(op_silu)
QX_DECLARE_GENERIC(op_softmax)
QX_DECLARE_GENERIC(op_softmax_i16)
QX_DECLARE_GENERIC(op_normalize_i16)
QX_DECLARE_GENERIC(op_sub_vector)
QX_DECLARE_GENERIC(op_transpose)
QX_DECLARE_GENERIC(op_qmatmul)
QX_DECLARE_GENERIC(op_prepare_qweights)

// CPU kernels (slot 0 of the kernel records).
QX_DECLARE_CPU(op_add)
QX_DECLARE_CPU(op_conv2d)
QX_DECLARE_CPU(op_linear_i8_accumulate)
QX_DECLARE_CPU(op_linear_i8)
QX_DECLARE_CPU(op_lstm_cell_i16)
QX_DECLARE_CPU(op_matmul)
QX_DECLARE_CPU(op_attention_fused)
QX_DECLARE_CPU(op_attn_values)
QX_DECLARE_CPU(op_attn_values_u8)
QX_DECLARE_CPU(op_attn_scores)
QX_DECLARE_CPU(op_attn_scores_u8)
QX_DECLARE_CPU(op_silu)
QX_DECLARE_CPU(op_softmax)
QX_DECLARE_CPU(op_softmax_i16)
QX_DECLARE_CPU(op_normalize_i16)
QX_DECLARE_CPU(op_qmatmul)
QX_DECLARE_CPU(op_add_vector)
QX_DECLARE_CPU(op_sub_vector)
QX_DECLARE_CPU(op_div_vector)
QX_DECLARE_CPU(op_mul)
QX_DECLARE_CPU(op_scale)
QX_DECLARE_CPU(op_layer_norm)
QX_DECLARE_CPU(op_quantize_rows_u8)
QX_DECLARE_CPU(op_rotary_embedding)
QX_DECLARE_CPU(op_prepare_qweights)
#undef QX_DECLARE_GENERIC
#undef QX_DECLARE_CPU

#ifdef __cplusplus
}
#endif
