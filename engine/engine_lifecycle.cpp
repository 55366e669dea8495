// Engine construction and destruction.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "engine/decoder/decoder.h"
#include "engine/decoder/graph.h"
#include "engine/engine.h"
#include "base/errors.h"
#include "engine/frontend/logmel.h"
#include "base/memory.h"
#include "engine/model/model_file.h"
#include "engine/vad/voice_activity.h"
#include "textnorm/pipeline.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Opens the model file for reading: out of memory when the memory to open it
// with cannot be had (the C library's own, or on Windows the wide path's),
// else an I/O error when it cannot be opened. Windows paths are UTF-8 here:
// they are converted to UTF-16 (a size query, then the conversion) and
// opened wide; a failed conversion reads as a failed open.
static qx_status_t open_model_file(const char *path, FILE **file) {
#ifdef _WIN32
    *file = nullptr;
    const int path_units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (path_units <= 0) return QX_STATUS_IO_ERROR;
    auto *wide_path = (wchar_t *)mem_alloc((size_t)path_units * sizeof(wchar_t));
    if (!wide_path) return QX_STATUS_OUT_OF_MEMORY;
    wchar_t wide_mode[3];
    errno = 0;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_path, path_units) == path_units &&
        MultiByteToWideChar(CP_UTF8, 0, "rb", -1, wide_mode, 3) == 3)
        *file = _wfopen(wide_path, wide_mode);
    mem_free(wide_path);
#else
    *file = fopen(path, "rb");
#endif
    if (*file) return QX_STATUS_SUCCESS;
    return errno == ENOMEM ? QX_STATUS_OUT_OF_MEMORY : QX_STATUS_IO_ERROR;
}

// The endpoint durations that work besides 0 (none): at least one frame, since
// the window counts whole frames, and at most the 5-second window, since an
// utterance that quiet is finalised before any longer endpoint is reached.
static constexpr float ENDPOINT_MIN_SEC = (float)ENGINE_FRAME_SAMPLES / 16000.0f;
static constexpr float ENDPOINT_MAX_SEC = 5.0f;

// Frames of the endpoint window for a duration in seconds: int(16000 * d) / 512
// (0 for 0, 1 to 156 over the range above).
static int32_t endpoint_window_frames(float seconds) {
    return (int32_t)(16000.0f * seconds) / ENGINE_FRAME_SAMPLES;
}

bool engine_claim(qx_vellith_t *e, const char *function) {
    if (__atomic_exchange_n(&e->in_use, (uint8_t)1, __ATOMIC_ACQUIRE) == 0) return true;
    error_stack_begin_call();
    error_push(&ERR_ENGINE_BUSY, function);
    return false;
}

void engine_release(qx_vellith_t *e) { __atomic_store_n(&e->in_use, (uint8_t)0, __ATOMIC_RELEASE); }

QX_API void qx_vellith_delete(qx_vellith_t *e) {
    if (!e) return;
    // Freeing under another thread's call would pull the engine from under
    // it: refuse, and leave the engine to a later delete.
    if (!engine_claim(e, "qx_vellith_delete")) return;
    device_context *ctx = e->context;
    if (e->endpoint_window) ctx_free_raw(ctx, e->endpoint_window);
    ctx_free_raw(ctx, e->silence_window);
    ctx_free_raw(ctx, e->zero_frame);
    ctx_free_raw(ctx, e->host_scores);
    ctx_free_buffer(ctx, e->feature_chunk);
    logmel_free(e->front_end);
    beam_decoder_free(e->decoder);
    graph_free(e->graph);
    langinf_free(e->language);
    if (e->confidence) ctx_free_raw(ctx, e->confidence);
    vellith_model acoustic = {};
    acoustic.normalizer = e->feature_normalizer;
    acoustic.input = e->input_block;
    acoustic.layer_count = e->layer_count;
    acoustic.layers = e->layers;
    acoustic.output = e->output_layer;
    vellith_model_release(ctx, &acoustic);
    voice_activity_close(e->detector);
    text_normalizer_destroy(e->normalizer);
    language_binding_destroy(e->language_binding);
    qx_vellith_words_delete(e->pending_word_count, e->pending_words);
    call_output_clear(&e->undelivered);
    ctx_free_raw(ctx, e);
    device_context_release(ctx);
}

