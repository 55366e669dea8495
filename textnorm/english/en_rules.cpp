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

// Pairs each rule id with its tagging function; the negative rule reuses the shared
// tag_negative_number with EN_TAG_PRIORITY as its weights, and EN_VERBALISE_RULES keeps the same
// twenty ids in the same order.
constexpr analyse_rule EN_TAG_RULES[] = {
    {EN_RULE_WORD, en_tag_word},
    {EN_RULE_CUSTOM_PRONUNCIATION, en_tag_custom_pronunciation},
    {EN_RULE_PUNCTUATION, en_tag_punctuation},
    {EN_RULE_CARDINAL, en_tag_cardinal},
    {EN_RULE_NEGATIVE, tag_negative_number<EN_TAG_PRIORITY>},
    {EN_RULE_RANGE, en_tag_range},
    {EN_RULE_ORDINAL, en_tag_ordinal},
    {EN_RULE_NEGATIVE_ORDINAL, en_tag_negative_ordinal},
    {EN_RULE_SYMBOL, en_tag_symbol},
    {EN_RULE_DECIMAL, en_tag_decimal},
    {EN_RULE_UNIT, en_tag_unit},
    {EN_RULE_ALPHANUMERIC, en_tag_alphanumeric},
    {EN_RULE_TIME, en_tag_time},
    {EN_RULE_FRACTION, en_tag_fraction},
    {EN_RULE_URL, en_tag_url},
    {EN_RULE_MONEY, en_tag_money},
    {EN_RULE_ABBREVIATION, en_tag_abbreviation},
    {EN_RULE_TELEPHONE, en_tag_telephone},
    {EN_RULE_DATE, en_tag_date},
    {EN_RULE_PERIOD_LETTER, en_tag_period_letter},
};

// Renderers for the same ids as EN_TAG_RULES, in the same order; the range rule is the shared
// verbalise_range with the English range reading as its argument.
constexpr render_rule EN_VERBALISE_RULES[] = {
    {EN_RULE_WORD, en_verbalise_word},
    {EN_RULE_CUSTOM_PRONUNCIATION, en_verbalise_custom_pronunciation},
    {EN_RULE_PUNCTUATION, en_verbalise_punctuation},
    {EN_RULE_CARDINAL, en_verbalise_cardinal},
    {EN_RULE_NEGATIVE, en_verbalise_negative},
    {EN_RULE_RANGE, verbalise_range<EN_RANGE_READING>},
    {EN_RULE_ORDINAL, en_verbalise_ordinal},
    {EN_RULE_NEGATIVE_ORDINAL, en_verbalise_negative_ordinal},
    {EN_RULE_SYMBOL, en_verbalise_symbol},
    {EN_RULE_DECIMAL, en_verbalise_decimal},
    {EN_RULE_UNIT, en_verbalise_unit},
    {EN_RULE_ALPHANUMERIC, en_verbalise_alphanumeric},
    {EN_RULE_TIME, en_verbalise_time},
    {EN_RULE_FRACTION, en_verbalise_fraction},
    {EN_RULE_URL, en_verbalise_url},
    {EN_RULE_MONEY, en_verbalise_money},
    {EN_RULE_ABBREVIATION, en_verbalise_abbreviation},
    {EN_RULE_TELEPHONE, en_verbalise_telephone},
    {EN_RULE_DATE, en_verbalise_date},
    {EN_RULE_PERIOD_LETTER, en_verbalise_period_letter},
};

// Only five rules take part in classifying: word, punctuation, cardinal, symbol and decimal; the
// word rule is the shared classify_word weighted by EN_CLASSIFY_PRIORITY.
constexpr analyse_rule EN_CLASSIFY_RULES[] = {
    {EN_RULE_WORD, classify_word<EN_CLASSIFY_PRIORITY>},         {EN_RULE_PUNCTUATION, en_classify_punctuation},
    {EN_RULE_CARDINAL, en_classify_cardinal}, {EN_RULE_SYMBOL, en_classify_symbol},
    {EN_RULE_DECIMAL, en_classify_decimal},
};

