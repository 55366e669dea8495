// Steps every language's analyser repeats: cutting a word at symbols and
// dashes into pieces, and the finish pass that merges class runs and reads
// spelled-out tokens one character at a time. What differs between the
// languages comes in as options.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "base/include/qx_vellith.h"
#include "base/named_fields.h"
#include "textnorm/chars.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"
#include "textnorm/unit_trie.h"

// A failed step: pushes the step record of `site` and hands back the status.
inline qx_status_t fail(qx_status_t st, const char *site) {
    error_push_step(site);
    return st;
}

// The bit of a word's first letter, A to Z (0 for any other first byte): the
// bits of a word list's first letters turn away at once a word that starts
// with none of them.
constexpr uint32_t first_letter_bit(const char *w) { return w && w[0] >= 'A' && w[0] <= 'Z' ? 1u << (w[0] - 'A') : 0; }

// Words and a number for each (a number word's place), listed under their
// first letter, A to Z, with room for `Width` words a letter: a word is
// compared only with the words that start as it does. Of equal words the one
// added first counts.
template <int Width>
struct words_by_letter {
    struct row {
        const char *word;
        int value;
    };
    row rows[26][Width] = {};
    int count[26] = {};

    constexpr void add(const char *word, int value) {
        const int c = word[0] - 'A';
        rows[c][count[c]++] = row{word, value};
    }
    // The words of a list that ends with NULL.
    constexpr void add_all(const char *const *words, int value) {
        for (; *words; words++) add(*words, value);
    }
    // The number of the word, or 0 when it is none of them.
    int value_of(const char *w) const {
        const unsigned c = (unsigned)(unsigned char)w[0] - 'A';
        if (c >= 26) return 0;
        for (int i = 0; i < count[c]; i++)
            if (strcmp(w, rows[c][i].word) == 0) return rows[c][i].value;
        return 0;
    }
};

// The unit whose symbol the text is, through the language's unit trie
// (built from its record's unit symbols), or -1: an empty text, or an
// analyser without a trie, names none. A failed lookup pushes
// STEP_UNIT_LOOKUP.
inline qx_status_t unit_of(const language_analyser *a, const char *text, int32_t *unit) {
    *unit = -1;
    if (!text[0] || !a->trie) return QX_STATUS_SUCCESS;
    const qx_status_t st = unit_symbol_trie_lookup(a->trie, text, unit);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_UNIT_LOOKUP);
    return st;
}

// Lookups in a language's currency keys: the signs and codes of its
// currencies as written, in the order of its currency table (the key column
// of that table, column_of). The row whose key is the whole text, or -1.
template <size_t N>
int32_t currency_exact(const text_column<N> &keys, const char *text) {
    if (!keys.may_start(text)) return -1;
    for (size_t i = 0; i < N; i++)
        if (text_equals(text, keys.text[i])) return (int32_t)i;
    return -1;
}
// The first row, in table order, whose key starts the text, or -1; *length
// (when given) gets the key's length, 0 when none.
template <size_t N>
int32_t currency_prefix(const text_column<N> &keys, const char *text, size_t *length = nullptr) {
    size_t n = 0;
    if (keys.may_start(text))
        for (size_t i = 0; i < N; i++)
            if (text_starts_with(text, keys.text[i], &n)) {
                if (length) *length = n;
                return (int32_t)i;
            }
    if (length) *length = 0;
    return -1;
}

// Whether t is a token (not NULL) with the working text s.
inline bool text_is(const norm_token *t, const char *s) { return t && strcmp(t->text, s) == 0; }

// Whether t is a token (not NULL) of class c.
inline bool class_is(const norm_token *t, uint32_t c) { return t && t->token_class == c; }

// Whether t is a token (not NULL) of one of the classes, given as a list or
// one by one (then compared one by one where the call is).
inline bool class_in(const norm_token *t, std::initializer_list<uint32_t> classes) {
    if (!t) return false;
    for (uint32_t c : classes)
        if (t->token_class == c) return true;
    return false;
}
template <typename... More>
inline bool class_in(const norm_token *t, uint32_t first, More... more) {
    return t && (t->token_class == first || ((t->token_class == (uint32_t)more) || ...));
}

