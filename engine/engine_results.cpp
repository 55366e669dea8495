// Word results: transcript building, word arrays, word times and confidences.
#include <string.h>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/memory.h"

extern "C" {

qx_status_t words_concat(int32_t first_count, const qx_vellith_word_t *first, int32_t second_count,
                         const qx_vellith_word_t *second, int32_t *count_out, qx_vellith_word_t **array_out) {
    *count_out = 0;
    *array_out = nullptr;
    if (first_count < 0 || !first) first_count = 0;
    if (second_count < 0 || !second) second_count = 0;
    const int64_t total = (int64_t)first_count + second_count;
    if (total == 0) return QX_STATUS_SUCCESS;
    auto *out = (qx_vellith_word_t *)mem_calloc((size_t)total, sizeof(qx_vellith_word_t));
    if (!out) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    int32_t made = 0;
    for (int part = 0; part < 2; part++) {
        const qx_vellith_word_t *src = part == 0 ? first : second;
        const int32_t n = part == 0 ? first_count : second_count;
        for (int32_t i = 0; i < n; i++) {
            out[made] = src[i];
            out[made].word = mem_strdup(src[i].word ? src[i].word : "");
            if (!out[made].word) {
                qx_vellith_words_delete(made, out);
                error_push(&ERR_OUT_OF_MEMORY);
                return QX_STATUS_OUT_OF_MEMORY;
            }
            made++;
        }
    }
    *count_out = made;
    *array_out = out;
    return QX_STATUS_SUCCESS;
}

// Without text normalisation the transcript is the pieces joined as they are
// (leading spaces included) and the word records go out unchanged.
qx_status_t engine_emit_words(qx_vellith_t *e, int32_t *count, char **pieces, bool is_final,
                              qx_vellith_word_t **words, char **transcript) {
    (void)is_final;
    *transcript = nullptr;
    size_t length = 0;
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
    if (*count > 0) e->text_emitted = 1;
    (void)words;
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