// Converters for the same five ids as EN_CLASSIFY_RULES; the word and punctuation converters are
// the shared ones, the other three are English.
constexpr render_rule EN_CONVERT_RULES[] = {
    {EN_RULE_WORD, convert_word},         {EN_RULE_PUNCTUATION, convert_punctuation},
    {EN_RULE_CARDINAL, en_convert_cardinal}, {EN_RULE_SYMBOL, en_convert_symbol},
    {EN_RULE_DECIMAL, en_convert_decimal},
};

// True for alphanumerics, URL keywords, initials and spelled letters, and for URL domains only
// when their table index is at or past EN_FIRST_SPELLED_DOMAIN; earlier domain entries return
// false.
bool en_spelled_token(const norm_token *t) {
    const uint32_t c = t->token_class;
    const bool spelled_domain = c == EN_CLASS_URL_DOMAIN && t->table_index >= EN_FIRST_SPELLED_DOMAIN;
    return c == EN_CLASS_ALPHANUMERIC || c == EN_CLASS_URL_KEYWORD || c == EN_CLASS_INITIAL ||
           c == EN_CLASS_SPELLED_LETTER || spelled_domain;
}

// Built entirely at compile time by chained with_ calls and handed to EN_RULES by address through
// with_split; the word class given is the shared CLASS_WORD, not an English class.
constexpr split_options EN_SPLIT_OPTIONS = split_options{}
                                               .with_match_single_character(false)
                                               .with_space_after_earlier_pieces(false)
                                               .with_piece_failure_keeps_status(false)
                                               .with_word_class(CLASS_WORD);
// Uses en_spelled_token as its test and the two spelled classes for letters and digits; handed to
// EN_RULES through with_spelled, while en_class_set names the same spelled letter class.
constexpr spelled_cut EN_SPELLED_CUT = spelled_cut{}
                                           .with_spelled(en_spelled_token)
                                           .with_letter_class(EN_CLASS_SPELLED_LETTER)
                                           .with_digit_class(EN_CLASS_SPELLED_DIGIT)
                                           .with_mode(SPELLED_CUT_BYTES)
                                           .with_skip_empty(false);

// No count is passed with this list in EN_RULES, so the trailing nullptr is what marks its end.
const char *const EN_LEADING_MARKS[] = {"?", "!", nullptr};

// Spoken words: number words, operator words, decimal digits, spaces, AND and
// POINT wait for the next word, and so does any word right after a number
// word.
bool en_spoken_held(const norm_token *t) {
    if (class_in(t, CLASS_CARDINAL, EN_CLASS_SYMBOL, EN_CLASS_DECIMAL_DIGITS) || t->join_state == JOIN_SPACE ||
        commit_word_is(t, "AND") || commit_word_is(t, "POINT"))
        return true;
    // When there is no earlier word, p is null and the token is not held.
    const norm_token *p = token_prev_word(t);
    return p && p->token_class == CLASS_CARDINAL;
}

// Written text: a space waits after a number, an amount (a scale word may
// follow it: $2 million), a unit, a day or a month; any other class not
// complete at once waits.
bool en_written_held(const text_normalizer *, const norm_token *t) {
    // Returns true for every token that is not a space; a space returns true only when the token
    // before it has one of the listed classes.
    return t->token_class != EN_CLASS_SPACE ||
           class_in(t->prev, CLASS_CARDINAL, EN_CLASS_UNIT, EN_CLASS_DATE_DAY, EN_CLASS_DATE_MONTH,
                            EN_CLASS_MONEY, EN_CLASS_NEGATIVE_MONEY);
}