// The token's working text becomes a copy of `text` (a new string: the old
// one may be shorter); out of memory pushes its record.
inline qx_status_t token_set_text_copy(norm_token *t, const char *text) {
    char *copy = mem_strdup(text);
    if (!copy) return tn_out_of_memory();
    token_set_text(t, copy);
    return QX_STATUS_SUCCESS;
}

// The token renders nothing: its rendered text is freed (a rule may end
// with it: it cannot fail).
inline qx_status_t token_clear_rendered(norm_token *t) {
    mem_free(t->rendered);
    t->rendered = nullptr;
    return QX_STATUS_SUCCESS;
}

// The token's rendered text becomes a copy of `text`; out of memory pushes
// its record.
inline qx_status_t set_rendered(norm_token *t, const char *text) {
    return token_set_rendered(t, text) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}
inline qx_status_t set_rendered(norm_token *t, const qx_string &text) { return set_rendered(t, text.c_str()); }

// The first of the lexicon's three lists that holds the upper-case word
// (binary search in strcmp order), or -1 when none does. No lexicon knows no
// word: the word then takes its language's default form.
int32_t gender_lexicon_list(const gender_lexicon *lexicon, const char *word);

// Frees an analyser with its unit symbol trie, and a renderer.
void analyser_destroy_with_trie(struct language_analyser *a);
void renderer_destroy_plain(struct language_renderer *r);

typedef struct split_options {
    // Test each character alone for a symbol rather than the rest of the word
    // from that character on.
    bool match_single_character;
    // Every piece but the last is followed by a space; otherwise a piece keeps
    // the space the tokenizer gave it. The last piece always keeps the word's.
    bool space_after_earlier_pieces;
    // A failed piece pushes a step and hands back its own status instead of
    // reporting out of memory.
    bool piece_failure_keeps_status;
    // The language's ordinary word class: a word that no rule read and that
    // is not cut is read as written, so no written text is lost.
    uint32_t word_class;

    QX_WITH(match_single_character)
    QX_WITH(space_after_earlier_pieces)
    QX_WITH(piece_failure_keeps_status)
    QX_WITH(word_class)
} split_options;

// Cuts an unclassified word holding a symbol or a dash into pieces with the
// analyser's tokenizer, as the split options of the analyser's rules say.
// *pieces is the new list (nullptr when nothing was cut); *again asks the
// caller to analyse the pieces again. A word that is not cut becomes an
// ordinary word. Characters outside the language's inventory are kept;
// malformed UTF-8 is refused.
qx_status_t split_word_pieces(struct language_analyser *a, norm_token **tp, token_list **pieces, uint8_t *again);

typedef enum spelled_cut_mode {
    SPELLED_CUT_BYTES,               // one byte at a time
    SPELLED_CUT_CHARACTERS,          // one UTF-8 character; an invalid one ends the cutting
    SPELLED_CUT_CHARACTERS_OR_BYTE,  // one UTF-8 character; an invalid one is cut as a byte
} spelled_cut_mode;

typedef struct spelled_cut {
    bool (*spelled)(const norm_token *t);  // the token is read one character at a time
    uint32_t letter_class;                 // class of a piece that is not a digit
    uint32_t digit_class;                  // class of a piece starting with a digit
    spelled_cut_mode mode;
    bool skip_empty;  // an empty spelled token keeps its class

    QX_WITH(spelled)
    QX_WITH(letter_class)
    QX_WITH(digit_class)
    QX_WITH(mode)
    QX_WITH(skip_empty)
} spelled_cut;

// Cuts t into one token per character as `mode` reads them, in one pass (when
// the mode stops at an invalid character, the last piece keeps the rest);
// *last is the last piece.
qx_status_t token_split_characters(norm_token *t, token_list *list, spelled_cut_mode mode, norm_token **last);

// The finish pass of the rules' merge callbacks, roles and spelled cut:
// merges class runs, cuts every spelled-out token into one token per
// character, gives each piece its letter or digit class, then sets the join
// states.
qx_status_t merge_and_cut_spelled(const struct language_rules *rules, token_list *list);

