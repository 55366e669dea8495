// Italian analyser and renderer: rule tables, merge callbacks, the classes and
// options the shared finish pass and splitter read, and the constant tables.
#include <string.h>

#include <iterator>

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

// Each of the twenty rule classes is paired with its written-text tag function; the entries follow
// the order of it_rule_class, and the static_assert below checks that there are as many entries as
// rule classes.
constexpr analyse_rule IT_TAG_RULES[] = {
    {IT_RULE_WORD, it_tag_word}, {IT_RULE_CUSTOM_PRONUNCIATION, it_tag_custom_pronunciation},
    {IT_RULE_PUNCTUATION, it_tag_punctuation}, {IT_RULE_CARDINAL, it_tag_cardinal},
    {IT_RULE_NEGATIVE, it_tag_negative}, {IT_RULE_RANGE, it_tag_range}, {IT_RULE_ORDINAL, it_tag_ordinal},
    {IT_RULE_NEGATIVE_ORDINAL, it_tag_negative_ordinal}, {IT_RULE_SYMBOL, it_tag_symbol},
    {IT_RULE_DECIMAL, it_tag_decimal}, {IT_RULE_UNIT, it_tag_unit}, {IT_RULE_ALPHANUMERIC, it_tag_alphanumeric},
    {IT_RULE_TIME, it_tag_time}, {IT_RULE_FRACTION, it_tag_fraction}, {IT_RULE_URL, it_tag_url},
    {IT_RULE_MONEY, it_tag_money}, {IT_RULE_ABBREVIATION, it_tag_abbreviation},
    {IT_RULE_TELEPHONE, it_tag_telephone}, {IT_RULE_DATE, it_tag_date},
    {IT_RULE_PERIOD_LETTER, it_tag_period_letter},
};

// These are flagged rules: each one reports through its handled flag whether it read the token.
// IT_RULES passes them as flagged rules and leaves the plain verbalise list empty, so they run
// only through it_verbalise_token.
constexpr flagged_render_rule IT_VERBALISE_RULES[] = {
    {IT_RULE_WORD, it_verbalise_word}, {IT_RULE_CUSTOM_PRONUNCIATION, it_verbalise_custom_pronunciation},
    {IT_RULE_PUNCTUATION, it_verbalise_punctuation}, {IT_RULE_CARDINAL, it_verbalise_cardinal},
    {IT_RULE_NEGATIVE, it_verbalise_negative}, {IT_RULE_RANGE, it_verbalise_range},
    {IT_RULE_ORDINAL, it_verbalise_ordinal}, {IT_RULE_NEGATIVE_ORDINAL, it_verbalise_negative_ordinal},
    {IT_RULE_SYMBOL, it_verbalise_symbol}, {IT_RULE_DECIMAL, it_verbalise_decimal},
    {IT_RULE_UNIT, it_verbalise_unit}, {IT_RULE_ALPHANUMERIC, it_verbalise_alphanumeric},
    {IT_RULE_TIME, it_verbalise_time}, {IT_RULE_FRACTION, it_verbalise_fraction}, {IT_RULE_URL, it_verbalise_url},
    {IT_RULE_MONEY, it_verbalise_money}, {IT_RULE_ABBREVIATION, it_verbalise_abbreviation},
    {IT_RULE_TELEPHONE, it_verbalise_telephone}, {IT_RULE_DATE, it_verbalise_date},
    {IT_RULE_PERIOD_LETTER, it_verbalise_period_letter},
};

// Spoken-to-written classify rules cover only five classes: word, punctuation, cardinal, symbol
// and decimal. Words go through the shared classify_word, which takes its weights from
// IT_CLASSIFY_CLASS_WEIGHTS.
constexpr analyse_rule IT_CLASSIFY_RULES[] = {
    {IT_RULE_WORD, classify_word<IT_CLASSIFY_CLASS_WEIGHTS>}, {IT_RULE_PUNCTUATION, it_classify_punctuation},
    {IT_RULE_CARDINAL, it_classify_cardinal}, {IT_RULE_SYMBOL, it_classify_symbol},
    {IT_RULE_DECIMAL, it_classify_decimal},
};

// Convert rules cover the same five classes as the classify rules; words and punctuation use the
// shared converters.
constexpr render_rule IT_CONVERT_RULES[] = {
    {IT_RULE_WORD, convert_word}, {IT_RULE_PUNCTUATION, convert_punctuation},
    {IT_RULE_CARDINAL, it_convert_cardinal}, {IT_RULE_SYMBOL, it_convert_symbol},
    {IT_RULE_DECIMAL, it_convert_decimal},
};

