// French written-to-spoken rules: tag rules (analyser, token, list), verbalise
// rules (token), the noun gender look-up and the word tables they read.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/rule_support.h"
#include "textnorm/rules.h"

#define FR_TAG(name) qx_status_t fr_tag_##name(language_analyser *a, norm_token *t, token_list *list);
#define FR_VERBALISE(name) qx_status_t fr_verbalise_##name(norm_token *t);
#define FR_FORWARD_RULES(X)                                                                                    \
    X(word)                                                                                                     \
    X(custom_pronunciation) X(punctuation) X(cardinal) X(ordinal) X(negative_ordinal)      \
        X(symbol) X(decimal) X(unit) X(alphanumeric) X(time) X(fraction) X(url) X(money) X(abbreviation)        \
            X(telephone) X(date) X(period_letter)
FR_FORWARD_RULES(FR_TAG)
FR_FORWARD_RULES(FR_VERBALISE)
#undef FR_TAG
#undef FR_VERBALISE
// Negative numbers are tagged by the shared rule (tag_negative_number).
qx_status_t fr_verbalise_negative(norm_token *t);
qx_status_t fr_tag_range(language_analyser *a, norm_token *t, token_list *list);
// What a range dash reads (verbalise_range).
extern const range_reading FR_RANGE_READING;
// Where a written number or an amount may end: before punctuation (also
// followed by a newline), an apostrophe or a closing bracket; a number also
// before a slash.
inline constexpr number_boundaries FR_BOUNDARIES = number_boundaries{}
    .with_number_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_NEWLINE_AFTER, BOUNDARY_APOSTROPHE,
                                       BOUNDARY_PAREN, BOUNDARY_SLASH}))
    .with_amount_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_NEWLINE_AFTER, BOUNDARY_APOSTROPHE,
                                       BOUNDARY_PAREN}));

// The cardinal test without the class-weight check (pieces of a range).
qx_status_t fr_tag_digits(language_analyser *a, norm_token *t, token_list *list);

// Whether the word before t, written apart from it, belongs to a number in
// thousands written apart (3 500) that t, a group of three digits with a
// currency after them (500€) or the cents after such a group, carries on.
bool fr_carries_thousands(norm_token *t);

// Looks the word up in the analyser's gender lexicon (a gender_lexicon) and
// gives the token, and the number before it, the noun's gender. A month name,
// and a word the lexicon (or a missing one) does not know, marks nothing.
qx_status_t fr_mark_noun_gender(language_analyser *a, norm_token *t, const char *word, int32_t space_limit);

// A scale word (MILLIONS, MILLIARD, ...) after an amount written with its
// currency before it (€3,2 milliards) takes the currency, whose name it reads
// after itself; the amount reads as a number (tag_scale_after_amount).
extern const struct amount_before_scale FR_AMOUNT_BEFORE_SCALE;

// Whether a percent sign, a degree sign, a unit (or the first unit of a
// ratio) or a currency is written after the number t, with a blank or none.
qx_status_t fr_measure_after(language_analyser *a, const norm_token *t, bool *yes);
// Whether the text x is such a sign, unit or currency.
qx_status_t fr_measure_text(language_analyser *a, const char *x, bool *yes);

// Token fields as the French rules use them: the gender a number agrees with
// (0 unset, 2 feminine, 3 masculine) and the flag of a word already looked up.
static inline int32_t fr_gender(const norm_token *t) { return t->number_form; }
static inline void fr_set_gender(norm_token *t, int32_t g) { t->number_form = g; }
static inline bool fr_gender_checked(const norm_token *t) { return t->gender_checked != 0; }

// Options of fr_number_to_words beside the gender.
#define FR_DIGIT_BY_DIGIT ((int64_t)1 << 32)
#define FR_NO_PLURAL ((int64_t)1 << 48)

typedef struct fr_unit_words {
    const char *symbol;  // as the unit trie matches it
    const char *singular;
    const char *plural;
} fr_unit_words;

typedef struct fr_currency {
    const char *key;  // sign or code as written
    const char *singular, *plural;
    const char *cent_singular, *cent_plural;
    bool feminine, cent_feminine;  // the gender the numbers before the names take
} fr_currency;

typedef struct fr_symbol_word {
    const char *symbol;
    const char *words;
    bool punctuation;  // the symbol is read as a punctuation mark
} fr_symbol_word;

typedef struct fr_abbreviation {
    const char *written;
    const char *expansion;
} fr_abbreviation;

typedef struct fr_fraction_word {
    const char *denominator;
    const char *word;
} fr_fraction_word;

enum {
    FR_UNIT_COUNT = 102,
    FR_CURRENCY_COUNT = 53,
    FR_SYMBOL_WORD_COUNT = 49,
    FR_DOMAIN_COUNT = 76,
    FR_FIRST_SPELLED_DOMAIN = 20,
    FR_ABBREVIATION_COUNT = 46,
    FR_MONTH_COUNT = 12,
    FR_FRACTION_WORD_COUNT = 31,
};

extern const fr_unit_words FR_UNIT_WORDS[FR_UNIT_COUNT];  // by unit-symbol trie index
// The unit symbols of the trie: the symbol column of FR_UNIT_WORDS.
extern const text_column<FR_UNIT_COUNT> FR_UNIT_SYMBOLS;
extern const fr_currency FR_CURRENCIES[FR_CURRENCY_COUNT];
// The currency keys: the key column of FR_CURRENCIES.
extern const text_column<FR_CURRENCY_COUNT> FR_CURRENCY_KEYS;
extern const fr_symbol_word FR_SYMBOL_WORDS[FR_SYMBOL_WORD_COUNT];
extern const char *const FR_DOMAINS[FR_DOMAIN_COUNT];
extern const fr_abbreviation FR_ABBREVIATIONS[FR_ABBREVIATION_COUNT];
extern const char *const FR_MONTHS[FR_MONTH_COUNT];
extern const fr_fraction_word FR_FRACTION_WORDS[FR_FRACTION_WORD_COUNT];

// Index of an upper-case month name, or -1.
int32_t fr_month_index(const char *upper);

