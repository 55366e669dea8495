// The engine's decoding step over its host score buffer, the chunk runs of
// a call and the delivery of the words they decide.
//
// A call's words are delivered once, after every chunk it decodes: until
// then the decoder's reports are prepared, not committed, and a call that
// fails aborts them, so that a later report carries them again. A failed network
// run leaves its chunk full and a failed decoding step its undecoded rows;
// the next call does that work first (engine_catch_up), so a failure loses
// no audio and no word.
#include "engine/decoder/step.h"
#include "engine/engine.h"
#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/vellith.h"

void call_words_clear(call_words *w) {
    decoded_words_clear(&w->decided);
    w->reported = false;
}

qx_status_t decoder_step(qx_vellith_t *e, call_words *words) {
    if (!e || !e->decoder) return QX_STATUS_INVALID_ARGUMENT;
    beam_decoder *d = e->decoder;
    const int32_t rows = e->rows_undecoded;
    if (rows <= 0) return QX_STATUS_SUCCESS;
    const float *scores = e->host_scores + (int64_t)(e->calls_per_chunk - rows) * decoder_output_count(d);
    const float *w = e->confidence ? e->confidence->w : nullptr;
    decoded_words out = {0, nullptr, nullptr};
    const int32_t before = decoder_frame_count(d);
    qx_status_t st = decoder_advance(d, scores, rows, &e->clock, w, words ? &out : nullptr);
    // Out of memory in a frame: that frame and the ones after it wait for the
    // next try. An emptied beam (status 6) has no use for them.
    e->rows_undecoded = st == QX_STATUS_OUT_OF_MEMORY ? rows - (decoder_frame_count(d) - before) : 0;
    if (st == QX_STATUS_SUCCESS && words) {
        words->reported = true;
        st = decoded_words_append(&words->decided, &out);
        if (st != QX_STATUS_SUCCESS) error_push(&ERR_OUT_OF_MEMORY);
    }
    decoded_words_clear(&out);
    return st;
}

// The decoder step of a chunk run or a catch-up. While finalising, a beam
// that emptied (status 6) holds nothing to finalise: the reset at the end
// starts the next utterance afresh instead of failing for ever, and the
// call, which succeeds, aborts what the step pushed on the error stack.
static qx_status_t decode_rows(qx_vellith_t *e, call_words *words, bool finalising) {
    error_mark mark;
    error_stack_prepare(&mark);
    const qx_status_t status = decoder_step(e, words);
    if (status == QX_STATUS_INVALID_STATE && finalising) {
        error_stack_abort(&mark);
        return QX_STATUS_SUCCESS;
    }
    if (status != QX_STATUS_SUCCESS) error_push_step(STEP_DECODER_CHUNK);
    return status;
}

qx_status_t engine_run_chunk(qx_vellith_t *e, bool report, call_words *words, bool finalising) {
    e->chunk_reports = report ? 1 : 0;
    const qx_status_t status = engine_run_acoustic_model(e);
    if (status != QX_STATUS_SUCCESS) {
        error_push_step(STEP_ACOUSTIC_CHUNK);
        return status;
    }
    return decode_rows(e, report ? words : nullptr, finalising);
}

qx_status_t engine_catch_up(qx_vellith_t *e, call_words *words, bool finalising) {
    if (e->rows_undecoded > 0) {
        const qx_status_t status = decode_rows(e, e->chunk_reports ? words : nullptr, finalising);
        if (status != QX_STATUS_SUCCESS) return status;
    }
    if (e->calls_buffered < e->calls_per_chunk) return QX_STATUS_SUCCESS;
    return engine_run_chunk(e, e->chunk_reports != 0, words, finalising);
}

qx_status_t engine_deliver_words(qx_vellith_t *e, call_words *w, bool is_final, call_output *out) {
    if (!w->reported && !is_final) {
        decoder_commit_words(e->decoder);
        return QX_STATUS_SUCCESS;
    }
    // Room first: once the word results took the words (and the normaliser
    // moved on), adding them to the call's output cannot fail. The
    // normaliser's words are at most the pending ones and these.
    int32_t count = w->decided.count;
    qx_status_t st = call_output_reserve(out, 1, count + e->pending_word_count);
    qx_vellith_word_t *records = w->decided.words;
    w->decided.words = nullptr;
    char *text = nullptr;
    if (st == QX_STATUS_SUCCESS) st = engine_emit_words(e, &count, w->decided.pieces, is_final, &records, &text);
    string_array_free_n(w->decided.count, w->decided.pieces);
    w->decided = decoded_words{0, nullptr, nullptr};
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_EMIT_WORDS);
        qx_vellith_words_delete(count, records);
        return st;
    }
    decoder_commit_words(e->decoder);
    call_output_add(out, text, count, records);
    return QX_STATUS_SUCCESS;
}
