// German written-to-spoken rules: tag rules (analyser, token, list) and
// verbalise rules (token).
#pragma once

#include <stdbool.h>

#include "textnorm/rule_support.h"
#include "textnorm/rules.h"

#define DE_TAG(name) qx_status_t de_tag_##name(language_analyser *a, norm_token *t, token_list *list);
#define DE_VERBALISE(name) qx_status_t de_verbalise_##name(norm_token *t);
#define DE_FORWARD_RULES(X)                                                                                         \
    X(word)                                                                                                          \
    X(custom_pronunciation) X(punctuation) X(cardinal) X(ordinal) X(symbol) X(decimal) X(unit) \
        X(alphanumeric) X(time) X(fraction) X(url) X(money) X(abbreviation) X(telephone) X(date) X(period_letter)
DE_FORWARD_RULES(DE_TAG)
DE_FORWARD_RULES(DE_VERBALISE)
#undef DE_TAG
#undef DE_VERBALISE
// Negative numbers are tagged by the shared rule (tag_negative_number).
qx_status_t de_verbalise_negative(norm_token *t);
qx_status_t de_tag_range(language_analyser *a, norm_token *t, token_list *list);
// What a range dash reads (verbalise_range).
extern const range_reading DE_RANGE_READING;
// Where a written number or an amount may end: before punctuation or an
// apostrophe; an amount also before a closing bracket.
inline constexpr number_boundaries DE_BOUNDARIES = number_boundaries{}
    .with_number_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_APOSTROPHE}))
    .with_amount_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_APOSTROPHE, BOUNDARY_PAREN}));

// Whether a percent sign, a degree sign, a unit (or the first unit of a
// ratio) or a currency is written after the number t, with a blank or none.
qx_status_t de_measure_after(const language_analyser *a, const norm_token *t, bool *yes);
// Whether the text x is such a sign, unit or currency.
qx_status_t de_measure_text(const language_analyser *a, const char *x, bool *yes);

// A scale word (MRD., MILLIONEN, ...) after an amount written with its
// currency before it (€3,2 Mrd.) takes the currency, whose name it reads
// after itself; the amount reads as a number (tag_scale_after_amount).
extern const struct amount_before_scale DE_AMOUNT_BEFORE_SCALE;

// True when the top-level domain of this table row is read letter by letter.
bool de_domain_is_spelled(int32_t row);

// A decade written in digits with the ending er or ern (80er, 1990ern): the
// number of its digits, else 0.
size_t de_decade_digits(const char *text);

// Ordinal words of a digit string for the token `t` (whose case word before it
// picks the ending) and the ordinal or date class `ordinal_class`.
qx_status_t de_ordinal_words(const norm_token *t, const char *digits, char **out, uint32_t ordinal_class);

// Word tables.
enum {
    DE_SYMBOL_COUNT = 43,
    DE_ABBREVIATION_COUNT = 73,
    DE_UNIT_COUNT = 92,
    DE_CURRENCY_COUNT = 53,
    DE_MONTH_ROWS = 24,
    DE_KEYWORD_COUNT = 19,
    DE_DOMAIN_COUNT = 76,
    DE_FIRST_SPELLED_DOMAIN = 19,
    DE_ORDINAL_COUNT = 33,
    DE_FRACTION_COUNT = 31,
};

typedef struct de_symbol_row {
    const char *symbol;
    const char *spoken;
    bool punctuation;  // the spoken form is a punctuation mark
} de_symbol_row;

typedef struct de_pair_row {
    const char *first;   // written form
    const char *second;  // spoken form
} de_pair_row;

typedef struct de_unit_row {
    const char *symbol;  // as the unit trie matches it
    const char *singular, *plural;
} de_unit_row;

typedef struct de_currency_row {
    const char *key;  // symbol or code
    const char *name;
    const char *part;  // name of the hundredth part
} de_currency_row;

typedef struct de_ordinal_row {
    const char *cardinal;
    const char *plural;
    const char *ordinal;
} de_ordinal_row;

typedef struct de_fraction_row {
    const char *key;
    const char *after_one;
    const char *after_other;
} de_fraction_row;

extern const de_symbol_row DE_SYMBOLS[DE_SYMBOL_COUNT];
extern const de_pair_row DE_ABBREVIATIONS[DE_ABBREVIATION_COUNT];
extern const de_unit_row DE_UNIT_NAMES[DE_UNIT_COUNT];
// The unit symbols of the trie: the symbol column of DE_UNIT_NAMES.
extern const text_column<DE_UNIT_COUNT> DE_UNIT_SYMBOLS;
extern const de_currency_row DE_CURRENCIES[DE_CURRENCY_COUNT];
// The currency keys: the key column of DE_CURRENCIES.
extern const text_column<DE_CURRENCY_COUNT> DE_CURRENCY_KEYS;
extern const char *const DE_MONTH_NAMES[DE_MONTH_ROWS];
extern const char *const DE_MONTH_WORDS[12];
extern const char *const DE_ADDRESS_KEYWORDS[DE_KEYWORD_COUNT];
extern const char *const DE_DOMAINS[DE_DOMAIN_COUNT];
extern const de_ordinal_row DE_ORDINALS[DE_ORDINAL_COUNT];
extern const de_fraction_row DE_FRACTIONS[DE_FRACTION_COUNT];

