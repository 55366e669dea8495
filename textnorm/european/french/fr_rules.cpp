// French analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/european/french/french.h"
#include "textnorm/european/french/french_forward.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

const analyse_rule FR_TAG_RULES[] = {
    {0, fr_tag_word},        {1, fr_tag_custom_pronunciation}, {2, fr_tag_punctuation},     {3, fr_tag_cardinal},
    {4, fr_tag_negative},    {5, fr_tag_range},                {6, fr_tag_ordinal},         {7, fr_tag_negative_ordinal},
    {8, fr_tag_symbol},      {9, fr_tag_decimal},              {10, fr_tag_unit},           {11, fr_tag_alphanumeric},
    {12, fr_tag_time},       {13, fr_tag_fraction},            {14, fr_tag_url},            {15, fr_tag_money},
    {16, fr_tag_abbreviation}, {17, fr_tag_telephone},         {18, fr_tag_date},           {19, fr_tag_period_letter},
};

const render_rule FR_VERBALISE_RULES[] = {
    {0, fr_verbalise_word},          {1, fr_verbalise_custom_pronunciation}, {2, fr_verbalise_punctuation},
    {3, fr_verbalise_cardinal},      {4, fr_verbalise_negative},             {5, fr_verbalise_range},
    {6, fr_verbalise_ordinal},       {7, fr_verbalise_negative_ordinal},     {8, fr_verbalise_symbol},
    {9, fr_verbalise_decimal},       {10, fr_verbalise_unit},                {11, fr_verbalise_alphanumeric},
    {12, fr_verbalise_time},         {13, fr_verbalise_fraction},            {14, fr_verbalise_url},
    {15, fr_verbalise_money},        {16, fr_verbalise_abbreviation},        {17, fr_verbalise_telephone},
    {18, fr_verbalise_date},         {19, fr_verbalise_period_letter},
};

const analyse_rule FR_CLASSIFY_RULES[] = {
    {0, fr_classify_word}, {2, fr_classify_punctuation}, {3, fr_classify_cardinal}, {8, fr_classify_symbol},
    {9, fr_classify_decimal},
};

const render_rule FR_CONVERT_RULES[] = {
    {0, fr_convert_word}, {2, fr_convert_punctuation}, {3, fr_convert_cardinal}, {8, fr_convert_symbol},
    {9, fr_convert_decimal},
};

bool spelled_out(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == FR_CLASS_ALPHANUMERIC || c == FR_CLASS_URL_KEYWORD || c == FR_CLASS_INITIAL ||
           c == FR_CLASS_SPELLED_LETTER || (c == FR_CLASS_URL_DOMAIN && t->table_index >= 20 && t->table_index <= 75);
}

// A word that the tokenizer gives back unchanged (a lone "-") is left alone:
// cutting it again would never end.
const split_options FR_SPLIT_OPTIONS = {.match_single_character = false,
                                        .space_after_earlier_pieces = true,
                                        .piece_failure_keeps_status = false,
                                        .word_class = CLASS_WORD};
const spelled_cut FR_SPELLED_CUT = {.spelled = spelled_out,
                                     .letter_class = FR_CLASS_SPELLED_LETTER,
                                     .digit_class = FR_CLASS_SPELLED_DIGIT,
                                     .mode = SPELLED_CUT_CHARACTERS,
                                     .skip_empty = true};

// Spoken words: number words, operator words, decimal digits, spaces and
// MULTIPLIÉ, DIVISÉ, POUR, ET and VIRGULE wait for the next word.
bool fr_spoken_held(const norm_token *t) {
    for (const char *w : {"MULTIPLIÉ", "DIVISÉ", "POUR", "ET", "VIRGULE"})
        if (commit_word_is(t, w)) return true;
    return commit_class_any(t, CLASS_CARDINAL, FR_CLASS_SYMBOL, FR_CLASS_DECIMAL_DIGITS) ||
           t->join_state == JOIN_SPACE;
}

// Written text: a space waits when one of the two words before it is numeric
// or a unit; any other class not complete at once waits.
bool fr_written_held(const text_normalizer *, const norm_token *t) {
    return commit_space_held_after_numeric(t, FR_CLASS_SPACE, FR_CLASS_UNIT);
}

}  // namespace

// Rule class 11 runs before rule class 10.
const int32_t FR_CLASS_ORDER[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15, 16, 17, 18, 19};

// Rule classes: 3 cardinal, 4 negative, 9 decimal, 12 time, 13 fraction,
// 14 web address, 16 abbreviation, 17 telephone.
const written_commit FR_WRITTEN_COMMIT = {
    .complete = {CLASS_CUSTOM, FR_CLASS_ABBREVIATION},
    .symbol_class = FR_CLASS_SYMBOL,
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
    .time_parts = {FR_CLASS_TIME_MINUTES, FR_CLASS_TIME_HOUR},
    .short_class = FR_CLASS_ALPHANUMERIC,
    .held = fr_written_held,
};

