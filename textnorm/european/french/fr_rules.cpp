// French analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include <iterator>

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

// Pairs each rule class with the callback that tags it in written text, listed in enum order. The
// order in which the rules run is set separately, by FR_RULE_ORDER in FR_RULES. The negative rule
// uses the shared tag_negative_number, scored by FR_TAG_WEIGHTS.
constexpr analyse_rule FR_TAG_RULES[] = {
    {FR_RULE_WORD, fr_tag_word}, {FR_RULE_CUSTOM_PRONUNCIATION, fr_tag_custom_pronunciation},
    {FR_RULE_PUNCTUATION, fr_tag_punctuation}, {FR_RULE_CARDINAL, fr_tag_cardinal},
    {FR_RULE_NEGATIVE, tag_negative_number<FR_TAG_WEIGHTS>}, {FR_RULE_RANGE, fr_tag_range}, {FR_RULE_ORDINAL, fr_tag_ordinal},
    {FR_RULE_NEGATIVE_ORDINAL, fr_tag_negative_ordinal}, {FR_RULE_SYMBOL, fr_tag_symbol},
    {FR_RULE_DECIMAL, fr_tag_decimal}, {FR_RULE_UNIT, fr_tag_unit}, {FR_RULE_ALPHANUMERIC, fr_tag_alphanumeric},
    {FR_RULE_TIME, fr_tag_time}, {FR_RULE_FRACTION, fr_tag_fraction}, {FR_RULE_URL, fr_tag_url},
    {FR_RULE_MONEY, fr_tag_money}, {FR_RULE_ABBREVIATION, fr_tag_abbreviation},
    {FR_RULE_TELEPHONE, fr_tag_telephone}, {FR_RULE_DATE, fr_tag_date},
    {FR_RULE_PERIOD_LETTER, fr_tag_period_letter},
};

// Pairs each rule class with its verbaliser, in the same enum order as FR_TAG_RULES. The range
// rule uses the shared verbalise_range, read through FR_RANGE_READING.
constexpr render_rule FR_VERBALISE_RULES[] = {
    {FR_RULE_WORD, fr_verbalise_word}, {FR_RULE_CUSTOM_PRONUNCIATION, fr_verbalise_custom_pronunciation},
    {FR_RULE_PUNCTUATION, fr_verbalise_punctuation}, {FR_RULE_CARDINAL, fr_verbalise_cardinal},
    {FR_RULE_NEGATIVE, fr_verbalise_negative}, {FR_RULE_RANGE, verbalise_range<FR_RANGE_READING>},
    {FR_RULE_ORDINAL, fr_verbalise_ordinal}, {FR_RULE_NEGATIVE_ORDINAL, fr_verbalise_negative_ordinal},
    {FR_RULE_SYMBOL, fr_verbalise_symbol}, {FR_RULE_DECIMAL, fr_verbalise_decimal},
    {FR_RULE_UNIT, fr_verbalise_unit}, {FR_RULE_ALPHANUMERIC, fr_verbalise_alphanumeric},
    {FR_RULE_TIME, fr_verbalise_time}, {FR_RULE_FRACTION, fr_verbalise_fraction}, {FR_RULE_URL, fr_verbalise_url},
    {FR_RULE_MONEY, fr_verbalise_money}, {FR_RULE_ABBREVIATION, fr_verbalise_abbreviation},
    {FR_RULE_TELEPHONE, fr_verbalise_telephone}, {FR_RULE_DATE, fr_verbalise_date},
    {FR_RULE_PERIOD_LETTER, fr_verbalise_period_letter},
};

// The spoken-to-written side covers only five rule classes: word, punctuation, cardinal, symbol
// and decimal. The static_assert below does not check this table, so the other classes simply have
// no classify rule.
constexpr analyse_rule FR_CLASSIFY_RULES[] = {
    {FR_RULE_WORD, classify_word<FR_CLASSIFY_WEIGHTS>}, {FR_RULE_PUNCTUATION, fr_classify_punctuation},
    {FR_RULE_CARDINAL, fr_classify_cardinal}, {FR_RULE_SYMBOL, fr_classify_symbol},
    {FR_RULE_DECIMAL, fr_classify_decimal},
};

