// Spanish: analyser and renderer operations, spoken-to-written rules and
// number words.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/european/french/french.h"  // the merge callbacks and commit rules Spanish shares
#include "textnorm/european/spanish/es_classes.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rules.h"

extern const language_rules ES_RULES;
extern const class_weight_table<ES_CLASS_COUNT> ES_TAG_WEIGHTS;
extern const class_weight_table<ES_CLASS_COUNT> ES_CLASSIFY_WEIGHTS;
extern const class_roles es_class_roles;

// Spoken-to-written rules.
qx_status_t es_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t es_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t es_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t es_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t es_convert_cardinal(norm_token *t);
qx_status_t es_convert_symbol(norm_token *t);
qx_status_t es_convert_decimal(norm_token *t);

// Values of one upper-cased word.
int es_digit_word_value(const char *word);
int es_small_number_value(const char *word);
int es_hundreds_value(const char *word);
bool es_number_word_breaks(const norm_token *t);

// Number words (two-pass contract of number_to_words_fn).
qx_status_t es_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);

// Joins written digit groups ending at `last` (1.234.567) into one number.
qx_status_t es_join_number_groups(norm_token *last, token_list *list);
// The operator phrase starting at t: its sign and word count; true when it
// reads as that sign there.
bool es_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);
// Ordinals read from the Spanish number words (1ER: PRIMER).
extern const ordinal_rules ES_ORDINAL_RULES;
// The ordinal of a written ordinal (gender 2 feminine); *out stays NULL when
// the text reads as none.
qx_status_t es_ordinal_words(const char *text, int32_t gender, char **out);
// The words after an hour that tell the time of day (DE LA MAÑANA); AM or PM
// when the time has no hour up to 24 among its first `count` words.
qx_status_t es_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out);

