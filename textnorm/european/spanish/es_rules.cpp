// Spanish analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/european/spanish/spanish_forward.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

#define ES_TAG_ENTRY(i, name) {i, es_tag_##name},
#define ES_VERBALISE_ENTRY(i, name) {i, es_verbalise_##name},
#define ES_RULE_CLASSES(X)                                                                                      \
    X(0, word) X(1, custom_pronunciation) X(2, punctuation) X(3, cardinal) X(4, negative) X(5, range)          \
        X(6, ordinal) X(7, negative_ordinal) X(8, symbol) X(9, decimal) X(10, unit) X(11, alphanumeric)        \
            X(12, time) X(13, fraction) X(14, url) X(15, money) X(16, abbreviation) X(17, telephone)           \
                X(18, date) X(19, period_letter)

const analyse_rule ES_TAG_RULES[20] = {ES_RULE_CLASSES(ES_TAG_ENTRY)};
const render_rule ES_VERBALISE_RULES[20] = {ES_RULE_CLASSES(ES_VERBALISE_ENTRY)};

const analyse_rule ES_CLASSIFY_RULES[20] = {
    {0, es_classify_word},   {1, classify_nothing},    {2, es_classify_punctuation}, {3, es_classify_cardinal},
    {4, classify_nothing},   {5, classify_nothing},    {6, classify_nothing},        {7, classify_nothing},
    {8, es_classify_symbol}, {9, es_classify_decimal}, {10, classify_nothing},       {11, classify_nothing},
    {12, classify_nothing},  {13, classify_nothing},   {14, classify_nothing},       {15, classify_nothing},
    {16, classify_nothing},  {17, classify_nothing},   {18, classify_nothing},       {19, classify_nothing},
};

const render_rule ES_CONVERT_RULES[20] = {
    {0, es_convert_word},   {1, convert_nothing},    {2, es_convert_punctuation}, {3, es_convert_cardinal},
    {4, convert_nothing},   {5, convert_nothing},    {6, convert_nothing},        {7, convert_nothing},
    {8, es_convert_symbol}, {9, es_convert_decimal}, {10, convert_nothing},       {11, convert_nothing},
    {12, convert_nothing},  {13, convert_nothing},   {14, convert_nothing},       {15, convert_nothing},
    {16, convert_nothing},  {17, convert_nothing},   {18, convert_nothing},       {19, convert_nothing},
};

const analyser_ops ES_ANALYSER_OPS = {dispatch_tag, split_word_pieces, merge_and_cut_spelled,
                                      analyser_destroy_with_trie, dispatch_classify};
const renderer_ops ES_RENDERER_OPS = {renderer_destroy_plain, dispatch_verbalise, dispatch_convert};

// Classes whose tokens the finish pass reads letter by letter.
bool spelled_class(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == ES_CLASS_ALPHANUMERIC || c == ES_CLASS_URL_KEYWORD || c == ES_CLASS_INITIAL ||
           c == ES_CLASS_SPELLED_LETTER || (c == ES_CLASS_URL_DOMAIN && t->table_index >= 20 && t->table_index <= 75);
}

const split_options ES_SPLIT_OPTIONS = {.match_single_character = false,
                                        .space_after_earlier_pieces = true,
                                        .piece_failure_keeps_status = false,
                                        .word_class = CLASS_WORD};
const spelled_cut ES_SPELLED_CUT = {.spelled = spelled_class,
                                     .letter_class = ES_CLASS_SPELLED_LETTER,
                                     .digit_class = ES_CLASS_SPELLED_DIGIT,
                                     .mode = SPELLED_CUT_CHARACTERS,
                                     .skip_empty = true};

const char *const ES_LEADING_MARKS[] = {".", "?", "!", nullptr};

// Spoken words: number words, operator words, decimal digits, spaces and
// the words of an operator or a decimal (MULTIPLICADO, DIVIDIDO, ES, IGUAL,
// POR, Y, COMA) wait for the next word.
bool es_spoken_held(const norm_token *t) {
    for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "ES", "IGUAL", "POR", "Y", "COMA"})
        if (commit_word_is(t, w)) return true;
    return commit_class_any(t, CLASS_CARDINAL, ES_CLASS_SYMBOL, ES_CLASS_DECIMAL_DIGITS) ||
           t->join_state == JOIN_SPACE;
}

// Written text: a space waits when one of the two words before it is numeric
// or a unit; any other class not complete at once waits.
bool es_written_held(const text_normalizer *, const norm_token *t) {
    return commit_space_held_after_numeric(t, ES_CLASS_SPACE, ES_CLASS_UNIT);
}

// Rule classes: 3 cardinal, 4 negative, 9 decimal, 12 time, 13 fraction,
// 14 web address, 16 abbreviation, 17 telephone.
const written_commit ES_WRITTEN_COMMIT = {
    .complete = {CLASS_CUSTOM, ES_CLASS_ABBREVIATION},
    .symbol_class = ES_CLASS_SYMBOL,
    .symbol_waits = {{"(", 17}, {"/", 13}},
    .checks = {{CHECK_ALWAYS, COMMA_AFTER_DIGITS},
               {CHECK_ALWAYS, COLON},
               {14, SENTENCE_PERIOD},
               {16, SENTENCE_PERIOD},
               {12, TIME_WITH_H},
               {3, PERIOD_AFTER_NUMBER},
               {4, PERIOD_AFTER_NUMBER},
               {9, NUMBER_COMMA}},
    .numbers = {CLASS_CARDINAL, CLASS_NEGATIVE},
    .time_parts = {ES_CLASS_TIME_MINUTES, ES_CLASS_TIME_HOUR},
    .short_class = ES_CLASS_ALPHANUMERIC,
    .held = es_written_held,
};

}  // namespace

