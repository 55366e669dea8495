// English: analyser and renderer operations, inverse rules and number words.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/english/en_classes.h"
#include "textnorm/rule_support.h"
#include "textnorm/rules.h"

// The sizes of the unit, currency, abbreviation, domain and symbol tables.
enum { EN_UNIT_COUNT = 98, EN_CURRENCY_COUNT = 53, EN_ABBREVIATION_COUNT = 53, EN_DOMAIN_COUNT = 76, EN_SYMBOL_COUNT = 44 };

// The English rule classes: a rule table's entries, the class order and the
// commit checks name them.
enum en_rule_class : int32_t {
    EN_RULE_WORD,
    EN_RULE_CUSTOM_PRONUNCIATION,
    EN_RULE_PUNCTUATION,
    EN_RULE_CARDINAL,
    EN_RULE_NEGATIVE,
    EN_RULE_RANGE,
    EN_RULE_ORDINAL,
    EN_RULE_NEGATIVE_ORDINAL,
    EN_RULE_SYMBOL,
    EN_RULE_DECIMAL,
    EN_RULE_UNIT,
    EN_RULE_ALPHANUMERIC,
    EN_RULE_TIME,
    EN_RULE_FRACTION,
    EN_RULE_URL,
    EN_RULE_MONEY,
    EN_RULE_ABBREVIATION,
    EN_RULE_TELEPHONE,
    EN_RULE_DATE,
    EN_RULE_PERIOD_LETTER,
    EN_RULE_COUNT,
};

extern const language_rules EN_RULES;
// The unit symbols: the symbol column of EN_UNITS.
extern const text_column<EN_UNIT_COUNT> EN_UNIT_SYMBOLS;
extern const int32_t EN_CLASS_ORDER[EN_RULE_COUNT];
// The tag and classify weights of the token classes.
extern const class_weight_table<EN_CLASS_COUNT> EN_TAG_PRIORITY;
extern const class_weight_table<EN_CLASS_COUNT> EN_CLASSIFY_PRIORITY;
extern const class_roles en_class_set;
extern const merge_callbacks EN_MERGE_CALLBACKS;

uint32_t en_merged_class(uint32_t first_class, uint32_t last_class);
bool en_is_group_separator(const char *text);
bool en_classes_joinable(uint32_t next_class, uint32_t current_class);

// Inverse rules.
qx_status_t en_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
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
// The same for a year given as its digits.
qx_status_t en_year_text_words(const char *text, char **out);

// Forward (written-to-spoken) tables.
typedef struct en_unit_row {
    const char *symbol, *singular, *plural;
} en_unit_row;
typedef struct en_money_row {
    const char *key, *singular, *plural, *sub_singular, *sub_plural;
} en_money_row;
typedef struct en_symbol_row {
    const char *symbol, *spoken;
    bool becomes_punctuation;
} en_symbol_row;
extern const en_unit_row EN_UNITS[EN_UNIT_COUNT];
extern const en_money_row EN_MONEY[EN_CURRENCY_COUNT];
extern const abbreviation_reading EN_ABBREVIATIONS[EN_ABBREVIATION_COUNT];
extern const char *const EN_DOMAINS[EN_DOMAIN_COUNT];
extern const en_symbol_row EN_SYMBOLS[EN_SYMBOL_COUNT];
// The currency keys: the key column of EN_MONEY.
extern const text_column<EN_CURRENCY_COUNT> EN_CURRENCY_KEYS;
extern const char *const EN_MONTH_NAMES[24];
extern const char *const EN_MONTH_WORDS[12];
extern const char *const EN_WEB_KEYWORDS[4];
extern const char *const EN_FRACTION_DENOMINATORS[31];
// Domains from this index on are spelled letter by letter.
enum { EN_FIRST_SPELLED_DOMAIN = 20 };

// Forward tag rules.
qx_status_t en_tag_word(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_custom_pronunciation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_range(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_ordinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_negative_ordinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_unit(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_alphanumeric(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_time(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_fraction(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_url(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_money(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_abbreviation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_telephone(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_date(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_period_letter(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_tag_digits(language_analyser *a, norm_token *t, token_list *list);
qx_status_t en_join_number_groups(norm_token *t, token_list *list);
// A scale word written after an amount ($2 million): THOUSAND, MILLION,
// BILLION or TRILLION in any letter case.
bool en_amount_scale_word(const char *text);

// Forward verbalise rules.
qx_status_t en_verbalise_word(norm_token *t);
qx_status_t en_verbalise_custom_pronunciation(norm_token *t);
qx_status_t en_verbalise_punctuation(norm_token *t);
qx_status_t en_verbalise_cardinal(norm_token *t);
qx_status_t en_verbalise_negative(norm_token *t);
// What a range dash reads (verbalise_range).
extern const range_reading EN_RANGE_READING;
// Where a written number or an amount may end: before punctuation, an
// apostrophe or a closing bracket.
inline constexpr number_boundaries EN_BOUNDARIES = number_boundaries{}
    .with_number_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_APOSTROPHE, BOUNDARY_PAREN}))
    .with_amount_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_APOSTROPHE, BOUNDARY_PAREN}));
qx_status_t en_verbalise_ordinal(norm_token *t);
qx_status_t en_verbalise_negative_ordinal(norm_token *t);
qx_status_t en_verbalise_symbol(norm_token *t);
qx_status_t en_verbalise_decimal(norm_token *t);
qx_status_t en_verbalise_unit(norm_token *t);
qx_status_t en_verbalise_alphanumeric(norm_token *t);
qx_status_t en_verbalise_time(norm_token *t);
qx_status_t en_verbalise_fraction(norm_token *t);
qx_status_t en_verbalise_url(norm_token *t);
qx_status_t en_verbalise_money(norm_token *t);
qx_status_t en_verbalise_abbreviation(norm_token *t);
qx_status_t en_verbalise_telephone(norm_token *t);
qx_status_t en_verbalise_date(norm_token *t);
qx_status_t en_verbalise_period_letter(norm_token *t);

