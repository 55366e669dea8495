// Voice-activity detector: buffer table, operator program, set-up, per-frame
// step and destruction.
#include "engine/vad/vad.h"

#include <string.h>

#include <initializer_list>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/vad/vad_weights.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"

namespace {

constexpr uint32_t kConst = DEVICE_BUFFER_EXTERNAL;

template <class T>
constexpr void *const_row(const T *data) {
    return const_cast<T *>(data);
}

const char *status_name(qx_status_t status) {
    const char *name = qx_status_to_string(status);
    return name ? name : "RUNTIME_ERROR";
}

bool is_host_kind(uint32_t kind) { return kind == DEVICE_KIND_CPU || kind == DEVICE_KIND_HOST; }

// Releases every slot from the last down to the first, then the array.
void release_buffers(device_context *ctx, device_buffer **buffers) {
    for (int i = VAD_BUFFER_COUNT - 1; i >= 0; i--)
        if (buffers[i]) ctx_free_buffer(ctx, buffers[i]);
    ctx_free_raw(ctx, buffers);
}

}  // namespace

const device_buffer vad_buffer_table[VAD_BUFFER_COUNT] = {
    {8, 0, nullptr},    // 0: two probabilities, int32 Q31 (non-speech, speech)
    {160, 0, nullptr},  // 1: the frame's two log-mel rows, then each layer's output h
    {480, 0, nullptr},  // 2: gate pre-activations of the current layer
    {4, 0, nullptr},    // 3: two logits
    {160, 0, nullptr},  // 4: h1
    {160, 0, nullptr},  // 5: c1
    {160, 0, nullptr},  // 6: h2
    {160, 0, nullptr},  // 7: c2
    {80, kConst, const_row(QX_VAD_NORM_MEAN)},
    {80, kConst, const_row(QX_VAD_NORM_SCALE)},
    {19200, kConst, const_row(QX_VAD_L1_INPUT_WEIGHTS)},
    {240, kConst, const_row(QX_VAD_L1_INPUT_BIAS)},
    {19200, kConst, const_row(QX_VAD_L1_RECURRENT_WEIGHTS)},
    {240, kConst, const_row(QX_VAD_L1_RECURRENT_BIAS)},
    {19200, kConst, const_row(QX_VAD_L2_INPUT_WEIGHTS)},
    {240, kConst, const_row(QX_VAD_L2_INPUT_BIAS)},
    {19200, kConst, const_row(QX_VAD_L2_RECURRENT_WEIGHTS)},
    {240, kConst, const_row(QX_VAD_L2_RECURRENT_BIAS)},
    {160, kConst, const_row(QX_VAD_OUTPUT_WEIGHTS)},
    {2, kConst, const_row(QX_VAD_OUTPUT_BIAS)},
};

// The program is built at compile time by C++ code, outside the C linkage.
namespace {

// Tensors and parameters of every operator, by id.
constexpr op_arity kArity[OP_COUNT] = {
#define QX_OP(id, enumerator, name, tensors, params, kernel_row) {tensors, params},
#include "runtime/op_list.inc"
};

// Builds the program's words at compile time. A step is its operator, its
// buffer indices in the operator's tensor order, then its parameters, each
// set by name; the others stay 0. A step that does not fit the operator or
// the program does not compile.
struct program_builder {
    int32_t words[VAD_PROGRAM_WORDS] = {};
    int32_t size = 0;
    int32_t params = 0;    // the current step's first parameter word
    int32_t n_params = 0;  // and its parameter count

