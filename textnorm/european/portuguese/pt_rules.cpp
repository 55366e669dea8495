// Portuguese analyser and renderer: rule tables, merge callbacks, the classes
// and options the shared finish pass and splitter read, and the constant
// tables.
#include <string.h>

#include <iterator>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/rule_support.h"

namespace {

constexpr analyse_rule PT_TAG_RULES[] = {
    {PT_RULE_WORD, pt_tag_word}, {PT_RULE_CUSTOM_PRONUNCIATION, pt_tag_custom_pronunciation},
    {PT_RULE_PUNCTUATION, pt_tag_punctuation}, {PT_RULE_CARDINAL, pt_tag_cardinal},
    {PT_RULE_NEGATIVE, pt_tag_negative}, {PT_RULE_RANGE, pt_tag_range}, {PT_RULE_DECIMAL, pt_tag_decimal},
    {PT_RULE_ALPHANUMERIC, pt_tag_alphanumeric}, {PT_RULE_FRACTION, pt_tag_fraction}, {PT_RULE_UNIT, pt_tag_unit},
    {PT_RULE_TIME, pt_tag_time}, {PT_RULE_SYMBOL, pt_tag_symbol}, {PT_RULE_URL, pt_tag_url},
    {PT_RULE_MONEY, pt_tag_money}, {PT_RULE_ABBREVIATION, pt_tag_abbreviation},
    {PT_RULE_TELEPHONE, pt_tag_telephone}, {PT_RULE_DATE, pt_tag_date},
    {PT_RULE_PERIOD_LETTER, pt_tag_period_letter}, {PT_RULE_ORDINAL, pt_tag_ordinal},
    {PT_RULE_NEGATIVE_ORDINAL, pt_tag_negative_ordinal},
};

constexpr render_rule PT_VERBALISE_RULES[] = {
    {PT_RULE_WORD, pt_verbalise_word}, {PT_RULE_CUSTOM_PRONUNCIATION, pt_verbalise_custom_pronunciation},
    {PT_RULE_PUNCTUATION, pt_verbalise_punctuation}, {PT_RULE_CARDINAL, pt_verbalise_cardinal},
    {PT_RULE_NEGATIVE, pt_verbalise_negative}, {PT_RULE_RANGE, verbalise_range<PT_RANGE_READING>},
    {PT_RULE_DECIMAL, pt_verbalise_decimal}, {PT_RULE_ALPHANUMERIC, pt_verbalise_alphanumeric},
    {PT_RULE_FRACTION, pt_verbalise_fraction}, {PT_RULE_UNIT, pt_verbalise_unit}, {PT_RULE_TIME, pt_verbalise_time},
    {PT_RULE_SYMBOL, pt_verbalise_symbol}, {PT_RULE_URL, pt_verbalise_url}, {PT_RULE_MONEY, pt_verbalise_money},
    {PT_RULE_ABBREVIATION, pt_verbalise_abbreviation}, {PT_RULE_TELEPHONE, pt_verbalise_telephone},
    {PT_RULE_DATE, pt_verbalise_date}, {PT_RULE_PERIOD_LETTER, pt_verbalise_period_letter},
    {PT_RULE_ORDINAL, pt_verbalise_ordinal}, {PT_RULE_NEGATIVE_ORDINAL, pt_verbalise_negative_ordinal},
};

constexpr analyse_rule PT_CLASSIFY_RULES[] = {
    {PT_RULE_WORD, classify_word<PT_CLASSIFY_WEIGHTS>}, {PT_RULE_PUNCTUATION, pt_classify_punctuation},
    {PT_RULE_CARDINAL, pt_classify_cardinal}, {PT_RULE_DECIMAL, pt_classify_decimal},
    {PT_RULE_SYMBOL, pt_classify_symbol},
};

constexpr render_rule PT_CONVERT_RULES[] = {
    {PT_RULE_WORD, convert_word}, {PT_RULE_PUNCTUATION, convert_punctuation},
    {PT_RULE_CARDINAL, pt_convert_cardinal}, {PT_RULE_DECIMAL, pt_convert_decimal},
    {PT_RULE_SYMBOL, pt_convert_symbol},
};

static_assert(std::size(PT_TAG_RULES) == PT_RULE_COUNT && std::size(PT_VERBALISE_RULES) == PT_RULE_COUNT,
              "a tag rule and a verbalise rule for every rule class");

// Letters and digits, HTTP/WWW keywords, a letter before a period and the
// spelled top-level domains (rows PT_FIRST_SPELLED_DOMAIN on) are read one
// character at a time. The rules that give these classes accept ASCII only,
// so bytes are characters.
bool pt_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == PT_CLASS_ALPHANUMERIC || c == PT_CLASS_SPELLED_LETTER || c == PT_CLASS_URL_KEYWORD ||
           c == PT_CLASS_INITIAL ||
           (c == PT_CLASS_URL_DOMAIN && t->table_index >= PT_FIRST_SPELLED_DOMAIN && t->table_index < PT_DOMAIN_COUNT);
}

