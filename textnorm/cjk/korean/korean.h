// Korean: analyser and renderer operations, spoken-to-written rules (number
// words to digits), number words and the written-to-spoken rules.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/cjk/cjk_class_weights.h"
#include "textnorm/cjk/korean/ko_classes.h"
#include "textnorm/rule_support.h"
#include "textnorm/rules.h"

// The Korean rule classes: a rule table's entries, the class order and the
// commit checks name them.
enum ko_rule_class : int32_t {
    KO_RULE_WORD,
    KO_RULE_CUSTOM_PRONUNCIATION,
    KO_RULE_PUNCTUATION,
    KO_RULE_CARDINAL,
    KO_RULE_NEGATIVE,
    KO_RULE_RANGE,
    KO_RULE_SYMBOL,
    KO_RULE_DECIMAL,
    KO_RULE_UNIT,
    KO_RULE_ALPHANUMERIC,
    KO_RULE_TIME,
    KO_RULE_FRACTION,
    KO_RULE_URL,
    KO_RULE_MONEY,
    KO_RULE_TELEPHONE,
    KO_RULE_DATE,
    KO_RULE_PERIOD_LETTER,
    KO_RULE_COUNT,
};

extern const language_rules KO_RULES;
extern const int32_t KO_CLASS_ORDER[KO_RULE_COUNT];
// The Korean tag weights, per token class 0 .. 37 (the classify weights
// are shared with Japanese: cjk_class_weights.h).
extern const class_weight_table<KO_CLASS_COUNT> KO_TAG_WEIGHTS;
extern const class_roles ko_class_roles;
extern const merge_callbacks KO_MERGE_CALLBACKS;

qx_status_t ko_split_token(language_analyser *a, norm_token **t, token_list **pieces, uint8_t *again);
qx_status_t ko_finish_tokens(const language_rules *rules, token_list *list);

uint32_t ko_merged_class(uint32_t first_class, uint32_t last_class);
bool ko_is_group_separator(const char *text);

// Spoken-to-written rules.
qx_status_t ko_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ko_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ko_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ko_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ko_convert_cardinal(norm_token *t);
qx_status_t ko_convert_symbol(norm_token *t);
qx_status_t ko_convert_decimal(norm_token *t);

// A native numeral (tens word and/or unit word) at the start of `text`.
bool ko_parse_native_number(const char *text, int64_t *value, int32_t *length);
// Value 0..9 of a whole decimal digit word, or -1.
int ko_digit_word_value(const char *text);
bool ko_is_operator_word(const char *text);
// t is a multiplier word said after the digits of a decimal, or after the
// multipliers said there (일 점 이 백 만 명): a word, glued to them.
bool ko_scale_after_decimal(const norm_token *t);
// ... and one that holds multipliers alone, which the next word may go on.
bool ko_scale_goes_on(const norm_token *t);

// Digits to words (two-pass contract). Options: KO_DIGIT_BY_DIGIT reads each
// digit alone, KO_NATIVE reads values up to 99 with native words.
#define KO_DIGIT_BY_DIGIT ((int64_t)1 << 32)
#define KO_NATIVE ((int64_t)1 << 56)
qx_status_t ko_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);

// Written-to-spoken rules.
#define KO_TAG(name) qx_status_t ko_tag_##name(language_analyser *a, norm_token *t, token_list *list);
#define KO_VERBALISE(name) qx_status_t ko_verbalise_##name(norm_token *t);
#define KO_FORWARD_RULES(X)                                                                                       \
    X(word)                                                                                                        \
    X(custom_pronunciation) X(punctuation) X(cardinal) X(symbol) X(decimal) X(unit)         \
        X(alphanumeric) X(time) X(fraction) X(url) X(money) X(telephone) X(date) X(period_letter)
KO_FORWARD_RULES(KO_TAG)
KO_FORWARD_RULES(KO_VERBALISE)
#undef KO_TAG
#undef KO_VERBALISE
// Negative numbers are tagged by the shared rule (tag_negative_number).
qx_status_t ko_verbalise_negative(norm_token *t);
qx_status_t ko_tag_range(language_analyser *a, norm_token *t, token_list *list);
// What a range dash reads (verbalise_range).
extern const range_reading KO_RANGE_READING;
// Where a written number may end: where token_at_boundary always ends one
// (a blank, a dash, the end of the text) and before a closing bracket or
// quotation mark.
inline constexpr number_boundaries KO_BOUNDARIES = number_boundaries{}
    .with_number_end(boundary_options({BOUNDARY_PAREN}));