// Lists the same five classes as FR_CLASSIFY_RULES. Word and punctuation use the shared
// converters, and the other three use the French ones from french.h.
constexpr render_rule FR_CONVERT_RULES[] = {
    {FR_RULE_WORD, convert_word}, {FR_RULE_PUNCTUATION, convert_punctuation},
    {FR_RULE_CARDINAL, fr_convert_cardinal}, {FR_RULE_SYMBOL, fr_convert_symbol},
    {FR_RULE_DECIMAL, fr_convert_decimal},
};

// Checks sizes only. Adding an enum value without a matching tag and verbalise entry fails to
// compile. Two entries for the same class, or entries out of order, would still pass.
static_assert(std::size(FR_TAG_RULES) == FR_RULE_COUNT && std::size(FR_VERBALISE_RULES) == FR_RULE_COUNT,
              "a tag rule and a verbalise rule for every rule class");

// True for tokens read letter by letter: alphanumerics, URL keywords, initials, spelled letters
// and some URL domains. A domain counts only if its table_index lies in [FR_FIRST_SPELLED_DOMAIN,
// FR_DOMAIN_COUNT), so domains below that first index are read whole. FR_SPELLED_CUT uses this as
// its spelled test.
bool spelled_out(const norm_token *t) {
    const uint32_t c = t->token_class;
    return c == FR_CLASS_ALPHANUMERIC || c == FR_CLASS_URL_KEYWORD || c == FR_CLASS_INITIAL ||
           c == FR_CLASS_SPELLED_LETTER ||
           (c == FR_CLASS_URL_DOMAIN && t->table_index >= FR_FIRST_SPELLED_DOMAIN && t->table_index < FR_DOMAIN_COUNT);
}

// A word that the tokenizer gives back unchanged (a lone "-") is left alone:
// cutting it again would never end.
constexpr split_options FR_SPLIT_OPTIONS = split_options{}
    .with_match_single_character(false)
    .with_space_after_earlier_pieces(true)
    .with_piece_failure_keeps_status(false)
    .with_word_class(CLASS_WORD);
// Cuts each token that spelled_out accepts into single characters. Letters are classed
// FR_CLASS_SPELLED_LETTER and digits FR_CLASS_SPELLED_DIGIT, and empty pieces are skipped.
constexpr spelled_cut FR_SPELLED_CUT = spelled_cut{}
    .with_spelled(spelled_out)
    .with_letter_class(FR_CLASS_SPELLED_LETTER)
    .with_digit_class(FR_CLASS_SPELLED_DIGIT)
    .with_mode(SPELLED_CUT_CHARACTERS)
    .with_skip_empty(true);

// Spoken words: number words (also elided, D'UN), operator words, decimal
// digits, spaces and MULTIPLIÉ, DIVISÉ, POUR, ET and VIRGULE wait for the next
// word.
bool fr_spoken_held(const norm_token *t) {
    // Any of the five connector words holds the token, whatever its class, since each needs the
    // word after it to be read.
    for (const char *w : {"MULTIPLIÉ", "DIVISÉ", "POUR", "ET", "VIRGULE"})
        if (commit_word_is(t, w)) return true;
    // Otherwise the token is held if it is a cardinal, a symbol, decimal digits, a space joint, or
    // an elided number word such as D'UN.
    return class_in(t, CLASS_CARDINAL, FR_CLASS_SYMBOL, FR_CLASS_DECIMAL_DIGITS) ||
           t->join_state == JOIN_SPACE || fr_elided_number_word(t->original_text);
}

// Written text: a space waits when one of the two words before it is numeric
// or a unit, or right after a currency sign (€ 12 reads the sign after the
// amount); any other class not complete at once waits.
bool fr_written_held(const text_normalizer *, const norm_token *t) {
    // First case: a space right after a numeric or unit word. The shared helper decides it from
    // the space and unit classes given here.
    if (commit_space_held_after_numeric(t, FR_CLASS_SPACE, FR_CLASS_UNIT)) return true;
    // w may be null when t has no word before it, which is why each test on w below checks it
    // first.
    const norm_token *w = token_prev_word(t);
    // Digits with a plus sign (+1 of +1 234 567 $): whether the sign is the
    // number's depends on what follows its groups.
    if (w && w->text[0] == '+' && w->text[1] >= '0' && w->text[1] <= '9') return true;
    // currency_exact gives a non-negative index only when the previous word exactly matches a
    // French currency key. The space after that sign then waits for the amount.
    return w && currency_exact(FR_CURRENCY_KEYS, w->text) >= 0;
}

}  // namespace