// Join states from the language's classes (class_roles), as the finish pass
// leaves them or, with `rendered`, as rendering leaves them.
void set_join_states(const class_roles *roles, bool rendered, token_list *list);

// Digits only, at least one (NULL: none).
bool digits_only(const char *text);
// Whether t's class weighs less than `threshold` in a table of one weight a
// token class (class_weight); no token (NULL) weighs less than anything.
bool weighs_below(const float *weights, int32_t count, const norm_token *t, float threshold);
// The same in a language's own weight table, one weight a token class: the
// class count is the table's length. A language's rules bind their table once
// (`constexpr auto below = weighs_below_in<XX_TAG_WEIGHTS>;`).
// A table is an array of weights or a class_weight_table written by name.
template <size_t N>
inline const float (&table_weights(const float (&weights)[N]))[N] {
    return weights;
}
template <size_t N>
inline const float (&table_weights(const class_weight_table<N> &table))[N] {
    return table.weight;
}
template <const auto &Weights>
inline bool weighs_below_in(const norm_token *t, float threshold) {
    return weighs_below(table_weights(Weights), (int32_t)std::size(table_weights(Weights)), t, threshold);
}
// The weight of t's class in a language's own weight table (class_weight).
template <const auto &Weights>
inline float class_weight_in(const norm_token *t) {
    return class_weight(table_weights(Weights), (int32_t)std::size(table_weights(Weights)), t->token_class);
}

// "-" then digits only, at least one: a negative number as written.
inline bool is_negative_digits(const char *text) { return text[0] == '-' && digits_only(text + 1); }
// The tag rule of a negative number: a token whose class weighs below 1 in
// the language's tag weights and that is written as "-" and digits becomes
// CLASS_NEGATIVE.
template <const auto &TagWeights>
qx_status_t tag_negative_number(struct language_analyser *, norm_token *t, token_list *) {
    if (class_weight_in<TagWeights>(t) < 1.0f && is_negative_digits(t->text)) t->token_class = CLASS_NEGATIVE;
    return QX_STATUS_SUCCESS;
}

// The classify rule of an ordinary word: a token whose class weighs below 0.1
// in the language's classify weights (an unclassified one) becomes
// CLASS_WORD.
template <const auto &ClassifyWeights>
qx_status_t classify_word(struct language_analyser *, norm_token *t, token_list *) {
    if (class_weight_in<ClassifyWeights>(t) < 0.1f) t->token_class = CLASS_WORD;
    return QX_STATUS_SUCCESS;
}

// The tag rule of punctuation: a token whose weight is below 0.5 becomes
// CLASS_PUNCTUATION when the language lists its text as punctuation; then an
// apostrophe whose weight is below 2 gets apostrophe_class.
qx_status_t tag_punctuation_mark(struct language_analyser *a, norm_token *t, float (*weight)(const norm_token *t),
                                 uint32_t apostrophe_class);

// A token whose class weight is below 2 becomes CLASS_PUNCTUATION when the
// language lists its text as punctuation.
qx_status_t classify_light_punctuation(struct language_analyser *a, norm_token *t, float weight);

// Rendering helpers of the spoken-to-written rules.

// The token is written as its own text; out of memory pushes site (if any).
qx_status_t render_as_text(norm_token *t, const char *site);
// The convert rules of ordinary words and of punctuation: a token of
// CLASS_WORD (or CLASS_PUNCTUATION) is written as its own text.
inline qx_status_t convert_word(norm_token *t) {
    return t->token_class == CLASS_WORD ? render_as_text(t, STEP_RENDER_WORD) : QX_STATUS_SUCCESS;
}
inline qx_status_t convert_punctuation(norm_token *t) {
    return t->token_class == CLASS_PUNCTUATION ? render_as_text(t, STEP_RENDER_WORD) : QX_STATUS_SUCCESS;
}
// The token is written as the decimal value; out of memory pushes the
// out-of-memory error when push_error is set, then site (if any).
qx_status_t render_as_number(norm_token *t, int64_t value, const char *site, bool push_error);
// The token is followed by the next one with no space between.
void glue_to_next(norm_token *t);
// Cuts t at every `sep` byte: the groups get group_class, each separator
// becomes a token of its own of sep_class, t keeps the first group. The pieces
// keep the word's source text and count as pieces of one source word. *last
// (when last is not NULL) is the last piece.
qx_status_t token_cut_at_separators(norm_token *t, token_list *list, char sep, uint32_t group_class,
                                    uint32_t sep_class, norm_token **last);
