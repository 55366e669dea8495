// Portuguese spoken-to-written rules: number words to digits, decimals with a
// comma, operator words to their signs between numbers, and NÚMERO to n.º.
#include <string.h>

#include <initializer_list>
#include <iterator>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

// Supplies the Portuguese word tables and small lookup functions that the shared spoken-number
// engine needs, and bundles them into the PT_OPERATOR_WORDS, PT_DECIMALS and PT_NUMBERS settings.
// The pt_* entry points below only forward to the shared classify, convert and match routines with
// those settings. Word values come from linear scans of null-terminated tables, and first-letter
// checks turn most non-number words away before any scan. PT_NUMBERS and pt_number_word_breaks
// refer to each other, so word-break checks run against the same Portuguese settings the
// classifiers use.
struct word_value {
    const char *word;
    int value;
};

// Index equals value, so pt_tens_value returns the position of the match; ZERO sits at index 0 and
// the scans over this array start at 1.
constexpr const char *UNIT_WORDS[] = {"ZERO",  "UM",      "DOIS",      "TRÊS",      "QUATRO",  "CINCO",    "SEIS",
                                  "SETE",  "OITO",    "NOVE",      "DEZ",       "ONZE",    "DOZE",     "TREZE",
                                  "CATORZE", "QUINZE", "DEZASSEIS", "DEZASSETE", "DEZOITO", "DEZANOVE"};
static_assert(std::size(UNIT_WORDS) == 20, "a word for every number below twenty");

// UM and DOIS are matched earlier in UNIT_WORDS by pt_tens_value, so of the units here only the
// feminine UMA and DUAS are ever reached; QUARENTA, for example, gives 40.
constexpr word_value TENS_WORDS[] = {{"UM", 1},        {"UMA", 1},       {"DOIS", 2},     {"DUAS", 2},
                                 {"VINTE", 20},    {"TRINTA", 30},   {"QUARENTA", 40}, {"CINQUENTA", 50},
                                 {"SESSENTA", 60}, {"SETENTA", 70},  {"OITENTA", 80}, {"NOVENTA", 90},
                                 {nullptr, 0}};

// Masculine and feminine hundreds map to the same value, and CEM and CENTO both give 100, so
// gender never changes the number read.
constexpr word_value HUNDREDS_WORDS[] = {
    {"CEM", 100},          {"CENTO", 100},        {"DUZENTOS", 200},   {"TREZENTOS", 300},  {"QUATROCENTOS", 400},
    {"QUINHENTOS", 500},   {"SEISCENTOS", 600},   {"SETECENTOS", 700}, {"OITOCENTOS", 800}, {"NOVECENTOS", 900},
    {"DUZENTAS", 200},     {"TREZENTAS", 300},    {"QUATROCENTAS", 400}, {"QUINHENTAS", 500}, {"SEISCENTAS", 600},
    {"SETECENTAS", 700},   {"OITOCENTAS", 800},   {"NOVECENTAS", 900}, {nullptr, 0}};

// Values are powers of ten, not amounts: MILHÕES gives 6, a factor of 10^6, while BILIÃO gives 12
// and BILHÃO 9. The M/B test in multiplier_power relies on every entry starting with one of those
// letters.
const word_value MULTIPLIERS[] = {{"BILIÃO", 12}, {"BILIÕES", 12}, {"BILHÃO", 9}, {"BILHÕES", 9},
                                  {"MILHÃO", 6},  {"MILHÕES", 6},  {"MIL", 3},    {nullptr, 0}};

// Only digits 0 to 9, with the feminine UMA and DUAS; DEZ and above are absent, so digit_value
// rejects them.
const word_value DIGIT_WORDS[] = {{"ZERO", 0}, {"UM", 1},   {"DOIS", 2}, {"TRÊS", 3}, {"QUATRO", 4},
                                  {"CINCO", 5}, {"SEIS", 6}, {"SETE", 7}, {"OITO", 8}, {"NOVE", 9},
                                  {"UMA", 1},  {"DUAS", 2}, {nullptr, 0}};

constexpr const char *UNIT_GROUP[] = {"UM",   "UMA",  "DOIS", "DUAS", "TRÊS", "QUATRO",
                                  "CINCO", "SEIS", "SETE", "OITO", "NOVE", nullptr};