// Moves the members read from the file into the engine, which owns them from
// then on.
static void adopt_model(qx_vellith_t *e, model_file *m) {
    memcpy(e->language_code, m->acoustic.language_code, 3);
    e->language_code[3] = '\0';
    e->rows_per_call = m->acoustic.rows_per_call;
    e->calls_per_chunk = m->acoustic.calls_per_chunk;
    e->clock = frame_clock{e->rows_per_call, 0, 0, 0, 0, 0};  // the first utterance starts with the first frame
    e->feature_normalizer = m->acoustic.normalizer;
    e->input_block = m->acoustic.input;
    e->layer_count = m->acoustic.layer_count;
    e->layers = m->acoustic.layers;
    e->output_layer = m->acoustic.output;
    e->language = m->language;
    e->graph = m->graph;
    e->confidence = m->confidence;
    memset(m, 0, sizeof *m);
}

// Fails construction: the partly built engine is freed, STEP_ENGINE_INIT closes the stack.
static qx_status_t init_failed(qx_vellith_t *e, qx_status_t status) {
    qx_vellith_delete(e);
    error_push_step(STEP_ENGINE_INIT);
    return status;
}

static void *alloc_zeroed(device_context *ctx, int64_t bytes) {
    if (bytes < 0 || bytes > INT32_MAX) return nullptr;
    void *p = ctx_alloc_raw(ctx, (int32_t)bytes);
    if (p) memset(p, 0, (size_t)bytes);
    return p;
}

