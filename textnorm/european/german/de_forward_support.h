// Small helpers shared by the German written-to-spoken rule files.
#pragma once

#include <string.h>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/german/german_forward.h"
#include "textnorm/rule_support.h"

namespace de_fwd {

// Mode word of de_number_to_words that reads digit by digit.
constexpr int64_t DIGIT_MODE = (int64_t)1 << 32;

constexpr auto tag_weight = class_weight_in<DE_TAG_WEIGHTS>;
constexpr auto below = weighs_below_in<DE_TAG_WEIGHTS>;
// The shared helpers, also by the names the German rules give them.
using ::fail;
using ::is_digit;
using ::set_rendered;
using ::text_is;
inline bool is_space(const norm_token *t) {
    return t && (t->token_class == DE_CLASS_SPACE || t->join_state == JOIN_SPACE || strcmp(t->text, " ") == 0);
}
// A value of 1 to `max_len` digits that is at most `limit`.
inline bool small_number(const char *s, size_t max_len, uint64_t limit) {
    const size_t n = strlen(s);
    return n >= 1 && n <= max_len && is_all_digits(s) && !digits_exceed(s, limit);
}
inline bool number_between(const char *s, size_t max_len, uint64_t low, uint64_t high) {
    return small_number(s, max_len, high) && digits_exceed(s, low - 1);
}

// Number words of a digit string (empty for no digits); a failure pushes the
// number-reading site.
inline qx_status_t number_words(const char *digits, int64_t mode, qx_string *out) {
    out->clear();
    char *words = nullptr;
    qx_status_t st = number_to_words_run(de_number_to_words, digits, mode, &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_READ_NUMBER);
    qx_string_take(out, words);
    return QX_STATUS_SUCCESS;
}

// Nearest token before / after t that is not a space token; NULL when none.
inline norm_token *prev_word(const norm_token *t) {
    norm_token *p = t ? t->prev : nullptr;
    while (p && is_space(p)) p = p->prev;
    return p;
}
inline norm_token *next_word(const norm_token *t) {
    norm_token *n = t ? t->next : nullptr;
    while (n && is_space(n)) n = n->next;
    return n;
}

}  // namespace de_fwd
