// The macOS build's voice-activity object over the detector network (built
// only there; empty in the other builds).
#if QX_PLATFORM_MACOS
#include "engine/vad/dorsk_vad.h"

#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/vad/vad.h"
#include "runtime/ops.h"

namespace {

// Gives the name used in error records for a status, falling back to "RUNTIME_ERROR" when the
// status has no name of its own.
const char *status_name(qx_status_t status) {
    const char *name = qx_status_to_string(status);
    return name ? name : "RUNTIME_ERROR";
}

// Every tensor is a buffer of the context's device, filled from the row's
// constant data where it has any.
qx_status_t make_tensors(dorsk_vad *v) {
    device_context *ctx = v->context;
    const device_ops *ops = ctx_ops(ctx);
    // The pointer array is zeroed before any buffer is made, so on an early return dorsk_delete
    // frees exactly the buffers made so far and skips the NULL slots after them.
    v->tensors = (device_buffer **)ctx_alloc_raw(ctx, (int32_t)(VAD_BUFFER_COUNT * sizeof(device_buffer *)));
    if (!v->tensors) return QX_STATUS_OUT_OF_MEMORY;
    memset(v->tensors, 0, VAD_BUFFER_COUNT * sizeof(device_buffer *));
    for (int i = 0; i < VAD_BUFFER_COUNT; i++) {
        const device_buffer *row = &vad_buffer_table[i];
        // Each buffer takes its table row's size and flags, with DEVICE_BUFFER_EXTERNAL cleared.
        device_buffer *buf = ops->new_buffer(ctx->device, (int32_t)row->size,
                                             (int32_t)(row->flags & ~DEVICE_BUFFER_EXTERNAL));
        if (!buf) return QX_STATUS_OUT_OF_MEMORY;
        // The buffer is stored before its data is copied, so a failed copy still leaves it in the
        // array for dorsk_delete to free.
        v->tensors[i] = buf;
        // A failed copy is reported as out of memory, the same as a failed allocation.
        if (row->data && ops->copy_from_host(ctx->device, buf, row->data, 0, (int32_t)row->size) != QX_STATUS_SUCCESS)
            return QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

}  // namespace

// Takes ownership of ctx: every failure after the ctx check releases it, directly or through
// dorsk_delete. *out is set only on success.
qx_status_t dorsk_init(device_context *ctx, dorsk_vad **out) {
    if (!ctx) {
        error_push(&ERR_NO_CONTEXT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (!out) {
        error_push(&ERR_ARG_NULL, "object");
        device_context_release(ctx);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    auto *v = (dorsk_vad *)mem_calloc(1, sizeof(dorsk_vad));
    if (!v) {
        error_push(&ERR_OUT_OF_MEMORY);
        device_context_release(ctx);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    v->tag = DORSK_TAG;
    v->context = ctx;
    v->tensor_count = VAD_BUFFER_COUNT;

    if (make_tensors(v) != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP, "OUT_OF_MEMORY");
        dorsk_delete(v);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    qx_status_t status = logmel_create(&v->front_end);
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);
        dorsk_delete(v);
        return status;
    }
    // Runs the start part of the program (steps 0 up to VAD_START_PROGRAM_END) once, here;
    // dorsk_process runs only the steps after it.
    status = op_program_run(ctx, v->tensors, vad_program, VAD_BUFFER_COUNT, 0, VAD_START_PROGRAM_END);
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP, status_name(status));
        dorsk_delete(v);
        return status;
    }
    *out = v;
    return QX_STATUS_SUCCESS;
}

qx_status_t dorsk_process(dorsk_vad *v, const int16_t *pcm, float *is_voiced) {
    const bool thread_ready = error_stack_begin_call();
    const struct {
        const void *p;
        const char *name;
    } required[] = {{v, "object"}, {pcm, "pcm"}, {is_voiced, "is_voiced"}};
    for (const auto &r : required) {
        if (!r.p) {
            error_push(&ERR_ARG_NULL, r.name);
            return QX_STATUS_INVALID_ARGUMENT;
        }
    }
    // The arguments are checked before the thread's error state, so a NULL argument is reported as
    // invalid even when that state could not be prepared.
    if (!thread_ready) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    device_context *ctx = v->context;
    qx_status_t status = QX_STATUS_SUCCESS;
    auto *features = (int16_t *)ctx_map(ctx, v->tensors[VAD_BUFFER_FEATURES], false);
    if (!features) {
        status = QX_STATUS_RUNTIME_ERROR;
    } else {
        // The front end moves past the frame only once it went through.
        status = logmel_compute_ahead(v->front_end, pcm, 2, features);
        ctx_unmap(ctx, v->tensors[VAD_BUFFER_FEATURES], true);
    }
    // The per-frame steps run from VAD_START_PROGRAM_END up to VAD_PROGRAM_WORDS and are skipped
    // if feature mapping or the front end failed.
    if (status == QX_STATUS_SUCCESS)
        status = op_program_run(ctx, v->tensors, vad_program, VAD_BUFFER_COUNT, VAD_START_PROGRAM_END,
                                VAD_PROGRAM_WORDS);
    // Failures from mapping, the front end or the program are all reported here under the status
    // name, before logmel_advance, so the front end stays on the same frame.
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP, status_name(status));
        return status;
    }
    auto *pair = (const int32_t *)ctx_map(ctx, v->tensors[VAD_BUFFER_PROBABILITIES], true);
    if (!pair) {
        error_push(&ERR_STEP, status_name(QX_STATUS_RUNTIME_ERROR));
        return QX_STATUS_RUNTIME_ERROR;
    }
    // Element 1 is the speech probability in Q31.
    *is_voiced = (float)((double)pair[1] * (1.0 / 2147483648.0));
    ctx_unmap(ctx, v->tensors[VAD_BUFFER_PROBABILITIES], false);
    // The front end advances only after the probability has been read, so only a fully successful
    // call moves it past this frame.
    logmel_advance(v->front_end, pcm, 2);
    return QX_STATUS_SUCCESS;
}

// Frees everything in reverse order of creation: the front end, the buffers last to first, the
// pointer array, then the context this object owns, and finally the object itself.
void dorsk_delete(dorsk_vad *v) {
    if (!v) return;
    device_context *ctx = v->context;
    logmel_free(v->front_end);
    if (v->tensors) {
        for (int i = VAD_BUFFER_COUNT - 1; i >= 0; i--)
            if (v->tensors[i]) ctx_free_buffer(ctx, v->tensors[i]);
        ctx_free_raw(ctx, v->tensors);
    }
    device_context_release(ctx);
    mem_free(v);
}

#endif  // QX_PLATFORM_MACOS
