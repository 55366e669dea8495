// Spanish spoken-to-written rules: number words to digits, decimals with a
// comma, operator words to their signs between numbers, and NÚMERO to n.º.
#include <string.h>

#include <initializer_list>
#include <iterator>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

// A spoken word and its number. Every table of this type ends in a row with a null word, which is
// where lookup stops scanning.
struct word_value {
    const char *word;
    int value;
};

// Words read as a single digit, 0 to 9, with UNA and UN also giving 1. This is the only table
// holding CERO. es_digit_word_value returns -1 on a miss, so CERO (0) and an unknown word (-1)
// stay apart.
const word_value DIGIT_WORDS[] = {{"CERO", 0},  {"UNO", 1},   {"DOS", 2},   {"TRES", 3}, {"CUATRO", 4},
                                  {"CINCO", 5}, {"SEIS", 6},  {"SIETE", 7}, {"OCHO", 8}, {"NUEVE", 9},
                                  {"UNA", 1},   {"UN", 1},    {nullptr, 0}};
// Ten digit words, UNA, UN and the end row make 13.
static_assert(std::size(DIGIT_WORDS) == 13, "a row for every digit word, and the end row");

// Numbers said as a single word below 100: 1 to 29 and the tens. A value such as 35 is said as two
// words joined by the conjunction Y (TREINTA Y CINCO), so it has no row here. The feminine and
// short forms (UNA, VEINTIÚN) carry the same values as UNO and VEINTIUNO.
constexpr word_value SMALL_WORDS[] = {
    {"UNO", 1},          {"DOS", 2},          {"TRES", 3},          {"CUATRO", 4},        {"CINCO", 5},
    {"SEIS", 6},         {"SIETE", 7},        {"OCHO", 8},          {"NUEVE", 9},         {"DIEZ", 10},
    {"ONCE", 11},        {"DOCE", 12},        {"TRECE", 13},        {"CATORCE", 14},      {"QUINCE", 15},
    {"DIECISÉIS", 16},   {"DIECISIETE", 17},  {"DIECIOCHO", 18},    {"DIECINUEVE", 19},   {"VEINTE", 20},
    {"VEINTIUNO", 21},   {"VEINTIDÓS", 22},   {"VEINTITRÉS", 23},   {"VEINTICUATRO", 24}, {"VEINTICINCO", 25},
    {"VEINTISÉIS", 26},  {"VEINTISIETE", 27}, {"VEINTIOCHO", 28},   {"VEINTINUEVE", 29},  {"UNA", 1},
    {"VEINTIUNA", 21},   {"UN", 1},           {"VEINTIÚN", 21},     {"TREINTA", 30},      {"CUARENTA", 40},
    {"CINCUENTA", 50},   {"SESENTA", 60},     {"SETENTA", 70},      {"OCHENTA", 80},      {"NOVENTA", 90},
    {nullptr, 0}};

// CIEN and CIENTO are both 100, and each hundred from 200 up has a masculine and a feminine row.
constexpr word_value HUNDREDS_WORDS[] = {
    {"CIEN", 100},          {"CIENTO", 100},       {"DOSCIENTOS", 200},  {"TRESCIENTOS", 300},
    {"CUATROCIENTOS", 400}, {"QUINIENTOS", 500},   {"SEISCIENTOS", 600}, {"SETECIENTOS", 700},
    {"OCHOCIENTOS", 800},   {"NOVECIENTOS", 900},  {"DOSCIENTAS", 200},  {"TRESCIENTAS", 300},
    {"CUATROCIENTAS", 400}, {"QUINIENTAS", 500},   {"SEISCIENTAS", 600}, {"SETECIENTAS", 700},
    {"OCHOCIENTAS", 800},   {"NOVECIENTAS", 900},  {nullptr, 0}};

// The value is the power of ten the word scales by: MIL gives 3 and both forms of BILLÓN give 12.
// multiplier_power returns 0 for any other word, so 0 means the word is not a multiplier.
const word_value MULTIPLIERS[] = {{"MIL", 3},    {"MILLÓN", 6},    {"MILLONES", 6},
                                  {"BILLÓN", 12}, {"BILLONES", 12}, {nullptr, 0}};

// Rank groups read through word_rank. These units are rank 1, COMPOUND_GROUP is rank 2, TENS_GROUP
// is rank 3 and the hundreds are rank 4. DIEZ is a compound (rank 2) while VEINTE is a ten (rank
// 3).
constexpr const char *UNIT_GROUP[] = {"UNO", "UNA", "UN", "DOS", "TRES", "CUATRO", "CINCO", "SEIS", "SIETE", "OCHO",
                                  "NUEVE", nullptr};