constexpr const char *TENS_GROUP[] = {"VINTE",    "TRINTA",  "QUARENTA", "CINQUENTA",
                                  "SESSENTA", "SETENTA", "OITENTA",  "NOVENTA", nullptr};

// Stops at the first entry with a null word; the first match wins, and `missing` comes back when
// nothing matches.
int lookup(const word_value *table, const char *w, int missing) {
    for (const word_value *e = table; e->word; e++)
        if (text_equals(w, e->word)) return e->value;
    return missing;
}

float weight(const norm_token *t) { return class_weight(PT_CLASSIFY_WEIGHTS.weight, PT_CLASS_COUNT, t->token_class); }
// Every multiplier starts with M or B: other words are not looked up.
int multiplier_power(const char *w) { return w[0] == 'M' || w[0] == 'B' ? lookup(MULTIPLIERS, w, 0) : 0; }
// The first letters of the number words: most words are turned away by theirs.
constexpr uint32_t NUMBER_INITIALS = [] {
    // Starts at 1, leaving ZERO out; pt_tens_value skips it too, so ZERO never has a number value
    // here.
    uint32_t bits = 0;
    for (int i = 1; i < 20; i++) bits |= first_letter_bit(UNIT_WORDS[i]);
    for (const word_value &e : TENS_WORDS) bits |= first_letter_bit(e.word);
    for (const word_value &e : HUNDREDS_WORDS) bits |= first_letter_bit(e.word);
    return bits;
}();
int number_value(const char *w) {
    // The tables behind the two functions share no word, so the sum is the single matching value:
    // TRINTA gives 30 + 0, QUINHENTAS gives 0 + 500, and an unknown word gives 0.
    return (first_letter_bit(w) & NUMBER_INITIALS) ? pt_tens_value(w) + pt_hundreds_value(w) : 0;
}
// A miss returns -1 because 0 is already the value of ZERO.
int digit_value(const char *w) { return lookup(DIGIT_WORDS, w, -1); }

// The words of each rank, listed by their first letter: the units, the
// teens (DEZ to DEZANOVE), the tens and the hundreds.
constexpr words_by_letter<12> RANKS = [] {
    words_by_letter<12> r;
    r.add_all(UNIT_GROUP, 1);
    for (int i = 10; i < (int)std::size(UNIT_WORDS); i++) r.add(UNIT_WORDS[i], 2);
    r.add_all(TENS_GROUP, 3);
    for (const word_value &e : HUNDREDS_WORDS)
        if (e.word) r.add(e.word, 4);
    return r;
}();
int word_rank(const char *w) { return RANKS.value_of(w); }

// One sign shared by POR, VEZES and MULTIPLICADO POR, so all three convert alike.
const char *const TIMES_SIGN = "\xC3\x97";

// Unused word slots are null. POR alone is a times sign in SIGN_WORDS, while POR CENTO here maps
// to %.
const operator_phrase SIGN_PHRASES[] = {
    {{"É", "IGUAL", "A"}, "=", 3, OPERATOR_BEFORE_NUMBER},
    {{"POR", "CENTO", nullptr}, "%", 1, OPERATOR_PERCENT_OR_TIMES},
    {{"MULTIPLICADO", "POR", nullptr}, TIMES_SIGN, 2, OPERATOR_BEFORE_NUMBER},
    {{"DIVIDIDO", "POR", nullptr}, "/", 2, OPERATOR_BEFORE_NUMBER},
};
// Four different words (É, SÃO, DÁ, IGUAL) all give =.
const operator_single SIGN_WORDS[] = {
    {"MAIS", "+"}, {"MENOS", "-"}, {"POR", TIMES_SIGN}, {"VEZES", TIMES_SIGN}, {"SOBRE", "/"},
    {"É", "="},    {"SÃO", "="},   {"DÁ", "="},        {"IGUAL", "="},
};
// Counts come from std::size of the arrays, so a row added to either array needs no other change
// here.
constexpr operator_words PT_OPERATOR_WORDS = operator_words{}
    .with_phrases(SIGN_PHRASES)
    .with_phrase_count((int32_t)std::size(SIGN_PHRASES))
    .with_singles(SIGN_WORDS)
    .with_single_count((int32_t)std::size(SIGN_WORDS))
    .with_decimal_comma_class(PT_CLASS_DECIMAL_COMMA)
    .with_decimal_digit_class(PT_CLASS_DECIMAL_DIGITS)
    .with_number_word_breaks(pt_number_word_breaks);

