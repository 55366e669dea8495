// German analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include <iterator>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/german/german_forward.h"
#include "textnorm/rule_support.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

namespace {

// Holds one entry per rule class, in enum order. A tag rule and its verbalise rule share the same
// class id. Negative numbers use the shared tag_negative_number, weighted by DE_TAG_WEIGHTS.
constexpr analyse_rule DE_TAG_RULES[] = {
    {DE_RULE_WORD, de_tag_word}, {DE_RULE_CUSTOM_PRONUNCIATION, de_tag_custom_pronunciation},
    {DE_RULE_PUNCTUATION, de_tag_punctuation}, {DE_RULE_CARDINAL, de_tag_cardinal},
    {DE_RULE_NEGATIVE, tag_negative_number<DE_TAG_WEIGHTS>}, {DE_RULE_RANGE, de_tag_range}, {DE_RULE_ORDINAL, de_tag_ordinal},
    {DE_RULE_SYMBOL, de_tag_symbol}, {DE_RULE_DECIMAL, de_tag_decimal}, {DE_RULE_UNIT, de_tag_unit},
    {DE_RULE_ALPHANUMERIC, de_tag_alphanumeric}, {DE_RULE_TIME, de_tag_time}, {DE_RULE_FRACTION, de_tag_fraction},
    {DE_RULE_URL, de_tag_url}, {DE_RULE_MONEY, de_tag_money}, {DE_RULE_ABBREVIATION, de_tag_abbreviation},
    {DE_RULE_TELEPHONE, de_tag_telephone}, {DE_RULE_DATE, de_tag_date},
    {DE_RULE_PERIOD_LETTER, de_tag_period_letter},
};

// Covers the same classes as DE_TAG_RULES. The range entry uses the shared verbalise_range with
// the German dash reading.
constexpr render_rule DE_VERBALISE_RULES[] = {
    {DE_RULE_WORD, de_verbalise_word}, {DE_RULE_CUSTOM_PRONUNCIATION, de_verbalise_custom_pronunciation},
    {DE_RULE_PUNCTUATION, de_verbalise_punctuation}, {DE_RULE_CARDINAL, de_verbalise_cardinal},
    {DE_RULE_NEGATIVE, de_verbalise_negative}, {DE_RULE_RANGE, verbalise_range<DE_RANGE_READING>},
    {DE_RULE_ORDINAL, de_verbalise_ordinal}, {DE_RULE_SYMBOL, de_verbalise_symbol},
    {DE_RULE_DECIMAL, de_verbalise_decimal}, {DE_RULE_UNIT, de_verbalise_unit},
    {DE_RULE_ALPHANUMERIC, de_verbalise_alphanumeric}, {DE_RULE_TIME, de_verbalise_time},
    {DE_RULE_FRACTION, de_verbalise_fraction}, {DE_RULE_URL, de_verbalise_url}, {DE_RULE_MONEY, de_verbalise_money},
    {DE_RULE_ABBREVIATION, de_verbalise_abbreviation}, {DE_RULE_TELEPHONE, de_verbalise_telephone},
    {DE_RULE_DATE, de_verbalise_date}, {DE_RULE_PERIOD_LETTER, de_verbalise_period_letter},
};

// Only five rule classes take part in the spoken-to-written direction. Words go through the shared
// classify_word with the spoken weight table.
constexpr analyse_rule DE_CLASSIFY_RULES[] = {
    {DE_RULE_WORD, classify_word<DE_CLASSIFY_WEIGHTS>}, {DE_RULE_PUNCTUATION, de_classify_punctuation},
    {DE_RULE_CARDINAL, de_classify_cardinal}, {DE_RULE_SYMBOL, de_classify_symbol},
    {DE_RULE_DECIMAL, de_classify_decimal},
};

// Each convert rule matches a classify rule above, one for one and in the same order.
constexpr render_rule DE_CONVERT_RULES[] = {
    {DE_RULE_WORD, convert_word}, {DE_RULE_PUNCTUATION, convert_punctuation},
    {DE_RULE_CARDINAL, de_convert_cardinal}, {DE_RULE_SYMBOL, de_convert_symbol},
    {DE_RULE_DECIMAL, de_convert_decimal},
};

// Only the tag and verbalise tables must cover every rule class; the classify and convert tables
// are not checked here.
static_assert(std::size(DE_TAG_RULES) == DE_RULE_COUNT && std::size(DE_VERBALISE_RULES) == DE_RULE_COUNT,
              "a tag rule and a verbalise rule for every rule class");

// Letters, spelled keywords and spelled domains are read one character at a
// time; these classes hold ASCII only, so bytes are characters.
bool de_spelled_token(const norm_token *t) {
    // Alphanumeric text that is a decade in digits (80er) is read as a number, not spelled. A
    // top-level domain is spelled only when its table row says so.
    const uint32_t c = t->token_class;
    return (c == DE_CLASS_ALPHANUMERIC && !de_decade_digits(t->text)) || c == DE_CLASS_URL_KEYWORD ||
           c == DE_CLASS_INITIAL || c == DE_CLASS_SPELLED_LETTER ||
           (c == DE_CLASS_URL_DOMAIN && de_domain_is_spelled(t->table_index));
}

constexpr split_options DE_SPLIT_OPTIONS = split_options{}
    .with_match_single_character(false)
    .with_space_after_earlier_pieces(false)
    .with_piece_failure_keeps_status(false)
    .with_word_class(CLASS_WORD);
// Tokens chosen by de_spelled_token are cut byte by byte into letter and digit pieces, and empty
// pieces are kept.
constexpr spelled_cut DE_SPELLED_CUT = spelled_cut{}
    .with_spelled(de_spelled_token)
    .with_letter_class(DE_CLASS_SPELLED_LETTER)
    .with_digit_class(DE_CLASS_SPELLED_DIGIT)
    .with_mode(SPELLED_CUT_BYTES)
    .with_skip_empty(false);

// Spoken words: number words, operator words, decimal digits, spaces,
// KOMMA and the inflected ones that may count a scale word (EINER MILLIARDE)
// wait for the next word.
bool de_spoken_held(const norm_token *t) {
    return class_in(t, CLASS_CARDINAL, DE_CLASS_SYMBOL, DE_CLASS_DECIMAL_DIGITS) ||
           t->join_state == JOIN_SPACE || commit_word_is(t, "KOMMA") || de_inflected_one(t->original_text);
}

// Written text: a currency after a number (or after decimal digits, or after
// a space after a number) is complete, as is a space that follows neither a
// unit, an amount with its currency first (a scale word may follow: €3,2
// Mrd.) nor a lone period; any other class not complete at once waits.
bool de_written_held(const text_normalizer *, const norm_token *t) {
    // For €3,2 Mrd. the tokens before the blank are €3 (money), "," and 2. That is why the amount
    // is looked up two tokens back when a comma comes between.
    const norm_token *prev = t->prev;
    if (t->token_class == DE_CLASS_CURRENCY)
        return !(commit_is_number(prev) || class_in(prev, DE_CLASS_DECIMAL_DIGITS) ||
                 (class_in(prev, DE_CLASS_SPACE) && commit_is_number(prev->prev)));
    if (t->token_class != DE_CLASS_SPACE) return true;
    // A blank with no token before it is complete.
    if (!prev) return false;
    if (prev->token_class == DE_CLASS_UNIT) return true;
    const norm_token *amount = text_is(prev->prev, ",") ? prev->prev->prev : prev;
    if (class_in(amount, DE_CLASS_MONEY, DE_CLASS_NEGATIVE_MONEY)) return true;
    // A period holds the blank only when the token before it is not also a period. So the blank
    // after ".." is complete.
    return text_is(prev, ".") && !text_is(prev->prev, ".");
}

// Custom pronunciations and abbreviations are complete at once. "(" waits for a telephone area
// code and "/" for a fraction. Each listed rule gets the named check before it commits, and
// de_written_held decides the remaining cases.
constexpr written_commit DE_WRITTEN_COMMIT = written_commit{}
    .with_complete({CLASS_CUSTOM, DE_CLASS_ABBREVIATION})
    .with_symbol_class(DE_CLASS_SYMBOL)
    .with_symbol_waits({{"(", DE_RULE_TELEPHONE}, {"/", DE_RULE_FRACTION}})
    .with_checks({{DE_RULE_URL, SENTENCE_PERIOD},
        {DE_RULE_ABBREVIATION, SENTENCE_PERIOD},
        {DE_RULE_TIME, TIME},
        {DE_RULE_CARDINAL, PERIOD_AFTER_NUMBER},
        {DE_RULE_NEGATIVE, PERIOD_AFTER_NUMBER},
        {DE_RULE_DECIMAL, COMMA_AFTER_UNSIGNED},
        {DE_RULE_ORDINAL, PERIOD_AFTER_NUMBER}})
    .with_numbers({CLASS_CARDINAL, CLASS_NEGATIVE})
    .with_time_parts({DE_CLASS_TIME_MINUTES, DE_CLASS_TIME_HOUR})
    .with_short_class(DE_CLASS_ALPHANUMERIC)
    .with_held(de_written_held);

}  // namespace

