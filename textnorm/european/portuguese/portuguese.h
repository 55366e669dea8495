// Portuguese: analyser and renderer operations, the rules of both directions
// and the number words.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/european/portuguese/pt_classes.h"
#include "textnorm/rule_support.h"
#include "textnorm/rules.h"

// The rule classes, named after their tag rules (PT_RULE_CARDINAL runs
// pt_tag_cardinal and pt_verbalise_cardinal).
enum pt_rule_class : int32_t {
    PT_RULE_WORD,
    PT_RULE_CUSTOM_PRONUNCIATION,
    PT_RULE_PUNCTUATION,
    PT_RULE_CARDINAL,
    PT_RULE_NEGATIVE,
    PT_RULE_RANGE,
    PT_RULE_DECIMAL,
    PT_RULE_ALPHANUMERIC,
    PT_RULE_FRACTION,
    PT_RULE_UNIT,
    PT_RULE_TIME,
    PT_RULE_SYMBOL,
    PT_RULE_URL,
    PT_RULE_MONEY,
    PT_RULE_ABBREVIATION,
    PT_RULE_TELEPHONE,
    PT_RULE_DATE,
    PT_RULE_PERIOD_LETTER,
    PT_RULE_ORDINAL,
    PT_RULE_NEGATIVE_ORDINAL,
    PT_RULE_COUNT,
};

extern const language_rules PT_RULES;
// The units: their count, and the symbols the trie matches, the symbol
// column of the table of units (pt_forward_measures.cpp).
enum { PT_UNIT_COUNT = 92 };
extern const text_column<PT_UNIT_COUNT> PT_UNIT_SYMBOLS;
extern const class_weight_table<PT_CLASS_COUNT> PT_TAG_WEIGHTS;
extern const class_weight_table<PT_CLASS_COUNT> PT_CLASSIFY_WEIGHTS;
extern const class_roles pt_class_roles;
extern const merge_callbacks PT_MERGE_CALLBACKS;

uint32_t pt_merged_class(uint32_t first_class, uint32_t last_class);
bool pt_is_group_separator(const char *text);
bool pt_classes_joinable(uint32_t next_class, uint32_t current_class);

// Spoken-to-written rules.
qx_status_t pt_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t pt_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t pt_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t pt_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t pt_convert_cardinal(norm_token *t);
qx_status_t pt_convert_decimal(norm_token *t);
qx_status_t pt_convert_symbol(norm_token *t);

// Values of one upper-cased word.
int pt_tens_value(const char *word);
int pt_hundreds_value(const char *word);
bool pt_number_word_breaks(const norm_token *t);
// Whether the spoken words up to `unit` (DOIS or DUAS), with MIL after them,
// group by the words after MIL (spoken_year_waits_for_word_after_thousand).
bool pt_year_waits_for_word_after_thousand(const norm_token *unit);

// Written-to-spoken rules: tag (analyser, token, list) and verbalise (token).
#define PT_TAG(name) qx_status_t pt_tag_##name(language_analyser *a, norm_token *t, token_list *list);
#define PT_VERBALISE(name) qx_status_t pt_verbalise_##name(norm_token *t);
#define PT_FORWARD_RULES(X)                                                                                       \
    X(word)                                                                                                        \
    X(custom_pronunciation) X(punctuation) X(cardinal) X(negative) X(decimal) X(alphanumeric) X(fraction) \
        X(unit) X(time) X(symbol) X(url) X(money) X(abbreviation) X(telephone) X(date) X(period_letter) X(ordinal)  \
            X(negative_ordinal)
PT_FORWARD_RULES(PT_TAG)
PT_FORWARD_RULES(PT_VERBALISE)
#undef PT_TAG
#undef PT_VERBALISE
qx_status_t pt_tag_range(language_analyser *a, norm_token *t, token_list *list);
// What a range dash reads (verbalise_range).
extern const range_reading PT_RANGE_READING;
// Where a written number or an amount may end: before punctuation (also
// followed by a newline), an apostrophe or a closing bracket; a number also
// before a slash.
inline constexpr number_boundaries PT_BOUNDARIES = number_boundaries{}
    .with_number_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_NEWLINE_AFTER, BOUNDARY_APOSTROPHE,
                                       BOUNDARY_PAREN, BOUNDARY_SLASH}))
    .with_amount_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_NEWLINE_AFTER, BOUNDARY_APOSTROPHE,
                                       BOUNDARY_PAREN}));

// Number words (two-pass contract of number_to_words_fn). Mode: bits 0-31 the
// gender (2 feminine), bits 32-39 non-zero read digit by digit.
qx_status_t pt_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);
// Ordinal words of a digit string, same two passes; gender 2 is feminine.
qx_status_t pt_ordinal_words(const char *digits, const int32_t *gender, int32_t *length, int measure, char **out);

// Gender marks of the token classes: 2 feminine, 3 masculine.
enum { PT_FEMININE = 2, PT_MASCULINE = 3 };

// The top-level domains of web addresses: the first PT_FIRST_SPELLED_DOMAIN
// rows are read as words, the others letter by letter.
enum { PT_DOMAIN_COUNT = 76, PT_FIRST_SPELLED_DOMAIN = 8 };

// Joins written digit groups ending at `last` (1.234.567) into one number.
qx_status_t pt_join_number_groups(norm_token *last, token_list *list);
// Whether the digits t carry a measure: a decimal part glued to them (3,5),
// or a percent sign, a unit or a currency after them, glued or after a blank
// (12 %, 5 kg, 12 €); with digit groups after them (5.000 €, 1.234,5 %),
// what follows the last group decides.
qx_status_t pt_carries_measure(const language_analyser *a, const norm_token *t, bool *measure);
// The operator phrase starting at t: its sign and word count; true when it
// reads as that sign there.
bool pt_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);