// Custom and abbreviation tokens commit at once. A "(" symbol waits for the telephone rule, and a
// "/" for the fraction rule. Each check is paired with the rule class it applies to, or with
// CHECK_ALWAYS to apply to all. Cardinals and negatives count as numbers for the held tests, and
// fr_written_held decides everything else.
constexpr written_commit FR_WRITTEN_COMMIT = written_commit{}
    .with_complete({CLASS_CUSTOM, FR_CLASS_ABBREVIATION})
    .with_symbol_class(FR_CLASS_SYMBOL)
    .with_symbol_waits({{"(", FR_RULE_TELEPHONE}, {"/", FR_RULE_FRACTION}})
    .with_checks({{CHECK_ALWAYS, COMMA_AFTER_DIGITS},
        {CHECK_ALWAYS, COLON},
        {FR_RULE_URL, SENTENCE_PERIOD},
        {FR_RULE_ABBREVIATION, SENTENCE_PERIOD},
        {FR_RULE_TIME, TIME_WITH_H},
        {FR_RULE_CARDINAL, PERIOD_AFTER_NUMBER},
        {FR_RULE_NEGATIVE, PERIOD_AFTER_NUMBER},
        {FR_RULE_DECIMAL, NUMBER_COMMA}})
    .with_numbers({CLASS_CARDINAL, CLASS_NEGATIVE})
    .with_time_parts({FR_CLASS_TIME_MINUTES, FR_CLASS_TIME_HOUR})
    .with_short_class(FR_CLASS_ALPHANUMERIC)
    .with_held(fr_written_held);

// Weights by token class: of the tag rules (written text), then of the
// classify rules (spoken words).
constexpr class_weight_table<FR_CLASS_COUNT> FR_TAG_WEIGHTS = class_weights_by_name<FR_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 1}, {CLASS_CUSTOM, 100}, {CLASS_PUNCTUATION, 0.5f}, {CLASS_CARDINAL, 1},
    {CLASS_NEGATIVE, 1}, {CLASS_RANGE, 1}, {FR_CLASS_ORDINAL, 1}, {FR_CLASS_NEGATIVE_ORDINAL, 1},
    {FR_CLASS_SYMBOL, 1}, {FR_CLASS_ALPHANUMERIC, 0.5f}, {FR_CLASS_DECIMAL_COMMA, 2}, {FR_CLASS_DECIMAL_DIGITS, 4},
    {FR_CLASS_UNIT, 4}, {FR_CLASS_UNIT_PER, 2}, {FR_CLASS_TIME_COLON, 3}, {FR_CLASS_TIME_MINUTES, 3},
    {FR_CLASS_TIME_HOUR, 3}, {FR_CLASS_TIME_H, 3}, {FR_CLASS_TIME_AM_PM, 2}, {FR_CLASS_FRACTION_SLASH, 2},
    {FR_CLASS_URL_DOT, 1}, {FR_CLASS_URL_COLON, 1}, {FR_CLASS_URL_KEYWORD, 10}, {FR_CLASS_URL_DOMAIN, 11},
    {FR_CLASS_MONEY, 5}, {FR_CLASS_CURRENCY, 5}, {FR_CLASS_NEGATIVE_MONEY, 5}, {FR_CLASS_ABBREVIATION, 5},
    {FR_CLASS_PHONE_GROUP, 2}, {FR_CLASS_PHONE_AREA, 2}, {FR_CLASS_PHONE_SEPARATOR, 2},
    {FR_CLASS_DATE_SEPARATOR, 5}, {FR_CLASS_DATE_DAY, 5}, {FR_CLASS_DATE_MONTH, 5}, {FR_CLASS_DATE_YEAR, 5},
    {FR_CLASS_INITIAL, 2}, {FR_CLASS_INITIAL_PERIOD, 2}, {FR_CLASS_SPELLED_LETTER, 2}, {FR_CLASS_SPELLED_DIGIT, 2},
    {FR_CLASS_APOSTROPHE, 2}, {FR_CLASS_SPACE, 0.5f},
});