constexpr split_options PT_SPLIT_OPTIONS = split_options{}
    .with_match_single_character(false)
    .with_space_after_earlier_pieces(false)
    .with_piece_failure_keeps_status(false)
    .with_word_class(CLASS_WORD);
constexpr spelled_cut PT_SPELLED_CUT = spelled_cut{}
    .with_spelled(pt_spelled_token)
    .with_letter_class(PT_CLASS_SPELLED_LETTER)
    .with_digit_class(PT_CLASS_SPELLED_DIGIT)
    .with_mode(SPELLED_CUT_BYTES)
    .with_skip_empty(false);

// Spoken words: number words, decimal digits, operator words, spaces and the
// words of an operator or a decimal wait for the next word.
bool pt_spoken_held(const norm_token *t) {
    for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "É", "IGUAL", "POR", "E", "VÍRGULA"})
        if (commit_word_is(t, w)) return true;
    return class_in(t, CLASS_CARDINAL, PT_CLASS_DECIMAL_DIGITS, PT_CLASS_SYMBOL) ||
           t->join_state == JOIN_SPACE;
}

// Whether the fed word w is `upper` in any case (the rules read it
// upper-cased); upper is ASCII.
static bool fed_word_is(const char *w, const char *upper) {
    for (; *upper; w++, upper++)
        if ((*w & ~0x20) != *upper) return false;
    return !*w;
}

// Spoken words: a long held stretch that ends in a year said with E after
// its thousand and after its hundreds, then E DOIS MIL (MIL E DUZENTOS E
// VINTE E DOIS MIL), or then E DOIS MIL E, is not cut before the word after
// MIL, and after that E, comes: they decide whether the E before DOIS joins
// it to the year.
bool pt_spoken_cut_waits(const norm_token *tail, const char *word) {
    const norm_token *last = tail && tail->join_state == JOIN_SPACE ? token_prev_word(tail) : tail;
    if (word && fed_word_is(word, "MIL")) return pt_year_waits_for_word_after_thousand(last);
    if (word && !fed_word_is(word, "E")) return false;
    // The stretch ends in MIL, or in MIL E (E fed or the last word held).
    if (!word && commit_word_is(last, "E")) last = token_prev_word(last);
    return commit_word_is(last, "MIL") && pt_year_waits_for_word_after_thousand(token_prev_word(last));
}

// Written text: a currency after a number (or after decimal digits, or after
// a space after a number) is complete; a space waits after a number, minutes
// or a unit while the rules that read them (cardinal, time, unit) run; any
// other class not complete at once waits.
bool pt_written_held(const text_normalizer *tn, const norm_token *t) {
    const norm_token *prev = t->prev;
    if (t->token_class == PT_CLASS_CURRENCY)
        return !(commit_is_number(prev) || class_in(prev, PT_CLASS_DECIMAL_DIGITS) ||
                 (class_in(prev, PT_CLASS_SPACE) && commit_is_number(prev->prev)));
    if (t->token_class != PT_CLASS_SPACE) return true;
    return (commit_rule_in_order(tn, PT_RULE_CARDINAL) && commit_is_number(prev)) ||
           (commit_rule_in_order(tn, PT_RULE_TIME) && class_in(prev, PT_CLASS_TIME_MINUTES)) ||
           (commit_rule_in_order(tn, PT_RULE_UNIT) && class_in(prev, PT_CLASS_UNIT));
}