// Weights by token class: of the tag rules (written text), then of the
// classify rules (spoken words).
constexpr class_weight_table<DE_CLASS_COUNT> DE_TAG_WEIGHTS = class_weights_by_name<DE_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 1}, {CLASS_CUSTOM, 100}, {CLASS_PUNCTUATION, 0.5f}, {CLASS_CARDINAL, 1},
    {CLASS_NEGATIVE, 1}, {CLASS_RANGE, 1}, {DE_CLASS_ORDINAL_0, 2.5f}, {DE_CLASS_NEGATIVE_ORDINAL_0, 2.5f},
    {DE_CLASS_ORDINAL_1, 2.5f}, {DE_CLASS_NEGATIVE_ORDINAL_1, 2.5f}, {DE_CLASS_ORDINAL_2, 2.5f},
    {DE_CLASS_NEGATIVE_ORDINAL_2, 2.5f}, {DE_CLASS_SYMBOL, 1.5f}, {DE_CLASS_ALPHANUMERIC, 0.5f},
    {DE_CLASS_DECIMAL_COMMA, 2}, {DE_CLASS_DECIMAL_DIGITS, 4}, {DE_CLASS_UNIT, 4}, {DE_CLASS_UNIT_PER, 2},
    {DE_CLASS_TIME_COLON, 3}, {DE_CLASS_TIME_MINUTES, 3}, {DE_CLASS_TIME_HOUR, 3}, {DE_CLASS_TIME_UHR, 3},
    {DE_CLASS_FRACTION_SLASH, 2}, {DE_CLASS_URL_DOT, 1}, {DE_CLASS_URL_COLON, 1}, {DE_CLASS_URL_KEYWORD, 3.9f},
    {DE_CLASS_URL_DOMAIN, 11}, {DE_CLASS_MONEY, 5}, {DE_CLASS_CURRENCY, 5}, {DE_CLASS_NEGATIVE_MONEY, 5},
    {DE_CLASS_ABBREVIATION, 5}, {DE_CLASS_PHONE_GROUP, 2}, {DE_CLASS_PHONE_AREA, 2}, {DE_CLASS_PHONE_SEPARATOR, 2},
    {DE_CLASS_DATE_SEPARATOR, 5}, {DE_CLASS_DATE_DAY, 5}, {DE_CLASS_DATE_MONTH, 5}, {DE_CLASS_DATE_YEAR, 5},
    {DE_CLASS_INITIAL, 2}, {DE_CLASS_INITIAL_PERIOD, 2}, {DE_CLASS_SPELLED_LETTER, 2}, {DE_CLASS_SPELLED_DIGIT, 2},
    {DE_CLASS_ORDINAL_PERIOD, 1}, {DE_CLASS_APOSTROPHE, 2}, {DE_CLASS_SPACE, 0.5f},
});

