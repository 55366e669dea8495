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
    // Every row is computed and copied before the front end moves past the
    // frame: a failure leaves it (and the count of calls buffered) as it was.
    const int32_t n = e->feature_normalizer->n;
    int16_t mel[VELLITH_MAX_ROWS_PER_CALL][LOGMEL_BANDS];
    qx_status_t status = logmel_compute_ahead(e->front_end, pcm, e->rows_per_call, mel[0]);
    if (status != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FRONT_END_ROW);
        return status;
    }
    for (int32_t r = 0; r < e->rows_per_call; r++) {
        float row[LOGMEL_BANDS];
        for (int32_t i = 0; i < n; i++) row[i] = (float)mel[r][i] / 1024.0f;
        const int64_t offset = 4 * (int64_t)n * ((int64_t)e->calls_buffered * e->rows_per_call + r);
        status = ctx_copy_from_host(e->context, e->feature_chunk, row, (int32_t)offset, 4 * n);
        if (status != QX_STATUS_SUCCESS) {
            error_push_step(STEP_HOST_TO_DEVICE_COPY);
            return status;
        }
    }
    logmel_advance(e->front_end, pcm, e->rows_per_call);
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
// *taken: the frame's features are in (a later failure is the chunk's,
// which the next call finishes).
static qx_status_t recognise_frame(qx_vellith_t *e, const int16_t *pcm, call_output *out, bool *taken) {
    *taken = false;
    call_words decided = {{0, nullptr, nullptr}, false};
    qx_status_t status = engine_catch_up(e, &decided, false);
    if (status == QX_STATUS_SUCCESS) {
        status = engine_push_features(e, pcm);
        if (status != QX_STATUS_SUCCESS) error_push_step(STEP_PUSH_FEATURES);
    }
    if (status == QX_STATUS_SUCCESS) {
        *taken = true;
        e->clock.audio_frames++;
        if (e->calls_buffered == e->calls_per_chunk) status = engine_run_chunk(e, true, &decided, false);
    }
    if (status == QX_STATUS_SUCCESS) {
        status = engine_deliver_words(e, &decided, false, out);
        // The words of a decoding step are that step's: it failed with them.
        if (status != QX_STATUS_SUCCESS && decided.reported) error_push_step(STEP_DECODER_CHUNK);
    }
    if (status != QX_STATUS_SUCCESS) {
        // Nothing went out: the next report carries these words again.
        call_words_clear(&decided);
        decoder_abort_words(e->decoder);
    }
    return status;
}

// The end of an utterance, from process (5 s of silence) or a flush.
static qx_status_t end_utterance(qx_vellith_t *e, bool is_flush, call_output *out) {
    const int32_t texts_before = out->text_count;
    const qx_status_t status = engine_finalize(e, is_flush, out);
    if (status != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FINALIZE_UTTERANCE);
        return status;
    }
    if (is_flush) {
        out->endpoint = false;  // the flush has answered it
        return QX_STATUS_SUCCESS;
    }
    // The decoder was reset: the next utterance's first word starts the text
    // unless text went out before, and it is capitalised unless this call's
    // last text ended without ending a sentence.
    const char *text = out->text_count > texts_before ? out->texts[out->text_count - 1] : "";
    decoder_set_writing(e->decoder, !e->text_emitted, text[0] == '\0' || ends_sentence(e->language, text));
    return QX_STATUS_SUCCESS;
}

static float voice_probability(qx_vellith_t *e, float detected) {
    const int64_t frame = e->frames_seen++;
    return e->voice_script ? e->voice_script(e->voice_script_user, frame) : detected;
}

// Keeps the frame for the next call, which starts it at `step`.
static void keep_frame(qx_vellith_t *e, const int16_t *pcm, uint8_t step, bool wants_endpoint) {
    if (pcm != e->kept_frame) memcpy(e->kept_frame, pcm, sizeof e->kept_frame);
    e->kept_step = step;
    e->kept_wants_endpoint = wants_endpoint ? 1 : 0;
    e->kept_held = 0;
}