// The check compares counts only, so a new rule class needs an entry in both tables and in the
// enum before it compiles.
static_assert(std::size(IT_TAG_RULES) == IT_RULE_COUNT && std::size(IT_VERBALISE_RULES) == IT_RULE_COUNT,
              "a tag rule and a verbalise rule for every rule class");

// it_verbalise_token is the per-token render step, so the flagged-rule dispatch and the article
// hand-over run for every token.
constexpr renderer_ops IT_RENDERER_OPS = {renderer_destroy_plain, it_verbalise_token, dispatch_convert};

// Classes cut into one character per token by the finish pass.
bool spelled_class(uint32_t c) {
    // Only these four classes are always spelled; URL domains depend on their table row, which
    // it_spelled_token checks.
    return c == IT_CLASS_ALPHANUMERIC || c == IT_CLASS_URL_KEYWORD || c == IT_CLASS_INITIAL ||
           c == IT_CLASS_SPELLED_LETTER;
}

// Top-level domains from IT_FIRST_SPELLED_DOMAIN on are spelled out; the
// ones before are read as words.
bool domain_spelled(int32_t index) { return index >= IT_FIRST_SPELLED_DOMAIN && index < IT_DOMAIN_COUNT; }

// Spelled tokens are cut by characters, so a multi-byte character stays whole.
bool it_spelled_token(const norm_token *t) {
    // The class alone decides spelling except for URL domains, where the row in IT_DOMAINS
    // decides.
    const uint32_t c = t->token_class;
    // With IT_FIRST_SPELLED_DOMAIN 20 and IT_DOMAIN_COUNT 76, table_index 19 is read as a word, 20
    // through 75 are spelled, and a negative or too-large index is not spelled.
    return spelled_class(c) || (c == IT_CLASS_URL_DOMAIN && domain_spelled(t->table_index));
}

// The shared splitter reads these options through with_split in IT_RULES.
constexpr split_options IT_SPLIT_OPTIONS = split_options{}
    .with_match_single_character(true)
    .with_space_after_earlier_pieces(false)
    .with_piece_failure_keeps_status(true)
    .with_word_class(CLASS_WORD);
// The finish pass uses it_spelled_token to pick tokens to cut; letter pieces get
// IT_CLASS_SPELLED_LETTER and digit pieces get IT_CLASS_SPELLED_DIGIT.
constexpr spelled_cut IT_SPELLED_CUT = spelled_cut{}
    .with_spelled(it_spelled_token)
    .with_letter_class(IT_CLASS_SPELLED_LETTER)
    .with_digit_class(IT_CLASS_SPELLED_DIGIT)
    .with_mode(SPELLED_CUT_CHARACTERS_OR_BYTE)
    .with_skip_empty(true);

// Spoken words: number words, operator words, decimal digits, spaces and the
// words of an operator or a decimal wait for the next word. E waits too: in
// a number (CENTO E TRE) it is a number word, which waits anyway, and a lone
// E comes out the same one word later, so holding it changes no text.
bool it_spoken_held(const norm_token *t) {
    // Matches are on whole upper-case words, and the first match ends the loop; PERO, for example,
    // is not held by this list.
    for (const char *w : {"MOLTIPLICATO", "DIVISO", "UGUALE", "PER", "VIRGOLA", "E"})
        if (commit_word_is(t, w)) return true;
    // Cardinals, symbols and decimal digits wait whatever their text, and so does any token whose
    // join state is a space.
    return class_in(t, CLASS_CARDINAL, IT_CLASS_SYMBOL, IT_CLASS_DECIMAL_DIGITS) ||
           t->join_state == JOIN_SPACE;
}

// Written text: a currency waits; a token followed by a space is complete; a
// space waits after a written 1 or -1 or a unit; any other class not
// complete at once waits.
bool it_written_held(const text_normalizer *, const norm_token *t) {
    // A currency waits even when a space follows it, so this test must come before the space-after
    // test.
    if (t->token_class == IT_CLASS_CURRENCY) return true;
    // A token that has a successor with a space before it is complete, unless it is a currency.
    if (t->next && t->space_after) return false;
    // From here on, any non-space token waits; it reached this line with no successor or no space
    // after it.
    if (t->token_class != IT_CLASS_SPACE) return true;
    // A space waits only after a written 1 or -1 (the nearest word, skipping spaces) or directly
    // after a unit. For "1 " the space waits, so the word after it can still decide how the 1 is
    // read.
    return class_in(token_prev_word(t), IT_CLASS_ONE, IT_CLASS_MINUS_ONE) ||
           class_in(t->prev, IT_CLASS_UNIT);
}

