// Helpers the rule sets share where several languages read or write numbers
// the same way: joining written digit groups, operator words, ordinals from
// number words, the hour of a time and years read in hundreds. What differs
// between the languages comes in as a record (number_group_rules,
// operator_words, ordinal_rules) or a function each language keeps in its own
// folder, with the language's own entry points (de_join_number_groups, ...).
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include "base/containers.h"
#include "base/include/qx_vellith.h"
#include "base/named_fields.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"

// A group of three digits of a number read in words, from the largest down:
// the value of one of it, and its name after one and after more (empty for
// the units).
typedef struct number_group_name {
    int64_t value;
    const char *one, *many;
} number_group_name;

// Written digit groups (1.234.567) joined into one number token.
typedef struct number_group_rules {
    const char *separators[2];  // the group separators (an unused entry NULL)
    uint32_t digit_classes[2];  // classes of a group of digits
    int32_t digit_class_count;
    uint32_t short_classes[2];  // classes of a first group that may hold a sign and up to three digits
    int32_t short_class_count;
    uint32_t money_class;           // an amount with its currency sign may be the first group
    uint32_t negative_money_class;  // the same after a sign
    // A number whose first group is money keeps that group's number form.
    bool money_keeps_form;
    // Whether t (neither NULL nor followed by a space) stands where the number
    // cannot go on; before_last: t is right before the last group. NULL: a
    // "-", "/", "'" or an opening mark (opens_number), or a "+" before a
    // cardinal or an amount.
    bool (*ends_number)(const norm_token *t, bool before_last);

    QX_WITH(separators)
    QX_WITH(digit_classes)
    QX_WITH(digit_class_count)
    QX_WITH(short_classes)
    QX_WITH(short_class_count)
    QX_WITH(money_class)
    QX_WITH(negative_money_class)
    QX_WITH(money_keeps_form)
    QX_WITH(ends_number)
} number_group_rules;

// Whether t is an opening bracket or quotation mark, where a number written
// right after it starts: ( [ " “ „.
bool opens_number(const norm_token *t);

// When `last` ends a run of digit groups and separators written without
// spaces, such as 1.234.567, the run becomes one token (merged with `cb`).
qx_status_t join_number_groups_with(const number_group_rules *groups, const merge_callbacks *cb, norm_token *last,
                                    token_list *list);

// Whether the digit group t stands in a number written in groups of three
// between lone periods (7.000.000.000): a first group of one to three digits
// (after a "-" or nothing written before it) not starting with 0, every later
// group three digits, and no period and digits after the last. Such a run
// reads as a number, not as a dotted telephone number.
bool dotted_groups_make_number(const norm_token *t);

// The last of the digit groups written on the digits t (one to three of
// them) with `separator` (5,000 or 1.234.567, cut as "5" "," "000"): each a
// lone separator and three digits, without blanks; t itself when none follow. The last group may
// still carry what is written on it (000€, 500km): *glued then points to that
// text, else it is NULL.
const norm_token *last_digit_group(const norm_token *t, const char *separator, const char **glued);

// The length of x without the marks that close a word written on it (the
// "€)" of "(+5,000€)", the "%)" of "3,5%)"); a lone mark keeps its length.
size_t without_closing_marks(const char *x);

// What follows the digits t, written with groups separated by a period and a
// decimal comma (es, it, pt), says whether they carry a measure: a decimal
// part glued to them (3,5) or letters written on the last group (5.000mAh)
// do (MEASURE_FOLLOWS); else the text glued to the last group, or the next
// word after at most one blank (is_blank), without the marks that close it,
// is what the language's tables must look up (MEASURE_LOOK_UP, in *text): a
// percent sign, a unit or a currency. MEASURE_NONE: nothing follows.
enum digits_measure { MEASURE_NONE, MEASURE_FOLLOWS, MEASURE_LOOK_UP };
digits_measure measure_after_digits(const norm_token *t, bool (*is_blank)(const norm_token *), qx_string *text);
// Whether the digits t carry a measure, with the language's own test of the
// text to look up (measure_text(a, text, &measure)).
template <class Analyser, class MeasureText>
qx_status_t digits_carry_measure(Analyser *a, const norm_token *t, bool (*is_blank)(const norm_token *),
                                 MeasureText measure_text, bool *measure) {
    qx_string x;
    *measure = false;
    switch (measure_after_digits(t, is_blank, &x)) {
    case MEASURE_NONE: return QX_STATUS_SUCCESS;
    case MEASURE_FOLLOWS: *measure = true; return QX_STATUS_SUCCESS;
    case MEASURE_LOOK_UP: break;
    }
    return measure_text(a, x.c_str(), measure);
}

