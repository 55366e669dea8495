// Italian analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/italian/italian_forward.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

const analyse_rule IT_TAG_RULES[] = {
    {0, it_tag_word},           {1, it_tag_custom_pronunciation}, {2, it_tag_punctuation}, {3, it_tag_cardinal},
    {4, it_tag_negative},       {5, it_tag_range},                {6, it_tag_ordinal},     {7, it_tag_negative_ordinal},
    {8, it_tag_symbol},         {9, it_tag_decimal},              {10, it_tag_unit},       {11, it_tag_alphanumeric},
    {12, it_tag_time},          {13, it_tag_fraction},            {14, it_tag_url},        {15, it_tag_money},
    {16, it_tag_abbreviation},  {17, it_tag_telephone},           {18, it_tag_date},       {19, it_tag_period_letter},
};

const flagged_render_rule IT_VERBALISE_RULES[] = {
    {0, it_verbalise_word},          {1, it_verbalise_custom_pronunciation}, {2, it_verbalise_punctuation},
    {3, it_verbalise_cardinal},      {4, it_verbalise_negative},             {5, it_verbalise_range},
    {6, it_verbalise_ordinal},       {7, it_verbalise_negative_ordinal},     {8, it_verbalise_symbol},
    {9, it_verbalise_decimal},       {10, it_verbalise_unit},                {11, it_verbalise_alphanumeric},
    {12, it_verbalise_time},         {13, it_verbalise_fraction},            {14, it_verbalise_url},
    {15, it_verbalise_money},        {16, it_verbalise_abbreviation},        {17, it_verbalise_telephone},
    {18, it_verbalise_date},         {19, it_verbalise_period_letter},
};

const analyse_rule IT_CLASSIFY_RULES[] = {
    {0, it_classify_word}, {2, it_classify_punctuation}, {3, it_classify_cardinal}, {8, it_classify_symbol},
    {9, it_classify_decimal},
};

const render_rule IT_CONVERT_RULES[] = {
    {0, it_convert_word}, {2, it_convert_punctuation}, {3, it_convert_cardinal}, {8, it_convert_symbol},
    {9, it_convert_decimal},
};

const renderer_ops IT_RENDERER_OPS = {renderer_destroy_plain, it_verbalise_token, dispatch_convert};

// Classes cut into one character per token by the finish pass.
bool spelled_class(uint32_t c) {
    return c == IT_CLASS_ALPHANUMERIC || c == IT_CLASS_URL_KEYWORD || c == IT_CLASS_INITIAL ||
           c == IT_CLASS_SPELLED_LETTER;
}

// Top-level domains 20 to 75 are spelled out; 0 to 19 are read as words.
bool domain_spelled(int32_t index) { return index >= 20 && index <= 75; }

// Spelled tokens are cut by characters, so a multi-byte character stays whole.
bool it_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    return spelled_class(c) || (c == IT_CLASS_URL_DOMAIN && domain_spelled(t->table_index));
}

const split_options IT_SPLIT_OPTIONS = {.match_single_character = true,
                                        .space_after_earlier_pieces = false,
                                        .piece_failure_keeps_status = true,
                                        .word_class = CLASS_WORD};
const spelled_cut IT_SPELLED_CUT = {.spelled = it_spelled_token,
                                     .letter_class = IT_CLASS_SPELLED_LETTER,
                                     .digit_class = IT_CLASS_SPELLED_DIGIT,
                                     .mode = SPELLED_CUT_CHARACTERS_OR_BYTE,
                                     .skip_empty = true};

// Spoken words: number words, operator words, decimal digits, spaces and the
// words of an operator or a decimal wait for the next word. E waits too: in
// a number (CENTO E TRE) it is a number word, which waits anyway, and a lone
// E comes out the same one word later, so holding it changes no text.
bool it_spoken_held(const norm_token *t) {
    for (const char *w : {"MOLTIPLICATO", "DIVISO", "UGUALE", "PER", "VIRGOLA", "E"})
        if (commit_word_is(t, w)) return true;
    return commit_class_any(t, CLASS_CARDINAL, IT_CLASS_SYMBOL, IT_CLASS_DECIMAL_DIGITS) ||
           t->join_state == JOIN_SPACE;
}