// The spoken side weighs nearly every class at 2. The exceptions are a plain word at 0.1, decimal
// digits at 5, and none and space below 1.
constexpr class_weight_table<DE_CLASS_COUNT> DE_CLASSIFY_WEIGHTS = class_weights_by_name<DE_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 0.1f}, {CLASS_CUSTOM, 2}, {CLASS_PUNCTUATION, 2}, {CLASS_CARDINAL, 2},
    {CLASS_NEGATIVE, 2}, {CLASS_RANGE, 2}, {DE_CLASS_ORDINAL_0, 2}, {DE_CLASS_NEGATIVE_ORDINAL_0, 2},
    {DE_CLASS_ORDINAL_1, 2}, {DE_CLASS_NEGATIVE_ORDINAL_1, 2}, {DE_CLASS_ORDINAL_2, 2},
    {DE_CLASS_NEGATIVE_ORDINAL_2, 2}, {DE_CLASS_SYMBOL, 2}, {DE_CLASS_ALPHANUMERIC, 2}, {DE_CLASS_DECIMAL_COMMA, 2},
    {DE_CLASS_DECIMAL_DIGITS, 5}, {DE_CLASS_UNIT, 2}, {DE_CLASS_UNIT_PER, 2}, {DE_CLASS_TIME_COLON, 2},
    {DE_CLASS_TIME_MINUTES, 2}, {DE_CLASS_TIME_HOUR, 2}, {DE_CLASS_TIME_UHR, 2}, {DE_CLASS_FRACTION_SLASH, 2},
    {DE_CLASS_URL_DOT, 2}, {DE_CLASS_URL_COLON, 2}, {DE_CLASS_URL_KEYWORD, 2}, {DE_CLASS_URL_DOMAIN, 2},
    {DE_CLASS_MONEY, 2}, {DE_CLASS_CURRENCY, 2}, {DE_CLASS_NEGATIVE_MONEY, 2}, {DE_CLASS_ABBREVIATION, 2},
    {DE_CLASS_PHONE_GROUP, 2}, {DE_CLASS_PHONE_AREA, 2}, {DE_CLASS_PHONE_SEPARATOR, 2},
    {DE_CLASS_DATE_SEPARATOR, 2}, {DE_CLASS_DATE_DAY, 2}, {DE_CLASS_DATE_MONTH, 2}, {DE_CLASS_DATE_YEAR, 2},
    {DE_CLASS_INITIAL, 2}, {DE_CLASS_INITIAL_PERIOD, 2}, {DE_CLASS_SPELLED_LETTER, 2}, {DE_CLASS_SPELLED_DIGIT, 2},
    {DE_CLASS_ORDINAL_PERIOD, 2}, {DE_CLASS_APOSTROPHE, 2}, {DE_CLASS_SPACE, 0.5f},
});

