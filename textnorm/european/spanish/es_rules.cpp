// Spanish analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include <initializer_list>
#include <iterator>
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
// runs its rules in French's order, merges with French's callbacks and commits
// written text by French's rules; its rule tables name the rule classes by
// French's names (FR_RULE_...).
constexpr bool same_classes(std::initializer_list<std::pair<int, int>> pairs) {
    // Evaluated at compile time: the first pair whose two numbers differ makes the result false,
    // and that fails the assertion below.
    for (const auto &p : pairs)
        if (p.first != p.second) return false;
    // An empty list counts as matching.
    return true;
}
// The build stops as soon as any listed Spanish class number differs from its French counterpart.
// Classes left out of this list, such as ES_CLASS_DATE_DAY or ES_CLASS_URL_DOMAIN, are not checked
// here, so a class that French code starts reading has to be added to the list.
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

// Tag rules for written text, one entry per rule class, each naming the function that recognises
// that class's written form. The negative rule uses the shared tag_negative_number, weighted by
// this language's ES_TAG_WEIGHTS, so its threshold follows the same weights the other tag rules
// compare against.
constexpr analyse_rule ES_TAG_RULES[] = {
    {FR_RULE_WORD, es_tag_word}, {FR_RULE_CUSTOM_PRONUNCIATION, es_tag_custom_pronunciation},
    {FR_RULE_PUNCTUATION, es_tag_punctuation}, {FR_RULE_CARDINAL, es_tag_cardinal},
    {FR_RULE_NEGATIVE, tag_negative_number<ES_TAG_WEIGHTS>}, {FR_RULE_RANGE, es_tag_range}, {FR_RULE_ORDINAL, es_tag_ordinal},
    {FR_RULE_NEGATIVE_ORDINAL, es_tag_negative_ordinal}, {FR_RULE_SYMBOL, es_tag_symbol},
    {FR_RULE_DECIMAL, es_tag_decimal}, {FR_RULE_UNIT, es_tag_unit}, {FR_RULE_ALPHANUMERIC, es_tag_alphanumeric},
    {FR_RULE_TIME, es_tag_time}, {FR_RULE_FRACTION, es_tag_fraction}, {FR_RULE_URL, es_tag_url},
    {FR_RULE_MONEY, es_tag_money}, {FR_RULE_ABBREVIATION, es_tag_abbreviation},
    {FR_RULE_TELEPHONE, es_tag_telephone}, {FR_RULE_DATE, es_tag_date},
    {FR_RULE_PERIOD_LETTER, es_tag_period_letter},
};

// Verbalise rules pair with the tag rules class by class. Ranges are read by the shared
// verbalise_range with ES_RANGE_READING, not by a Spanish function.
constexpr render_rule ES_VERBALISE_RULES[] = {
    {FR_RULE_WORD, es_verbalise_word}, {FR_RULE_CUSTOM_PRONUNCIATION, es_verbalise_custom_pronunciation},
    {FR_RULE_PUNCTUATION, es_verbalise_punctuation}, {FR_RULE_CARDINAL, es_verbalise_cardinal},
    {FR_RULE_NEGATIVE, es_verbalise_negative}, {FR_RULE_RANGE, verbalise_range<ES_RANGE_READING>},
    {FR_RULE_ORDINAL, es_verbalise_ordinal}, {FR_RULE_NEGATIVE_ORDINAL, es_verbalise_negative_ordinal},
    {FR_RULE_SYMBOL, es_verbalise_symbol}, {FR_RULE_DECIMAL, es_verbalise_decimal},
    {FR_RULE_UNIT, es_verbalise_unit}, {FR_RULE_ALPHANUMERIC, es_verbalise_alphanumeric},
    {FR_RULE_TIME, es_verbalise_time}, {FR_RULE_FRACTION, es_verbalise_fraction}, {FR_RULE_URL, es_verbalise_url},
    {FR_RULE_MONEY, es_verbalise_money}, {FR_RULE_ABBREVIATION, es_verbalise_abbreviation},
    {FR_RULE_TELEPHONE, es_verbalise_telephone}, {FR_RULE_DATE, es_verbalise_date},
    {FR_RULE_PERIOD_LETTER, es_verbalise_period_letter},
};