// Cuts t at every `sep` byte into groups and separators, each a token of its
// own following t in the list, t keeping the first group; the classes stay as
// the split gives them.
qx_status_t token_cut_at_byte(norm_token *t, token_list *list, char sep);
// Cuts a "<digits>-<digits>" token into the first number, the dash (CLASS_RANGE)
// and the second number; `number` tags each number (and leaves alone one the
// language's weights hold back). A lone dash (is_lone_dash) becomes
// CLASS_RANGE; any other token is left alone.
qx_status_t tag_number_range(analyse_rule_fn number, struct language_analyser *a, norm_token *t, token_list *list);

// A dash (or a run of dashes) written as a word of its own (10 - 20,
// 5 - 3 = 2, - 5), where a hyphen inside a word is dropped: the range rules
// give it CLASS_RANGE, which the renderer keeps.
bool is_lone_dash(const norm_token *t);
// What a language's range dash reads: the class of its decimal point, a part
// of the numbers beside the dash; the classes of the words a number carries
// across it and of amounts that hold their digits (unused entries 0); the
// words of a range and of a subtraction.
typedef struct range_reading {
    uint32_t point;
    uint32_t measures[8];
    const char *range_word;
    const char *minus_word;

    QX_WITH(point)
    QX_WITH(measures)
    QX_WITH(range_word)
    QX_WITH(minus_word)
} range_reading;

// The words of a range dash (CLASS_RANGE). One inside a word (10-20, 3~5)
// reads `range_word`. A lone dash between two numbers reads `range_word`,
// or `minus_word` where an equals sign or another operator stands beside
// them (5 - 3 = 2); before a number with none before it, `minus_word` (- 5);
// anywhere else it stays as written. A number may carry a unit, currency,
// time or percent word (9 Uhr - 17 Uhr, 20% - 30%, 10€ - 20€) or the same
// word as the number across the dash (3 hours - 4 hours); the digits of a
// decimal belong to their number.
const char *range_dash_words(const norm_token *t, const range_reading *reading);

// The verbalise rule of a range dash, bound to a language's reading
// (`verbalise_range<XX_RANGE_READING>`): the words range_dash_words gives.
template <const range_reading &Reading>
qx_status_t verbalise_range(norm_token *t) {
    if (t->token_class != CLASS_RANGE) return QX_STATUS_SUCCESS;
    return token_set_rendered(t, range_dash_words(t, &Reading)) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS
                                                                                      : tn_out_of_memory();
}

// Digits, a dash and digits, then something else, the currency or unit
// they share (10-20€): a range whose amount the word cutter reads from its
// pieces, not an amount of its own.
bool is_glued_range_of(const char *text);

// An ordinal indicator, º or ª, written after a point after the first piece
// of its word (1.º, 21.ª, n.º as Spanish and Portuguese also write 1º, nº):
// that first piece; NULL for any other token.
norm_token *word_before_indicator(const norm_token *t);
// The pieces from `first` to the indicator t become one token, first's text
// followed by the indicator (1º, nº), in *joined.
qx_status_t join_indicator(token_list *list, norm_token *first, norm_token *t, norm_token **joined);

// The words of a multiplication or division sign (× or ÷) between two
// numbers (5 × 3, 8÷2): `times` or `divided`; elsewhere (a cross used as a
// mark) the sign as written. NULL for any other token.
const char *times_divide_words(const norm_token *t, const char *times, const char *divided);

typedef struct telephone_classes {
    uint32_t area;       // "(555)"
    uint32_t digits;     // a group of digits
    uint32_t separator;  // the mark between two groups

    QX_WITH(area)
    QX_WITH(digits)
    QX_WITH(separator)
} telephone_classes;

// A mark between two digit groups of a telephone number: one of ",-./".
inline bool is_telephone_separator(char c) { return c == ',' || c == '-' || c == '.' || c == '/'; }