// Custom pronunciations and abbreviations commit at once. A ( or / symbol waits on the telephone
// or fraction rule, and each check pairs a rule with the trailing-punctuation test named beside
// it. The list of time parts is empty.
constexpr written_commit IT_WRITTEN_COMMIT = written_commit{}
    .with_complete({CLASS_CUSTOM, IT_CLASS_ABBREVIATION})
    .with_symbol_class(IT_CLASS_SYMBOL)
    .with_symbol_waits({{"(", IT_RULE_TELEPHONE}, {"/", IT_RULE_FRACTION}})
    .with_checks({{IT_RULE_URL, SENTENCE_PERIOD},
        {IT_RULE_ABBREVIATION, SENTENCE_PERIOD},
        {IT_RULE_TIME, COLON_AFTER_HOUR},
        {IT_RULE_CARDINAL, PERIOD_AFTER_NUMBER},
        {IT_RULE_NEGATIVE, PERIOD_AFTER_NUMBER},
        {IT_RULE_DECIMAL, COMMA_AFTER_NUMBER}})
    .with_numbers({CLASS_CARDINAL, CLASS_NEGATIVE, IT_CLASS_ONE, IT_CLASS_MINUS_ONE})
    .with_time_parts({})
    .with_short_class(CLASS_NONE)  // no TIME check
    .with_held(it_written_held);

}  // namespace

// Weights by token class: of the tag rules (written text), then of the
// classify rules (spoken words).
constexpr class_weight_table<IT_CLASS_COUNT> IT_TAG_CLASS_WEIGHTS = class_weights_by_name<IT_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 1}, {CLASS_CUSTOM, 100}, {CLASS_PUNCTUATION, 0.5f}, {CLASS_CARDINAL, 1},
    {CLASS_NEGATIVE, 1}, {CLASS_RANGE, 1}, {IT_CLASS_ORDINAL, 5}, {IT_CLASS_ORDINAL_FEMININE, 5},
    {IT_CLASS_SYMBOL, 1}, {IT_CLASS_ALPHANUMERIC, 0.5f}, {IT_CLASS_DECIMAL_COMMA, 2}, {IT_CLASS_DECIMAL_DIGITS, 4},
    {IT_CLASS_UNIT, 4}, {IT_CLASS_UNIT_PER, 2}, {IT_CLASS_TIME_COLON, 3}, {IT_CLASS_TIME_MINUTES, 3},
    {IT_CLASS_TIME_HOUR, 3}, {IT_CLASS_UNUSED, 3}, {IT_CLASS_FRACTION_SLASH, 2}, {IT_CLASS_URL_DOT, 1},
    {IT_CLASS_URL_COLON, 1}, {IT_CLASS_URL_KEYWORD, 10}, {IT_CLASS_URL_DOMAIN, 11}, {IT_CLASS_MONEY, 5},
    {IT_CLASS_CURRENCY, 5}, {IT_CLASS_NEGATIVE_MONEY, 5}, {IT_CLASS_ABBREVIATION, 5}, {IT_CLASS_PHONE_GROUP, 2},
    {IT_CLASS_PHONE_AREA, 2}, {IT_CLASS_PHONE_SEPARATOR, 2}, {IT_CLASS_DATE_SEPARATOR, 5}, {IT_CLASS_DATE_DAY, 5},
    {IT_CLASS_DATE_MONTH, 5}, {IT_CLASS_DATE_YEAR, 5}, {IT_CLASS_INITIAL, 2}, {IT_CLASS_INITIAL_PERIOD, 2},
    {IT_CLASS_SPELLED_LETTER, 2}, {IT_CLASS_SPELLED_DIGIT, 2}, {IT_CLASS_SPACE, 0.5f},
    {IT_CLASS_NEGATIVE_ORDINAL, 5}, {IT_CLASS_NEGATIVE_ORDINAL_FEMININE, 5}, {IT_CLASS_ONE, 1},
    {IT_CLASS_MINUS_ONE, 1}, {IT_CLASS_APOSTROPHE, 2},
});