// Spoken input is classified by only five rule classes: word, punctuation, cardinal, symbol and
// decimal. No assertion ties this table's size to FR_RULE_COUNT.
constexpr analyse_rule ES_CLASSIFY_RULES[] = {
    {FR_RULE_WORD, classify_word<ES_CLASSIFY_WEIGHTS>}, {FR_RULE_PUNCTUATION, es_classify_punctuation},
    {FR_RULE_CARDINAL, es_classify_cardinal}, {FR_RULE_SYMBOL, es_classify_symbol},
    {FR_RULE_DECIMAL, es_classify_decimal},
};

// The convert rules cover the same five classes as the classify rules. Word and punctuation use
// the shared convert functions, and the other three use Spanish ones.
constexpr render_rule ES_CONVERT_RULES[] = {
    {FR_RULE_WORD, convert_word}, {FR_RULE_PUNCTUATION, convert_punctuation},
    {FR_RULE_CARDINAL, es_convert_cardinal}, {FR_RULE_SYMBOL, es_convert_symbol},
    {FR_RULE_DECIMAL, es_convert_decimal},
};

// A new rule class must get an entry in both the tag and the verbalise table, or the build stops.
// The classify and convert tables stay partial.
static_assert(std::size(ES_TAG_RULES) == FR_RULE_COUNT && std::size(ES_VERBALISE_RULES) == FR_RULE_COUNT,
              "a tag rule and a verbalise rule for every rule class");

// Classes whose tokens the finish pass reads letter by letter.
bool spelled_class(const norm_token *t) {
    // The class is read once. The URL domain case also needs table_index.
    const uint32_t c = t->token_class;
    // A URL domain is spelled only when its table row lies in ES_FIRST_SPELLED_DOMAIN up to, but
    // not including, ES_DOMAIN_COUNT. A domain whose row is below ES_FIRST_SPELLED_DOMAIN returns
    // false and is not read letter by letter.
    return c == ES_CLASS_ALPHANUMERIC || c == ES_CLASS_URL_KEYWORD || c == ES_CLASS_INITIAL ||
           c == ES_CLASS_SPELLED_LETTER ||
           (c == ES_CLASS_URL_DOMAIN && t->table_index >= ES_FIRST_SPELLED_DOMAIN && t->table_index < ES_DOMAIN_COUNT);
}

// The splitter's options: a single character is not matched on its own, each earlier piece gets a
// space after it, and pieces take CLASS_WORD.
constexpr split_options ES_SPLIT_OPTIONS = split_options{}
    .with_match_single_character(false)
    .with_space_after_earlier_pieces(true)
    .with_piece_failure_keeps_status(false)
    .with_word_class(CLASS_WORD);
// Tokens that spelled_class accepts are cut character by character. Letters become
// ES_CLASS_SPELLED_LETTER and digits ES_CLASS_SPELLED_DIGIT, and empty pieces are skipped.
constexpr spelled_cut ES_SPELLED_CUT = spelled_cut{}
    .with_spelled(spelled_class)
    .with_letter_class(ES_CLASS_SPELLED_LETTER)
    .with_digit_class(ES_CLASS_SPELLED_DIGIT)
    .with_mode(SPELLED_CUT_CHARACTERS)
    .with_skip_empty(true);

// Spoken words: number words, operator words, decimal digits, spaces and
// the words of an operator or a decimal (MULTIPLICADO, DIVIDIDO, ES, IGUAL,
// POR, Y, COMA) wait for the next word.
bool es_spoken_held(const norm_token *t) {
    // The word test comes first, so a listed word is held whatever its class. For example, POR
    // after DOS waits for the following number.
    for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "ES", "IGUAL", "POR", "Y", "COMA"})
        if (commit_word_is(t, w)) return true;
    // Any other token is held only when it is a cardinal, a symbol or decimal digits, or when it
    // was joined by a space.
    return class_in(t, CLASS_CARDINAL, ES_CLASS_SYMBOL, ES_CLASS_DECIMAL_DIGITS) ||
           t->join_state == JOIN_SPACE;
}

}  // namespace