// Exact byte comparison against the uppercase forms, unlike the table lookups, which go through
// text_equals.
bool is_fraction(const char *w) { return strcmp(w, "MEIO") == 0 || strcmp(w, "MEIA") == 0; }
// MIL is not a plural scale; the first-letter test rejects most words before any string
// comparison.
bool is_plural_scale(const char *w) {
    return (w[0] == 'M' || w[0] == 'B') &&
           (strcmp(w, "MILHÕES") == 0 || strcmp(w, "BILHÕES") == 0 || strcmp(w, "BILIÕES") == 0);
}
constexpr decimal_words PT_DECIMALS = decimal_words{}
    .with_comma_class(PT_CLASS_DECIMAL_COMMA)
    .with_digit_class(PT_CLASS_DECIMAL_DIGITS)
    .with_zero("ZERO")
    .with_number_word_breaks(pt_number_word_breaks)
    .with_scale_power(multiplier_power)
    .with_is_fraction(is_fraction);

// Gathers every table and helper above into the settings the shared engine reads: E joins number
// parts, NÚMERO is the number word, VÍRGULA the decimal comma, UM and UMA are listed as articles,
// and CEM is the hundred said alone.
constexpr spoken_numbers PT_NUMBERS = spoken_numbers{}
    .with_classify_weights(PT_CLASSIFY_WEIGHTS.weight)
    .with_weight_count(PT_CLASS_COUNT)
    .with_operator_class(PT_CLASS_SYMBOL)
    .with_comma_class(PT_CLASS_DECIMAL_COMMA)
    .with_decimal_class(PT_CLASS_DECIMAL_DIGITS)
    .with_zero("ZERO")
    .with_conjunction("E")
    .with_number_word("NÚMERO")
    .with_comma_word("VÍRGULA")
    .with_percent({"POR", "CENTO"})
    .with_number_value(number_value)
    .with_multiplier_power(multiplier_power)
    .with_digit_value(digit_value)
    .with_word_rank(word_rank)
    .with_number_word_breaks(pt_number_word_breaks)
    .with_operators(&PT_OPERATOR_WORDS)
    .with_decimals(&PT_DECIMALS)
    .with_article(nullptr)
    .with_plural_scale(is_plural_scale)
    .with_articles({"UM", "UMA"})
    .with_conjunction_before_last_part(true)
    .with_hundred_alone("CEM");

}  // namespace

// Returns the UNIT_WORDS index for UM to DEZANOVE, else the TENS_WORDS value, else 0: DEZOITO
// gives 18, DUAS gives 2, ZERO gives 0.
int pt_tens_value(const char *w) {
    for (int i = 1; i < (int)std::size(UNIT_WORDS); i++)
        if (text_equals(w, UNIT_WORDS[i])) return i;
    return lookup(TENS_WORDS, w, 0);
}

int pt_hundreds_value(const char *w) { return lookup(HUNDREDS_WORDS, w, 0); }

bool pt_number_word_breaks(const norm_token *t) { return spoken_number_word_breaks(&PT_NUMBERS, t); }

// A null unit gives false without calling the shared routine.
bool pt_year_waits_for_word_after_thousand(const norm_token *unit) {
    return unit && spoken_year_waits_for_word_after_thousand(&PT_NUMBERS, unit);
}

// Punctuation is weighed by the weight of the token's own class.
qx_status_t pt_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

// This and the classify and convert functions below only forward to the shared spoken_* routine
// with PT_NUMBERS; the analyser and token list are not used.
qx_status_t pt_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    return spoken_classify_cardinal(&PT_NUMBERS, t);
}

qx_status_t pt_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    return spoken_classify_decimal(&PT_NUMBERS, t);
}

qx_status_t pt_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    return spoken_classify_operator(&PT_NUMBERS, t);
}

qx_status_t pt_convert_decimal(norm_token *t) { return spoken_convert_decimal(&PT_NUMBERS, t); }

qx_status_t pt_convert_symbol(norm_token *t) { return spoken_convert_operator(&PT_NUMBERS, t); }

qx_status_t pt_convert_cardinal(norm_token *t) { return spoken_convert_cardinal(&PT_NUMBERS, t); }

// Matches the token against the phrase and single-word tables in PT_OPERATOR_WORDS.
bool pt_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    return match_operator_word(&PT_OPERATOR_WORDS, t, symbol, count);
}