// Written text: a currency waits; a token followed by a space is complete; a
// space waits after a written 1 or -1 or a unit; any other class not
// complete at once waits.
bool it_written_held(const text_normalizer *, const norm_token *t) {
    if (t->token_class == IT_CLASS_CURRENCY) return true;
    if (t->next && t->space_after) return false;
    if (t->token_class != IT_CLASS_SPACE) return true;
    return commit_class_any(token_prev_word(t), IT_CLASS_ONE, IT_CLASS_MINUS_ONE) ||
           commit_class_any(t->prev, IT_CLASS_UNIT);
}

// Rule classes: 3 cardinal, 4 negative, 9 decimal, 12 time, 13 fraction,
// 14 web address, 16 abbreviation, 17 telephone.
const written_commit IT_WRITTEN_COMMIT = {
    .complete = {CLASS_CUSTOM, IT_CLASS_ABBREVIATION},
    .symbol_class = IT_CLASS_SYMBOL,
    .symbol_waits = {{"(", 17}, {"/", 13}},
    .checks = {{14, SENTENCE_PERIOD},
               {16, SENTENCE_PERIOD},
               {12, COLON_AFTER_HOUR},
               {3, PERIOD_AFTER_NUMBER},
               {4, PERIOD_AFTER_NUMBER},
               {9, COMMA_AFTER_NUMBER}},
    .numbers = {CLASS_CARDINAL, CLASS_NEGATIVE, IT_CLASS_ONE, IT_CLASS_MINUS_ONE},
    .time_parts = {},
    .short_class = CLASS_NONE,  // no TIME check
    .held = it_written_held,
};

}  // namespace

const float IT_TAG_CLASS_WEIGHTS[45] = {0,    1,  100, 0.5f, 1, 1, 1, 5, 5, 1, 0.5f, 2, 4, 4, 2,
                                        3,    3,  3,   3,    2, 1, 1, 10, 11, 5, 5,   5, 5, 2, 2,
                                        2,    5,  5,   5,    5, 2, 2, 2,  2,  0.5f, 5, 5, 1, 1, 2};
const float IT_CLASSIFY_CLASS_WEIGHTS[45] = {0, 0.1f, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                             2, 2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0.5f, 2, 2, 2, 2, 2};

const class_roles it_class_roles = {
    .date_day = IT_CLASS_DATE_DAY,
    .date_month = IT_CLASS_DATE_MONTH,
    .date_year = IT_CLASS_DATE_YEAR,
    .date_separator = IT_CLASS_DATE_SEPARATOR,
    .run_start = CLASS_WORD,
    .run_end = IT_CLASS_APOSTROPHE,
    .run_follow = IT_CLASS_SPACE,
    .space_class = IT_CLASS_SPACE,
    .punctuation_class = CLASS_PUNCTUATION,
    .custom_class = CLASS_CUSTOM,
    .attached_class = IT_CLASS_APOSTROPHE,
    .spelled_class = IT_CLASS_SPELLED_LETTER,
    .rendered_spelled_class = IT_CLASS_SPELLED_LETTER,
};

uint32_t it_merged_class(uint32_t first, uint32_t last) {
    if (first == CLASS_CARDINAL || first == IT_CLASS_ONE) {
        if (last == IT_CLASS_ORDINAL || last == IT_CLASS_ORDINAL_FEMININE || last == IT_CLASS_MONEY ||
            last == CLASS_CARDINAL)
            return last;
        return first;
    }
    if (last == IT_CLASS_ORDINAL) return IT_CLASS_NEGATIVE_ORDINAL;
    if (last == IT_CLASS_ORDINAL_FEMININE) return IT_CLASS_NEGATIVE_ORDINAL_FEMININE;
    if (last == IT_CLASS_MONEY) return IT_CLASS_NEGATIVE_MONEY;
    if (last == CLASS_CARDINAL) return CLASS_NEGATIVE;
    return first;
}

bool it_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

bool it_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == CLASS_WORD || next_class == IT_CLASS_APOSTROPHE ||
           (current_class == IT_CLASS_APOSTROPHE && next_class == IT_CLASS_DATE_MONTH);
}