// The ordinal marks wait for the rules of ordinals.
constexpr written_commit PT_WRITTEN_COMMIT = written_commit{}
    .with_complete({CLASS_CUSTOM, PT_CLASS_ABBREVIATION})
    .with_symbol_class(PT_CLASS_SYMBOL)
    .with_symbol_waits({{"(", PT_RULE_TELEPHONE},
        {"/", PT_RULE_FRACTION},
        {"ª", PT_RULE_ORDINAL},
        {"ª", PT_RULE_NEGATIVE_ORDINAL},
        {"º", PT_RULE_ORDINAL},
        {"º", PT_RULE_NEGATIVE_ORDINAL}})
    .with_checks({{PT_RULE_URL, SENTENCE_PERIOD},
        {PT_RULE_ABBREVIATION, SENTENCE_PERIOD},
        {PT_RULE_TIME, COLON_AFTER_HOUR},
        {PT_RULE_CARDINAL, PERIOD_AFTER_NUMBER},
        {PT_RULE_NEGATIVE, PERIOD_AFTER_NUMBER},
        {PT_RULE_DECIMAL, COMMA_AFTER_NUMBER},
        {PT_RULE_ORDINAL, PERIOD_AFTER_NUMBER},
        {PT_RULE_NEGATIVE_ORDINAL, PERIOD_AFTER_NUMBER}})
    .with_numbers({CLASS_CARDINAL, CLASS_NEGATIVE})
    .with_time_parts({})
    .with_short_class(CLASS_NONE)  // no TIME check
    .with_held(pt_written_held);

}  // namespace

// Weights by token class: of the tag rules (written text), then of the
// classify rules (spoken words).
constexpr class_weight_table<PT_CLASS_COUNT> PT_TAG_WEIGHTS = class_weights_by_name<PT_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 1}, {CLASS_CUSTOM, 100}, {CLASS_PUNCTUATION, 0.5f}, {CLASS_CARDINAL, 1},
    {CLASS_NEGATIVE, 1}, {CLASS_RANGE, 1}, {PT_CLASS_DECIMAL_COMMA, 2}, {PT_CLASS_DECIMAL_DIGITS, 4},
    {PT_CLASS_ALPHANUMERIC, 0.5f}, {PT_CLASS_SPELLED_LETTER, 2}, {PT_CLASS_SPELLED_DIGIT, 2},
    {PT_CLASS_FRACTION_SLASH, 2}, {PT_CLASS_UNIT, 4}, {PT_CLASS_UNIT_PER, 2}, {PT_CLASS_TIME_COLON, 3},
    {PT_CLASS_TIME_H, 3}, {PT_CLASS_TIME_MINUTES, 3}, {PT_CLASS_TIME_HOUR, 3}, {PT_CLASS_SYMBOL, 1},
    {PT_CLASS_URL_DOT, 1}, {PT_CLASS_URL_COLON, 1}, {PT_CLASS_URL_KEYWORD, 10}, {PT_CLASS_URL_DOMAIN, 11},
    {PT_CLASS_MONEY, 5}, {PT_CLASS_CURRENCY, 5}, {PT_CLASS_NEGATIVE_MONEY, 5}, {PT_CLASS_ABBREVIATION, 5},
    {PT_CLASS_PHONE_GROUP, 2}, {PT_CLASS_PHONE_AREA, 2}, {PT_CLASS_PHONE_SEPARATOR, 2},
    {PT_CLASS_DATE_SEPARATOR, 5}, {PT_CLASS_DATE_DAY, 5}, {PT_CLASS_DATE_MONTH, 5}, {PT_CLASS_DATE_YEAR, 5},
    {PT_CLASS_INITIAL, 2}, {PT_CLASS_INITIAL_PERIOD, 2}, {PT_CLASS_ORDINAL, 1}, {PT_CLASS_NEGATIVE_ORDINAL, 1},
    {PT_CLASS_APOSTROPHE, 2}, {PT_CLASS_SPACE, 0.5f},
});

