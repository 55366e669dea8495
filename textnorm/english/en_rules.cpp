// English analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/english/english.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

const analyse_rule EN_TAG_RULES[] = {
    {0, en_tag_word},       {1, en_tag_custom_pronunciation}, {2, en_tag_punctuation},   {3, en_tag_cardinal},
    {4, tag_negative_number<EN_TAG_PRIORITY>}, {5, en_tag_range},
    {6, en_tag_ordinal}, {7, en_tag_negative_ordinal},
    {8, en_tag_symbol},     {9, en_tag_decimal},              {10, en_tag_unit},         {11, en_tag_alphanumeric},
    {12, en_tag_time},      {13, en_tag_fraction},            {14, en_tag_url},          {15, en_tag_money},
    {16, en_tag_abbreviation}, {17, en_tag_telephone},        {18, en_tag_date},         {19, en_tag_period_letter},
};

const render_rule EN_VERBALISE_RULES[] = {
    {0, en_verbalise_word},          {1, en_verbalise_custom_pronunciation}, {2, en_verbalise_punctuation},
    {3, en_verbalise_cardinal},      {4, en_verbalise_negative},             {5, en_verbalise_range},
    {6, en_verbalise_ordinal},       {7, en_verbalise_negative_ordinal},     {8, en_verbalise_symbol},
    {9, en_verbalise_decimal},       {10, en_verbalise_unit},                {11, en_verbalise_alphanumeric},
    {12, en_verbalise_time},         {13, en_verbalise_fraction},            {14, en_verbalise_url},
    {15, en_verbalise_money},        {16, en_verbalise_abbreviation},        {17, en_verbalise_telephone},
    {18, en_verbalise_date},         {19, en_verbalise_period_letter},
};

const analyse_rule EN_CLASSIFY_RULES[] = {
    {0, en_classify_word}, {2, en_classify_punctuation}, {3, en_classify_cardinal}, {8, en_classify_symbol},
    {9, en_classify_decimal},
};

const render_rule EN_CONVERT_RULES[] = {
    {0, en_convert_word}, {2, en_convert_punctuation}, {3, en_convert_cardinal}, {8, en_convert_symbol},
    {9, en_convert_decimal},
};

bool en_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    const bool spelled_domain = c == EN_CLASS_URL_DOMAIN && t->table_index >= EN_FIRST_SPELLED_DOMAIN;
    return c == EN_CLASS_ALPHANUMERIC || c == EN_CLASS_URL_KEYWORD || c == EN_CLASS_INITIAL ||
           c == EN_CLASS_SPELLED_LETTER || spelled_domain;
}

const split_options EN_SPLIT_OPTIONS = {.match_single_character = false,
                                        .space_after_earlier_pieces = false,
                                        .piece_failure_keeps_status = false,
                                        .word_class = CLASS_WORD};
const spelled_cut EN_SPELLED_CUT = {.spelled = en_spelled_token,
                                     .letter_class = EN_CLASS_SPELLED_LETTER,
                                     .digit_class = EN_CLASS_SPELLED_DIGIT,
                                     .mode = SPELLED_CUT_BYTES,
                                     .skip_empty = false};

const char *const EN_LEADING_MARKS[] = {"?", "!", nullptr};

// Spoken words: number words, operator words, decimal digits, spaces, AND and
// POINT wait for the next word, and so does any word right after a number
// word.
bool en_spoken_held(const norm_token *t) {
    if (commit_class_any(t, CLASS_CARDINAL, EN_CLASS_SYMBOL, EN_CLASS_DECIMAL_DIGITS) || t->join_state == JOIN_SPACE ||
        commit_word_is(t, "AND") || commit_word_is(t, "POINT"))
        return true;
    const norm_token *p = token_prev_word(t);
    return p && p->token_class == CLASS_CARDINAL;
}

// Written text: a space waits after a number, a unit, a day or a month; any
// other class not complete at once waits.
bool en_written_held(const text_normalizer *, const norm_token *t) {
    return t->token_class != EN_CLASS_SPACE ||
           commit_class_any(t->prev, CLASS_CARDINAL, EN_CLASS_UNIT, EN_CLASS_DATE_DAY, EN_CLASS_DATE_MONTH);
}

// Rule classes: 3 cardinal, 4 negative, 9 decimal, 12 time, 13 fraction,
// 14 web address, 16 abbreviation, 17 telephone.
const written_commit EN_WRITTEN_COMMIT = {
    .complete = {CLASS_CUSTOM, EN_CLASS_CURRENCY, EN_CLASS_ABBREVIATION},
    .symbol_class = EN_CLASS_SYMBOL,
    .symbol_waits = {{"(", 17}, {"/", 13}},
    .checks = {{14, SENTENCE_PERIOD},
               {16, SENTENCE_PERIOD},
               {12, TIME},
               {3, COMMA_AFTER_NUMBER},
               {4, COMMA_AFTER_NUMBER},
               {9, PERIOD_AFTER_NUMBER}},
    .numbers = {CLASS_CARDINAL, CLASS_NEGATIVE},
    .time_parts = {EN_CLASS_TIME_MINUTES, EN_CLASS_TIME_HOUR},
    .short_class = EN_CLASS_ALPHANUMERIC,
    .held = en_written_held,
};

}  // namespace