const merge_callbacks IT_MERGE_CALLBACKS = {it_merged_class, it_is_group_separator, it_classes_joinable};

// After the rules: a written 1 or -1 right before a token that a rule read
// (or before another written 1 or -1) is read UNO or MENO UNO; one before a
// word, a unit or a currency keeps the article the word gave it.
qx_status_t it_verbalise_token(language_renderer *r, norm_token *t, token_list *) {
    uint8_t handled = 0;
    qx_status_t st = dispatch_render_flagged(r, t, &handled);
    if (st != QX_STATUS_SUCCESS) return st;
    if (!handled && t->token_class != IT_CLASS_ONE && t->token_class != IT_CLASS_MINUS_ONE) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p || (p->token_class != IT_CLASS_ONE && p->token_class != IT_CLASS_MINUS_ONE)) return QX_STATUS_SUCCESS;
    char *reading = mem_strdup(p->token_class == IT_CLASS_ONE ? "UNO" : "MENO UNO");
    st = reading ? rendered_to_previous_unit(t, &reading) : tn_out_of_memory();
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_IT_ARTICLE_HAND_OVER);
    return st;
}

// The unit symbols, indexed as the unit tables are.
const char *const IT_UNIT_SYMBOLS[92] = {
    "°",   "º",   "°C",  "ºC",  "°F",   "ºF",   "M",   "M2",  "M²",  "M3",   "M³",  "CM",  "CM2", "CM²", "CM3", "CM³",
    "MM",  "MM2", "MM²", "MM3", "MM³",  "KM",   "KM2", "KM²", "KM3", "KM³",  "DM",  "DM2", "DM²", "DM3", "DM³", "FT",
    "FT2", "FT²", "FT3", "FT³", "YD",   "YD2",  "YD²", "YD3", "YD³", "MI",   "MI2", "MI²", "MI3", "MI³", "G",   "KG",
    "MG",  "OZ",  "LB",  "LBS", "L",    "ML",   "GAL", "QT",  "PT",  "S",    "MIN", "H",   "KB",  "MB",  "GB",  "TB",
    "PB",  "EB",  "ZB",  "YB",  "KBPS", "MBPS", "HZ",  "MHZ", "GHZ", "THZ",  "KW",  "MW",  "GW",  "TW",  "PW",  "KWH",
    "MWH", "GWH", "TWH", "PWH", "PA",   "KPA",  "V",   "KV",  "RPM", "KCAL", "DB",  "RAD"};

const language_rules IT_RULES = with_shared_defaults({
    .rule_class_count = 20,
    .tag_rules = rule_table(IT_TAG_RULES),
    .classify_rules = rule_table(IT_CLASSIFY_RULES),
    .verbalise_rules = {},
    .convert_rules = rule_table(IT_CONVERT_RULES),
    .flagged_verbalise_rules = rule_table(IT_VERBALISE_RULES),  // it_verbalise_token runs them
    .roles = &it_class_roles,
    .unit_symbols = IT_UNIT_SYMBOLS,
    .unit_symbol_count = 92,
    .unit_trie_pushes_build_step = false,
    .renderer = &IT_RENDERER_OPS,
    .analyser_failure_id = STEP_IT_ANALYSER,
    .renderer_failure_id = STEP_IT_RENDERER,
    .merge = &IT_MERGE_CALLBACKS,
    .spelled = &IT_SPELLED_CUT,
    .split = &IT_SPLIT_OPTIONS,
    .characters =
        {
            .is_letter = latin_letter,
            .letters = "À à È è É é Ì ì Ò ò Ù ù",
            .hyphen_is_letter = false,
            .spells_letters = true,
            .punctuation = ". : , \" ? ! \n",
            .symbols_before = "°C ºC °F ºF",
            .symbols_after = "+ = × ÷ / ª # @ % & \n _ ( ) ° º — ― … ” “",
            .alphabet_after = "ª ʒ ʣ ʃ ʧ ŋ ɔ ɛ ɲ ʎ",
        },
    .spoken_held = it_spoken_held,
    .written_commit = &IT_WRITTEN_COMMIT,
});