// Custom, currency and abbreviation tokens are listed as complete; an opening parenthesis waits on
// the telephone rule and a slash on the fraction rule; each check pairs a rule with a context such
// as a comma or period after a number; en_written_held supplies the held test.
constexpr written_commit EN_WRITTEN_COMMIT =
    written_commit{}
        .with_complete({CLASS_CUSTOM, EN_CLASS_CURRENCY, EN_CLASS_ABBREVIATION})
        .with_symbol_class(EN_CLASS_SYMBOL)
        .with_symbol_waits({{"(", EN_RULE_TELEPHONE}, {"/", EN_RULE_FRACTION}})
        .with_checks({{EN_RULE_URL, SENTENCE_PERIOD},
                      {EN_RULE_ABBREVIATION, SENTENCE_PERIOD},
                      {EN_RULE_TIME, TIME},
                      {EN_RULE_CARDINAL, COMMA_AFTER_NUMBER},
                      {EN_RULE_NEGATIVE, COMMA_AFTER_NUMBER},
                      {EN_RULE_DECIMAL, PERIOD_AFTER_NUMBER}})
        .with_numbers({CLASS_CARDINAL, CLASS_NEGATIVE})
        .with_time_parts({EN_CLASS_TIME_MINUTES, EN_CLASS_TIME_HOUR})
        .with_short_class(EN_CLASS_ALPHANUMERIC)
        .with_held(en_written_held);

}  // namespace

// In rule-class order, except that the alphanumeric rule runs before the unit
// rule.
constexpr int32_t EN_CLASS_ORDER[EN_RULE_COUNT] = {
    EN_RULE_WORD,         EN_RULE_CUSTOM_PRONUNCIATION,
    EN_RULE_PUNCTUATION,  EN_RULE_CARDINAL,
    EN_RULE_NEGATIVE,     EN_RULE_RANGE,
    EN_RULE_ORDINAL,      EN_RULE_NEGATIVE_ORDINAL,
    EN_RULE_SYMBOL,       EN_RULE_DECIMAL,
    EN_RULE_ALPHANUMERIC, EN_RULE_UNIT,
    EN_RULE_TIME,         EN_RULE_FRACTION,
    EN_RULE_URL,          EN_RULE_MONEY,
    EN_RULE_ABBREVIATION, EN_RULE_TELEPHONE,
    EN_RULE_DATE,         EN_RULE_PERIOD_LETTER,
};