constexpr const char *COMPOUND_GROUP[] = {"DIEZ",        "ONCE",         "DOCE",        "TRECE",       "CATORCE",
                                      "QUINCE",      "DIECISÉIS",    "DIECISIETE",  "DIECIOCHO",   "DIECINUEVE",
                                      "VEINTIUNO",   "VEINTIUNA",    "VEINTIÚN",    "VEINTIDÓS",   "VEINTITRÉS",
                                      "VEINTICUATRO", "VEINTICINCO", "VEINTISÉIS",  "VEINTISIETE", "VEINTIOCHO",
                                      "VEINTINUEVE", nullptr};
constexpr const char *TENS_GROUP[] = {"VEINTE",  "TREINTA", "CUARENTA", "CINCUENTA",
                                  "SESENTA", "SETENTA", "OCHENTA",  "NOVENTA", nullptr};

// Linear scan where the first match wins. missing is returned at the null end row, so each caller
// chooses its own miss value.
int lookup(const word_value *table, const char *w, int missing) {
    for (const word_value *e = table; e->word; e++)
        if (text_equals(w, e->word)) return e->value;
    return missing;
}

constexpr auto weight = class_weight_in<ES_CLASSIFY_WEIGHTS>;
// Every multiplier starts with M or B: other words are not looked up.
int multiplier_power(const char *w) { return w[0] == 'M' || w[0] == 'B' ? lookup(MULTIPLIERS, w, 0) : 0; }
// The first letters of the number words: most words are turned away by theirs.
constexpr uint32_t NUMBER_INITIALS = [] {
    // Sets a bit for each first letter found in SMALL_WORDS and HUNDREDS_WORDS, at compile time. A
    // word whose first letter is not among them gets 0 from number_value without either table
    // being scanned.
    uint32_t bits = 0;
    for (const word_value &e : SMALL_WORDS) bits |= first_letter_bit(e.word);
    for (const word_value &e : HUNDREDS_WORDS) bits |= first_letter_bit(e.word);
    return bits;
}();
int number_value(const char *w) {
    // A word is in at most one of the two tables, and each lookup misses with 0, so the sum is the
    // single match. DOSCIENTOS gives 0 + 200, VEINTE gives 20 + 0, and any other word gives 0.
    return (first_letter_bit(w) & NUMBER_INITIALS) ? es_small_number_value(w) + es_hundreds_value(w) : 0;
}

// The words of each rank, listed by their first letter.
constexpr words_by_letter<12> RANKS = [] {
    words_by_letter<12> r;
    r.add_all(UNIT_GROUP, 1);
    r.add_all(COMPOUND_GROUP, 2);
    r.add_all(TENS_GROUP, 3);
    // HUNDREDS_WORDS ends in a row with a null word, hence the test before add.
    for (const word_value &e : HUNDREDS_WORDS)
        if (e.word) r.add(e.word, 4);
    return r;
}();
int word_rank(const char *w) { return RANKS.value_of(w); }

const char *const TIMES_SIGN = "\xC3\x97";

// Multi-word operators: the words, the sign, and how many words the phrase takes (3 for ES IGUAL
// A). Two begin with words that also stand alone in SIGN_WORDS (ES, POR), so the phrase holds the
// longer reading. DIVIDIDO ENTRE and DIVIDIDO POR both give /.
const operator_phrase SIGN_PHRASES[] = {
    {{"ES", "IGUAL", "A"}, "=", 3, OPERATOR_BEFORE_NUMBER},
    {{"POR", "CIENTO", nullptr}, "%", 1, OPERATOR_PERCENT_OR_TIMES},
    {{"MULTIPLICADO", "POR", nullptr}, TIMES_SIGN, 2, OPERATOR_BEFORE_NUMBER},
    {{"DIVIDIDO", "ENTRE", nullptr}, "/", 2, OPERATOR_BEFORE_NUMBER},
    {{"DIVIDIDO", "POR", nullptr}, "/", 2, OPERATOR_BEFORE_NUMBER},
    {{"IGUAL", "A", nullptr}, "=", 2, OPERATOR_BEFORE_NUMBER},
};
const operator_single SIGN_WORDS[] = {
    {"MÁS", "+"}, {"MENOS", "-"}, {"POR", TIMES_SIGN}, {"VECES", TIMES_SIGN}, {"SOBRE", "/"}, {"ES", "="},
};
// Counts come from std::size, so a row added to either table needs no count change.
constexpr operator_words ES_OPERATOR_WORDS = operator_words{}
    .with_phrases(SIGN_PHRASES)
    .with_phrase_count((int32_t)std::size(SIGN_PHRASES))
    .with_singles(SIGN_WORDS)
    .with_single_count((int32_t)std::size(SIGN_WORDS))
    .with_decimal_comma_class(ES_CLASS_DECIMAL_COMMA)
    .with_decimal_digit_class(ES_CLASS_DECIMAL_DIGITS)
    .with_number_word_breaks(es_number_word_breaks);

