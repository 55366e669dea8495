// Utterance finalisation: decode what is buffered plus one chunk of silence,
// take the best complete hypothesis, build its unreported words with times
// and confidences, and reset the per-utterance state.
#include <string.h>

#include "engine/decoder/decoder.h"
#include "engine/decoder/step.h"
#include "engine/engine.h"
#include "base/errors.h"
#include "engine/forward_pass.h"
#include "engine/frontend/logmel.h"
#include "base/memory.h"
#include "engine/model/vellith.h"

namespace {

constexpr qx_status_t OK = QX_STATUS_SUCCESS;

// Fills the chunk with zero frames, runs the network and one silent decoder
// step. `begun`, when given, is set once the first zero frame is in.
qx_status_t decode_padded_chunk(qx_vellith_t *e, uint8_t *begun = nullptr) {
    while (e->calls_buffered < e->calls_per_chunk) {
        qx_status_t status = engine_push_features(e, e->zero_frame);
        if (status != OK) {
            error_push_step(STEP_PUSH_FEATURES);
            return status;
        }
        if (begun) *begun = 1;
    }
    return engine_run_chunk(e, false, nullptr, true);
}

// Builds the pieces and records of the words after the ones `decided`
// already holds.
qx_status_t build_final_words(qx_vellith_t *e, int32_t n, const decoder_word *v, call_words *decided) {
    beam_decoder *d = e->decoder;
    decoded_words made = {0, nullptr, nullptr};
    made.pieces = (char **)mem_calloc((size_t)(n > 0 ? n : 1), sizeof(char *));
    made.words = (qx_vellith_word_t *)mem_calloc((size_t)(n > 0 ? n : 1), sizeof(qx_vellith_word_t));
    if (!made.pieces || !made.words) {
        decoded_words_clear(&made);
        error_push(&ERR_OUT_OF_MEMORY);
        error_push_step(STEP_BUILD_FINAL_WORDS);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    qx_status_t status = OK;
    for (int32_t k = 0; k < n && status == OK; k++) {
        if (v[k].key == 0) continue;  // a slot the walk did not reach
        char *piece = decoder_make_piece(d, v[k].key);
        char *word = piece ? decoder_trimmed_copy(piece) : nullptr;
        if (!word) {
            mem_free(piece);
            error_push(&ERR_OUT_OF_MEMORY);
            error_push_step(STEP_BUILD_FINAL_WORDS);
            status = QX_STATUS_OUT_OF_MEMORY;
            break;
        }
        const int32_t i = made.count++;
        made.pieces[i] = piece;
        made.words[i].word = word;
        made.words[i].start_sec = frame_clock_seconds(&e->clock, v[k].first_frame);
        made.words[i].end_sec = frame_clock_seconds(&e->clock, v[k].last_frame);
        made.words[i].confidence = decoder_word_confidence(e->confidence->w, v[k].tokens, v[k].acoustic, v[k].graph);
    }
    if (status == OK && (status = decoded_words_append(&decided->decided, &made)) != OK) {
        error_push(&ERR_OUT_OF_MEMORY);
        error_push_step(STEP_BUILD_FINAL_WORDS);
    }
    decoded_words_clear(&made);
    return status;
}

// Leaves the engine ready for the next utterance, starting the search made
// for it; cannot fail.
void reset_utterance(qx_vellith_t *e, bool is_flush, decoder_search *fresh) {
    e->calls_buffered = 0;
    e->rows_undecoded = 0;
    e->silence_begun = 0;
    if (is_flush) {
        e->text_emitted = 0;
        if (e->endpoint_window) memset(e->endpoint_window, 0, (size_t)e->endpoint_window_length * sizeof(float));
    }
    memset(e->silence_window, 0, (size_t)e->silence_window_length * sizeof(float));
    acoustic_model_reset(e);
    logmel_reset(e->front_end);
    // The next utterance starts with the caller's next frame; the padding
    // decoded above is no part of the audio.
    e->clock.origin = decoder_frame_count(e->decoder);
    e->clock.audio_origin = e->frames_seen;
    e->clock.audio_frames = 0;
    e->clock.gap_from = 0;
    e->clock.gap = 0;
    beam_decoder_reset_with(e->decoder, fresh);
}

}  // namespace

qx_status_t engine_finalize(qx_vellith_t *e, bool is_flush, call_output *out) {
    // What a failed call left undone comes first, as it would have run (a
    // streaming chunk reports its words, which go out with the last ones).
    call_words decided = {{0, nullptr, nullptr}, false};
    qx_status_t status = engine_catch_up(e, &decided, true);
    // The partial chunk, padded, or the chunk of silence a failed try began;
    // then the chunk of silence, unless a failed try began it.
    if (status == OK && e->calls_buffered > 0) status = decode_padded_chunk(e);
    if (status == OK && !e->silence_begun) status = decode_padded_chunk(e, &e->silence_begun);

    beam_decoder *d = e->decoder;
    if (status == OK) {
        decoder_word *values = nullptr;
        int32_t n = 0;
        if (decoder_final_words(d, &values, &n) != OK) {
            error_push_step(STEP_BUILD_FINAL_WORDS);
            status = QX_STATUS_OUT_OF_MEMORY;
        } else if (n > 0) {
            status = build_final_words(e, n, values, &decided);
        }
        mem_free(values);
    }
    // The next utterance's search is made before any word goes out, so
    // that nothing can fail once they have.
    decoder_search fresh = {nullptr, nullptr, nullptr};
    if (status == OK && (status = decoder_search_make(d, &fresh)) != OK) {
        error_push_step(STEP_BEAM_DECODER_RESET);
        error_push_step(STEP_UTTERANCE_RESET);
    }
    if (status == OK) status = engine_deliver_words(e, &decided, true, out);
    if (status != OK) {
        call_words_clear(&decided);
        decoder_abort_words(d);
        decoder_search_free(&fresh);
        return status;
    }
    reset_utterance(e, is_flush, &fresh);
    return OK;
}
