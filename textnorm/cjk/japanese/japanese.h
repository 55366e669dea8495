// Japanese: analyser and renderer operations, the spoken-to-written rules,
// number readings, the written-to-spoken rules and the input segmenter.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/cjk/cjk_class_weights.h"
#include "textnorm/cjk/japanese/ja_classes.h"
#include "textnorm/rule_support.h"
#include "textnorm/rules.h"
#include "textnorm/tokenizer.h"

// The Japanese rule classes: a rule table's entries, the class order and the
// commit checks name them.
enum ja_rule_class : int32_t {
    JA_RULE_WORD,
    JA_RULE_CUSTOM_PRONUNCIATION,
    JA_RULE_PUNCTUATION,
    JA_RULE_CARDINAL,
    JA_RULE_NEGATIVE,
    JA_RULE_RANGE,
    JA_RULE_SYMBOL,
    JA_RULE_DECIMAL,
    JA_RULE_UNIT,
    JA_RULE_ALPHANUMERIC,
    JA_RULE_TIME,
    JA_RULE_FRACTION,
    JA_RULE_URL,
    JA_RULE_MONEY,
    JA_RULE_ABBREVIATION,
    JA_RULE_TELEPHONE,
    JA_RULE_DATE,
    JA_RULE_PERIOD_LETTER,
    JA_RULE_COUNT,
};

extern const language_rules JA_RULES;
// The units: a row for each symbol with its reading (ja_unit_reading); the
// unit symbols of the trie are the symbol column of those rows.
enum { JA_UNIT_COUNT = 99 };
extern const text_column<JA_UNIT_COUNT> JA_UNIT_SYMBOLS;
extern const int32_t JA_CLASS_ORDER[JA_RULE_COUNT];
extern const class_weight_table<JA_CLASS_COUNT> JA_TAG_WEIGHTS;
extern const class_roles ja_class_roles;
extern const merge_callbacks JA_MERGE_CALLBACKS;
extern const segmenter_ops JA_SEGMENTER_OPS;

qx_status_t ja_split_token(language_analyser *a, norm_token **t, token_list **pieces, uint8_t *again);
qx_status_t ja_finish_tokens(const language_rules *rules, token_list *list);
qx_status_t ja_verbalise_token(language_renderer *r, norm_token *t, token_list *list);

uint32_t ja_merged_class(uint32_t first_class, uint32_t last_class);
bool ja_is_group_separator(const char *text);

// Spoken-to-written side.
// Counter words (人, 日, 歳, ...): what a number said right before one counts.
enum { JA_COUNTER_COUNT = 40 };
extern const char *const JA_COUNTER_WORDS[JA_COUNTER_COUNT];
bool ja_is_counter(const char *text);
int32_t ja_kanji_numeral_value(const norm_token *t);
bool ja_kanji_number_breaks(const norm_token *t);
// 十, 百 or 千 right after a decimal's digits, last or before a word that
// goes on the number it then starts: the word after it decides whether it
// is the decimal's multiplier or that number's first word.
bool ja_multiplier_after_decimal(const norm_token *t);
int64_t ja_digit_reading_value(const char *text);
qx_status_t ja_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_render_word(norm_token *t);
qx_status_t ja_convert_cardinal(norm_token *t);
qx_status_t ja_convert_symbol(norm_token *t);
qx_status_t ja_convert_decimal(norm_token *t);

// Number readings (two-pass contract of number_to_words_fn); mode bit 32
// asks for a digit-by-digit reading.
qx_status_t ja_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);

// Written-to-spoken side.
qx_status_t ja_tag_word(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_custom_pronunciation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_digits(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_negative(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_range(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_unit(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_alphanumeric(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_time(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_fraction(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_url(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_money(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_abbreviation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_telephone(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_date(language_analyser *a, norm_token *t, token_list *list);
qx_status_t ja_tag_period_letter(language_analyser *a, norm_token *t, token_list *list);

qx_status_t ja_verbalise_custom_pronunciation(norm_token *t);
qx_status_t ja_verbalise_punctuation(norm_token *t);
qx_status_t ja_verbalise_cardinal(norm_token *t);
qx_status_t ja_verbalise_negative(norm_token *t);
// What a range dash reads (verbalise_range).
extern const range_reading JA_RANGE_READING;
// Where a written number may end: before anything an option names.
inline constexpr number_boundaries JA_BOUNDARIES = number_boundaries{}
    .with_number_end(boundary_options({BOUNDARY_PUNCTUATION, BOUNDARY_NEWLINE_AFTER, BOUNDARY_CLASS_AFTER,
                                       BOUNDARY_APOSTROPHE, BOUNDARY_PAREN, BOUNDARY_RUN_START, BOUNDARY_SLASH,
                                       BOUNDARY_TILDE}));
qx_status_t ja_verbalise_symbol(norm_token *t);
qx_status_t ja_verbalise_decimal(norm_token *t);
qx_status_t ja_verbalise_unit(norm_token *t);
qx_status_t ja_verbalise_alphanumeric(norm_token *t);
qx_status_t ja_verbalise_time(norm_token *t);
qx_status_t ja_verbalise_fraction(norm_token *t);
qx_status_t ja_verbalise_url(norm_token *t);
qx_status_t ja_verbalise_money(norm_token *t);
qx_status_t ja_verbalise_abbreviation(norm_token *t);
qx_status_t ja_verbalise_telephone(norm_token *t);
qx_status_t ja_verbalise_date(norm_token *t);
qx_status_t ja_verbalise_period_letter(norm_token *t);

// Input segmenter (state: ja_segmenter_state).
qx_status_t ja_segmenter_feed(void *state, const char *text, char separator, int space_tokens, int lenient,
                              int match_symbols, token_list **out);
qx_status_t ja_segmenter_take(void *state, token_list *list, char separator, int space_tokens, int lenient,
                              int match_symbols, token_list **out);
qx_status_t ja_segmenter_flush(void *state, int space_tokens, int lenient, token_list **out);
void ja_segmenter_destroy(void *state);
qx_status_t ja_normalize_segment_tokens(token_list *list);

// Joins written digit groups ending at `last` (1.234.567) into one number.
qx_status_t ja_join_number_groups(norm_token *last, token_list *list);