// These roles tell the shared passes which German classes are the date parts, the space,
// punctuation, custom and apostrophe classes. The run start, end and follow classes are also set
// here. CLASS_NONE marks that no class is set aside for spelled output.
constexpr class_roles de_class_roles = class_roles{}
    .with_date_day(DE_CLASS_DATE_DAY)
    .with_date_month(DE_CLASS_DATE_MONTH)
    .with_date_year(DE_CLASS_DATE_YEAR)
    .with_date_separator(DE_CLASS_DATE_SEPARATOR)
    .with_run_start(CLASS_WORD)
    .with_run_end(DE_CLASS_APOSTROPHE)
    .with_run_follow(DE_CLASS_SPACE)
    .with_space_class(DE_CLASS_SPACE)
    .with_punctuation_class(CLASS_PUNCTUATION)
    .with_custom_class(CLASS_CUSTOM)
    .with_attached_class(DE_CLASS_APOSTROPHE)
    .with_spelled_class(CLASS_NONE)
    .with_rendered_spelled_class(CLASS_NONE);

// When tokens merge, an ordinal class on the last token wins, tested as any class numbered from
// DE_CLASS_ORDINAL_0 to DE_CLASS_NEGATIVE_ORDINAL_2. A money ending stays money after a cardinal
// and becomes negative money after anything else; in every other case the first token's class is
// kept.
uint32_t de_merged_class(uint32_t first, uint32_t last) {
    if (last >= DE_CLASS_ORDINAL_0 && last <= DE_CLASS_NEGATIVE_ORDINAL_2) return last;
    if (last == DE_CLASS_MONEY) return first == CLASS_CARDINAL ? DE_CLASS_MONEY : DE_CLASS_NEGATIVE_MONEY;
    return first;
}

// Only "." separates German digit groups, as in 1.234.567. A null text never does.
bool de_is_group_separator(const char *text) { return text && strcmp(text, ".") == 0; }

// The next token joins when it is a word or an apostrophe. A month also joins when the current
// token is an apostrophe.
bool de_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == CLASS_WORD || next_class == DE_CLASS_APOSTROPHE ||
           (current_class == DE_CLASS_APOSTROPHE && next_class == DE_CLASS_DATE_MONTH);
}

constexpr merge_callbacks DE_MERGE_CALLBACKS = {de_merged_class, de_is_group_separator, de_classes_joinable};

// Assembles the German tables, callbacks and options into one rule set for with_shared_defaults.
// The unit trie reads DE_UNIT_COUNT symbols from the symbol column of DE_UNIT_NAMES. Failures are
// reported under the German analyser and renderer step ids. The character options add umlauts and
// ß as letters, keep the hyphen out of the letters, and list the punctuation and symbol sets.
constexpr language_rules DE_RULES = with_shared_defaults(language_rules{}
    .with_rule_class_count(DE_RULE_COUNT)
    .with_tag_rules(rule_table(DE_TAG_RULES))
    .with_classify_rules(rule_table(DE_CLASSIFY_RULES))
    .with_verbalise_rules(rule_table(DE_VERBALISE_RULES))
    .with_convert_rules(rule_table(DE_CONVERT_RULES))
    .with_roles(&de_class_roles)
    .with_unit_symbols(DE_UNIT_SYMBOLS.text)
    .with_unit_symbol_count(DE_UNIT_COUNT)
    .with_unit_trie_pushes_build_step(false)
    .with_analyser_failure_id(STEP_DE_ANALYSER)
    .with_renderer_failure_id(STEP_DE_RENDERER)
    .with_merge(&DE_MERGE_CALLBACKS)
    .with_spelled(&DE_SPELLED_CUT)
    .with_split(&DE_SPLIT_OPTIONS)
    .with_characters(language_characters{}
        .with_is_letter(latin_letter)
        .with_letters("Ä ä Ö ö Ü ü ß")
        .with_hyphen_is_letter(false)
        .with_spells_letters(true)
        .with_punctuation(". : , \" ? ! \n")
        .with_symbols_before("@ % & \n _ ( ) [ ] °C ºC °F ºF ° º")
        .with_symbols_after("+ = × ÷ / — ― … ” “ „")
        .with_alphabet_without("#")
        .with_alphabet_after("ẞ"))
    .with_spoken_held(de_spoken_held)
    .with_written_commit(&DE_WRITTEN_COMMIT)
    .with_written_reads_lexicon(true));