// The classes of a written amount: its number (whole part), the decimal
// comma and digits after it, and a currency sign standing alone.
typedef struct amount_classes {
    // Classes of the whole part (an unused entry 0): the shared cardinal and
    // negative numbers, unless a language names its own.
    uint32_t numbers[4] = {CLASS_CARDINAL, CLASS_NEGATIVE, 0, 0};
    uint32_t decimal_comma, decimal_digits;
    uint32_t currency;
    // Beginnings (lower case) of the scale words that may follow the amount
    // (€ 5 Mio.): the sign then stays first. NULL-terminated.
    const char *const *scale_words;

    QX_WITH(numbers)
    QX_WITH(decimal_comma)
    QX_WITH(decimal_digits)
    QX_WITH(currency)
    QX_WITH(scale_words)
} amount_classes;

// The currency sign written before the amount that ends at t, a blank between
// them (€ 12,50): that sign's token, which is read after the amount as when
// written there (12,50 €); NULL when t ends no such amount. The amount ends at
// t when a blank, punctuation or nothing follows, and no scale word; the sign
// follows no number.
norm_token *currency_before_amount(const amount_classes *classes, norm_token *t);

// A scale word written after an amount whose currency stands before its
// digits ($3.2 billion, €450 million, -$2 million): what a language's tag
// rule gives the shared one.
typedef struct amount_before_scale {
    bool (*scale_word)(const norm_token *t);        // t is such a scale word (its class and text)
    norm_token *(*prev_word)(const norm_token *t);  // the word before t, past the blanks
    const char *decimal_mark;                       // a decimal part written apart (3.2: "3", ".", "2")
    uint32_t money_class, negative_money_class;     // the amount
    uint32_t decimal_mark_class, decimal_digits_class;  // what that decimal part becomes
    uint32_t currency_class;                            // what the scale word becomes
    int32_t currency_count;                             // rows of the currency table
    bool digits_first;  // an amount written with its digits first (5$) takes the scale word too

    QX_WITH(scale_word)
    QX_WITH(prev_word)
    QX_WITH(decimal_mark)
    QX_WITH(money_class)
    QX_WITH(negative_money_class)
    QX_WITH(decimal_mark_class)
    QX_WITH(decimal_digits_class)
    QX_WITH(currency_class)
    QX_WITH(currency_count)
    QX_WITH(digits_first)
} amount_before_scale;

// An amount written with its currency first ($5, -€5, not 5€).
bool currency_written_first(const norm_token *t);

// The scale words a language writes after an amount (€2 MILLONES, $3 MIL),
// upper case: its thousand word, which names the currency right after it
// (MIL EUROS), and the nouns that take an "of" word before it (MILLONES DE
// EUROS).
typedef struct money_scale_words {
    const char *thousand;
    const char *nouns[8];        // unused entries NULL
    const char *of_words[2];     // the "of" word as written (de, DE)
    uint32_t money_class, negative_money_class;  // an amount written with its currency
    // Upper-cases a word, pushing the language's records on failure.
    qx_status_t (*upper_copy)(const char *text, qx_string *out);

    QX_WITH(thousand)
    QX_WITH(nouns)
    QX_WITH(of_words)
    QX_WITH(money_class)
    QX_WITH(negative_money_class)
    QX_WITH(upper_copy)
} money_scale_words;

// What a word is as such a scale word.
enum money_scale {
    MONEY_SCALE_NONE,      // none (or no ordinary word)
    MONEY_SCALE_THOUSAND,  // the thousand word: the currency follows it (MIL EUROS)
    MONEY_SCALE_NOUN,      // a noun: the "of" word comes before the currency (MILLONES DE EUROS)
};
qx_status_t money_scale_kind(const money_scale_words *w, const norm_token *t, money_scale *kind);
// The scale words right after the amount t when t is written with its
// currency first (€2 MILLONES, $3,2 MIL MILLONES): the kind of the first and
// of the last; MONEY_SCALE_NONE when none follows.
qx_status_t scale_words_after_amount(const money_scale_words *w, const norm_token *t, money_scale *first,
                                     money_scale *last);
// Whether t is the last scale word after an amount written with its currency
// first, with no "of" word after it (not €2 MILLONES DE EUROS): then *kind is
// its kind and *amount the amount; else *kind is MONEY_SCALE_NONE.
qx_status_t last_scale_after_amount(const money_scale_words *w, const norm_token *t, money_scale *kind,
                                    const norm_token **amount);

