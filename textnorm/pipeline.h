// The streaming text normaliser of one engine: words in, rendered tokens out,
// with each output word's time span carried over from the words it came from.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "engine/include/qx_vellith.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"
#include "textnorm/tokenizer.h"

#ifdef __cplusplus
extern "C" {
#endif

struct language_info;

// Not an upper limit on a word: the number of tokens each history keeps
// before new ones are appended.
enum { TN_HISTORY_LIMIT = 200 };

typedef struct analyser_holder {
    uint32_t language;
    language_analyser *analyser;
    const analyser_ops *ops;
} analyser_holder;

typedef struct renderer_holder {
    uint32_t language;
    language_renderer *renderer;
    const renderer_ops *ops;
} renderer_holder;

typedef struct language_binding {
    const struct language_info *info;
    const int32_t *class_order;
    uint32_t language;
    tokenizer *tokenizer;
    analyser_holder *analyser;
    renderer_holder *renderer;
} language_binding;

typedef struct pending_text {
    int64_t length;
    char *text;
} pending_text;

typedef struct text_normalizer {
    token_list *history;
    token_list *render_history;
    language_binding *binding;
    const int32_t *class_order;
    int32_t class_count;
    uint8_t mode;  // 1 spoken to written, 0 written to spoken
    uint8_t at_utterance_start;
    uint8_t leading_space_seen;
    uint32_t *language;
    segmenter *segmenter;
    pending_text *pending;
    uint8_t output_ends_in_space;  // the last output of this utterance ended with a space token
    int32_t dropped_words;         // fed words whose tokens the history dropped before they were committed
} text_normalizer;

qx_status_t norm_language_from_code(const char *code, uint32_t *language);

// Builds binding and pipeline for the model's language; the pipeline starts
// in the spoken-to-written mode. A language whose rules are not in this build
// fails with status 3 and a record naming it.
qx_status_t text_normalizer_build(const struct language_info *info, language_binding **binding,
                                  text_normalizer **pipeline);
qx_status_t text_normalizer_feed_word(text_normalizer *tn, const char *word, token_list **output);
qx_status_t text_normalizer_append(text_normalizer *tn, token_list *tokens);
qx_status_t analyse_tokens_inverse(analyser_holder *h, token_list *list, norm_token *start);
qx_status_t analyse_tokens_forward(analyser_holder *h, token_list *list, norm_token *start, int split);
qx_status_t text_normalizer_render(text_normalizer *tn, token_list *committed, token_list **output);
qx_status_t text_normalizer_flush(text_normalizer *tn, token_list **output);
void text_normalizer_reset(text_normalizer *tn);
void text_normalizer_destroy(text_normalizer *tn);
void language_binding_destroy(language_binding *binding);

// The number of fed words lost to the history limit since the last call; the
// caller drops that many of its oldest waiting words, which will never be
// rendered.
int32_t text_normalizer_take_dropped(text_normalizer *tn);

// The engine's words step: joins the pending words and the new ones, drops
// the first `dropped` of them, matches output tokens to the rest by source
// text and builds the transcript and the output words. Words not matched yet
// become the new pending words.
qx_status_t output_words_from_tokens(const token_list *output, int32_t dropped, int32_t *pending_count,
                                     qx_vellith_word_t **pending, int32_t new_count,
                                     const qx_vellith_word_t *new_words, int word_spacing, char **transcript,
                                     int32_t *count, qx_vellith_word_t **words);

#ifdef __cplusplus
}
#endif