bool is_fraction(const char *w) { return strcmp(w, "MEDIO") == 0 || strcmp(w, "MEDIA") == 0; }
// The first-letter test turns most words away before either strcmp runs.
bool is_plural_scale(const char *w) {
    return (w[0] == 'M' || w[0] == 'B') && (strcmp(w, "MILLONES") == 0 || strcmp(w, "BILLONES") == 0);
}
constexpr decimal_words ES_DECIMALS = decimal_words{}
    .with_comma_class(ES_CLASS_DECIMAL_COMMA)
    .with_digit_class(ES_CLASS_DECIMAL_DIGITS)
    .with_zero("CERO")
    .with_number_word_breaks(es_number_word_breaks)
    .with_scale_power(multiplier_power)
    .with_is_fraction(is_fraction);

// One configuration for every spoken-number rule in this file. es_number_word_breaks must already
// be declared by an included header, since it is named here before its definition. That function
// hands this configuration back to the shared code, and the operator and decimal settings above
// reach it through the same function.
constexpr spoken_numbers ES_NUMBERS = spoken_numbers{}
    .with_classify_weights(ES_CLASSIFY_WEIGHTS.weight)
    .with_weight_count(ES_CLASS_COUNT)
    .with_operator_class(ES_CLASS_SYMBOL)
    .with_comma_class(ES_CLASS_DECIMAL_COMMA)
    .with_decimal_class(ES_CLASS_DECIMAL_DIGITS)
    .with_zero("CERO")
    .with_conjunction("Y")
    .with_number_word("NÚMERO")
    .with_comma_word("COMA")
    .with_percent({"POR", "CIENTO"})
    .with_number_value(number_value)
    .with_multiplier_power(multiplier_power)
    .with_digit_value(es_digit_word_value)
    .with_word_rank(word_rank)
    .with_number_word_breaks(es_number_word_breaks)
    .with_operators(&ES_OPERATOR_WORDS)
    .with_decimals(&ES_DECIMALS)
    .with_article("UN")
    .with_plural_scale(is_plural_scale)
    .with_articles({"UN", "UNA"})
    .with_ones_before_a_word({"UN", "VEINTIÚN"});

}  // namespace

int es_digit_word_value(const char *w) { return lookup(DIGIT_WORDS, w, -1); }
int es_small_number_value(const char *w) { return lookup(SMALL_WORDS, w, 0); }
int es_hundreds_value(const char *w) { return lookup(HUNDREDS_WORDS, w, 0); }

bool es_number_word_breaks(const norm_token *t) { return spoken_number_word_breaks(&ES_NUMBERS, t); }

// The punctuation weight comes from ES_CLASSIFY_WEIGHTS through weight.
qx_status_t es_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

// This and the classify and convert hooks after it only bind ES_NUMBERS to the shared
// spoken-number code, so Spanish behaviour is set by that configuration.
qx_status_t es_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    return spoken_classify_cardinal(&ES_NUMBERS, t);
}

qx_status_t es_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    return spoken_classify_operator(&ES_NUMBERS, t);
}

qx_status_t es_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    return spoken_classify_decimal(&ES_NUMBERS, t);
}

qx_status_t es_convert_decimal(norm_token *t) { return spoken_convert_decimal(&ES_NUMBERS, t); }

qx_status_t es_convert_symbol(norm_token *t) { return spoken_convert_operator(&ES_NUMBERS, t); }

qx_status_t es_convert_cardinal(norm_token *t) { return spoken_convert_cardinal(&ES_NUMBERS, t); }

// Reads both SIGN_PHRASES and SIGN_WORDS through ES_OPERATOR_WORDS.
bool es_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    return match_operator_word(&ES_OPERATOR_WORDS, t, symbol, count);
}