// On the spoken side a plain word weighs 0.1, against 1 when tagging, and most classes weigh 2.
// Symbols and decimal digits weigh 5, and a space weighs 0.5 in both tables.
constexpr class_weight_table<FR_CLASS_COUNT> FR_CLASSIFY_WEIGHTS = class_weights_by_name<FR_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 0.1f}, {CLASS_CUSTOM, 2}, {CLASS_PUNCTUATION, 2}, {CLASS_CARDINAL, 2},
    {CLASS_NEGATIVE, 2}, {CLASS_RANGE, 2}, {FR_CLASS_ORDINAL, 2}, {FR_CLASS_NEGATIVE_ORDINAL, 2},
    {FR_CLASS_SYMBOL, 5}, {FR_CLASS_ALPHANUMERIC, 2}, {FR_CLASS_DECIMAL_COMMA, 2}, {FR_CLASS_DECIMAL_DIGITS, 5},
    {FR_CLASS_UNIT, 2}, {FR_CLASS_UNIT_PER, 2}, {FR_CLASS_TIME_COLON, 2}, {FR_CLASS_TIME_MINUTES, 2},
    {FR_CLASS_TIME_HOUR, 2}, {FR_CLASS_TIME_H, 2}, {FR_CLASS_TIME_AM_PM, 2}, {FR_CLASS_FRACTION_SLASH, 2},
    {FR_CLASS_URL_DOT, 2}, {FR_CLASS_URL_COLON, 2}, {FR_CLASS_URL_KEYWORD, 2}, {FR_CLASS_URL_DOMAIN, 2},
    {FR_CLASS_MONEY, 2}, {FR_CLASS_CURRENCY, 2}, {FR_CLASS_NEGATIVE_MONEY, 2}, {FR_CLASS_ABBREVIATION, 2},
    {FR_CLASS_PHONE_GROUP, 2}, {FR_CLASS_PHONE_AREA, 2}, {FR_CLASS_PHONE_SEPARATOR, 2},
    {FR_CLASS_DATE_SEPARATOR, 2}, {FR_CLASS_DATE_DAY, 2}, {FR_CLASS_DATE_MONTH, 2}, {FR_CLASS_DATE_YEAR, 2},
    {FR_CLASS_INITIAL, 2}, {FR_CLASS_INITIAL_PERIOD, 2}, {FR_CLASS_SPELLED_LETTER, 2}, {FR_CLASS_SPELLED_DIGIT, 2},
    {FR_CLASS_APOSTROPHE, 2}, {FR_CLASS_SPACE, 0.5f},
});

// Tells the shared passes which French classes fill each date part. A run starts at a word, ends
// at an apostrophe and is followed by a space. The apostrophe class is also the attached class,
// and spelled letters keep FR_CLASS_SPELLED_LETTER when rendered.
constexpr class_roles fr_class_roles = class_roles{}
    .with_date_day(FR_CLASS_DATE_DAY)
    .with_date_month(FR_CLASS_DATE_MONTH)
    .with_date_year(FR_CLASS_DATE_YEAR)
    .with_date_separator(FR_CLASS_DATE_SEPARATOR)
    .with_run_start(CLASS_WORD)
    .with_run_end(FR_CLASS_APOSTROPHE)
    .with_run_follow(FR_CLASS_SPACE)
    .with_space_class(FR_CLASS_SPACE)
    .with_punctuation_class(CLASS_PUNCTUATION)
    .with_custom_class(CLASS_CUSTOM)
    .with_attached_class(FR_CLASS_APOSTROPHE)
    .with_spelled_class(FR_CLASS_SPELLED_LETTER)
    .with_rendered_spelled_class(FR_CLASS_SPELLED_LETTER);