qx_status_t ko_tag_digits(language_analyser *a, norm_token *t, token_list *list);
// An amount (a currency and digits) takes the cents written right after it:
// "." and exactly two digits.
qx_status_t ko_take_cents(norm_token *t, token_list *list);

// Word tables of the written-to-spoken rules.
enum { KO_UNIT_COUNT = 92, KO_SYMBOL_COUNT = 48, KO_DOMAIN_COUNT = 76, KO_CURRENCY_COUNT = 53, KO_COUNTER_COUNT = 12 };
typedef struct ko_unit_row {
    const char *symbol;  // upper case, as the unit trie matches it
    const char *word;
    bool splits;  // the word is split at its blank around the number (섭씨 삼십도)
} ko_unit_row;
extern const ko_unit_row KO_UNITS[KO_UNIT_COUNT];
// The unit symbols of the trie: the symbol column of KO_UNITS.
extern const text_column<KO_UNIT_COUNT> KO_UNIT_SYMBOLS;
extern const char *const KO_COUNTER_WORDS[KO_COUNTER_COUNT];
// Whether the word of unit row `unit` is split around the number.
bool ko_unit_word_splits(int32_t unit);
typedef struct ko_symbol {
    const char *symbol;
    const char *word;  // NULL: nothing is said
    bool punctuation;
} ko_symbol;
extern const ko_symbol KO_SYMBOLS[KO_SYMBOL_COUNT];
extern const char *const KO_LETTER_NAMES[26];
extern const char *const KO_DOMAINS[KO_DOMAIN_COUNT];
// Spell-out flag of a top-level domain (KO_CLASS_URL_DOMAIN) by its table index.
// The rows of KO_DOMAINS read as words (컴, 넷); every other domain is
// spelled.
enum { KO_DOMAIN_COM = 0, KO_DOMAIN_NET = 2 };
bool ko_domain_spelled(int32_t index);
typedef struct ko_currency {
    const char *key;
    const char *word;
    const char *minor;  // NULL: none
} ko_currency;
extern const ko_currency KO_CURRENCIES[KO_CURRENCY_COUNT];
// The currency keys: the key column of KO_CURRENCIES.
extern const text_column<KO_CURRENCY_COUNT> KO_CURRENCY_KEYS;
// A unit's word as said right after the number: a split word's part after
// its blank (도 of 섭씨 도).
constexpr const char *ko_unit_word_after_number(const ko_unit_row &u) {
    const char *w = u.word;
    if (u.splits) {
        while (*w != ' ') w++;
        w++;
    }
    return w;
}
// Whether text may start with a unit's word said after a number or a
// currency's word (the first of two): false where none of them starts with
// its first syllable.
bool ko_may_start_measure_word(const char *text);

// A set of Hangul syllables made when the program is built, which tells at
// once whether a text starts with one of them: the first syllables of the
// words of a table, so that most text is found in none of its rows without
// a look at each.
struct ko_syllable_set {
    static constexpr int32_t COUNT = 11172;  // 가 (U+AC00) to 힣
    uint8_t bits[(COUNT + 7) / 8];

    // The syllable a UTF-8 text starts with, counted from 가, or -1.
    static constexpr int32_t index(const char *text) {
        const auto byte = [text](int i) { return (uint32_t)(unsigned char)text[i]; };
        if ((byte(0) & 0xF0) != 0xE0 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) return -1;
        const int32_t i = (int32_t)(((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)) - 0xAC00);
        return i >= 0 && i < COUNT ? i : -1;
    }
    constexpr void add_first_of(const char *word) {
        const int32_t i = index(word);
        if (i >= 0) bits[i / 8] = (uint8_t)(bits[i / 8] | 1u << (i % 8));
    }
    bool holds_first_of(const char *text) const {
        const int32_t i = index(text);
        return i >= 0 && (bits[i / 8] >> (i % 8) & 1);
    }
};

// Joins written digit groups ending at `last` (1.234.567) into one number.
qx_status_t ko_join_number_groups(norm_token *last, token_list *list);
// A Sino-Korean or native number word at the start of text: its value, the
// power of ten of a big multiplier after it (-1: none) and the bytes read.
bool ko_parse_number_word(const char *text, int64_t *value, int32_t *power, int32_t *length);