const float FR_TAG_WEIGHTS[42] = {0, 1, 100, 0.5f, 1, 1, 1, 1, 1, 1, 0.5f, 2, 4, 4, 2, 3, 3, 3, 3, 2, 2,
                                  1, 1, 10,  11,   5, 5, 5, 5, 2, 2, 2,    5, 5, 5, 5, 2, 2, 2, 2, 2, 0.5f};
const float FR_CLASSIFY_WEIGHTS[42] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2,
                                       2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

const class_roles fr_class_roles = {
    .date_day = FR_CLASS_DATE_DAY,
    .date_month = FR_CLASS_DATE_MONTH,
    .date_year = FR_CLASS_DATE_YEAR,
    .date_separator = FR_CLASS_DATE_SEPARATOR,
    .run_start = CLASS_WORD,
    .run_end = FR_CLASS_APOSTROPHE,
    .run_follow = FR_CLASS_SPACE,
    .space_class = FR_CLASS_SPACE,
    .punctuation_class = CLASS_PUNCTUATION,
    .custom_class = CLASS_CUSTOM,
    .attached_class = FR_CLASS_APOSTROPHE,
    .spelled_class = FR_CLASS_SPELLED_LETTER,
    .rendered_spelled_class = FR_CLASS_SPELLED_LETTER,
};

uint32_t fr_merged_class(uint32_t first, uint32_t last) {
    if (last == FR_CLASS_ORDINAL) return first == CLASS_CARDINAL ? FR_CLASS_ORDINAL : FR_CLASS_NEGATIVE_ORDINAL;
    if (last == FR_CLASS_MONEY) return first == CLASS_CARDINAL ? FR_CLASS_MONEY : FR_CLASS_NEGATIVE_MONEY;
    return first;
}

bool fr_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

bool fr_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == CLASS_WORD || next_class == FR_CLASS_APOSTROPHE ||
           (current_class == FR_CLASS_APOSTROPHE && next_class == FR_CLASS_DATE_MONTH);
}

const merge_callbacks FR_MERGE_CALLBACKS = {fr_merged_class, fr_is_group_separator, fr_classes_joinable};

// The unit symbols, indexed as the unit tables are.
const char *const FR_UNIT_SYMBOLS[102] = {
    "°",   "º",    "°C",   "ºC",   "°F",   "ºF",  "M",   "M2",  "M²",  "M3",   "M³",  "CM", "CM2", "CM²", "CM3",
    "CM³", "MM",   "MM2",  "MM²",  "MM3",  "MM³", "KM",  "KM2", "KM²", "KM3",  "KM³", "DM", "DM2", "DM²", "DM3",
    "DM³", "FT",   "FT2",  "FT²",  "FT3",  "FT³", "YD",  "YD2", "YD²", "YD3",  "YD³", "MI", "MI2", "MI²", "MI3",
    "MI³", "G",    "KG",   "MG",   "OZ",   "LB",  "LBS", "L",   "ML",  "GAL",  "QT",  "PT", "S",   "MIN", "H",
    "KB",  "MB",   "GB",   "TB",   "PB",   "EB",  "ZB",  "YB",  "KO",  "MO",   "GO",  "TO", "PO",  "EO",  "ZO",
    "YO",  "KBPS", "MBPS", "KOPS", "MOPS", "HZ",  "MHZ", "GHZ", "THZ", "KW",   "MW",  "GW", "TW",  "PW",  "KWH",
    "MWH", "GWH",  "TWH",  "PWH",  "PA",   "KPA", "V",   "KV",  "RPM", "KCAL", "DB",  "RAD"};

const language_rules FR_RULES = with_shared_defaults({
    .rule_class_order = FR_CLASS_ORDER,
    .rule_class_count = 20,
    .tag_rules = rule_table(FR_TAG_RULES),
    .classify_rules = rule_table(FR_CLASSIFY_RULES),
    .verbalise_rules = rule_table(FR_VERBALISE_RULES),
    .convert_rules = rule_table(FR_CONVERT_RULES),
    .roles = &fr_class_roles,
    .unit_symbols = FR_UNIT_SYMBOLS,
    .unit_symbol_count = 102,
    .unit_trie_pushes_build_step = true,
    .analyser_failure_id = STEP_FR_ANALYSER,
    .renderer_failure_id = STEP_FR_RENDERER,
    .merge = &FR_MERGE_CALLBACKS,
    .spelled = &FR_SPELLED_CUT,
    .split = &FR_SPLIT_OPTIONS,
    .characters =
        {
            .is_letter = latin_letter,
            .letters = "À à Â â Ä ä Ç ç É é È è Ê ê Ë ë Î î Ï ï Ô ô Ö ö Ù ù Û û Ü ü Ÿ ÿ Œ œ",
            .hyphen_is_letter = true,
            .spells_letters = true,
            .punctuation = ". : , \" ? ! \n",
            .symbols_before = "@ % & \n _ ( ) « » °C ºC °F ºF ° º",
            .symbols_after = "+ = × ÷ / # [ ] — ; ― … ” “",
            .alphabet_before = "« » [ ] ;",
        },
    .spoken_held = fr_spoken_held,
    .written_commit = &FR_WRITTEN_COMMIT,
});