// In spoken words, every class weighs 2 except NONE (0), WORD (0.1), SPACE (0.5) and
// DECIMAL_DIGITS (5). A plain word therefore weighs far less here than under the tag weights,
// where WORD weighs 1.
constexpr class_weight_table<IT_CLASS_COUNT> IT_CLASSIFY_CLASS_WEIGHTS = class_weights_by_name<IT_CLASS_COUNT>({
    {CLASS_NONE, 0}, {CLASS_WORD, 0.1f}, {CLASS_CUSTOM, 2}, {CLASS_PUNCTUATION, 2}, {CLASS_CARDINAL, 2},
    {CLASS_NEGATIVE, 2}, {CLASS_RANGE, 2}, {IT_CLASS_ORDINAL, 2}, {IT_CLASS_ORDINAL_FEMININE, 2},
    {IT_CLASS_SYMBOL, 2}, {IT_CLASS_ALPHANUMERIC, 2}, {IT_CLASS_DECIMAL_COMMA, 2}, {IT_CLASS_DECIMAL_DIGITS, 5},
    {IT_CLASS_UNIT, 2}, {IT_CLASS_UNIT_PER, 2}, {IT_CLASS_TIME_COLON, 2}, {IT_CLASS_TIME_MINUTES, 2},
    {IT_CLASS_TIME_HOUR, 2}, {IT_CLASS_UNUSED, 2}, {IT_CLASS_FRACTION_SLASH, 2}, {IT_CLASS_URL_DOT, 2},
    {IT_CLASS_URL_COLON, 2}, {IT_CLASS_URL_KEYWORD, 2}, {IT_CLASS_URL_DOMAIN, 2}, {IT_CLASS_MONEY, 2},
    {IT_CLASS_CURRENCY, 2}, {IT_CLASS_NEGATIVE_MONEY, 2}, {IT_CLASS_ABBREVIATION, 2}, {IT_CLASS_PHONE_GROUP, 2},
    {IT_CLASS_PHONE_AREA, 2}, {IT_CLASS_PHONE_SEPARATOR, 2}, {IT_CLASS_DATE_SEPARATOR, 2}, {IT_CLASS_DATE_DAY, 2},
    {IT_CLASS_DATE_MONTH, 2}, {IT_CLASS_DATE_YEAR, 2}, {IT_CLASS_INITIAL, 2}, {IT_CLASS_INITIAL_PERIOD, 2},
    {IT_CLASS_SPELLED_LETTER, 2}, {IT_CLASS_SPELLED_DIGIT, 2}, {IT_CLASS_SPACE, 0.5f},
    {IT_CLASS_NEGATIVE_ORDINAL, 2}, {IT_CLASS_NEGATIVE_ORDINAL_FEMININE, 2}, {IT_CLASS_ONE, 2},
    {IT_CLASS_MINUS_ONE, 2}, {IT_CLASS_APOSTROPHE, 2},
});

// The run roles start a run at a word, end it at an apostrophe and continue it through a space.
// The spelled and rendered-spelled roles both name IT_CLASS_SPELLED_LETTER.
constexpr class_roles it_class_roles = class_roles{}
    .with_date_day(IT_CLASS_DATE_DAY)
    .with_date_month(IT_CLASS_DATE_MONTH)
    .with_date_year(IT_CLASS_DATE_YEAR)
    .with_date_separator(IT_CLASS_DATE_SEPARATOR)
    .with_run_start(CLASS_WORD)
    .with_run_end(IT_CLASS_APOSTROPHE)
    .with_run_follow(IT_CLASS_SPACE)
    .with_space_class(IT_CLASS_SPACE)
    .with_punctuation_class(CLASS_PUNCTUATION)
    .with_custom_class(CLASS_CUSTOM)
    .with_attached_class(IT_CLASS_APOSTROPHE)
    .with_spelled_class(IT_CLASS_SPELLED_LETTER)
    .with_rendered_spelled_class(IT_CLASS_SPELLED_LETTER);

