// Operator dispatch and the operator-program executor.
#include "base/errors.h"
#include "runtime/ops.h"

// Runs the device kind's kernel unless the context forces generic operators, the operator has no
// kernel row, or that kind has no kernel; a kernel returning QX_STATUS_INVALID_ARGUMENT declines,
// and the generic implementation then runs and decides.
qx_status_t op_run(device_context *ctx, uint32_t id, op_args *args) {
    if (id >= OP_COUNT) return QX_STATUS_INVALID_ARGUMENT;
    const op_kernel_record *row = op_kernel_table[id];
    if (row && !(ctx->flags & DEVICE_CONTEXT_FORCE_GENERIC) && ctx->kind < DEVICE_KIND_SLOTS) {
        op_kernel_fn kernel = row->slot[ctx->kind];
        if (kernel) {
            qx_status_t r = kernel(ctx->device, ctx->op_state[id], args);
            if (r != QX_STATUS_INVALID_ARGUMENT) return r;
        }
    }
    op_generic_fn generic = operator_table[id];
    return generic ? generic(ctx, args) : QX_STATUS_INVALID_ARGUMENT;
}

qx_status_t op_run_step(device_context *ctx, uint32_t id, op_args *args) {
    qx_status_t r = op_run(ctx, id, args);
    // Only failures push a record; op_run itself pushes none.
    if (r != QX_STATUS_SUCCESS) error_push(&ERR_OPERATOR, "execute");
    return r;
}

qx_status_t op_program_run(device_context *ctx, device_buffer **buffers, const int32_t *program,
                           int32_t n_buffers, int32_t start, int32_t end) {
    // Word positions are 64-bit, so pos + 1 + counts cannot overflow even near INT32_MAX.
    int64_t pos = start;
    while (pos < end) {
        int32_t id = program[pos];
        // Unknown ids are malformed programs, rejected like bad indices.
        if (id < 0 || id >= OP_COUNT) return QX_STATUS_INVALID_ARGUMENT;
        const op_arity arity = op_arity_table[id];
        op_args args = {};
        int64_t word = pos + 1;
        // Each step's words are bounds-checked against end before being read. For example, a step
        // with 3 tensors and 2 parameters at pos 0 uses words 0 to 5 and needs end >= 6.
        if (word + arity.tensors > end) return QX_STATUS_INVALID_ARGUMENT;
        for (int32_t k = 0; k < arity.tensors; k++, word++) {
            int32_t index = program[word];
            if (index < 0 || index >= n_buffers) return QX_STATUS_INVALID_ARGUMENT;
            args.tensors[k] = buffers[index];
        }
        if (word + arity.params > end) return QX_STATUS_INVALID_ARGUMENT;
        for (int32_t k = 0; k < arity.params; k++, word++) args.params[k] = program[word];
        qx_status_t r = op_run_step(ctx, (uint32_t)id, &args);
        if (r != QX_STATUS_SUCCESS) return r;
        // The next step starts right after this step's last parameter word, here 6.
        pos = word;
    }
    return QX_STATUS_SUCCESS;
}