// The starts of a telephone number: "(555)" is an area code, digits after "+"
// a group, and more than three digits in groups joined by two or more of one
// telephone separator (ending in a digit) are cut into groups and
// separators. *taken tells whether t was one of these.
qx_status_t tag_telephone_start(const telephone_classes *c, norm_token *t, token_list *list, bool *taken);

// Nearest neighbour before or after t that is neither punctuation nor a space.
norm_token *token_context_before(const norm_token *t);
norm_token *token_context_after(const norm_token *t);

// The decimal part of a spoken decimal said as a number (TRES COMA QUINCE is
// 3,15) and the scale words after a decimal (2,5 MILLONES): what a language
// gives the helpers below.
typedef struct decimal_words {
    uint32_t comma_class;  // the decimal comma word
    uint32_t digit_class;  // a digit word after it
    const char *zero;      // the zero word
    bool (*number_word_breaks)(const norm_token *t);
    int (*scale_power)(const char *word);   // a scale word's power of ten (a thousand and up); none: 0 or below
    bool (*is_fraction)(const char *word);  // a fraction word before a scale word (MEDIO MILLÓN)

    QX_WITH(comma_class)
    QX_WITH(digit_class)
    QX_WITH(zero)
    QX_WITH(number_word_breaks)
    QX_WITH(scale_power)
    QX_WITH(is_fraction)
} decimal_words;

// Whether the number word t, with the number words before it that it
// continues, follows the decimal comma or only zero digits after it: the
// decimal part said as a number (3,15; 0,015).
bool decimal_part_number(const decimal_words *d, const norm_token *t);
// Decimal rule for a number word t that is no digit word: right after the
// comma word (its text `comma_word`), the comma becomes the decimal comma
// and t starts the decimal part; a digit word right after the comma (or
// zeros) that t continues (QUATRE VINGT) becomes a number word again, so the
// two read as one number.
void classify_decimal_number(const decimal_words *d, norm_token *t, const char *comma_word);
// Whether the scale word t stays a word: after a decimal, a fraction word, or
// a scale word that stays one (2,5 MILLONES, MEDIO MILLÓN, 2,5 MIL MILLONES).
bool scale_word_stays(const decimal_words *d, const norm_token *t);

// Spoken-to-written rules of numbers read word by word: what a language gives
// the shared classifiers and converters below.
typedef struct spoken_numbers {
    const float *classify_weights;  // by token class
    int32_t weight_count;
    uint32_t operator_class;  // operator words and the number word before a numeral
    uint32_t comma_class;     // the decimal comma word
    uint32_t decimal_class;   // a digit word after the comma
    const char *zero;         // the zero word, always a number of its own
    const char *conjunction;  // the "and" that may start a run of number words
    const char *number_word;  // written as "n.º" when a number follows
    const char *comma_word;   // the decimal comma
    const char *percent[2];   // after a number these two words are a percent sign
    int (*number_value)(const char *word);      // a unit, tens or hundreds word's value; 0 when none
    int (*multiplier_power)(const char *word);  // the power of ten of a multiplier word; 0 when none
    int (*digit_value)(const char *word);       // a digit word's value; -1 when none
    // A number word's place: 1 a unit, 2 a word from ten up to the next tens
    // word, 3 a tens word, 4 a hundreds word; 0 for any other word.
    int (*word_rank)(const char *word);
    bool (*number_word_breaks)(const norm_token *t);  // the word cannot continue the number before it
    // The operator words and phrases and the signs they stand for: after a
    // number they are operator words, and read as their signs
    // (match_operator_word).
    const struct operator_words *operators;
    const decimal_words *decimals;  // the decimal part said as a number, scale words after a decimal
    // The article that is also the word for one (UN); alone before a number
    // word that does not continue it, it stays a word (UN 12%). NULL: none.
    const char *article;
    // A plural scale word (MILLONES): with no number before it, it counts
    // nothing and stays a word (MILLONES DE PERSONAS). NULL: none.
    bool (*plural_scale)(const char *word);
    // The indefinite articles that are also words for one (UN, UNA; unused
    // entries NULL): after a one-word operator that follows a number, before
    // a word that is no number, they stay words and so does the operator
    // (SIETE ES UNA CIFRA).
    const char *articles[2];
    // A number's last part follows the conjunction (DOIS MIL E VINTE), rather
    // than the conjunction joining only a tens word and its unit (DOS MIL
    // VEINTE): how a year said before another one ends.
    bool conjunction_before_last_part;
    // The forms of one that stand only before a word, never at a number's
    // end (VEINTIÚN, UN; unused entries NULL): a count said with one before
    // a thousand counts it (CIEN MIL VEINTIÚN MIL).
    const char *ones_before_a_word[2];
    // The form of a hundred said only alone (CEM): a conjunction after it
    // stands between two numbers (CEM E VINTE is 100 and 20, 120 being
    // CENTO E VINTE). NULL: none.
    const char *hundred_alone;

    QX_WITH(classify_weights)
    QX_WITH(weight_count)
    QX_WITH(operator_class)
    QX_WITH(comma_class)
    QX_WITH(decimal_class)
    QX_WITH(zero)
    QX_WITH(conjunction)
    QX_WITH(number_word)
    QX_WITH(comma_word)
    QX_WITH(percent)
    QX_WITH(number_value)
    QX_WITH(multiplier_power)
    QX_WITH(digit_value)
    QX_WITH(word_rank)
    QX_WITH(number_word_breaks)
    QX_WITH(operators)
    QX_WITH(decimals)
    QX_WITH(article)
    QX_WITH(plural_scale)
    QX_WITH(articles)
    QX_WITH(conjunction_before_last_part)
    QX_WITH(ones_before_a_word)
    QX_WITH(hundred_alone)
} spoken_numbers;

