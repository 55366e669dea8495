// Portuguese analyser and renderer: rule tables, merge callbacks, the classes
// and options the shared finish pass and splitter read, and the constant
// tables.
#include <string.h>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/rule_support.h"

namespace {

const analyse_rule PT_TAG_RULES[] = {
    {0, pt_tag_word},        {1, pt_tag_custom_pronunciation}, {2, pt_tag_punctuation},   {3, pt_tag_cardinal},
    {4, pt_tag_negative},    {5, pt_tag_range},                {6, pt_tag_decimal},       {7, pt_tag_alphanumeric},
    {8, pt_tag_fraction},    {9, pt_tag_unit},                 {10, pt_tag_time},         {11, pt_tag_symbol},
    {12, pt_tag_url},        {13, pt_tag_money},               {14, pt_tag_abbreviation}, {15, pt_tag_telephone},
    {16, pt_tag_date},       {17, pt_tag_period_letter},       {18, pt_tag_ordinal},      {19, pt_tag_negative_ordinal},
};

const render_rule PT_VERBALISE_RULES[] = {
    {0, pt_verbalise_word},          {1, pt_verbalise_custom_pronunciation}, {2, pt_verbalise_punctuation},
    {3, pt_verbalise_cardinal},      {4, pt_verbalise_negative},             {5, pt_verbalise_range},
    {6, pt_verbalise_decimal},       {7, pt_verbalise_alphanumeric},         {8, pt_verbalise_fraction},
    {9, pt_verbalise_unit},          {10, pt_verbalise_time},                {11, pt_verbalise_symbol},
    {12, pt_verbalise_url},          {13, pt_verbalise_money},               {14, pt_verbalise_abbreviation},
    {15, pt_verbalise_telephone},    {16, pt_verbalise_date},                {17, pt_verbalise_period_letter},
    {18, pt_verbalise_ordinal},      {19, pt_verbalise_negative_ordinal},
};

const analyse_rule PT_CLASSIFY_RULES[] = {
    {0, pt_classify_word}, {2, pt_classify_punctuation}, {3, pt_classify_cardinal}, {6, pt_classify_decimal},
    {11, pt_classify_symbol},
};

const render_rule PT_CONVERT_RULES[] = {
    {0, pt_convert_word}, {2, pt_convert_punctuation}, {3, pt_convert_cardinal}, {6, pt_convert_decimal},
    {11, pt_convert_symbol},
};

// Letters and digits, HTTP/WWW keywords, a letter before a period and the
// spelled top-level domains (table rows 8 to 75) are read one character at a
// time. The rules that give these classes accept ASCII only, so bytes are
// characters.
bool pt_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == PT_CLASS_ALPHANUMERIC || c == PT_CLASS_SPELLED_LETTER || c == PT_CLASS_URL_KEYWORD ||
           c == PT_CLASS_INITIAL || (c == PT_CLASS_URL_DOMAIN && t->table_index >= 8 && t->table_index <= 75);
}

const split_options PT_SPLIT_OPTIONS = {.match_single_character = false,
                                        .space_after_earlier_pieces = false,
                                        .piece_failure_keeps_status = false,
                                        .word_class = CLASS_WORD};
const spelled_cut PT_SPELLED_CUT = {.spelled = pt_spelled_token,
                                     .letter_class = PT_CLASS_SPELLED_LETTER,
                                     .digit_class = PT_CLASS_SPELLED_DIGIT,
                                     .mode = SPELLED_CUT_BYTES,
                                     .skip_empty = false};

// Spoken words: number words, decimal digits, operator words, spaces and the
// words of an operator or a decimal wait for the next word.
bool pt_spoken_held(const norm_token *t) {
    for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "É", "IGUAL", "POR", "E", "VÍRGULA"})
        if (commit_word_is(t, w)) return true;
    return commit_class_any(t, CLASS_CARDINAL, PT_CLASS_DECIMAL_DIGITS, PT_CLASS_SYMBOL) ||
           t->join_state == JOIN_SPACE;
}

// Written text: a currency after a number (or after decimal digits, or after
// a space after a number) is complete; a space waits after a number, minutes
// or a unit while the rules that read them (rule classes 3 cardinal, 10 time,
// 9 unit) run; any other class not complete at once waits.
bool pt_written_held(const text_normalizer *tn, const norm_token *t) {
    const norm_token *prev = t->prev;
    if (t->token_class == PT_CLASS_CURRENCY)
        return !(commit_is_number(prev) || commit_class_any(prev, PT_CLASS_DECIMAL_DIGITS) ||
                 (commit_class_any(prev, PT_CLASS_SPACE) && commit_is_number(prev->prev)));
    if (t->token_class != PT_CLASS_SPACE) return true;
    return (commit_rule_in_order(tn, 3) && commit_is_number(prev)) ||
           (commit_rule_in_order(tn, 10) && commit_class_any(prev, PT_CLASS_TIME_MINUTES)) ||
           (commit_rule_in_order(tn, 9) && commit_class_any(prev, PT_CLASS_UNIT));
}

// Rule classes: 3 cardinal, 4 negative, 6 decimal, 8 fraction, 10 time,
// 12 web address, 14 abbreviation, 15 telephone, 18 ordinal, 19 negative
// ordinal (the ordinal marks wait for the last two).
const written_commit PT_WRITTEN_COMMIT = {
    .complete = {CLASS_CUSTOM, PT_CLASS_ABBREVIATION},
    .symbol_class = PT_CLASS_SYMBOL,
    .symbol_waits = {{"(", 15}, {"/", 8}, {"ª", 18}, {"ª", 19}, {"º", 18}, {"º", 19}},
    .checks = {{12, SENTENCE_PERIOD},
               {14, SENTENCE_PERIOD},
               {10, COLON_AFTER_HOUR},
               {3, PERIOD_AFTER_NUMBER},
               {4, PERIOD_AFTER_NUMBER},
               {6, COMMA_AFTER_NUMBER},
               {18, PERIOD_AFTER_NUMBER},
               {19, PERIOD_AFTER_NUMBER}},
    .numbers = {CLASS_CARDINAL, CLASS_NEGATIVE},
    .time_parts = {},
    .short_class = CLASS_NONE,  // no TIME check
    .held = pt_written_held,
};

}  // namespace

