// Italian written-to-spoken rules: tag rules (analyser, token, list) and
// verbalise rules (renderer, token, handled flag), the ordinal readers and the
// word tables they share.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "base/containers.h"
#include "textnorm/rule_support.h"
#include "textnorm/rules.h"

#define IT_TAG(name) qx_status_t it_tag_##name(language_analyser *a, norm_token *t, token_list *list);
#define IT_VERBALISE(name) \
    qx_status_t it_verbalise_##name(language_renderer *r, norm_token *t, uint8_t *handled);
#define IT_FORWARD_RULES(X)                                                                                       \
    X(word)                                                                                                        \
    X(custom_pronunciation) X(punctuation) X(cardinal) X(negative) X(range) X(ordinal) X(negative_ordinal)        \
        X(symbol) X(decimal) X(unit) X(alphanumeric) X(time) X(fraction) X(url) X(money) X(abbreviation)          \
            X(telephone) X(date) X(period_letter)
IT_FORWARD_RULES(IT_TAG)
IT_FORWARD_RULES(IT_VERBALISE)
#undef IT_TAG
#undef IT_VERBALISE

// Readings of a written ordinal (digits and its mark); *out is NULL when the
// text gives no reading (a leading zero, a value too large).
qx_status_t it_ordinal_words(const char *text, char **out);
qx_status_t it_ordinal_words_feminine(const char *text, char **out);

// *pending (when not NULL) becomes the rendered text of the word before t
// when that is a written 1 or -1, and is freed in any case.
qx_status_t rendered_to_previous_unit(norm_token *t, char **pending);

// Table sizes and look-ups of the forward rules.
enum { IT_SYMBOL_COUNT = 47, IT_ABBREVIATION_COUNT = 18, IT_UNIT_COUNT = 92, IT_CURRENCY_COUNT = 53,
       IT_DOMAIN_COUNT = 76, IT_FIRST_SPELLED_DOMAIN = 20 };

typedef struct it_symbol_entry {
    const char *symbol;
    const char *spoken;
    uint8_t punctuation;
} it_symbol_entry;

typedef struct it_unit_row {
    const char *symbol;  // upper case, as the unit trie matches it
    const char *singular, *plural;
} it_unit_row;

typedef struct it_currency_entry {
    const char *written, *singular, *plural, *sub_singular, *sub_plural;
} it_currency_entry;

// Where a written number or an amount may end: before punctuation (also
// followed by a newline), an apostrophe or a closing bracket or quotation
// mark; a number also before a slash.
inline constexpr number_boundaries IT_BOUNDARIES = number_boundaries{}
    .with_number_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_NEWLINE_AFTER, BOUNDARY_APOSTROPHE,
                                       BOUNDARY_PAREN, BOUNDARY_SLASH}))
    .with_amount_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_NEWLINE_AFTER, BOUNDARY_APOSTROPHE,
                                       BOUNDARY_PAREN}));

extern const it_symbol_entry IT_SYMBOLS[IT_SYMBOL_COUNT];
extern const char *const IT_ABBREVIATIONS[IT_ABBREVIATION_COUNT][2];
extern const it_unit_row IT_UNIT_NAMES[IT_UNIT_COUNT];
// The unit symbols of the trie: the symbol column of IT_UNIT_NAMES.
extern const text_column<IT_UNIT_COUNT> IT_UNIT_SYMBOLS;
extern const it_currency_entry IT_CURRENCIES[IT_CURRENCY_COUNT];
// The currency keys: the written column of IT_CURRENCIES.
extern const text_column<IT_CURRENCY_COUNT> IT_CURRENCY_KEYS;
extern const char *const IT_MONTHS[12];
extern const char *const IT_ADDRESS_WORDS[4];
extern const char *const IT_DOMAINS[IT_DOMAIN_COUNT];

// Helpers the Italian forward rules share.
namespace it_forward {

float weight(const norm_token *t);
// Words of a digit string (digit-by-digit when `digits_mode`); failures push
// STEP_NUMBER_TO_WORDS and STEP_READ_NUMBER.
qx_status_t number_words(const char *digits, bool digits_mode, qx_string *out);
// Gives a written 1 or -1 before `t` (its non-space predecessor, IT_CLASS_ONE
// or IT_CLASS_MINUS_ONE) the article of `word`: an elided article goes in
// front of t's rendered text without a blank, any other becomes the
// predecessor's reading.
qx_status_t give_article(language_renderer *r, norm_token *t, const char *word);

}  // namespace it_forward
