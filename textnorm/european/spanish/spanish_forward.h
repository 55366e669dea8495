// Spanish written-to-spoken rules: tag rules (analyser, token, list),
// verbalise rules (token) and the word tables they read.
#pragma once

#include <stdint.h>

#include "textnorm/rule_support.h"
#include "textnorm/rules.h"

#define ES_TAG(name) qx_status_t es_tag_##name(language_analyser *a, norm_token *t, token_list *list);
#define ES_VERBALISE(name) qx_status_t es_verbalise_##name(norm_token *t);
#define ES_FORWARD_RULES(X)                                                                                   \
    X(word)                                                                                                    \
    X(custom_pronunciation) X(punctuation) X(cardinal) X(ordinal) X(negative_ordinal)   \
        X(symbol) X(decimal) X(unit) X(alphanumeric) X(time) X(fraction) X(url) X(money) X(abbreviation)      \
            X(telephone) X(date) X(period_letter)
ES_FORWARD_RULES(ES_TAG)
ES_FORWARD_RULES(ES_VERBALISE)
#undef ES_TAG
#undef ES_VERBALISE
// Negative numbers are tagged by the shared rule (tag_negative_number).
qx_status_t es_verbalise_negative(norm_token *t);
qx_status_t es_tag_range(language_analyser *a, norm_token *t, token_list *list);
// What a range dash reads (verbalise_range).
extern const range_reading ES_RANGE_READING;
// Where a written number or an amount may end: before punctuation, an
// apostrophe or a closing bracket or quotation mark.
inline constexpr number_boundaries ES_BOUNDARIES = number_boundaries{}
    .with_number_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_APOSTROPHE, BOUNDARY_PAREN}))
    .with_amount_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_APOSTROPHE, BOUNDARY_PAREN}));

qx_status_t es_tag_digits(language_analyser *a, norm_token *t, token_list *list);
// Suffix "MO"/"MA" after 7, after a 0 that follows another digit, or after
// 11 or 12; `upper` is the upper-cased text, `n` its length.
bool es_has_ordinal_suffix(const char *upper, int32_t n);
// The gender an ordinal indicator at the end of the text gives: 3 for º
// (U+00BA), 2 for ª (U+00AA); 0 for none.
int32_t es_ordinal_indicator(const char *text);
// Gives a word found in the analyser's gender lexicon its gender and passes
// it back to the numbers before it (see the walk in es_tag.cpp).
qx_status_t es_mark_noun_gender(language_analyser *a, norm_token *t, const char *word, int32_t look_back);

// Word tables.
typedef struct es_unit_row {
    const char *symbol;  // upper case, as the unit trie matches it
    const char *singular, *plural;
} es_unit_row;
typedef struct es_currency {
    const char *key, *name, *names, *subunit, *subunits;
    bool feminine, subunit_feminine;  // the gender the numbers before the names take
} es_currency;
typedef struct es_symbol_word {
    const char *symbol, *spoken;
    bool punctuation;
} es_symbol_word;
typedef struct es_abbreviation {
    const char *written, *spoken;
} es_abbreviation;
typedef struct es_denominator {
    const char *digits, *masculine, *feminine;
} es_denominator;

enum { ES_UNIT_COUNT = 93, ES_CURRENCY_COUNT = 53, ES_SYMBOL_COUNT = 47, ES_DOMAIN_COUNT = 76,
       ES_FIRST_SPELLED_DOMAIN = 20, ES_ABBREVIATION_COUNT = 54, ES_DENOMINATOR_COUNT = 22, ES_MONTH_COUNT = 24 };

extern const es_unit_row ES_UNIT_NAMES[ES_UNIT_COUNT];
// The unit symbols of the trie: the symbol column of ES_UNIT_NAMES.
extern const text_column<ES_UNIT_COUNT> ES_UNIT_SYMBOLS;
extern const es_currency ES_CURRENCIES[ES_CURRENCY_COUNT];
// The currency keys: the key column of ES_CURRENCIES.
extern const text_column<ES_CURRENCY_COUNT> ES_CURRENCY_KEYS;
extern const es_symbol_word ES_SYMBOL_WORDS[ES_SYMBOL_COUNT];
extern const char *const ES_DOMAINS[ES_DOMAIN_COUNT];  // rows from ES_FIRST_SPELLED_DOMAIN on are spelled
extern const es_abbreviation ES_ABBREVIATIONS[ES_ABBREVIATION_COUNT];
extern const es_denominator ES_DENOMINATORS[ES_DENOMINATOR_COUNT];
extern const char *const ES_MONTHS_WRITTEN[ES_MONTH_COUNT];  // full names, then three-letter forms
extern const char *const ES_MONTHS_SPOKEN[ES_MONTH_COUNT];