// Tagging weights by class, passed to tag_negative_number; custom pronunciations at 100 outweigh
// every other class, URL domains and keywords follow at 11 and 10, and punctuation, alphanumerics
// and spaces sit lowest above CLASS_NONE at 0.5.
constexpr class_weight_table<EN_CLASS_COUNT> EN_TAG_PRIORITY = class_weights_by_name<EN_CLASS_COUNT>({
    {CLASS_NONE, 0},
    {CLASS_WORD, 1},
    {CLASS_CUSTOM, 100},
    {CLASS_PUNCTUATION, 0.5f},
    {CLASS_CARDINAL, 1},
    {CLASS_NEGATIVE, 1},
    {CLASS_RANGE, 1},
    {EN_CLASS_ORDINAL, 1},
    {EN_CLASS_NEGATIVE_ORDINAL, 1},
    {EN_CLASS_SYMBOL, 1},
    {EN_CLASS_ALPHANUMERIC, 0.5f},
    {EN_CLASS_DECIMAL_POINT, 2},
    {EN_CLASS_DECIMAL_DIGITS, 4},
    {EN_CLASS_UNIT, 4},
    {EN_CLASS_UNIT_PER, 2},
    {EN_CLASS_TIME_COLON, 3},
    {EN_CLASS_TIME_MINUTES, 3},
    {EN_CLASS_TIME_HOUR, 3},
    {EN_CLASS_TIME_AM_PM, 3},
    {EN_CLASS_FRACTION_SLASH, 2},
    {EN_CLASS_URL_DOT, 1},
    {EN_CLASS_URL_COLON, 1},
    {EN_CLASS_URL_KEYWORD, 10},
    {EN_CLASS_URL_DOMAIN, 11},
    {EN_CLASS_MONEY, 5},
    {EN_CLASS_CURRENCY, 5},
    {EN_CLASS_NEGATIVE_MONEY, 5},
    {EN_CLASS_ABBREVIATION, 5},
    {EN_CLASS_PHONE_GROUP, 2},
    {EN_CLASS_PHONE_AREA, 2},
    {EN_CLASS_PHONE_SEPARATOR, 2},
    {EN_CLASS_DATE_SEPARATOR, 5},
    {EN_CLASS_DATE_DAY, 5},
    {EN_CLASS_DATE_MONTH, 5},
    {EN_CLASS_DATE_YEAR, 5},
    {EN_CLASS_INITIAL, 2},
    {EN_CLASS_INITIAL_PERIOD, 2},
    {EN_CLASS_SPELLED_LETTER, 2},
    {EN_CLASS_SPELLED_DIGIT, 2},
    {EN_CLASS_APOSTROPHE, 2},
    {EN_CLASS_SPACE, 0.5f},
});
// Classify weights passed to classify_word: every class is 2 except CLASS_NONE at 0, words at 0.1,
// spaces at 0.5 and decimal digits at 5, so a plain word weighs least of any named class.
constexpr class_weight_table<EN_CLASS_COUNT> EN_CLASSIFY_PRIORITY = class_weights_by_name<EN_CLASS_COUNT>({
    {CLASS_NONE, 0},
    {CLASS_WORD, 0.1f},
    {CLASS_CUSTOM, 2},
    {CLASS_PUNCTUATION, 2},
    {CLASS_CARDINAL, 2},
    {CLASS_NEGATIVE, 2},
    {CLASS_RANGE, 2},
    {EN_CLASS_ORDINAL, 2},
    {EN_CLASS_NEGATIVE_ORDINAL, 2},
    {EN_CLASS_SYMBOL, 2},
    {EN_CLASS_ALPHANUMERIC, 2},
    {EN_CLASS_DECIMAL_POINT, 2},
    {EN_CLASS_DECIMAL_DIGITS, 5},
    {EN_CLASS_UNIT, 2},
    {EN_CLASS_UNIT_PER, 2},
    {EN_CLASS_TIME_COLON, 2},
    {EN_CLASS_TIME_MINUTES, 2},
    {EN_CLASS_TIME_HOUR, 2},
    {EN_CLASS_TIME_AM_PM, 2},
    {EN_CLASS_FRACTION_SLASH, 2},
    {EN_CLASS_URL_DOT, 2},
    {EN_CLASS_URL_COLON, 2},
    {EN_CLASS_URL_KEYWORD, 2},
    {EN_CLASS_URL_DOMAIN, 2},
    {EN_CLASS_MONEY, 2},
    {EN_CLASS_CURRENCY, 2},
    {EN_CLASS_NEGATIVE_MONEY, 2},
    {EN_CLASS_ABBREVIATION, 2},
    {EN_CLASS_PHONE_GROUP, 2},
    {EN_CLASS_PHONE_AREA, 2},
    {EN_CLASS_PHONE_SEPARATOR, 2},
    {EN_CLASS_DATE_SEPARATOR, 2},
    {EN_CLASS_DATE_DAY, 2},
    {EN_CLASS_DATE_MONTH, 2},
    {EN_CLASS_DATE_YEAR, 2},
    {EN_CLASS_INITIAL, 2},
    {EN_CLASS_INITIAL_PERIOD, 2},
    {EN_CLASS_SPELLED_LETTER, 2},
    {EN_CLASS_SPELLED_DIGIT, 2},
    {EN_CLASS_APOSTROPHE, 2},
    {EN_CLASS_SPACE, 0.5f},
});

