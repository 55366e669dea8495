// French: analyser and renderer operations, spoken-to-written rules and
// number words.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "textnorm/european/french/fr_classes.h"
#include "textnorm/rules.h"

// The rule classes, named after their tag rules (FR_RULE_CARDINAL runs
// fr_tag_cardinal and fr_verbalise_cardinal).
enum fr_rule_class : int32_t {
    FR_RULE_WORD,
    FR_RULE_CUSTOM_PRONUNCIATION,
    FR_RULE_PUNCTUATION,
    FR_RULE_CARDINAL,
    FR_RULE_NEGATIVE,
    FR_RULE_RANGE,
    FR_RULE_ORDINAL,
    FR_RULE_NEGATIVE_ORDINAL,
    FR_RULE_SYMBOL,
    FR_RULE_DECIMAL,
    FR_RULE_UNIT,
    FR_RULE_ALPHANUMERIC,
    FR_RULE_TIME,
    FR_RULE_FRACTION,
    FR_RULE_URL,
    FR_RULE_MONEY,
    FR_RULE_ABBREVIATION,
    FR_RULE_TELEPHONE,
    FR_RULE_DATE,
    FR_RULE_PERIOD_LETTER,
    FR_RULE_COUNT,
};

extern const language_rules FR_RULES;
// The unit symbols, indexed as the unit tables are.
// The order the rule classes run in (Spanish runs it too): the numbered order
// but for mixed letters and digits, which are tagged before units: the unit
// rule then sees them tagged and may still read one as a unit symbol after a
// number (5 M2).
inline constexpr int32_t FR_RULE_ORDER[FR_RULE_COUNT] = {
    FR_RULE_WORD, FR_RULE_CUSTOM_PRONUNCIATION, FR_RULE_PUNCTUATION, FR_RULE_CARDINAL, FR_RULE_NEGATIVE,
    FR_RULE_RANGE, FR_RULE_ORDINAL, FR_RULE_NEGATIVE_ORDINAL, FR_RULE_SYMBOL, FR_RULE_DECIMAL, FR_RULE_ALPHANUMERIC,
    FR_RULE_UNIT, FR_RULE_TIME, FR_RULE_FRACTION, FR_RULE_URL, FR_RULE_MONEY, FR_RULE_ABBREVIATION,
    FR_RULE_TELEPHONE, FR_RULE_DATE, FR_RULE_PERIOD_LETTER,
};
extern const class_weight_table<FR_CLASS_COUNT> FR_TAG_WEIGHTS;
extern const class_weight_table<FR_CLASS_COUNT> FR_CLASSIFY_WEIGHTS;
extern const class_roles fr_class_roles;
extern const merge_callbacks FR_MERGE_CALLBACKS;
// The commit rules of written French (commit.h).
extern const struct written_commit FR_WRITTEN_COMMIT;

uint32_t fr_merged_class(uint32_t first_class, uint32_t last_class);
bool fr_is_group_separator(const char *text);
bool fr_classes_joinable(uint32_t next_class, uint32_t current_class);

// Spoken-to-written rules.
qx_status_t fr_classify_punctuation(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_classify_cardinal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_classify_symbol(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_classify_decimal(language_analyser *a, norm_token *t, token_list *list);
qx_status_t fr_convert_cardinal(norm_token *t);
qx_status_t fr_convert_symbol(norm_token *t);
qx_status_t fr_convert_decimal(norm_token *t);

// Value of a number word below one hundred (upper case), 0 when none.
int fr_small_number_value(const char *text);
// Value of a hyphenated compound such as QUATRE-VINGT-DIX-SEPT, 0 when none.
int fr_compound_number_value(const char *text);
bool fr_number_word_breaks(const norm_token *t);
// A word elided before a number word (D'UN, L'ONZE, upper case): the number
// word is read as a number, and a decimal or percent may follow it.
bool fr_elided_number_word(const char *text);

// Number words (two-pass contract). `mode`: gender in bits 0-31 (2 reads a
// final one UNE), digit-by-digit reading in bits 32-39, no plural CENTS in
// bits 48-55.
qx_status_t fr_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out);

// Joins written digit groups ending at `last` (1.234.567) into one number.
qx_status_t fr_join_number_groups(norm_token *last, token_list *list);
// The operator phrase starting at t: its sign and word count; true when it
// reads as that sign there.
bool fr_match_operator_word(const norm_token *t, const char **symbol, int32_t *count);
// The ordinal of a written ordinal (gender 2 feminine); *out stays NULL when
// the text reads as none.
qx_status_t fr_ordinal_words(const char *text, int32_t gender, char **out);
// The words after an hour that tell the time of day (DU MATIN); AM or PM
// when the time has no hour up to 24 among its first `count` words.
qx_status_t fr_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out);

