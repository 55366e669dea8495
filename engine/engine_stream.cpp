// Streaming recognition: voice gating, endpointing, feature buffering and the
// decoding of full chunks.
#include <math.h>
#include <string.h>

#include "engine/decoder/decoder.h"
#include "engine/decoder/step.h"
#include "engine/engine.h"
#include "base/errors.h"
#include "engine/frontend/logmel.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "engine/model/vellith.h"
#include "engine/vad/voice_activity.h"

extern "C" {

// Both windows hold 1 - P(voice) per frame. The endpoint flag needs every
// frame of the endpoint window above ENDPOINT_WINDOW_THRESHOLD; the utterance
// is finalised when every frame of the 5-second window is above
// SILENCE_WINDOW_THRESHOLD (all of them had P(voice) below 0.3).
static constexpr float ENDPOINT_WINDOW_THRESHOLD = 0.7f;
static constexpr float SILENCE_WINDOW_THRESHOLD = 0.7f;

// Appends 1 - P(voice) to a window (oldest first) and returns the minimum of
// 1.0 and every entry; a NaN entry makes the minimum NaN, which the callers
// treat as speech.
static float window_push(float *window, int32_t length, float non_speech) {
    memmove(window, window + 1, (size_t)(length - 1) * sizeof(float));
    window[length - 1] = non_speech;
    float m = 1.0f;
    for (int32_t i = 0; i < length; i++) {
        if (isnan(window[i])) return NAN;
        if (window[i] < m) m = window[i];
    }
    return m;
}

qx_status_t engine_push_features(qx_vellith_t *e, const int16_t *pcm) {
    if (e->calls_buffered >= e->calls_per_chunk) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    const int32_t n = e->feature_normalizer->n;
    for (int32_t r = 0; r < e->rows_per_call; r++) {
        int16_t mel[LOGMEL_BANDS];
        qx_status_t status = logmel_compute(e->front_end, pcm + ENGINE_ROW_SAMPLES * r, mel);
        if (status != QX_STATUS_SUCCESS) {
            error_push_step(STEP_FRONT_END_ROW);
            return status;
        }
        float row[LOGMEL_BANDS];
        for (int32_t i = 0; i < n; i++) row[i] = (float)mel[i] / 1024.0f;
        const int64_t offset = 4 * (int64_t)n * ((int64_t)e->calls_buffered * e->rows_per_call + r);
        status = ctx_copy_from_host(e->context, e->feature_chunk, row, (int32_t)offset, 4 * n);
        if (status != QX_STATUS_SUCCESS) {
            error_push_step(STEP_HOST_TO_DEVICE_COPY);
            return status;
        }
    }
    e->calls_buffered++;
    return QX_STATUS_SUCCESS;
}

// True when `text` ends with one of the language's sentence-end strings
// (only strings longer than 0 and shorter than the text count).
static bool ends_sentence(const language_info *language, const char *text) {
    if (!language || !language->extra || !language->extra->sentence_end) return false;
    const size_t length = strlen(text);
    for (int32_t i = 0; i < language->extra->sentence_end_count; i++) {
        const char *end = language->extra->sentence_end[i];
        const size_t n = end ? strlen(end) : 0;
        if (n > 0 && n < length && memcmp(text + length - n, end, n) == 0) return true;
    }
    return false;
}

// Recogniser path of one frame: first what a failed call left undone, then
// buffer the frame's features and, when the chunk is full, run the network
// and one decoder step; the words of every chunk decoded go out together.
static qx_status_t recognise_frame(qx_vellith_t *e, const int16_t *pcm, char **transcript, int32_t *num_words,
                                   qx_vellith_word_t **words) {
    call_words decided = {{0, nullptr, nullptr}, false};
    qx_status_t status = engine_catch_up(e, &decided, false);
    if (status == QX_STATUS_SUCCESS) {
        status = engine_push_features(e, pcm);
        if (status != QX_STATUS_SUCCESS) error_push_step(STEP_PUSH_FEATURES);
    }
    if (status == QX_STATUS_SUCCESS) {
        e->clock.audio_frames++;
        if (e->calls_buffered == e->calls_per_chunk) status = engine_run_chunk(e, true, &decided, false);
    }
    if (status == QX_STATUS_SUCCESS) {
        status = engine_deliver_words(e, &decided, false, transcript, num_words, words);
        // The words of a decoding step are that step's: it failed with them.
        if (status != QX_STATUS_SUCCESS && decided.reported) error_push_step(STEP_DECODER_CHUNK);
    }
    if (status != QX_STATUS_SUCCESS) {
        // Nothing went out: the next report carries these words again.
        call_words_clear(&decided);
        decoder_take_back_words(e->decoder);
    }
    return status;
}

static float voice_probability(qx_vellith_t *e, float detected) {
    const int64_t frame = e->frames_seen++;
    return e->voice_script ? e->voice_script(e->voice_script_user, frame) : detected;
}

QX_API qx_status_t qx_vellith_process(qx_vellith_t *e, const int16_t *pcm, char **transcript, int32_t *num_words,
                                      qx_vellith_word_t **words, bool *is_endpoint) {
    error_stack_begin_call();
    const struct {
        const void *p;
        const char *name;
    } required[] = {{e, "object"}, {pcm, "pcm"}, {transcript, "transcript"}, {num_words, "num_words"},
                    {words, "words"}};
    for (const auto &r : required) {
        if (!r.p) {
            error_push(&ERR_ARG_NULL, r.name);
            return QX_STATUS_INVALID_ARGUMENT;
        }
    }
    *transcript = nullptr;
    *num_words = 0;
    *words = nullptr;
    if (is_endpoint) *is_endpoint = false;
    const engine_claim_scope claim(e, "qx_vellith_process");
    if (!claim.claimed()) return QX_STATUS_INVALID_STATE;

    float p = 0.0f;
    qx_status_t status = voice_activity_frame(e->detector, pcm, &p);
    if (status != QX_STATUS_SUCCESS) {
        error_push_step(STEP_VOICE_ACTIVITY);
        return status;
    }
    p = voice_probability(e, p);

    const float quiet = window_push(e->silence_window, e->silence_window_length, 1.0f - p);
    bool endpoint = false;
    if (is_endpoint && e->endpoint_window_length > 0) {
        const float still = window_push(e->endpoint_window, e->endpoint_window_length, 1.0f - p);
        endpoint = still > ENDPOINT_WINDOW_THRESHOLD && (!e->decoder->nothing_pending || e->text_emitted);
        *is_endpoint = endpoint;
    }

    if (endpoint || !(quiet > SILENCE_WINDOW_THRESHOLD)) {
        status = recognise_frame(e, pcm, transcript, num_words, words);
        // A failed call leaves every output cleared, the endpoint flag included.
        if (status != QX_STATUS_SUCCESS && is_endpoint) *is_endpoint = false;
        return status;
    }

    char *text = nullptr;
    int32_t count = 0;
    qx_vellith_word_t *final_words = nullptr;
    status = engine_finalize(e, &text, &count, &final_words, false);
    if (status != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FINALIZE_UTTERANCE);
        if (is_endpoint) *is_endpoint = false;
        mem_free(text);
        qx_vellith_words_delete(count, final_words);
        return status;
    }
    beam_decoder *d = e->decoder;
    if (!d->nothing_pending || e->text_emitted) d->at_start = 0;
    if (text[0] != '\0') d->capitalise_next = ends_sentence(e->language, text) ? 1 : 0;
    *transcript = text;
    *num_words = count;
    *words = final_words;
    return QX_STATUS_SUCCESS;
}

QX_API qx_status_t qx_vellith_flush(qx_vellith_t *e, char **transcript, int32_t *num_words,
                                    qx_vellith_word_t **words) {
    error_stack_begin_call();
    const struct {
        const void *p;
        const char *name;
    } required[] = {{e, "object"}, {transcript, "transcript"}, {num_words, "num_words"}, {words, "words"}};
    for (const auto &r : required) {
        if (!r.p) {
            error_push(&ERR_ARG_NULL, r.name);
            return QX_STATUS_INVALID_ARGUMENT;
        }
    }
    *transcript = nullptr;
    *num_words = 0;
    *words = nullptr;
    const engine_claim_scope claim(e, "qx_vellith_flush");
    if (!claim.claimed()) return QX_STATUS_INVALID_STATE;
    char *text = nullptr;
    int32_t count = 0;
    qx_vellith_word_t *final_words = nullptr;
    qx_status_t status = engine_finalize(e, &text, &count, &final_words, true);
    if (status != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FINALIZE_UTTERANCE);
        mem_free(text);
        qx_vellith_words_delete(count, final_words);
        return status;
    }
    *transcript = text;
    *num_words = count;
    *words = final_words;
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