// Decides the class of two merged tokens from the first and last classes. A CARDINAL or ONE start
// takes the last class only when that is an ordinal, money or a cardinal. Every other start takes
// the negative branch.
uint32_t it_merged_class(uint32_t first, uint32_t last) {
    // Example: CARDINAL followed by MONEY gives MONEY. CARDINAL followed by UNIT keeps CARDINAL,
    // and ONE followed by ONE keeps ONE.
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

// Only a lone period separates digit groups, as in 1.234.567; "..." and "," do not.
bool it_is_group_separator(const char *text) { return strcmp(text, ".") == 0; }

// A word or an apostrophe may always join the current token. A date month may join only when the
// current token is an apostrophe.
bool it_classes_joinable(uint32_t next_class, uint32_t current_class) {
    return next_class == CLASS_WORD || next_class == IT_CLASS_APOSTROPHE ||
           (current_class == IT_CLASS_APOSTROPHE && next_class == IT_CLASS_DATE_MONTH);
}

constexpr merge_callbacks IT_MERGE_CALLBACKS = {it_merged_class, it_is_group_separator, it_classes_joinable};

// After the rules: a written 1 or -1 right before a token that a rule read
// (or before another written 1 or -1) is read UNO or MENO UNO; one before a
// word, a unit or a currency keeps the article the word gave it.
qx_status_t it_verbalise_token(language_renderer *r, norm_token *t, token_list *) {
    // The handled flag starts at 0, so it stays 0 when no flagged rule matches the token's class.
    uint8_t handled = 0;
    // The token's own rule runs first, so the 1 or -1 before it is re-read only after this token
    // has its reading.
    qx_status_t st = dispatch_render_flagged(r, t, &handled);
    if (st != QX_STATUS_SUCCESS) return st;
    // The hand-over is tried only after a rule read the token, or when the token is itself a
    // written 1 or -1. The second case lets a run such as "-1 1" read the earlier one as MENO UNO.
    if (!handled && t->token_class != IT_CLASS_ONE && t->token_class != IT_CLASS_MINUS_ONE) return QX_STATUS_SUCCESS;
    // token_prev_word skips spaces, so "1 5" looks past the blank to the 1.
    norm_token *p = token_prev_word(t);
    if (!p || (p->token_class != IT_CLASS_ONE && p->token_class != IT_CLASS_MINUS_ONE)) return QX_STATUS_SUCCESS;
    // A failed copy is reported as out of memory. The header states that rendered_to_previous_unit
    // frees the reading whether it succeeds or fails.
    char *reading = mem_strdup(p->token_class == IT_CLASS_ONE ? "UNO" : "MENO UNO");
    st = reading ? rendered_to_previous_unit(t, &reading) : tn_out_of_memory();
    // The step is pushed only on failure, after any step pushed inside the hand-over.
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_IT_ARTICLE_HAND_OVER);
    return st;
}

// Plain verbalise rules are left empty: the renderer ops send each token to it_verbalise_token,
// which dispatches the flagged table. The character set adds the Italian accented vowels as
// letters, and a hyphen is not counted as a letter.
constexpr language_rules IT_RULES = with_shared_defaults(language_rules{}
    .with_rule_class_count(IT_RULE_COUNT)
    .with_tag_rules(rule_table(IT_TAG_RULES))
    .with_classify_rules(rule_table(IT_CLASSIFY_RULES))
    .with_verbalise_rules({})
    .with_convert_rules(rule_table(IT_CONVERT_RULES))
    .with_flagged_verbalise_rules(rule_table(IT_VERBALISE_RULES))  // it_verbalise_token runs them
    .with_roles(&it_class_roles)
    .with_unit_symbols(IT_UNIT_SYMBOLS.text)
    .with_unit_symbol_count(IT_UNIT_COUNT)
    .with_unit_trie_pushes_build_step(false)
    .with_renderer(&IT_RENDERER_OPS)
    .with_analyser_failure_id(STEP_IT_ANALYSER)
    .with_renderer_failure_id(STEP_IT_RENDERER)
    .with_merge(&IT_MERGE_CALLBACKS)
    .with_spelled(&IT_SPELLED_CUT)
    .with_split(&IT_SPLIT_OPTIONS)
    .with_characters(language_characters{}
        .with_is_letter(latin_letter)
        .with_letters("À à È è É é Ì ì Ò ò Ù ù")
        .with_hyphen_is_letter(false)
        .with_spells_letters(true)
        .with_punctuation(". : , \" ? ! \n")
        .with_symbols_before("°C ºC °F ºF")
        .with_symbols_after("+ = × ÷ / ª # @ % & \n _ ( ) [ ] ° º — ― … ” “")
        .with_alphabet_after("ª ʒ ʣ ʃ ʧ ŋ ɔ ɛ ɲ ʎ"))
    .with_spoken_held(it_spoken_held)
    .with_written_commit(&IT_WRITTEN_COMMIT)
    .with_written_reads_lexicon(true));

