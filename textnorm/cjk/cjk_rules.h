// Steps the Korean and Japanese rule sets share: the join states of a token
// list, cutting a word into pieces with the tokenizer, and the written-to-
// spoken rules whose logic is the same in both languages (only the token
// classes differ, and come in as a record).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "textnorm/cjk/cjk_classes.h"
#include "textnorm/rule_support.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"

// Cuts t's text (the word itself, or text made from it) with the analyser's
// tokenizer: at symbols when `separator` is 0, else at that separator. Each
// piece becomes a token with the word's source text and the piece counters
// of one word; the last keeps the word's space after it, the others have one
// when `space_after_pieces` is set, else what the tokenizer gave them.
// Characters outside the language's inventory pass as they are; text that is
// not UTF-8 is refused (101, status 3). *pieces stays NULL when the cut gives
// the word back unchanged.
qx_status_t cjk_cut_word(struct language_analyser *a, const norm_token *t, const char *text, char separator,
                         bool space_after_pieces, token_list **pieces, uint8_t *again);

// Cuts t's text in two before byte `at` (inside the text), as cjk_cut_word
// does with blanks after the pieces.
qx_status_t cjk_cut_word_at(const norm_token *t, size_t at, token_list **pieces, uint8_t *again);

// Digits alone are a cardinal; a group of three that may end a number
// written in digit groups is joined to the groups before it with `join`
// (boundary_options: as for token_at_boundary).
qx_status_t cjk_tag_digits(struct language_analyser *a, norm_token *t, token_list *list, uint64_t boundary_options,
                           qx_status_t (*join)(norm_token *last, token_list *list));

// "3-5" or "3~5": cut into the first number, the separator (CLASS_RANGE) and the
// second number; `number` tags each number whose class weighs less than 1 in
// the language's tag weights.
qx_status_t cjk_tag_range(analyse_rule_fn number, const class_weight_table<CJK_CLASS_COUNT> &weights,
                          struct language_analyser *a, norm_token *t, token_list *list);

// "3/4", "-1/2": cut into numerator, slash and denominator, both numbers
// tagged again with `tag` (a failure pushes tag_site); the slash becomes
// slash_class when both sides are numbers (a cardinal, a negative
// number or decimal digits).
qx_status_t cjk_tag_fraction(analyse_rule_fn tag, uint32_t slash_class, const char *tag_site,
                             struct language_analyser *a, norm_token *t, token_list *list);

// Digits glued after a "+" that no number stands before: the country code of
// a telephone number (+82), not the right-hand side of a sum (10+20).
bool cjk_is_country_code(const norm_token *t);

// Digits after a "+" that no number stands before (cjk_is_country_code),
// followed by a decimal part, a percent sign, a unit or a currency (+3.5,
// +12 %, +5km, +5 USD): a signed number, not a country code. `measure` tells
// whether a text is one of the language's units or currencies.
qx_status_t cjk_plus_signs_number(struct language_analyser *a, const norm_token *t,
                                  qx_status_t (*measure)(struct language_analyser *a, const char *text, bool *is),
                                  bool *sign);

// Whether t follows the start of a telephone number (an area code, or a
// country code) over nothing but that number's digit groups and separators.
// An area code of two to four digits that start with 0 may be cut at its
// brackets: "(", "02", ")".
bool cjk_continues_telephone(const telephone_classes *c, const norm_token *t);

// Whether t comes right after an area code (of the area class, or cut at its
// brackets): a dash there separates nothing the brackets do not.
bool cjk_after_area_code(const telephone_classes *c, const norm_token *t);

// A dash glued to the digit group after it, which continues a telephone
// number ("-123" of (02)-123-4567, not a negative number): cut into the
// separator and the group; *cut tells whether it was one.
qx_status_t cjk_cut_telephone_dash(const telephone_classes *c, norm_token *t, token_list *list, bool *cut);

// "7pm", "10AM", and "30pm" after a colon: an hour of at most 12, or the
// minutes of a time, with its AM/PM word glued on. Cuts the word before the
// AM/PM word, which is left unclassified for the time rule; *cut tells
// whether it did.
qx_status_t cjk_cut_glued_am_pm(norm_token *t, token_list *list, bool *cut);

// A unit symbol written right after a letter run that is a unit symbol too
// (kW-h): both become units (unit_class, with their unit index). Only a run of
// letters_class or unit_class right before t counts; *taken tells whether t
// was one.
qx_status_t cjk_tag_unit_after_letters(const struct language_analyser *a, norm_token *t, uint32_t letters_class,
                                       uint32_t unit_class, bool *taken);

// A date written in one word (2024-05-01, 2024/5/1, 2024.05.01): cut into
// year, separator, month, separator and day, the classes left as they were;
// *cut tells whether it was one.
qx_status_t cjk_cut_compact_date(norm_token *t, token_list *list, bool *cut);

// A date written year, separator, number, separator, number from t on: each
// separator glued to the number before it, and both either glued to the
// number after them or followed by one blank (2024. 05. 01). Fills run with
// the five tokens; *spaced tells which form it is. A separator is NULL where
// it was a dash ending its written word ("2024- 05- 01"), which the renderer
// drops from the text.
bool cjk_date_run(norm_token *t, norm_token *run[5], bool *spaced);
// The written word of t ended in a dash, which the renderer drops from the
// text: "2024-" of "2024- 05- 01" leaves the number and a blank.
bool cjk_dash_dropped_after(const norm_token *t);
// The text of a date separator of cjk_date_run ("-" for a dropped dash).
const char *cjk_date_separator(const norm_token *separator);
// A date with blanks is tagged at its year, before the words after it are
// cut: the month's written word ("05/", "05-") is cut into its number and
// its separator here.
qx_status_t cjk_cut_spaced_date_words(norm_token *t, token_list *list);

// In a date with blanks, each number and its separator were one written word
// ("2024.", "05."): both get that word's text as their source, so the reading
// of each written word is the output word of that word.
qx_status_t cjk_date_word_sources(norm_token *const run[5]);