// Classify rules. A number word, zero or multiplier becomes a number (class
// 4), and the conjunction between two numbers with it; a multiplier that
// stays a word (scale_word_stays), or a plural one with no number before it,
// does not.
qx_status_t spoken_classify_cardinal(const spoken_numbers *l, norm_token *t);
// A digit word after the comma word, or after another such digit, is a
// decimal digit, and that comma word the decimal comma; a number word after
// the comma word is the decimal part said as a number
// (classify_decimal_number).
qx_status_t spoken_classify_decimal(const spoken_numbers *l, norm_token *t);
// An operator word or phrase after a number (or a decimal) becomes operator
// words; so does the number word anywhere.
qx_status_t spoken_classify_operator(const spoken_numbers *l, norm_token *t);

// Whether the number word t starts a new number rather than continuing the
// one before it: after or at the zero word, and where its place (that of the
// word after it when t is the conjunction) cannot follow the word before.
// A conjunction after a multiplier joins only a smaller number: one with no
// multiplier at least as large (DOS MIL Y TRES MIL are two numbers, and so
// are MIL E CENTO E VINTE E CINCO MIL, CENTO being no number's last part;
// DOS MIL Y QUINIENTOS and MIL Y UNA are one); where it joins only a tens
// word and its unit, thousands before it count no larger multiplier after it
// (MIL Y SETENTA MILLONES are two numbers). One after the hundred said alone joins
// nothing (CEM E VINTE). Elsewhere it never joins a multiplier (TREINTA Y MIL
// are two numbers), nor a one that is a singular multiplier's count (TREINTA
// Y UN MILLÓN).
bool spoken_number_word_breaks(const spoken_numbers *l, const norm_token *t);
// Whether the spoken words up to `unit` (the unit two after a conjunction),
// with a thousand after them, group by the words after that thousand: a year
// said with the conjunction after its thousand and after its hundreds (MIL E
// DUZENTOS E VINTE, then E DOIS MIL) is one only before a million or before
// the conjunction joining a number word.
bool spoken_year_waits_for_word_after_thousand(const spoken_numbers *l, const norm_token *unit);
// The comma word becomes "," glued to the number before it, a digit word after
// it the digit glued to what comes before.
qx_status_t spoken_convert_decimal(const spoken_numbers *l, norm_token *t);
// Operator words between numbers become their signs, the number word before a
// number "n.º"; a phrase with no number after it stays as spoken.
qx_status_t spoken_convert_operator(const spoken_numbers *l, norm_token *t);
// On the last word of a run of number words, writes the run's value: a
// multiplier not below the one before it, or the zero word, starts a new
// number (the count said before that multiplier goes with it: DOS MILLONES
// TRES MILLONES; a thousand before a million is one multiplier, a thousand
// millions: CIEN MIL TREINTA MIL MILLONES). A lone one or hundred stays a word unless numbers or
// operators stand beside it, and so does the article before a number word,
// also after the conjunction; a run that is a decimal part is written on the
// comma (or digits) before it; a sum too large for 64 bits stays as spoken.
qx_status_t spoken_convert_cardinal(const spoken_numbers *l, norm_token *t);

