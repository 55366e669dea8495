// The engine's decoding step over its host score buffer.
#include "engine/decoder/step.h"
#include "engine/engine.h"
#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/vellith.h"

extern "C" qx_status_t decoder_step(qx_vellith_t *e, char **transcript, int32_t *num_words,
                                    qx_vellith_word_t **words) {
    if (transcript) *transcript = nullptr;
    if (num_words) *num_words = 0;
    if (words) *words = nullptr;
    if (!e || !e->decoder) return QX_STATUS_INVALID_ARGUMENT;
    decoded_words out = {0, nullptr, nullptr};
    const float *w = e->confidence ? e->confidence->w : nullptr;
    qx_status_t st = decoder_advance(e->decoder, e->host_scores, e->calls_per_chunk, &e->clock, w,
                                     transcript ? &out : nullptr);
    if (st != QX_STATUS_SUCCESS || !transcript) {
        decoded_words_clear(&out);
        return st;
    }
    int32_t count = out.count;
    qx_vellith_word_t *records = out.words;
    out.words = nullptr;
    st = engine_emit_words(e, &count, out.pieces, false, &records, transcript);
    decoded_words_clear(&out);  // the pieces
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_EMIT_WORDS);
        if (records) {
            for (int32_t i = 0; i < count; i++) mem_free(records[i].word);
            mem_free(records);
        }
        return st;
    }
    if (num_words) *num_words = count;
    if (words) *words = records;
    else if (records) {
        for (int32_t i = 0; i < count; i++) mem_free(records[i].word);
        mem_free(records);
    }
    return QX_STATUS_SUCCESS;
}
