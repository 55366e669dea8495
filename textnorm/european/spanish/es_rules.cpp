// Spanish analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include <initializer_list>
#include <utility>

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

// Spanish numbers its rule classes and token classes as French does, so it
// runs its rules in French's class order, merges with French's callbacks and
// commits written text by French's rules.
constexpr bool same_classes(std::initializer_list<std::pair<int, int>> pairs) {
    for (const auto &p : pairs)
        if (p.first != p.second) return false;
    return true;
}
static_assert(same_classes({{ES_CLASS_ORDINAL, FR_CLASS_ORDINAL},
                            {ES_CLASS_NEGATIVE_ORDINAL, FR_CLASS_NEGATIVE_ORDINAL},
                            {ES_CLASS_MONEY, FR_CLASS_MONEY},
                            {ES_CLASS_NEGATIVE_MONEY, FR_CLASS_NEGATIVE_MONEY},
                            {ES_CLASS_APOSTROPHE, FR_CLASS_APOSTROPHE},
                            {ES_CLASS_DATE_MONTH, FR_CLASS_DATE_MONTH},
                            {ES_CLASS_ABBREVIATION, FR_CLASS_ABBREVIATION},
                            {ES_CLASS_SYMBOL, FR_CLASS_SYMBOL},
                            {ES_CLASS_TIME_MINUTES, FR_CLASS_TIME_MINUTES},
                            {ES_CLASS_TIME_HOUR, FR_CLASS_TIME_HOUR},
                            {ES_CLASS_ALPHANUMERIC, FR_CLASS_ALPHANUMERIC},
                            {ES_CLASS_SPACE, FR_CLASS_SPACE},
                            {ES_CLASS_UNIT, FR_CLASS_UNIT}}),
              "the classes French's merge callbacks and commit rules read");

const analyse_rule ES_TAG_RULES[] = {
    {0, es_tag_word},          {1, es_tag_custom_pronunciation}, {2, es_tag_punctuation},     {3, es_tag_cardinal},
    {4, es_tag_negative},      {5, es_tag_range},                {6, es_tag_ordinal},         {7, es_tag_negative_ordinal},
    {8, es_tag_symbol},        {9, es_tag_decimal},              {10, es_tag_unit},           {11, es_tag_alphanumeric},
    {12, es_tag_time},         {13, es_tag_fraction},            {14, es_tag_url},            {15, es_tag_money},
    {16, es_tag_abbreviation}, {17, es_tag_telephone},           {18, es_tag_date},           {19, es_tag_period_letter},
};

const render_rule ES_VERBALISE_RULES[] = {
    {0, es_verbalise_word},          {1, es_verbalise_custom_pronunciation}, {2, es_verbalise_punctuation},
    {3, es_verbalise_cardinal},      {4, es_verbalise_negative},             {5, es_verbalise_range},
    {6, es_verbalise_ordinal},       {7, es_verbalise_negative_ordinal},     {8, es_verbalise_symbol},
    {9, es_verbalise_decimal},       {10, es_verbalise_unit},                {11, es_verbalise_alphanumeric},
    {12, es_verbalise_time},         {13, es_verbalise_fraction},            {14, es_verbalise_url},
    {15, es_verbalise_money},        {16, es_verbalise_abbreviation},        {17, es_verbalise_telephone},
    {18, es_verbalise_date},         {19, es_verbalise_period_letter},
};

const analyse_rule ES_CLASSIFY_RULES[] = {
    {0, es_classify_word}, {2, es_classify_punctuation}, {3, es_classify_cardinal}, {8, es_classify_symbol},
    {9, es_classify_decimal},
};

const render_rule ES_CONVERT_RULES[] = {
    {0, es_convert_word}, {2, es_convert_punctuation}, {3, es_convert_cardinal}, {8, es_convert_symbol},
    {9, es_convert_decimal},
};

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

// Spoken words: number words, operator words, decimal digits, spaces and
// the words of an operator or a decimal (MULTIPLICADO, DIVIDIDO, ES, IGUAL,
// POR, Y, COMA) wait for the next word.
bool es_spoken_held(const norm_token *t) {
    for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "ES", "IGUAL", "POR", "Y", "COMA"})
        if (commit_word_is(t, w)) return true;
    return commit_class_any(t, CLASS_CARDINAL, ES_CLASS_SYMBOL, ES_CLASS_DECIMAL_DIGITS) ||
           t->join_state == JOIN_SPACE;
}

}  // namespace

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

// The unit symbols, indexed as the unit tables are.
const char *const ES_UNIT_SYMBOLS[93] = {
    "°",   "º",   "°C",  "ºC",  "°F",  "ºF",   "M",    "M2",  "M²",  "M3",  "M³",   "CM",  "CM2", "CM²", "CM3", "CM³",
    "MM",  "MM2", "MM²", "MM3", "MM³", "KM",   "KM2",  "KM²", "KM3", "KM³", "DM",   "DM2", "DM²", "DM3", "DM³", "FT",
    "FT2", "FT²", "FT3", "FT³", "YD",  "YD2",  "YD²",  "YD3", "YD³", "MI",  "MI2",  "MI²", "MI3", "MI³", "G",   "KG",
    "MG",  "OZ",  "LB",  "LBS", "L",   "ML",   "DL",   "GAL", "QT",  "PT",  "S",    "MIN", "H",   "KB",  "MB",  "GB",
    "TB",  "PB",  "EB",  "ZB",  "YB",  "KBPS", "MBPS", "HZ",  "MHZ", "GHZ", "THZ",  "KW",  "MW",  "GW",  "TW",  "PW",
    "KWH", "MWH", "GWH", "TWH", "PWH", "PA",   "KPA",  "V",   "KV",  "RPM", "KCAL", "DB",  "RAD"};

const language_rules ES_RULES = with_shared_defaults({
    .rule_class_order = FR_CLASS_ORDER,
    .rule_class_count = 20,
    .tag_rules = rule_table(ES_TAG_RULES),
    .classify_rules = rule_table(ES_CLASSIFY_RULES),
    .verbalise_rules = rule_table(ES_VERBALISE_RULES),
    .convert_rules = rule_table(ES_CONVERT_RULES),
    .roles = &es_class_roles,
    .unit_symbols = ES_UNIT_SYMBOLS,
    .unit_symbol_count = 93,
    .unit_trie_pushes_build_step = true,
    .analyser_failure_id = STEP_ES_ANALYSER,
    .renderer_failure_id = STEP_ES_RENDERER,
    .merge = &FR_MERGE_CALLBACKS,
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
            .alphabet_before = "¿ ¡ [ ] ;",
            .alphabet_after = "ð ŋ ɣ ɱ ɲ ɾ ʎ ʝ ʧ β θ",
        },
    .spoken_held = es_spoken_held,
    .written_commit = &FR_WRITTEN_COMMIT,
});