// Indexed by token class 0..40.
const float PT_TAG_WEIGHTS[PT_CLASS_COUNT] = {
    0,  1,  100, 0.5f, 1,  1,  1,  2,  4, 0.5f, 2, 2, 2, 4, 2, 3, 3, 3, 3, 1, 1,
    1,  10, 11,  5,    5,  5,  5,  2,  2, 2,    5, 5, 5, 5, 2, 2, 1, 1, 2, 0.5f};
const float PT_CLASSIFY_WEIGHTS[PT_CLASS_COUNT] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                   2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f};

const class_roles pt_class_roles = {
    .date_day = PT_CLASS_DATE_DAY,
    .date_month = PT_CLASS_DATE_MONTH,
    .date_year = PT_CLASS_DATE_YEAR,
    .date_separator = PT_CLASS_DATE_SEPARATOR,
    .run_start = CLASS_WORD,
    .run_end = PT_CLASS_APOSTROPHE,
    .run_follow = PT_CLASS_SPACE,
    .space_class = PT_CLASS_SPACE,
    .punctuation_class = CLASS_PUNCTUATION,
    .custom_class = CLASS_CUSTOM,
    .attached_class = PT_CLASS_APOSTROPHE,
    .spelled_class = PT_CLASS_SPELLED_LETTER,
    .rendered_spelled_class = PT_CLASS_SPELLED_LETTER,
};

uint32_t pt_merged_class(uint32_t first, uint32_t last) {
    if (last == PT_CLASS_ORDINAL) return first == CLASS_CARDINAL ? PT_CLASS_ORDINAL : PT_CLASS_NEGATIVE_ORDINAL;
    if (last == PT_CLASS_MONEY) return first == CLASS_CARDINAL ? PT_CLASS_MONEY : PT_CLASS_NEGATIVE_MONEY;
    return first;
}

bool pt_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

bool pt_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == CLASS_WORD || next_class == PT_CLASS_APOSTROPHE ||
           (current_class == PT_CLASS_APOSTROPHE && next_class == PT_CLASS_DATE_MONTH);
}

const merge_callbacks PT_MERGE_CALLBACKS = {pt_merged_class, pt_is_group_separator, pt_classes_joinable};

// The unit symbols, indexed as the unit tables are.
const char *const PT_UNIT_SYMBOLS[92] = {
    "°",   "°C",  "°F",   "M",    "M2",  "M²",  "M3",  "M³",  "CM",   "CM2", "CM²", "CM3", "CM³", "MM",  "MM2", "MM²",
    "MM3", "MM³", "KM",   "KM2",  "KM²", "KM3", "KM³", "DM",  "DM2",  "DM²", "DM3", "DM³", "FT",  "FT2", "FT²", "FT3",
    "FT³", "YD",  "YD2",  "YD²",  "YD3", "YD³", "MI",  "MI2", "MI²",  "MI3", "MI³", "G",   "KG",  "MG",  "OZ",  "LB",
    "LBS", "L",   "ML",   "GAL",  "QT",  "PT",  "S",   "SEG", "MIN",  "H",   "KB",  "MB",  "GB",  "TB",  "PB",  "EB",
    "ZB",  "YB",  "KBPS", "MBPS", "HZ",  "MHZ", "GHZ", "THZ", "W",    "KW",  "MW",  "GW",  "TW",  "PW",  "KWH", "MWH",
    "GWH", "TWH", "PWH",  "PA",   "KPA", "V",   "KV",  "RPM", "KCAL", "DB",  "RAD", "mAh"};

const language_rules PT_RULES = with_shared_defaults({
    .rule_class_count = PT_RULE_COUNT,
    .tag_rules = rule_table(PT_TAG_RULES),
    .classify_rules = rule_table(PT_CLASSIFY_RULES),
    .verbalise_rules = rule_table(PT_VERBALISE_RULES),
    .convert_rules = rule_table(PT_CONVERT_RULES),
    .roles = &pt_class_roles,
    .unit_symbols = PT_UNIT_SYMBOLS,
    .unit_symbol_count = 92,
    .unit_trie_pushes_build_step = false,
    .analyser_failure_id = STEP_PT_ANALYSER,
    .renderer_failure_id = STEP_PT_RENDERER,
    .merge = &PT_MERGE_CALLBACKS,
    .spelled = &PT_SPELLED_CUT,
    .split = &PT_SPLIT_OPTIONS,
    .characters =
        {
            .is_letter = latin_letter,
            .letters = "À à Á á Â â Ã ã Ç ç È è É é Ê ê Í í Ó ó Ô ô Õ õ Ú ú",
            .hyphen_is_letter = false,
            .spells_letters = true,
            .punctuation = ". : , \" ? ! \n",
            .symbols_before = "@ % & \n _ ( ) °C °F °",
            .symbols_after = "² ³ + = × ÷ / º ª nº # [ ] — ― … ” “",
            .alphabet_before = "[ ] ª",
        },
    .spoken_held = pt_spoken_held,
    .written_commit = &PT_WRITTEN_COMMIT,
});

