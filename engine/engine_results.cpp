// Word results: transcript building, word arrays, word times and confidences.
#include <limits.h>
#include <string.h>

#include "engine/engine.h"
#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/pipeline.h"

// Makes room for `texts` more texts and `words` more words. Each capacity starts at 4 and doubles
// until it fits: with room 0 and 9 needed, it goes 4, 8, 16. Totals above INT32_MAX / 2 are
// refused, so the doubled room still fits an int32_t.
qx_status_t call_output_reserve(call_output *out, int32_t texts, int32_t words) {
    auto grown = [](int32_t room, int64_t needed) {
        int64_t r = room > 0 ? room : 4;
        while (r < needed) r *= 2;
        return r;
    };
    const int64_t texts_needed = (int64_t)out->text_count + texts;
    const int64_t words_needed = (int64_t)out->word_count + words;
    if (texts_needed > INT32_MAX / 2 || words_needed > INT32_MAX / 2) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // The text array is grown before the word array. If the word array then fails, the text array
    // stays larger, but neither count has changed.
    if (texts_needed > out->text_room) {
        const int64_t room = grown(out->text_room, texts_needed);
        auto *t = (char **)mem_realloc(out->texts, (size_t)room * sizeof(char *));
        if (!t) {
            error_push(&ERR_OUT_OF_MEMORY);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        out->texts = t;
        out->text_room = (int32_t)room;
    }
    if (words_needed > out->word_room) {
        const int64_t room = grown(out->word_room, words_needed);
        auto *w = (qx_vellith_word_t *)mem_realloc(out->words, (size_t)room * sizeof(qx_vellith_word_t));
        if (!w) {
            error_push(&ERR_OUT_OF_MEMORY);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        out->words = w;
        out->word_room = (int32_t)room;
    }
    return QX_STATUS_SUCCESS;
}

// Takes ownership of `text` and of `words`. It writes without a bounds check, so
// call_output_reserve must have made room for one text and `count` words first.
void call_output_add(call_output *out, char *text, int32_t count, qx_vellith_word_t *words) {
    // A text is kept only if it is non-empty or comes with words. An empty text with no words is
    // freed instead.
    if (text && (text[0] != '\0' || count > 0))
        out->texts[out->text_count++] = text;
    else
        mem_free(text);
    // The records are copied by value, so the strings they point to now belong to `out`, and only
    // the array itself is freed.
    for (int32_t i = 0; i < count; i++) out->words[out->word_count++] = words[i];
    mem_free(words);
}

// Hands everything to the caller and leaves `out` empty. A failure returns before anything
// changes, so the caller can still keep `out`.
qx_status_t call_output_deliver(call_output *out, char **transcript, int32_t *num_words,
                                qx_vellith_word_t **words) {
    char *text = nullptr;
    // A single text is handed over as it is. Zero texts give a freshly allocated empty string,
    // never null.
    if (out->text_count == 1) {
        text = out->texts[0];
    } else {
        size_t length = 0;
        for (int32_t i = 0; i < out->text_count; i++) length += strlen(out->texts[i]);
        text = (char *)mem_alloc(length + 1);
        if (!text) {
            error_push(&ERR_OUT_OF_MEMORY);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        size_t at = 0;
        for (int32_t i = 0; i < out->text_count; i++) {
            const size_t n = strlen(out->texts[i]);
            memcpy(text + at, out->texts[i], n);
            at += n;
            // Each part is freed as soon as it is copied, because the joined string replaces them
            // all.
            mem_free(out->texts[i]);
        }
        text[at] = '\0';
    }
    mem_free(out->texts);
    *transcript = text;
    *num_words = out->word_count;
    *words = out->word_count > 0 ? out->words : nullptr;
    // With no words the caller gets null, and the empty array is freed here.
    if (out->word_count == 0) mem_free(out->words);
    *out = call_output{};
    return QX_STATUS_SUCCESS;
}

void call_output_clear(call_output *out) {
    for (int32_t i = 0; i < out->text_count; i++) mem_free(out->texts[i]);
    mem_free(out->texts);
    qx_vellith_words_delete(out->word_count, out->words);
    *out = call_output{};
}

// Moves the output out and leaves `from` empty, so that only one holder ever frees its buffers.
call_output call_output_take(call_output *from) {
    const call_output taken = *from;
    *from = call_output{};
    return taken;
}

// Feeds the pieces to the normaliser (flushing it at the end of an utterance)
// and turns its output into the transcript and word array.
static qx_status_t emit_normalized(qx_vellith_t *e, int32_t *count, char **pieces, bool is_final,
                                   qx_vellith_word_t **words, char **transcript) {
    text_normalizer *tn = e->normalizer;
    token_list *output = nullptr;
    // A failed step loses its words: the normaliser aborts them too, so the
    // words it matches stay those the engine holds.
    const int32_t fed_before = text_normalizer_prepare_words(tn);
    qx_status_t st = QX_STATUS_SUCCESS;
    for (int32_t i = 0; i < *count && st == QX_STATUS_SUCCESS; i++)
        st = text_normalizer_feed_piece(tn, pieces[i] ? pieces[i] : "", &output);
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(output);
        text_normalizer_abort_words(tn, fed_before);
        error_push_step(STEP_FEED_NORMALIZER);
        return st;
    }
    // At the end of an utterance the normaliser is flushed, which releases the tokens it was still
    // holding back.
    if (is_final && (st = text_normalizer_flush(tn, &output)) != QX_STATUS_SUCCESS) {
        token_list_free(output);
        text_normalizer_abort_words(tn, fed_before);
        return st;
    }
    // The word-spacing flag falls back to 0 when the language carries no extra data.
    const int spacing = e->language && e->language->extra && e->language->extra->word_spacing;
    int32_t made = 0;
    qx_vellith_word_t *out = nullptr;
    // Maps the normalised tokens back onto the word records. Words whose text has not come out yet
    // stay in the pending list.
    st = output_words_from_tokens(output, text_normalizer_words_fed(tn), &e->pending_word_count, &e->pending_words,
                                  *count, *words, spacing, transcript, &made, &out);
    token_list_free(output);
    if (st != QX_STATUS_SUCCESS) {
        text_normalizer_abort_words(tn, fed_before);
        return st;
    }
    if (is_final) {
        // Every token is out: words that rendered nothing must not be charged
        // to the next utterance's first word.
        text_normalizer_reset(tn);
        qx_vellith_words_delete(e->pending_word_count, e->pending_words);
        e->pending_word_count = 0;
        e->pending_words = nullptr;
    }
    // The raw records are replaced by the normalised ones. `count` can change, for instance when
    // several spoken words come out as one written token.
    qx_vellith_words_delete(*count, *words);
    *words = out;
    *count = made;
    if (made > 0) e->text_emitted = 1;
    return QX_STATUS_SUCCESS;
}

// Without text normalisation the transcript is the pieces joined as they are
// (leading spaces included) and the word records go out unchanged.
qx_status_t engine_emit_words(qx_vellith_t *e, int32_t *count, char **pieces, bool is_final,
                              qx_vellith_word_t **words, char **transcript) {
    *transcript = nullptr;
    // Both the flag and a built normaliser are needed, so an engine built without normalisation
    // always takes the plain path.
    if (e->text_normalization && e->normalizer) return emit_normalized(e, count, pieces, is_final, words, transcript);
    size_t length = 0;
    // Pieces are joined with no separator. For example, " he" and "llo" give " hello".
    for (int32_t i = 0; i < *count; i++) length += strlen(pieces[i]);
    char *text = (char *)mem_alloc(length + 1);
    if (!text) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    size_t at = 0;
    for (int32_t i = 0; i < *count; i++) {
        const size_t n = strlen(pieces[i]);
        memcpy(text + at, pieces[i], n);
        at += n;
    }
    text[at] = '\0';
    *transcript = text;
    // Any word, even one with an empty piece, marks that this utterance has already produced text.
    if (*count > 0) e->text_emitted = 1;
    (void)words;
    return QX_STATUS_SUCCESS;
}