    constexpr program_builder &step(op_id id, std::initializer_list<int32_t> buffers) {
        const op_arity a = kArity[id];
        if ((int32_t)buffers.size() != a.tensors) throw "a buffer per tensor of the operator";
        if (size + 1 + a.tensors + a.params > VAD_PROGRAM_WORDS) throw "the program is longer than VAD_PROGRAM_WORDS";
        words[size++] = id;
        for (int32_t b : buffers) words[size++] = b;
        params = size;
        n_params = a.params;
        size += a.params;
        return *this;
    }
    constexpr program_builder &param(int32_t index, int32_t value) {
        if (index < 0 || index >= n_params) throw "a parameter of the step's operator";
        words[params + index] = value;
        return *this;
    }
};

constexpr program_builder build_program() {
    namespace zero = op_zero_fill;
    namespace norm = op_normalize_i16;
    namespace linear = op_layout::linear_i8;  // operators 5 and 4
    namespace cell = op_lstm_cell_i16;
    namespace copy = op_copy_bytes;
    namespace softmax = op_softmax_i16;
    program_builder b;
    // Start: zero h1, c1, h2, c2.
    b.step(OP_ZERO_FILL, {4}).param(zero::P_N, 160);
    b.step(OP_ZERO_FILL, {5}).param(zero::P_N, 160);
    b.step(OP_ZERO_FILL, {6}).param(zero::P_N, 160);
    b.step(OP_ZERO_FILL, {7}).param(zero::P_N, 160);
    if (b.size != VAD_START_PROGRAM_END) throw "the start program ends at VAD_START_PROGRAM_END";
    // Normalise the two log-mel rows in place.
    b.step(OP_NORMALIZE_I16, {1, 1, 8, 9}).param(norm::P_ROWS, 2).param(norm::P_COLS, 40);
    // Layer 1: gates from the input plus the recurrent term from h1; the cell
    // updates c1 and writes the new h1 into buffer 1, which is kept in 4.
    b.step(OP_LINEAR_I8, {2, 1, 10, 11})
        .param(linear::P_ROWS, 1)
        .param(linear::P_OUTPUTS, 240)
        .param(linear::P_INPUTS, 80);
    b.step(OP_LINEAR_I8_ACCUMULATE, {2, 4, 12, 13})
        .param(linear::P_ROWS, 1)
        .param(linear::P_OUTPUTS, 240)
        .param(linear::P_INPUTS, 80);
    b.step(OP_LSTM_CELL_I16, {1, 5, 2}).param(cell::P_N, 80);
    b.step(OP_COPY_BYTES, {4, 1}).param(copy::P_N, 160);
    // Layer 2 over h1, the same way, state in 6 and 7.
    b.step(OP_LINEAR_I8, {2, 1, 14, 15})
        .param(linear::P_ROWS, 1)
        .param(linear::P_OUTPUTS, 240)
        .param(linear::P_INPUTS, 80);
    b.step(OP_LINEAR_I8_ACCUMULATE, {2, 6, 16, 17})
        .param(linear::P_ROWS, 1)
        .param(linear::P_OUTPUTS, 240)
        .param(linear::P_INPUTS, 80);
    b.step(OP_LSTM_CELL_I16, {1, 7, 2}).param(cell::P_N, 80);
    b.step(OP_COPY_BYTES, {6, 1}).param(copy::P_N, 160);
    // Two logits from h2, then their fixed-point softmax.
    b.step(OP_LINEAR_I8, {3, 1, 18, 19})
        .param(linear::P_ROWS, 1)
        .param(linear::P_OUTPUTS, 2)
        .param(linear::P_INPUTS, 80);
    b.step(OP_SOFTMAX_I16, {0, 3}).param(softmax::P_ROWS, 1).param(softmax::P_COLS, 2);
    if (b.size != VAD_PROGRAM_WORDS) throw "the program fills VAD_PROGRAM_WORDS";
    return b;
}

constexpr program_builder kProgram = build_program();

}  // namespace

const int32_t *const vad_program = kProgram.words;