// Tells shared code which English class plays each role: the four date parts, the start, end and
// follower of a word run, and the space, punctuation, custom, attached and spelled classes; the
// apostrophe is both run end and attached class.
constexpr class_roles en_class_set = class_roles{}
                                     .with_date_day(EN_CLASS_DATE_DAY)
                                     .with_date_month(EN_CLASS_DATE_MONTH)
                                     .with_date_year(EN_CLASS_DATE_YEAR)
                                     .with_date_separator(EN_CLASS_DATE_SEPARATOR)
                                     .with_run_start(CLASS_WORD)
                                     .with_run_end(EN_CLASS_APOSTROPHE)
                                     .with_run_follow(EN_CLASS_SPACE)
                                     .with_space_class(EN_CLASS_SPACE)
                                     .with_punctuation_class(CLASS_PUNCTUATION)
                                     .with_custom_class(CLASS_CUSTOM)
                                     .with_attached_class(EN_CLASS_APOSTROPHE)
                                     .with_spelled_class(EN_CLASS_SPELLED_LETTER)
                                     .with_rendered_spelled_class(EN_CLASS_SPELLED_LETTER);

// With last ORDINAL, a CARDINAL first gives ORDINAL and any other first, such as NEGATIVE, gives
// NEGATIVE_ORDINAL; money works the same way, so NEGATIVE then MONEY gives NEGATIVE_MONEY; every
// other pairing keeps first.
uint32_t en_merged_class(uint32_t first, uint32_t last) {
    if (last == EN_CLASS_ORDINAL) return first == CLASS_CARDINAL ? EN_CLASS_ORDINAL : EN_CLASS_NEGATIVE_ORDINAL;
    if (last == EN_CLASS_MONEY) return first == CLASS_CARDINAL ? EN_CLASS_MONEY : EN_CLASS_NEGATIVE_MONEY;
    return first;
}

// Only the exact string "," counts; a period, a space or a comma with anything around it does not.
bool en_is_group_separator(const char *text) { return strcmp(text, ",") == 0; }

// The second class is ignored: only a word or an apostrophe as next_class joins, whatever comes
// before it.
bool en_classes_joinable(uint32_t next_class, uint32_t) {
    return next_class == CLASS_WORD || next_class == EN_CLASS_APOSTROPHE;
}

// Initialised by position, so the three functions must stay in the order merge_callbacks declares
// its members.
const merge_callbacks EN_MERGE_CALLBACKS = {en_merged_class, en_is_group_separator, en_classes_joinable};


// Gathers every table and callback above into one rule set and passes it through
// with_shared_defaults; EN_CLASS_ORDER goes with EN_RULE_COUNT as its length, and each character
// list is one string with its items separated by spaces.
constexpr language_rules EN_RULES =
    with_shared_defaults(language_rules{}
                             .with_rule_class_order(EN_CLASS_ORDER)
                             .with_rule_class_count(EN_RULE_COUNT)
                             .with_tag_rules(rule_table(EN_TAG_RULES))
                             .with_classify_rules(rule_table(EN_CLASSIFY_RULES))
                             .with_verbalise_rules(rule_table(EN_VERBALISE_RULES))
                             .with_convert_rules(rule_table(EN_CONVERT_RULES))
                             .with_roles(&en_class_set)
                             .with_unit_symbols(EN_UNIT_SYMBOLS.text)
                             .with_unit_symbol_count(EN_UNIT_COUNT)
                             .with_unit_trie_pushes_build_step(true)
                             .with_analyser_failure_id(STEP_EN_ANALYSER)
                             .with_renderer_failure_id(STEP_EN_RENDERER)
                             .with_merge(&EN_MERGE_CALLBACKS)
                             .with_spelled(&EN_SPELLED_CUT)
                             .with_split(&EN_SPLIT_OPTIONS)
                             .with_characters(language_characters{}
                                                  .with_is_letter(latin_letter)
                                                  .with_letters("")
                                                  .with_hyphen_is_letter(false)
                                                  .with_spells_letters(true)
                                                  .with_punctuation(". : , \" ? ! \n")
                                                  .with_symbols_before("@ % & \n _ ( ) °C ºC °F ºF ° º")
                                                  .with_symbols_after("+ = × ÷ / # — ― … ” “"))
                             .with_leading_marks(EN_LEADING_MARKS)
                             .with_spoken_held(en_spoken_held)
                             .with_written_commit(&EN_WRITTEN_COMMIT));