// The arguments checked before anything is made: both paths given, an endpoint
// duration of 0 or in range (NaN is refused too: it would give an undefined
// window length), somewhere to put the engine.
static qx_status_t check_init_arguments(const char *model_path, const char *device, float endpoint_duration_sec,
                                        qx_vellith_t **object) {
    if (!model_path) {
        error_push(&ERR_ARG_NULL, "model_path");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (!device) {
        error_push(&ERR_ARG_NULL, "device");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (endpoint_duration_sec != 0.0f &&
        !(endpoint_duration_sec >= ENDPOINT_MIN_SEC && endpoint_duration_sec <= ENDPOINT_MAX_SEC)) {
        error_push(&ERR_ENDPOINT_RANGE, "endpoint_duration_sec", (double)endpoint_duration_sec,
                   (double)ENDPOINT_MIN_SEC, (double)ENDPOINT_MAX_SEC);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (!object) {
        error_push(&ERR_ARG_NULL, "object");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    return QX_STATUS_SUCCESS;
}

// Reads the model file into the engine (which owns its members from then on);
// *values are the decoder's values from the file.
static qx_status_t load_model(qx_vellith_t *e, const char *model_path, decoder_values *values) {
    FILE *file = nullptr;
    const qx_status_t opened = open_model_file(model_path, &file);
    if (opened == QX_STATUS_OUT_OF_MEMORY) {
        error_push(&ERR_OUT_OF_MEMORY);
        return opened;
    }
    if (opened != QX_STATUS_SUCCESS) {
        error_push(&ERR_FILE_OPEN, model_path);
        return opened;
    }
    model_file model;
    const qx_status_t status = model_file_read(e->context, file, &model);
    fclose(file);
    if (status != QX_STATUS_SUCCESS) return status;
    *values = decoder_values_from_q10(model.decoder_values);
    adopt_model(e, &model);
    return QX_STATUS_SUCCESS;
}

// The working buffers of the model's shapes: the feature chunk on the device,
// then the host scores of `outputs` columns, the zero frame and the endpoint
// (when one is set) and silence windows.
static qx_status_t create_buffers(qx_vellith_t *e, int32_t outputs) {
    device_context *ctx = e->context;
    const int64_t feature_count = e->feature_normalizer->n;
    const int64_t chunk_bytes = (int64_t)e->rows_per_call * e->calls_per_chunk * feature_count * 4;
    e->feature_chunk = chunk_bytes <= INT32_MAX ? ctx_new_buffer(ctx, (int32_t)chunk_bytes) : nullptr;
    if (!e->feature_chunk) {
        error_push(&ERR_BUFFER_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    e->host_scores = (float *)alloc_zeroed(ctx, (int64_t)outputs * e->calls_per_chunk * 4);
    e->zero_frame = e->host_scores ? (int16_t *)alloc_zeroed(ctx, ENGINE_FRAME_SAMPLES * 2) : nullptr;
    bool ok = e->zero_frame != nullptr;
    if (ok && e->endpoint_window_length >= 1) {
        e->endpoint_window = (float *)alloc_zeroed(ctx, (int64_t)e->endpoint_window_length * 4);
        ok = e->endpoint_window != nullptr;
    }
    if (ok) {
        e->silence_window = (float *)alloc_zeroed(ctx, (int64_t)ENGINE_SILENCE_WINDOW * 4);
        ok = e->silence_window != nullptr;
    }
    if (!ok) {
        error_push(&ERR_DEVICE_ALLOC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

QX_API qx_status_t qx_vellith_init(const char *model_path, const char *device, float endpoint_duration_sec,
                                   bool enable_automatic_punctuation, bool enable_text_normalization,
                                   qx_vellith_t **object) {
    const bool thread_ready = error_stack_begin_call();
    qx_status_t status = check_init_arguments(model_path, device, endpoint_duration_sec, object);
    if (status != QX_STATUS_SUCCESS) return status;
    if (!thread_ready) {
        error_push(&ERR_OUT_OF_MEMORY);
        error_push_step(STEP_ENGINE_INIT);
        return QX_STATUS_OUT_OF_MEMORY;
    }

    device_context *ctx = nullptr;
    status = device_context_from_string(device, "cpu:2", &ctx);
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);  // the device's own records say why; no step identifier
        return status;
    }
    if (!ctx) {
        error_push(&ERR_NO_CONTEXT);
        error_push_step(STEP_ENGINE_INIT);
        return QX_STATUS_INVALID_ARGUMENT;
    }

    *object = nullptr;
    auto *e = (qx_vellith_t *)alloc_zeroed(ctx, (int64_t)sizeof(qx_vellith_t));
    if (!e) {
        error_push(&ERR_OUT_OF_MEMORY);
        device_context_release(ctx);
        error_push_step(STEP_ENGINE_INIT);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    e->context = ctx;
    device_context_retain(ctx);

    // The detector keeps the creator's reference (dropped by it on failure).
    status = voice_activity_open(ctx, &e->detector);
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);
        return init_failed(e, status);
    }

    decoder_values values = {};
    status = load_model(e, model_path, &values);
    if (status != QX_STATUS_SUCCESS) return init_failed(e, status);
    e->endpoint_window_length = endpoint_window_frames(endpoint_duration_sec);
    e->silence_window_length = ENGINE_SILENCE_WINDOW;
    e->text_emitted = 0;
    e->text_normalization = 0;

    const int32_t outputs = e->output_layer->tensor->dim0;
    status = beam_decoder_create(e->graph, e->language, &values, enable_automatic_punctuation, outputs,
                                 &e->decoder);
    if (status != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);
        return init_failed(e, status);
    }
    if (logmel_create(&e->front_end) != QX_STATUS_SUCCESS) {
        error_push(&ERR_STEP_FAILED);
        return init_failed(e, QX_STATUS_OUT_OF_MEMORY);
    }
    status = create_buffers(e, outputs);
    if (status != QX_STATUS_SUCCESS) return init_failed(e, status);

    if (enable_text_normalization) {
        status = text_normalizer_build(e->language, &e->language_binding, &e->normalizer);
        if (status != QX_STATUS_SUCCESS) return init_failed(e, status);
        e->text_normalization = 1;
        e->pending_word_count = 0;
        e->pending_words = nullptr;
    }

    *object = e;
    return QX_STATUS_SUCCESS;
}

void engine_set_voice_script(qx_vellith_t *e, float (*fn)(void *user, int64_t frame_index), void *user) {
    e->voice_script = fn;
    e->voice_script_user = user;
}