constexpr class_weight_table<PT_CLASS_COUNT> PT_CLASSIFY_WEIGHTS = class_weights_by_name<PT_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 0.1f}, {CLASS_CUSTOM, 2}, {CLASS_PUNCTUATION, 2}, {CLASS_CARDINAL, 2},
    {CLASS_NEGATIVE, 2}, {CLASS_RANGE, 2}, {PT_CLASS_DECIMAL_COMMA, 2}, {PT_CLASS_DECIMAL_DIGITS, 5},
    {PT_CLASS_ALPHANUMERIC, 2}, {PT_CLASS_SPELLED_LETTER, 2}, {PT_CLASS_SPELLED_DIGIT, 2},
    {PT_CLASS_FRACTION_SLASH, 2}, {PT_CLASS_UNIT, 2}, {PT_CLASS_UNIT_PER, 2}, {PT_CLASS_TIME_COLON, 2},
    {PT_CLASS_TIME_H, 2}, {PT_CLASS_TIME_MINUTES, 2}, {PT_CLASS_TIME_HOUR, 2}, {PT_CLASS_SYMBOL, 2},
    {PT_CLASS_URL_DOT, 2}, {PT_CLASS_URL_COLON, 2}, {PT_CLASS_URL_KEYWORD, 2}, {PT_CLASS_URL_DOMAIN, 2},
    {PT_CLASS_MONEY, 2}, {PT_CLASS_CURRENCY, 2}, {PT_CLASS_NEGATIVE_MONEY, 2}, {PT_CLASS_ABBREVIATION, 2},
    {PT_CLASS_PHONE_GROUP, 2}, {PT_CLASS_PHONE_AREA, 2}, {PT_CLASS_PHONE_SEPARATOR, 2},
    {PT_CLASS_DATE_SEPARATOR, 2}, {PT_CLASS_DATE_DAY, 2}, {PT_CLASS_DATE_MONTH, 2}, {PT_CLASS_DATE_YEAR, 2},
    {PT_CLASS_INITIAL, 2}, {PT_CLASS_INITIAL_PERIOD, 2}, {PT_CLASS_ORDINAL, 2}, {PT_CLASS_NEGATIVE_ORDINAL, 2},
    {PT_CLASS_APOSTROPHE, 2}, {PT_CLASS_SPACE, 0.5f},
});

constexpr class_roles pt_class_roles = class_roles{}
    .with_date_day(PT_CLASS_DATE_DAY)
    .with_date_month(PT_CLASS_DATE_MONTH)
    .with_date_year(PT_CLASS_DATE_YEAR)
    .with_date_separator(PT_CLASS_DATE_SEPARATOR)
    .with_run_start(CLASS_WORD)
    .with_run_end(PT_CLASS_APOSTROPHE)
    .with_run_follow(PT_CLASS_SPACE)
    .with_space_class(PT_CLASS_SPACE)
    .with_punctuation_class(CLASS_PUNCTUATION)
    .with_custom_class(CLASS_CUSTOM)
    .with_attached_class(PT_CLASS_APOSTROPHE)
    .with_spelled_class(PT_CLASS_SPELLED_LETTER)
    .with_rendered_spelled_class(PT_CLASS_SPELLED_LETTER);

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

constexpr merge_callbacks PT_MERGE_CALLBACKS = {pt_merged_class, pt_is_group_separator, pt_classes_joinable};

constexpr language_rules PT_RULES = with_shared_defaults(language_rules{}
    .with_rule_class_count(PT_RULE_COUNT)
    .with_tag_rules(rule_table(PT_TAG_RULES))
    .with_classify_rules(rule_table(PT_CLASSIFY_RULES))
    .with_verbalise_rules(rule_table(PT_VERBALISE_RULES))
    .with_convert_rules(rule_table(PT_CONVERT_RULES))
    .with_roles(&pt_class_roles)
    .with_unit_symbols(PT_UNIT_SYMBOLS.text)
    .with_unit_symbol_count(PT_UNIT_COUNT)
    .with_unit_trie_pushes_build_step(false)
    .with_analyser_failure_id(STEP_PT_ANALYSER)
    .with_renderer_failure_id(STEP_PT_RENDERER)
    .with_merge(&PT_MERGE_CALLBACKS)
    .with_spelled(&PT_SPELLED_CUT)
    .with_split(&PT_SPLIT_OPTIONS)
    .with_characters(language_characters{}
        .with_is_letter(latin_letter)
        .with_letters("À à Á á Â â Ã ã Ç ç È è É é Ê ê Í í Ó ó Ô ô Õ õ Ú ú")
        .with_hyphen_is_letter(false)
        .with_spells_letters(true)
        .with_punctuation(". : , \" ? ! \n")
        .with_symbols_before("@ % & \n _ ( ) °C °F °")
        .with_symbols_after("² ³ + = × ÷ / º ª nº Nº # [ ] — ― … ” “")
        .with_alphabet_before("[ ] ª"))
    .with_spoken_held(pt_spoken_held)
    .with_spoken_cut_waits(pt_spoken_cut_waits)
    .with_written_commit(&PT_WRITTEN_COMMIT)
    .with_written_reads_lexicon(true));

