// Italian: analyser and renderer operations, spoken-to-written rules and
// number words.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/european/italian/it_classes.h"
#include "textnorm/rules.h"

// The rule classes, named after their tag rules (IT_RULE_CARDINAL runs
// it_tag_cardinal and it_verbalise_cardinal).
enum it_rule_class : int32_t {
    IT_RULE_WORD,
    IT_RULE_CUSTOM_PRONUNCIATION,
    IT_RULE_PUNCTUATION,
    IT_RULE_CARDINAL,
    IT_RULE_NEGATIVE,
    IT_RULE_RANGE,
    IT_RULE_ORDINAL,
    IT_RULE_NEGATIVE_ORDINAL,
    IT_RULE_SYMBOL,
    IT_RULE_DECIMAL,
    IT_RULE_UNIT,
    IT_RULE_ALPHANUMERIC,
    IT_RULE_TIME,
    IT_RULE_FRACTION,
    IT_RULE_URL,
    IT_RULE_MONEY,
    IT_RULE_ABBREVIATION,
    IT_RULE_TELEPHONE,
    IT_RULE_DATE,
    IT_RULE_PERIOD_LETTER,
    IT_RULE_COUNT,
};

extern const language_rules IT_RULES;
extern const class_weight_table<IT_CLASS_COUNT> IT_TAG_CLASS_WEIGHTS;
extern const class_weight_table<IT_CLASS_COUNT> IT_CLASSIFY_CLASS_WEIGHTS;
extern const class_roles it_class_roles;
extern const merge_callbacks IT_MERGE_CALLBACKS;

qx_status_t it_verbalise_token(language_renderer *r, norm_token *t, token_list *list);

uint32_t it_merged_class(uint32_t first_class, uint32_t last_class);
bool it_is_group_separator(const char *text);
bool it_classes_joinable(uint32_t next_class, uint32_t current_class);

// Spoken-to-written rules.
qx_status_t it_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t it_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t it_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t it_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t it_convert_cardinal(norm_token *t);
qx_status_t it_convert_symbol(norm_token *t);
qx_status_t it_convert_decimal(norm_token *t);

// Number words (upper case). The value of the number word below one hundred,
// or below one thousand, that begins `text`; false when none does.
bool it_number_word_value(const char *text, int64_t *value, int32_t *length);
bool it_hundreds_value(const char *text, int64_t *value, int32_t *length);
// The value of a word that is wholly one cardinal from 1 to 999999, or -1.
int64_t it_thousands_word(const char *word);
bool it_number_word_breaks(const norm_token *t);

// Digits to words (two-pass contract; digit-by-digit reading when any of
// bits 32 to 39 of `mode` is set). `*out` is only written by the fill pass.
qx_status_t it_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);

// Joins written digit groups ending at `last` (1.234.567) into one number.
qx_status_t it_join_number_groups(norm_token *last, token_list *list);
// The operator phrase starting at t: its sign and word count; true when it
// reads as that sign there.
bool it_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);
// The indefinite article before `word` (MENO before it when `negative`), by
// the word's gender in the analyser's lexicon and its first letters; *elided
// is set for UN' (the article is written joined to the word).
qx_status_t it_indefinite_article(const language_analyser *italian, const char *word, int negative, char **article,
                                  int *elided);