qx_status_t vad_create_from_table(device_context *ctx, const device_buffer *table, voice_activity_detector **out) {
    if (!ctx) {
        error_push(&ERR_ARG_NULL, "context");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (!table || !out) {
        error_push(&ERR_ARG_NULL, table ? "object" : "table");
        device_context_release(ctx);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    *out = nullptr;

    auto *vad = (voice_activity_detector *)mem_calloc(1, sizeof(voice_activity_detector));
    if (!vad) {
        error_push(&ERR_OUT_OF_MEMORY);
        device_context_release(ctx);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    vad->context = ctx;
    vad->buffer_count = VAD_BUFFER_COUNT;

    // Buffers: constant rows serve in place on host devices; everything else
    // is a new device buffer, filled from the row's data when it has some.
    vad->buffers = (device_buffer **)ctx_alloc_raw(ctx, (int32_t)(VAD_BUFFER_COUNT * sizeof(device_buffer *)));
    if (!vad->buffers) {
        error_push(&ERR_DEVICE_ALLOC);
        error_push_step(status_name(QX_STATUS_OUT_OF_MEMORY));
        vad_destroy(vad);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    memset(vad->buffers, 0, VAD_BUFFER_COUNT * sizeof(device_buffer *));
    const device_ops *ops = ctx_ops(ctx);
    for (int i = 0; i < VAD_BUFFER_COUNT; i++) {
        const device_buffer *row = &table[i];
        if (row->data && (row->flags & DEVICE_BUFFER_EXTERNAL) && is_host_kind(ctx->kind)) {
            vad->buffers[i] = const_cast<device_buffer *>(row);
            continue;
        }
        device_buffer *buf = ops->new_buffer(ctx->device, (int32_t)row->size,
                                             (int32_t)(row->flags & ~DEVICE_BUFFER_EXTERNAL));
        bool failed = !buf;
        if (failed) {
            error_push(&ERR_BUFFER_ALLOC);
        } else if (row->data) {
            qx_status_t r = ops->copy_from_host(ctx->device, buf, row->data, 0, (int32_t)row->size);
            if (r != QX_STATUS_SUCCESS) {
                error_push_step(STEP_HOST_TO_DEVICE_COPY);
                ops->free_buffer(ctx->device, buf);
                failed = true;
            }
        }
        if (failed) {
            release_buffers(ctx, vad->buffers);
            vad->buffers = nullptr;
            error_push(&ERR_BUFFER_ALLOC);
            error_push_step(status_name(QX_STATUS_OUT_OF_MEMORY));
            vad_destroy(vad);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        vad->buffers[i] = buf;
    }

    if (logmel_create(&vad->extractor) != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);
        vad_destroy(vad);
        return QX_STATUS_OUT_OF_MEMORY;
    }

    qx_status_t r = op_program_run(ctx, vad->buffers, vad_program, VAD_BUFFER_COUNT, 0, VAD_START_PROGRAM_END);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(status_name(r));
        vad_destroy(vad);
        return r;
    }
    *out = vad;
    return QX_STATUS_SUCCESS;
}

qx_status_t vad_create(device_context *ctx, voice_activity_detector **out) {
    return vad_create_from_table(ctx, vad_buffer_table, out);
}

qx_status_t vad_process(voice_activity_detector *vad, const int16_t *pcm, float *p_voice) {
    const bool thread_ready = error_stack_begin_call();
    if (!vad) {
        error_push(&ERR_ARG_NULL, "object");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (!pcm) {
        error_push(&ERR_ARG_NULL, "pcm");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (!p_voice) {
        error_push(&ERR_ARG_NULL, "is_voiced");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    *p_voice = 0.0f;
    if (!thread_ready) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    device_context *ctx = vad->context;

    // Features of both halves straight into the features buffer (write-only
    // mapping); the front end moves past the frame only once the whole frame
    // went through, so that a failed frame can be given again.
    qx_status_t r = QX_STATUS_SUCCESS;
    auto *features = (int16_t *)ctx_map(ctx, vad->buffers[VAD_BUFFER_FEATURES], false);
    if (!features) {
        r = QX_STATUS_OUT_OF_MEMORY;
    } else {
        r = logmel_compute_ahead(vad->extractor, pcm, 2, features);
        ctx_unmap(ctx, vad->buffers[VAD_BUFFER_FEATURES], r == QX_STATUS_SUCCESS);
    }
    if (r == QX_STATUS_SUCCESS)
        r = op_program_run(ctx, vad->buffers, vad_program, VAD_BUFFER_COUNT, VAD_START_PROGRAM_END,
                           VAD_PROGRAM_WORDS);
    if (r == QX_STATUS_SUCCESS) {
        auto *probabilities = (const int32_t *)ctx_map(ctx, vad->buffers[VAD_BUFFER_PROBABILITIES], true);
        if (!probabilities) {
            r = QX_STATUS_OUT_OF_MEMORY;
        } else {
            // Element 1 is the speech probability in Q31.
            *p_voice = (float)((double)probabilities[1] * (1.0 / 2147483648.0));
            ctx_unmap(ctx, vad->buffers[VAD_BUFFER_PROBABILITIES], false);
        }
    }
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(status_name(r));
        return r;
    }
    logmel_advance(vad->extractor, pcm, 2);
    return QX_STATUS_SUCCESS;
}

void vad_destroy(voice_activity_detector *vad) {
    if (!vad) return;
    logmel_free(vad->extractor);
    if (vad->buffers) release_buffers(vad->context, vad->buffers);
    device_context_release(vad->context);
    mem_free(vad);
}