// Cuts of several tokens of one list into their characters, each as
// token_split_characters makes it, but the other pieces of their words are
// renumbered once (by finish, or when it goes) instead of at every cut, so a
// long word cut in many places costs time in proportion to its length. The
// list may change only through the cuts until then. Left before finish (a
// cut failed), the pieces are renumbered when they can be: the step has
// failed, and its list is made again.
class character_cuts {
  public:
    explicit character_cuts(token_list *list) : list_(list) {}
    ~character_cuts() { renumber(); }
    character_cuts(const character_cuts &) = delete;
    character_cuts &operator=(const character_cuts &) = delete;
    qx_status_t cut(norm_token *t, spelled_cut_mode mode, norm_token **last);
    // Out of memory: 200, status 1.
    qx_status_t finish();

  private:
    qx_status_t renumber() noexcept;
    token_list *list_;
    qx_vector<norm_token *> split_;
    qx_vector<int32_t> added_;
    qx_unordered_set<const norm_token *> touched_;
};

// Upper-cased copy of a text; on failure the upper-casing records are
// pushed: STEP_UPPER_CASE (unless out of memory), then the caller's `site`
// when given.
qx_status_t text_upper_copy(const char *text, qx_string *out, const char *site);
// The same, with STEP_UPPER_CASED_COPY as the site (a language's records
// take it where they want an upper-casing function).
inline qx_status_t text_upper_copy(const char *text, qx_string *out) {
    return text_upper_copy(text, out, STEP_UPPER_CASED_COPY);
}

// A written abbreviation (upper case, with its periods) and its words.
typedef struct abbreviation_reading {
    const char *written, *spoken;
} abbreviation_reading;

// What the abbreviation tagger reads of a language.
typedef struct abbreviation_tagging {
    const abbreviation_reading *rows;
    int32_t count;
    size_t longest;  // longest_written of the rows
    // Marks a word may start with, which are no part of its abbreviation.
    uint32_t symbol_class, apostrophe_class;
    uint32_t abbreviation_class;
    // Upper-cases the joined pieces, pushing the language's records on failure.
    qx_status_t (*upper_copy)(const char *text, qx_string *out);

    QX_WITH(rows)
    QX_WITH(count)
    QX_WITH(longest)
    QX_WITH(symbol_class)
    QX_WITH(apostrophe_class)
    QX_WITH(abbreviation_class)
    QX_WITH(upper_copy)
} abbreviation_tagging;

// The tag rule of an abbreviation that ends in a period (E.G., SR.), on the
// period token t (the caller tests that t is "." and its weight): the pieces
// of its word up to the period, without the marks the word starts with,
// joined and upper-cased; when that is a row's written text, the pieces
// become one token of that text with abbreviation_class and the row's index.
qx_status_t tag_abbreviation_at_period(const abbreviation_tagging *tagging, norm_token *t, token_list *list);

// The longest `written` text of a table of rows, in bytes: a joined text
// longer than that matches no row, so a rule that joins the pieces of a word
// before looking it up can stop walking there.
template <class Row, size_t N>
inline size_t longest_written(const Row (&rows)[N]) {
    size_t longest = 0;
    for (const Row &r : rows) {
        size_t n = 0;
        while (r.written[n]) n++;
        longest = n > longest ? n : longest;
    }
    return longest;
}

// One pass of a number_to_words_fn over the words it read: measure adds their
// length to *length; fill hands out *length + 1 zeroed bytes holding at most
// *length bytes of them (whatever *out held stays the caller's), or nothing
// when *length is negative.
qx_status_t number_words_pass(const qx_string &words, int measure, int32_t *length, char **out);
