// The numbered operators (0 to OP_COUNT - 1, runtime/op_list.inc), their
// dispatch rule and the operator-program executor.
//
// Every operator has a generic implementation that works on any device
// through map_host/unmap_host; a device may add its own kernel. Dispatch runs
// the device kernel when there is one, the context does not force generic
// operators, and the kernel does not decline (status 3); otherwise generic.
#pragma once

#include <stdint.h>
#include <string.h>

#include "runtime/device.h"

typedef enum op_id {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) enumerator = id,
#include "runtime/op_list.inc"
} op_id;

enum { OP_MAX_TENSORS = 7, OP_MAX_PARAMS = 16 };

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
extern const op_kernel_record *const op_kernel_table[OP_COUNT];  // NULL for 19
extern const op_init_record *const op_init_hooks[OP_COUNT];
extern const op_deinit_record *const op_deinit_hooks[OP_COUNT];

// One operator call by the dispatch rule; pushes no record. Ids from
// OP_COUNT up return 3.
qx_status_t op_run(device_context *ctx, uint32_t id, op_args *args);
// The same as a step of a larger operation: a failure pushes 801 "execute".
qx_status_t op_run_step(device_context *ctx, uint32_t id, op_args *args);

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

// The end of a linear layer by separate operators, for devices and matrices
// without a kernel that does it in one pass: r holds rows x cols results
// (from byte 0); y (from y_offset) gets r as it is when r is y (nothing to
// do), y += r * scale with accumulate, or with parts > 1 r's columns cut
// into `parts` parts, part p of row i at y[p][i] (operators 15, 0 and 31),
// or with gate r's columns cut into halves u and v and y = silu(u) * v
// (rows x cols / 2; operators 31, 26 and 14 through a scratch buffer).
qx_status_t op_linear_output(device_context *ctx, device_buffer *y, int32_t y_offset, device_buffer *r, int32_t rows,
                             int32_t cols, float scale, int32_t accumulate, int32_t parts, int32_t gate);

// Generic implementations, indexed in operator_table.
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) \
    qx_status_t name##_generic(device_context *ctx, op_args *args);
#include "runtime/op_list.inc"

// The CPU kernels (slot 0 of the kernel records).
#define QX_DEVICE_KIND_LIST "runtime/cpu/cpu_kind.inc"
#include "runtime/device_kind_declare.h"