// Weights by token class: of the tag rules (written text), then of the
// classify rules (spoken words).
constexpr class_weight_table<ES_CLASS_COUNT> ES_TAG_WEIGHTS = class_weights_by_name<ES_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 1}, {CLASS_CUSTOM, 100}, {CLASS_PUNCTUATION, 0.5f}, {CLASS_CARDINAL, 1},
    {CLASS_NEGATIVE, 1}, {CLASS_RANGE, 1}, {ES_CLASS_ORDINAL, 1}, {ES_CLASS_NEGATIVE_ORDINAL, 1},
    {ES_CLASS_SYMBOL, 1}, {ES_CLASS_ALPHANUMERIC, 0.5f}, {ES_CLASS_DECIMAL_COMMA, 2}, {ES_CLASS_DECIMAL_DIGITS, 4},
    {ES_CLASS_UNIT, 4}, {ES_CLASS_UNIT_PER, 2}, {ES_CLASS_TIME_COLON, 3}, {ES_CLASS_TIME_MINUTES, 3},
    {ES_CLASS_TIME_HOUR, 3}, {ES_CLASS_TIME_H, 3}, {ES_CLASS_TIME_AM_PM, 2}, {ES_CLASS_FRACTION_SLASH, 2},
    {ES_CLASS_URL_DOT, 1}, {ES_CLASS_URL_COLON, 1}, {ES_CLASS_URL_KEYWORD, 10}, {ES_CLASS_URL_DOMAIN, 11},
    {ES_CLASS_MONEY, 5}, {ES_CLASS_CURRENCY, 5}, {ES_CLASS_NEGATIVE_MONEY, 5}, {ES_CLASS_ABBREVIATION, 5},
    {ES_CLASS_PHONE_GROUP, 2}, {ES_CLASS_PHONE_AREA, 2}, {ES_CLASS_PHONE_SEPARATOR, 2},
    {ES_CLASS_DATE_SEPARATOR, 5}, {ES_CLASS_DATE_DAY, 5}, {ES_CLASS_DATE_MONTH, 5}, {ES_CLASS_DATE_YEAR, 5},
    {ES_CLASS_INITIAL, 2}, {ES_CLASS_INITIAL_PERIOD, 2}, {ES_CLASS_SPELLED_LETTER, 2}, {ES_CLASS_SPELLED_DIGIT, 2},
    {ES_CLASS_APOSTROPHE, 2}, {ES_CLASS_SPACE, 0.5f},
});

// These spoken-word weights cover the same classes as the tag weights but are nearly flat at 2.
// CLASS_WORD sits at 0.1 and ES_CLASS_DECIMAL_DIGITS at 5, above every other class.
constexpr class_weight_table<ES_CLASS_COUNT> ES_CLASSIFY_WEIGHTS = class_weights_by_name<ES_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 0.1f}, {CLASS_CUSTOM, 2}, {CLASS_PUNCTUATION, 2}, {CLASS_CARDINAL, 2},
    {CLASS_NEGATIVE, 2}, {CLASS_RANGE, 2}, {ES_CLASS_ORDINAL, 2}, {ES_CLASS_NEGATIVE_ORDINAL, 2},
    {ES_CLASS_SYMBOL, 2}, {ES_CLASS_ALPHANUMERIC, 2}, {ES_CLASS_DECIMAL_COMMA, 2}, {ES_CLASS_DECIMAL_DIGITS, 5},
    {ES_CLASS_UNIT, 2}, {ES_CLASS_UNIT_PER, 2}, {ES_CLASS_TIME_COLON, 2}, {ES_CLASS_TIME_MINUTES, 2},
    {ES_CLASS_TIME_HOUR, 2}, {ES_CLASS_TIME_H, 2}, {ES_CLASS_TIME_AM_PM, 2}, {ES_CLASS_FRACTION_SLASH, 2},
    {ES_CLASS_URL_DOT, 2}, {ES_CLASS_URL_COLON, 2}, {ES_CLASS_URL_KEYWORD, 2}, {ES_CLASS_URL_DOMAIN, 2},
    {ES_CLASS_MONEY, 2}, {ES_CLASS_CURRENCY, 2}, {ES_CLASS_NEGATIVE_MONEY, 2}, {ES_CLASS_ABBREVIATION, 2},
    {ES_CLASS_PHONE_GROUP, 2}, {ES_CLASS_PHONE_AREA, 2}, {ES_CLASS_PHONE_SEPARATOR, 2},
    {ES_CLASS_DATE_SEPARATOR, 2}, {ES_CLASS_DATE_DAY, 2}, {ES_CLASS_DATE_MONTH, 2}, {ES_CLASS_DATE_YEAR, 2},
    {ES_CLASS_INITIAL, 2}, {ES_CLASS_INITIAL_PERIOD, 2}, {ES_CLASS_SPELLED_LETTER, 2}, {ES_CLASS_SPELLED_DIGIT, 2},
    {ES_CLASS_APOSTROPHE, 2}, {ES_CLASS_SPACE, 0.5f},
});

