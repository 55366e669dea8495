// German: analyser and renderer operations, spoken-to-written rules and
// number words.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/european/german/de_classes.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rules.h"

// The rule classes, named after their tag rules (DE_RULE_CARDINAL runs
// de_tag_cardinal and de_verbalise_cardinal).
enum de_rule_class : int32_t {
    DE_RULE_WORD,
    DE_RULE_CUSTOM_PRONUNCIATION,
    DE_RULE_PUNCTUATION,
    DE_RULE_CARDINAL,
    DE_RULE_NEGATIVE,
    DE_RULE_RANGE,
    DE_RULE_ORDINAL,
    DE_RULE_SYMBOL,
    DE_RULE_DECIMAL,
    DE_RULE_UNIT,
    DE_RULE_ALPHANUMERIC,
    DE_RULE_TIME,
    DE_RULE_FRACTION,
    DE_RULE_URL,
    DE_RULE_MONEY,
    DE_RULE_ABBREVIATION,
    DE_RULE_TELEPHONE,
    DE_RULE_DATE,
    DE_RULE_PERIOD_LETTER,
    DE_RULE_COUNT,
};

extern const language_rules DE_RULES;
// The unit symbols, indexed as the unit tables are.
extern const class_weight_table<DE_CLASS_COUNT> DE_TAG_WEIGHTS;
extern const class_weight_table<DE_CLASS_COUNT> DE_CLASSIFY_WEIGHTS;
extern const class_roles de_class_roles;
extern const merge_callbacks DE_MERGE_CALLBACKS;

uint32_t de_merged_class(uint32_t first_class, uint32_t last_class);
bool de_is_group_separator(const char *text);
bool de_classes_joinable(uint32_t next_class, uint32_t current_class);

// Number-word readers on an upper-case word. "Begins with" is a byte prefix.
bool de_digit_word_value(const char *word, int64_t *value, int32_t *length);
bool de_compound_number_value(const char *word, int64_t *value, int32_t *length);
bool de_hundreds_value(const char *word, int64_t *value, int32_t *length);
int64_t de_thousands_value(const char *word);
int64_t de_two_digit_hundreds_value(const char *word);
bool de_number_word_breaks(const norm_token *t);
bool de_operator_between_numbers(const norm_token *t, int backward);

// Spoken-to-written rules.
qx_status_t de_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t de_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t de_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t de_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t de_convert_cardinal(norm_token *t);
qx_status_t de_convert_symbol(norm_token *t);
qx_status_t de_convert_decimal(norm_token *t);

// Number words (two-pass contract of number_to_words_fn).
qx_status_t de_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);

// German digit groups: 1.234.567.
extern const number_group_rules DE_NUMBER_GROUPS;
// Joins written digit groups ending at `last` (1.234.567) into one number.
qx_status_t de_join_number_groups(norm_token *last, token_list *list);
// EINER, EINEM, EINEN or EINES (upper case): the one that counts a singular
// scale word after it (EINER MILLIARDE).
bool de_inflected_one(const char *word);
// A year as German reads it (NEUNZEHNHUNDERTVIERUNDACHTZIG); *out stays NULL
// for a text that is no number.
qx_status_t de_year_words(const norm_token *t, char **out);

