// English: analyser and renderer operations, inverse rules and number words.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/rules.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const language_rules EN_RULES;
extern const int32_t EN_CLASS_ORDER[20];
extern const float EN_TAG_PRIORITY[41];
extern const float EN_CLASSIFY_PRIORITY[41];
extern const class_roles en_class_set;
extern const merge_callbacks EN_MERGE_CALLBACKS;

qx_status_t en_tag_token(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_split_token(language_analyser *a, norm_token **t, token_list **pieces, uint8_t *again);
qx_status_t en_finish_tokens(token_list *list);
void en_analyser_destroy(language_analyser *a);
qx_status_t en_classify_token(language_analyser *a, norm_token *t, token_list *list);
void en_renderer_destroy(language_renderer *r);
qx_status_t en_verbalise_token(language_renderer *r, norm_token *t, token_list *list);
void en_set_join_states(token_list *list);
qx_status_t en_convert_token(language_renderer *r, norm_token *t, token_list *list);

uint32_t en_merged_class(uint32_t first_class, uint32_t last_class);
bool en_is_group_separator(const char *text);
bool en_classes_joinable(uint32_t next_class, uint32_t current_class);

// Inverse rules.
qx_status_t en_classify_word(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_convert_word(norm_token *t);
qx_status_t en_convert_punctuation(norm_token *t);
qx_status_t en_convert_cardinal(norm_token *t);
qx_status_t en_convert_symbol(norm_token *t);
qx_status_t en_convert_decimal(norm_token *t);

// Value of a hyphenated tens word such as TWENTY-ONE (upper case), or -1.
int64_t en_tens_word_value(const char *text);
bool en_number_word_breaks(const norm_token *t);
bool en_operator_between_numbers(const norm_token *t, int before);

// Number words (two-pass contract). `mode` packs the option pair: the style in
// the low 32 bits (not read by English), digit-by-digit reading in bit 32.
qx_status_t en_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);
qx_status_t en_ordinal_words(const char *text, char **out);
qx_status_t en_year_words(const norm_token *t, char **out);

#ifdef __cplusplus
}
#endif