// One frame from `step` on: voice activity, the windows and the gate, then
// the recogniser or the end of the utterance, as the gate decided. A
// failure keeps the frame at the step it did not finish, so that the next
// call takes it as this one would have; a frame the recogniser took is not
// kept (the next call finishes its chunk).
static qx_status_t take_frame(qx_vellith_t *e, const int16_t *pcm, uint8_t step, bool wants_endpoint,
                              call_output *out) {
    qx_status_t status = QX_STATUS_SUCCESS;
    if (step == FRAME_STEP_VOICE) {
        float p = 0.0f;
        status = voice_activity_frame(e->detector, pcm, &p);
        if (status != QX_STATUS_SUCCESS) {
            error_push_step(STEP_VOICE_ACTIVITY);
            keep_frame(e, pcm, step, wants_endpoint);
            return status;
        }
        p = voice_probability(e, p);
        const float quiet = window_push(e->silence_window, e->silence_window_length, 1.0f - p);
        bool endpoint = false;
        if (wants_endpoint && e->endpoint_window_length > 0) {
            const float still = window_push(e->endpoint_window, e->endpoint_window_length, 1.0f - p);
            endpoint = still > ENDPOINT_WINDOW_THRESHOLD && (decoder_words_pending(e->decoder) || e->text_emitted);
        }
        // A call that fails from here on keeps the flag for the next one.
        out->endpoint = out->endpoint || endpoint;
        step = endpoint || !(quiet > SILENCE_WINDOW_THRESHOLD) ? FRAME_STEP_RECOGNISE : FRAME_STEP_END;
    }
    if (step == FRAME_STEP_RECOGNISE) {
        bool taken = false;
        status = recognise_frame(e, pcm, out, &taken);
        if (status != QX_STATUS_SUCCESS && !taken) keep_frame(e, pcm, step, wants_endpoint);
        return status;
    }
    status = end_utterance(e, false, out);
    if (status != QX_STATUS_SUCCESS) keep_frame(e, pcm, step, wants_endpoint);
    return status;
}

// The kept frame, if any, from the step it reached.
static qx_status_t take_kept_frame(qx_vellith_t *e, call_output *out) {
    const uint8_t step = e->kept_step;
    if (step == FRAME_STEP_NONE) return QX_STATUS_SUCCESS;
    e->kept_step = FRAME_STEP_NONE;  // kept again if it fails again
    e->kept_held = 0;
    return take_frame(e, e->kept_frame, step, e->kept_wants_endpoint != 0, out);
}

static bool kept_frame_held(const qx_vellith_t *e) { return e->kept_step != FRAME_STEP_NONE && e->kept_held; }

// Frames dropped while earlier work waited take their place in the audio
// once that work is done: a gap before the utterance's next frame, which
// comes that much later (the frames before it keep their times).
static void count_dropped_frames(qx_vellith_t *e) {
    if (e->frames_dropped == 0) return;
    e->frames_seen += e->frames_dropped;
    frame_clock *c = &e->clock;
    const int32_t next = c->origin + (int32_t)c->audio_frames + 1;
    // A second gap in one utterance joins the first: the frames between them
    // come late by its length, never early.
    if (c->gap == 0) c->gap_from = next;
    c->gap += e->frames_dropped;
    e->frames_dropped = 0;
}

// Hands a call's output to the caller, or keeps it for the next call when
// the call failed (or the handing out does).
static qx_status_t finish_call(qx_vellith_t *e, qx_status_t status, call_output *out, char **transcript,
                               int32_t *num_words, qx_vellith_word_t **words) {
    if (status == QX_STATUS_SUCCESS) status = call_output_deliver(out, transcript, num_words, words);
    if (status != QX_STATUS_SUCCESS) e->undelivered = call_output_take(out);
    return status;
}