const int32_t EN_CLASS_ORDER[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15, 16, 17, 18, 19};

const float EN_TAG_PRIORITY[41] = {0, 1, 100, 0.5f, 1, 1, 1, 1, 1, 1, 0.5f, 2, 4, 4, 2, 3, 3, 3, 3, 2, 1,
                                   1, 10, 11, 5, 5, 5, 5, 2, 2, 2, 5, 5, 5, 5, 2, 2, 2, 2, 2, 0.5f};
const float EN_CLASSIFY_PRIORITY[41] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2,
                                        2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

const class_roles en_class_set = {
    .date_day = EN_CLASS_DATE_DAY,
    .date_month = EN_CLASS_DATE_MONTH,
    .date_year = EN_CLASS_DATE_YEAR,
    .date_separator = EN_CLASS_DATE_SEPARATOR,
    .run_start = CLASS_WORD,
    .run_end = EN_CLASS_APOSTROPHE,
    .run_follow = EN_CLASS_SPACE,
    .space_class = EN_CLASS_SPACE,
    .punctuation_class = CLASS_PUNCTUATION,
    .custom_class = CLASS_CUSTOM,
    .attached_class = EN_CLASS_APOSTROPHE,
    .spelled_class = EN_CLASS_SPELLED_LETTER,
    .rendered_spelled_class = EN_CLASS_SPELLED_LETTER,
};

uint32_t en_merged_class(uint32_t first, uint32_t last) {
    if (last == EN_CLASS_ORDINAL) return first == CLASS_CARDINAL ? EN_CLASS_ORDINAL : EN_CLASS_NEGATIVE_ORDINAL;
    if (last == EN_CLASS_MONEY) return first == CLASS_CARDINAL ? EN_CLASS_MONEY : EN_CLASS_NEGATIVE_MONEY;
    return first;
}

bool en_is_group_separator(const char *text) { return strcmp(text, ",") == 0; }

bool en_classes_joinable(uint32_t next_class, uint32_t) {
    return next_class == CLASS_WORD || next_class == EN_CLASS_APOSTROPHE;
}

const merge_callbacks EN_MERGE_CALLBACKS = {en_merged_class, en_is_group_separator, en_classes_joinable};

// The unit symbols, indexed as the unit tables are.
const char *const EN_UNIT_SYMBOLS[98] = {
    "°",   "º",   "°C",  "ºC",  "°F",  "ºF",   "M",   "M2",  "M²",  "M3",  "M³",  "CM",  "CM2",  "CM²",
    "CM3", "CM³", "MM",  "MM2", "MM²", "MM3",  "MM³", "KM",  "KM2", "KM²", "KM3", "KM³", "DM",   "DM2",
    "DM²", "DM3", "DM³", "FT",  "FT2", "FT²",  "FT3", "FT³", "YD",  "YD2", "YD²", "YD3", "YD³",  "MI",
    "MI2", "MI²", "MI3", "MI³", "G",   "KG",   "MG",  "OZ",  "LB",  "LBS", "L",   "ML",  "GAL",  "QT",
    "PT",  "S",   "MIN", "H",   "KB",  "MB",   "GB",  "TB",  "PB",  "EB",  "ZB",  "YB",  "KBPS", "MBPS",
    "HZ",  "MHZ", "GHZ", "THZ", "KW",  "MW",   "GW",  "TW",  "PW",  "KWH", "MWH", "GWH", "TWH",  "PWH",
    "PA",  "KPA", "V",   "KV",  "RPM", "KCAL", "DB",  "RAD", "MPH", "BPS", "PPM", "MA",  "MMHG", "NM"};

const language_rules EN_RULES = with_shared_defaults({
    .class_order = EN_CLASS_ORDER,
    .class_count = 20,
    .tag_rules = rule_table(EN_TAG_RULES),
    .classify_rules = rule_table(EN_CLASSIFY_RULES),
    .verbalise_rules = rule_table(EN_VERBALISE_RULES),
    .convert_rules = rule_table(EN_CONVERT_RULES),
    .roles = &en_class_set,
    .unit_symbols = EN_UNIT_SYMBOLS,
    .unit_symbol_count = 98,
    .unit_trie_in_place = true,
    .analyser_failure_id = STEP_EN_ANALYSER,
    .renderer_failure_id = STEP_EN_RENDERER,
    .merge = &EN_MERGE_CALLBACKS,
    .spelled = &EN_SPELLED_CUT,
    .split = &EN_SPLIT_OPTIONS,
    .characters =
        {
            .is_letter = latin_letter,
            .letters = "",
            .hyphen_is_letter = false,
            .spells_letters = true,
            .punctuation = ". : , \" ? ! \n",
            .symbols_before = "@ % & \n _ ( ) °C ºC °F ºF ° º",
            .symbols_after = "+ = × ÷ / # — ― … ” “",
        },
    .leading_marks = EN_LEADING_MARKS,
    .spoken_held = en_spoken_held,
    .written_commit = &EN_WRITTEN_COMMIT,
});