extern "C" {

const int32_t ES_CLASS_ORDER[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15, 16, 17, 18, 19};

const float ES_TAG_WEIGHTS[42] = {0,    1,    100,  0.5f, 1,  1,  1,  1,  1,  1,  0.5f, 2,    4, 4,
                                  2,    3,    3,    3,    3,  2,  2,  1,  1,  10, 11,   5,    5, 5,
                                  5,    2,    2,    2,    5,  5,  5,  5,  2,  2,  2,    2,    2, 0.5f};
const float ES_CLASSIFY_WEIGHTS[42] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2,
                                       2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

const class_roles es_class_roles = {
    .date_day = ES_CLASS_DATE_DAY,
    .date_month = ES_CLASS_DATE_MONTH,
    .date_year = ES_CLASS_DATE_YEAR,
    .date_separator = ES_CLASS_DATE_SEPARATOR,
    .run_start = CLASS_WORD,
    .run_end = ES_CLASS_APOSTROPHE,
    .run_follow = ES_CLASS_SPACE,
    .space_class = ES_CLASS_SPACE,
    .punctuation_class = CLASS_PUNCTUATION,
    .custom_class = CLASS_CUSTOM,
    .attached_class = ES_CLASS_APOSTROPHE,
    .spelled_class = ES_CLASS_SPELLED_LETTER,
    .rendered_spelled_class = CLASS_NONE,
};

uint32_t es_merged_class(uint32_t first, uint32_t last) {
    if (last == ES_CLASS_ORDINAL) return first == CLASS_CARDINAL ? ES_CLASS_ORDINAL : ES_CLASS_NEGATIVE_ORDINAL;
    if (last == ES_CLASS_MONEY) return first == CLASS_CARDINAL ? ES_CLASS_MONEY : ES_CLASS_NEGATIVE_MONEY;
    return first;
}

bool es_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

bool es_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == CLASS_WORD || next_class == ES_CLASS_APOSTROPHE ||
           (current_class == ES_CLASS_APOSTROPHE && next_class == ES_CLASS_DATE_MONTH);
}

const merge_callbacks ES_MERGE_CALLBACKS = {es_merged_class, es_is_group_separator, es_classes_joinable};

// The unit symbols, indexed as the unit tables are.
const char *const ES_UNIT_SYMBOLS[93] = {
    "°",   "º",   "°C",  "ºC",  "°F",  "ºF",   "M",    "M2",  "M²",  "M3",  "M³",   "CM",  "CM2", "CM²", "CM3", "CM³",
    "MM",  "MM2", "MM²", "MM3", "MM³", "KM",   "KM2",  "KM²", "KM3", "KM³", "DM",   "DM2", "DM²", "DM3", "DM³", "FT",
    "FT2", "FT²", "FT3", "FT³", "YD",  "YD2",  "YD²",  "YD3", "YD³", "MI",  "MI2",  "MI²", "MI3", "MI³", "G",   "KG",
    "MG",  "OZ",  "LB",  "LBS", "L",   "ML",   "DL",   "GAL", "QT",  "PT",  "S",    "MIN", "H",   "KB",  "MB",  "GB",
    "TB",  "PB",  "EB",  "ZB",  "YB",  "KBPS", "MBPS", "HZ",  "MHZ", "GHZ", "THZ",  "KW",  "MW",  "GW",  "TW",  "PW",
    "KWH", "MWH", "GWH", "TWH", "PWH", "PA",   "KPA",  "V",   "KV",  "RPM", "KCAL", "DB",  "RAD"};

const language_rules ES_RULES = {
    .class_order = ES_CLASS_ORDER,
    .class_count = 20,
    .tag_rules = ES_TAG_RULES,
    .classify_rules = ES_CLASSIFY_RULES,
    .verbalise_rules = ES_VERBALISE_RULES,
    .convert_rules = ES_CONVERT_RULES,
    .rule_count = 20,
    .roles = &es_class_roles,
    .unit_symbols = ES_UNIT_SYMBOLS,
    .unit_symbol_count = 93,
    .unit_trie_in_place = true,
    .analyser = &ES_ANALYSER_OPS,
    .renderer = &ES_RENDERER_OPS,
    .analyser_failure_id = STEP_ES_ANALYSER,
    .renderer_failure_id = STEP_ES_RENDERER,
    .segmenter = nullptr,
    .segmenter_failure_id = STEP_ALLOC_SEGMENTER,
    .merge = &ES_MERGE_CALLBACKS,
    .spelled = &ES_SPELLED_CUT,
    .split = &ES_SPLIT_OPTIONS,
    .characters =
        {
            .is_letter = latin_letter,
            .letters = "Á á É é Í í Ó ó Ú ú Ü ü Ñ ñ",
            .hyphen_is_letter = false,
            .spells_letters = true,
            .punctuation = ". : , \" ¿ ? ¡ ! \n",
            .symbols_before = "@ % & \n _ ( ) °C ºC °F ºF ° º",
            .symbols_after = "+ = × ÷ / # [ ] — ; ― … ” “",
            .folds_fullwidth = false,
            .alphabet_without = "",
            .alphabet_before = "¿ ¡ [ ] ;",
            .alphabet_after = "ð ŋ ɣ ɱ ɲ ɾ ʎ ʝ ʧ β θ",
            .in_inventory = nullptr,
        },
    .leading_marks = ES_LEADING_MARKS,
    .spoken_held = es_spoken_held,
    .written_commit = &ES_WRITTEN_COMMIT,
};

}  // extern "C"