// A call on a thread that has no room for its error bookkeeping (out of
// memory, on the thread's first call: error_stack_begin_call) runs nothing
// and fails as if its first step had: a process call keeps its frame for
// the next call (or drops it, when work kept from before comes first: one
// frame is kept, no more), a flush leaves the end of the utterance to the
// next call.
static qx_status_t process_not_ready(qx_vellith_t *e, const int16_t *pcm, bool wants_endpoint) {
    if (e->kept_step == FRAME_STEP_NONE && !e->flush_pending) keep_frame(e, pcm, FRAME_STEP_VOICE, wants_endpoint);
    else e->frames_dropped++;
    error_push(&ERR_OUT_OF_MEMORY);
    return QX_STATUS_OUT_OF_MEMORY;
}

static qx_status_t flush_not_ready(qx_vellith_t *e) {
    if (!e->flush_pending && e->kept_step == FRAME_STEP_NONE) count_dropped_frames(e);
    e->flush_pending = 1;
    error_push(&ERR_OUT_OF_MEMORY);
    return QX_STATUS_OUT_OF_MEMORY;
}

QX_API qx_status_t qx_vellith_process(qx_vellith_t *e, const int16_t *pcm, char **transcript, int32_t *num_words,
                                      qx_vellith_word_t **words, bool *is_endpoint) {
    const bool thread_ready = error_stack_begin_call();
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
    if (!thread_ready) return process_not_ready(e, pcm, is_endpoint != nullptr);

    // What failed calls left comes first, as they would have done it: the
    // kept frame, then a flush that did not finish, which comes before a
    // frame held behind an endpoint flag.
    call_output out = call_output_take(&e->undelivered);
    const bool held = kept_frame_held(e);
    qx_status_t status = held ? QX_STATUS_SUCCESS : take_kept_frame(e, &out);
    if (status == QX_STATUS_SUCCESS && e->flush_pending) {
        status = end_utterance(e, true, &out);
        if (status == QX_STATUS_SUCCESS) e->flush_pending = 0;
    }
    if (status == QX_STATUS_SUCCESS && held) status = take_kept_frame(e, &out);
    bool holding = false;
    if (status != QX_STATUS_SUCCESS) {
        // One frame is kept, no more: this one is dropped, its time counted.
        e->frames_dropped++;
    } else {
        count_dropped_frames(e);
        // A flag raised by a failed call's frame reaches the caller only
        // now, and the caller may end the utterance there with a flush: this
        // frame waits for its answer, so that it comes after that end, as it
        // would have.
        holding = out.endpoint && is_endpoint && !held;
        if (holding) keep_frame(e, pcm, FRAME_STEP_VOICE, true);
        else status = take_frame(e, pcm, FRAME_STEP_VOICE, is_endpoint != nullptr, &out);
    }
    const bool endpoint = out.endpoint;
    status = finish_call(e, status, &out, transcript, num_words, words);
    // Not handed out, the flag holds nothing back: the frame is this failed
    // call's, kept.
    if (holding && status == QX_STATUS_SUCCESS) e->kept_held = 1;
    if (status == QX_STATUS_SUCCESS && is_endpoint) *is_endpoint = endpoint;
    return status;
}

QX_API qx_status_t qx_vellith_flush(qx_vellith_t *e, char **transcript, int32_t *num_words,
                                    qx_vellith_word_t **words) {
    const bool thread_ready = error_stack_begin_call();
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
    if (!thread_ready) return flush_not_ready(e);

    // A kept frame comes before the end; frames dropped after it come before
    // this flush, unless they came after an earlier flush that failed. A
    // frame held behind an endpoint flag comes after the end this flush
    // answers the flag with (and so do the frames dropped after it): it is
    // then the next utterance's first, which the next process call takes,
    // so it stays held through any further flush (which ends an utterance
    // the frame is no part of).
    call_output out = call_output_take(&e->undelivered);
    const bool held = kept_frame_held(e);
    qx_status_t status = held ? QX_STATUS_SUCCESS : take_kept_frame(e, &out);
    if (status == QX_STATUS_SUCCESS) {
        if (!e->flush_pending && !held) count_dropped_frames(e);
        status = end_utterance(e, true, &out);
    }
    e->flush_pending = status != QX_STATUS_SUCCESS;
    if (status == QX_STATUS_SUCCESS && !held) count_dropped_frames(e);
    return finish_call(e, status, &out, transcript, num_words, words);
}