// The tag rule of such a scale word t right after its amount: t takes the
// amount's currency (class and row) and reads its name after itself, the
// amount reads as the number it holds and a decimal part written apart as
// its decimal part (THREE POINT TWO BILLION DOLLARS). *done when so. Most
// tokens are no scale word: that test is made inline, the rest here.
void tag_scale_word_after_amount(const amount_before_scale *r, norm_token *t, bool *done);
inline void tag_scale_after_amount(const amount_before_scale *r, norm_token *t, bool *done) {
    *done = false;
    if (r->scale_word(t)) tag_scale_word_after_amount(r, t, done);
}

// Spoken operator words (PLUS, MULTIPLICADO POR) and the signs they stand for.
typedef enum operator_reading {
    OPERATOR_BEFORE_NUMBER,          // a sign when a number (or a spoken decimal comma) follows
    OPERATOR_PERCENT_OR_TIMES,       // "%", or "×" when a number word continues after it
    OPERATOR_PERCENT_UNLESS_NUMBER,  // "%" unless a number word continues after it
} operator_reading;

typedef struct operator_phrase {
    const char *words[3];  // upper case; unused words NULL
    const char *symbol;
    int32_t count;  // the words the sign takes the place of
    operator_reading reading;
} operator_phrase;

typedef struct operator_single {
    const char *word;  // a single word, a sign when a number follows
    const char *symbol;
} operator_single;

// The row of `word` among a language's operator words; NULL for any other word.
template <size_t N>
inline const operator_single *operator_row(const operator_single (&rows)[N], const char *word) {
    for (const operator_single &o : rows)
        if (strcmp(word, o.word) == 0) return &o;
    return nullptr;
}

typedef struct operator_words {
    const operator_phrase *phrases;  // tried first, in order
    int32_t phrase_count;
    const operator_single *singles;
    int32_t single_count;
    uint32_t decimal_comma_class;  // the spoken decimal comma, which may start a number (,5)
    uint32_t decimal_digit_class;  // a spoken decimal digit, which ends a number (2,5 %)
    bool (*number_word_breaks)(const norm_token *t);

    QX_WITH(phrases)
    QX_WITH(phrase_count)
    QX_WITH(singles)
    QX_WITH(single_count)
    QX_WITH(decimal_comma_class)
    QX_WITH(decimal_digit_class)
    QX_WITH(number_word_breaks)
} operator_words;

// The operator phrase starting at t: its sign and word count; true when it
// reads as that sign there.
bool match_operator_word(const operator_words *words, const norm_token *t, const char **symbol, int32_t *count);

// The operator phrase whose sign t writes: its first word, right after a
// number, and the sign (*symbol); NULL when t writes none. A sign is written
// on the last word it stands for, so that the output sign spans the whole
// phrase and the word after it keeps its own times: the first word of a
// longer phrase writes nothing.
const norm_token *operator_sign_phrase(const operator_words *words, const norm_token *t, const char **symbol);

// Ordinals read from the number words of their digits: the last word of the
// number, looked up among the cardinals, becomes the ordinal at the same
// place (DOSCIENTOS TRES: DOSCIENTOS TERCERO).
typedef struct ordinal_rules {
    const char *const *cardinals;  // the last words a number may end in ...
    const char *const *ordinals;   // ... and their (masculine) ordinals
    int32_t count;
    int64_t mode;  // of the number words
    // The readings of 1 and 3 written with the suffix ER (1ER, 3er); NULL: none.
    const char *first_er, *third_er;
    // The ordinal of one after other words (21e: VINGT ET UNIÈME); NULL: the table's.
    const char *one_after_words;
    // The feminine ordinal of one; NULL: the table's.
    const char *first_feminine;
    bool feminine_final_a;  // feminine ordinals end every word in A where the masculine ends in O

    QX_WITH(cardinals)
    QX_WITH(ordinals)
    QX_WITH(count)
    QX_WITH(mode)
    QX_WITH(first_er)
    QX_WITH(third_er)
    QX_WITH(one_after_words)
    QX_WITH(first_feminine)
    QX_WITH(feminine_final_a)
} ordinal_rules;

// The ordinal of a written ordinal (digits and up to two letters; gender 2
// feminine); *out stays NULL when the text reads as none.
qx_status_t ordinal_words_with(const ordinal_rules *rules, number_to_words_fn fn, const char *text, int32_t gender,
                               char **out);

// The hour of a time that starts at `first`: the value of the first of its
// next `count` words (at most four) that is a cardinal or of hour_class and
// all digits; -1 when none is.
int time_hour(const norm_token *first, int32_t count, uint32_t hour_class);

// A year read in hundreds from 1001 to 1999 (NEUNZEHNHUNDERTVIERUNDACHTZIG),
// any other as its number; *out stays NULL for a text that is no number.
qx_status_t year_words_with(number_to_words_fn fn, const norm_token *t, char **out);

// Hands out a copy of text in *out (out of memory: 200, status 1).
qx_status_t hand_out_text(const char *text, char **out);