// Gives the class of a merged token from the classes of its first and last pieces. Only a last
// piece of ordinal or money changes it; otherwise the first piece's class is kept.
uint32_t fr_merged_class(uint32_t first, uint32_t last) {
    // A cardinal followed by an ordinal ending stays an ordinal. Any other first class, such as
    // CLASS_NEGATIVE, gives FR_CLASS_NEGATIVE_ORDINAL.
    if (last == FR_CLASS_ORDINAL) return first == CLASS_CARDINAL ? FR_CLASS_ORDINAL : FR_CLASS_NEGATIVE_ORDINAL;
    // Money works the same way: a cardinal then FR_CLASS_MONEY stays FR_CLASS_MONEY, while a
    // negative then money gives FR_CLASS_NEGATIVE_MONEY.
    if (last == FR_CLASS_MONEY) return first == CLASS_CARDINAL ? FR_CLASS_MONEY : FR_CLASS_NEGATIVE_MONEY;
    return first;
}

// Only the exact text "." separates written digit groups, as in 1.234.567. A comma, a space or
// ".." returns false.
bool fr_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

// A word or an apostrophe may always join what comes before it. A date month may join only when it
// follows an apostrophe.
bool fr_classes_joinable(uint32_t next_class, uint32_t current_class) {
    // The month case is tested on current_class, the piece before, while the other two cases look
    // only at next_class.
    return next_class == CLASS_WORD || next_class == FR_CLASS_APOSTROPHE ||
           (current_class == FR_CLASS_APOSTROPHE && next_class == FR_CLASS_DATE_MONTH);
}

// The three functions are filled in by position, so they must stay in the member order of
// merge_callbacks: merged class, group separator, then joinable.
constexpr merge_callbacks FR_MERGE_CALLBACKS = {fr_merged_class, fr_is_group_separator, fr_classes_joinable};

// Ties the French tables, callbacks and character sets into one language_rules, and
// with_shared_defaults fills in whatever is left unset. The letters string separates its accented
// letters with spaces. Hyphens count as letters, so hyphenated number words such as
// QUATRE-VINGT-DIX are not split at the hyphen. Unit symbols come from FR_UNIT_SYMBOLS, with
// FR_UNIT_COUNT entries.
constexpr language_rules FR_RULES = with_shared_defaults(language_rules{}
    .with_rule_class_order(FR_RULE_ORDER)
    .with_rule_class_count(FR_RULE_COUNT)
    .with_tag_rules(rule_table(FR_TAG_RULES))
    .with_classify_rules(rule_table(FR_CLASSIFY_RULES))
    .with_verbalise_rules(rule_table(FR_VERBALISE_RULES))
    .with_convert_rules(rule_table(FR_CONVERT_RULES))
    .with_roles(&fr_class_roles)
    .with_unit_symbols(FR_UNIT_SYMBOLS.text)
    .with_unit_symbol_count(FR_UNIT_COUNT)
    .with_unit_trie_pushes_build_step(true)
    .with_analyser_failure_id(STEP_FR_ANALYSER)
    .with_renderer_failure_id(STEP_FR_RENDERER)
    .with_merge(&FR_MERGE_CALLBACKS)
    .with_spelled(&FR_SPELLED_CUT)
    .with_split(&FR_SPLIT_OPTIONS)
    .with_characters(language_characters{}
        .with_is_letter(latin_letter)
        .with_letters("À à Â â Ä ä Ç ç É é È è Ê ê Ë ë Î î Ï ï Ô ô Ö ö Ù ù Û û Ü ü Ÿ ÿ Œ œ")
        .with_hyphen_is_letter(true)
        .with_spells_letters(true)
        .with_punctuation(". : , \" ? ! \n")
        .with_symbols_before("@ % & \n _ ( ) « » °C ºC °F ºF ° º")
        .with_symbols_after("+ = × ÷ / # [ ] — ; ― … ” “")
        .with_alphabet_before("« » [ ] ;"))
    .with_spoken_held(fr_spoken_held)
    .with_written_commit(&FR_WRITTEN_COMMIT)
    .with_written_reads_lexicon(true));

