// French: analyser and renderer operations, spoken-to-written rules and
// number words.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/european/french/fr_classes.h"
#include "textnorm/rules.h"

extern const language_rules FR_RULES;
// The unit symbols, indexed as the unit tables are.
extern const char *const FR_UNIT_SYMBOLS[102];
extern const int32_t FR_CLASS_ORDER[20];
extern const float FR_TAG_WEIGHTS[42];
extern const float FR_CLASSIFY_WEIGHTS[42];
extern const class_roles fr_class_roles;
extern const merge_callbacks FR_MERGE_CALLBACKS;
// The commit rules of written French (commit.h).
extern const struct written_commit FR_WRITTEN_COMMIT;

uint32_t fr_merged_class(uint32_t first_class, uint32_t last_class);
bool fr_is_group_separator(const char *text);
bool fr_classes_joinable(uint32_t next_class, uint32_t current_class);

// Spoken-to-written rules.
qx_status_t fr_classify_word(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_convert_word(norm_token *t);
qx_status_t fr_convert_punctuation(norm_token *t);
qx_status_t fr_convert_cardinal(norm_token *t);
qx_status_t fr_convert_symbol(norm_token *t);
qx_status_t fr_convert_decimal(norm_token *t);

// Value of a number word below one hundred (upper case), 0 when none.
int fr_small_number_value(const char *text);
// Value of a hyphenated compound such as QUATRE-VINGT-DIX-SEPT, 0 when none.
int fr_compound_number_value(const char *text);
bool fr_number_word_breaks(const norm_token *t);

// Number words (two-pass contract). `mode`: gender in bits 0-31 (2 reads a
// final one UNE), digit-by-digit reading in bits 32-39, no plural CENTS in
// bits 48-55.
qx_status_t fr_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);

// Joins written digit groups ending at `last` (1.234.567) into one number.
qx_status_t fr_join_number_groups(norm_token *last, token_list *list);
// The operator phrase starting at t: its sign and word count; true when it
// reads as that sign there.
bool fr_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);
// The ordinal of a written ordinal (gender 2 feminine); *out stays NULL when
// the text reads as none.
qx_status_t fr_ordinal_words(const char *text, int32_t gender, char **out);
// The words after an hour that tell the time of day (DU MATIN); AM or PM
// when the time has no hour up to 24 among its first `count` words.
qx_status_t fr_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out);