// This tells the shared code which Spanish classes hold a date's day, month, year and separator,
// and which classes start, end and follow a run. It also names the space, punctuation, custom,
// attached and spelled classes. Rendered spelled tokens get CLASS_NONE.
constexpr class_roles es_class_roles = class_roles{}
    .with_date_day(ES_CLASS_DATE_DAY)
    .with_date_month(ES_CLASS_DATE_MONTH)
    .with_date_year(ES_CLASS_DATE_YEAR)
    .with_date_separator(ES_CLASS_DATE_SEPARATOR)
    .with_run_start(CLASS_WORD)
    .with_run_end(ES_CLASS_APOSTROPHE)
    .with_run_follow(ES_CLASS_SPACE)
    .with_space_class(ES_CLASS_SPACE)
    .with_punctuation_class(CLASS_PUNCTUATION)
    .with_custom_class(CLASS_CUSTOM)
    .with_attached_class(ES_CLASS_APOSTROPHE)
    .with_spelled_class(ES_CLASS_SPELLED_LETTER)
    .with_rendered_spelled_class(CLASS_NONE);

// Everything above is gathered here, and with_shared_defaults is applied to the result. The rule
// order, the rule count, the merge callbacks and the written commit are all French's, which is why
// the class assertion above must hold. The character strings are space-separated lists. The unit
// symbol count comes from ES_UNIT_COUNT, so it must match ES_UNIT_SYMBOLS. Failures are reported
// under STEP_ES_ANALYSER or STEP_ES_RENDERER.
constexpr language_rules ES_RULES = with_shared_defaults(language_rules{}
    .with_rule_class_order(FR_RULE_ORDER)
    .with_rule_class_count(FR_RULE_COUNT)
    .with_tag_rules(rule_table(ES_TAG_RULES))
    .with_classify_rules(rule_table(ES_CLASSIFY_RULES))
    .with_verbalise_rules(rule_table(ES_VERBALISE_RULES))
    .with_convert_rules(rule_table(ES_CONVERT_RULES))
    .with_roles(&es_class_roles)
    .with_unit_symbols(ES_UNIT_SYMBOLS.text)
    .with_unit_symbol_count(ES_UNIT_COUNT)
    .with_unit_trie_pushes_build_step(true)
    .with_analyser_failure_id(STEP_ES_ANALYSER)
    .with_renderer_failure_id(STEP_ES_RENDERER)
    .with_merge(&FR_MERGE_CALLBACKS)
    .with_spelled(&ES_SPELLED_CUT)
    .with_split(&ES_SPLIT_OPTIONS)
    .with_characters(language_characters{}
        .with_is_letter(latin_letter)
        .with_letters("Á á É é Í í Ó ó Ú ú Ü ü Ñ ñ")
        .with_hyphen_is_letter(false)
        .with_spells_letters(true)
        .with_punctuation(". : , \" ¿ ? ¡ ! \n")
        .with_symbols_before("@ % & \n _ ( ) °C ºC °F ºF ° º")
        .with_symbols_after("+ = × ÷ / # [ ] — ; ― … ” “")
        .with_alphabet_before("¿ ¡ [ ] ;")
        .with_alphabet_after("ð ŋ ɣ ɱ ɲ ɾ ʎ ʝ ʧ β θ"))
    .with_spoken_held(es_spoken_held)
    .with_written_commit(&FR_WRITTEN_COMMIT)
    .with_written_reads_lexicon(true));

