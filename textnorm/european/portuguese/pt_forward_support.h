// Helpers shared by the Portuguese written-to-spoken rule files (internal
// linkage only).
#pragma once

#include <string.h>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/rule_support.h"

namespace {

const int64_t PT_DIGIT_BY_DIGIT = (int64_t)1 << 32;

inline float pt_tag_weight(const norm_token *t) { return class_weight(PT_TAG_WEIGHTS.weight, PT_CLASS_COUNT, t->token_class); }

// A blank between words; the tag pass has not yet marked the ones after the
// token it is on.
inline bool pt_is_blank(const norm_token *t) { return t->join_state == JOIN_SPACE || strcmp(t->text, " ") == 0; }

// Nearest token after t that is not a blank.
inline norm_token *pt_next_word(const norm_token *t) {
    norm_token *n = t->next;
    while (n && pt_is_blank(n)) n = n->next;
    return n;
}

inline bool pt_digits(const char *s) { return s[0] && is_all_digits(s); }

// Value of a digit string of at most 9 digits (longer ones give -1).
inline int64_t pt_small_value(const char *s) {
    if (!pt_digits(s) || strlen(s) > 9) return -1;
    int64_t v = 0;
    for (; *s; s++) v = v * 10 + (*s - '0');
    return v;
}

// The words of a digit string; STEP_NUMBER_TO_WORDS (pushed by the core) and STEP_READ_NUMBER
// on failure.
inline qx_status_t pt_words(const qx_string &digits, int64_t mode, qx_string *into) {
    char *w = nullptr;
    qx_status_t st = number_to_words_run(pt_number_to_words, digits.c_str(), mode, &w);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    qx_string_append_take(into, w);
    return QX_STATUS_SUCCESS;
}

// The token's rendered text becomes lead + the words of the digits + tail.
inline qx_status_t pt_say_number(norm_token *t, const qx_string &digits, int64_t mode, const qx_string &lead,
                                 const qx_string &tail = "") {
    qx_string s = lead;
    qx_status_t st = pt_words(digits, mode, &s);
    if (st != QX_STATUS_SUCCESS) return st;
    return set_rendered(t, s + tail);
}

// The digits without leading zeros ("09" is read as 9); "0" stays.
inline qx_string pt_strip_zero(const qx_string &d) {
    size_t i = 0;
    while (i + 1 < d.size() && d[i] == '0') i++;
    return d.substr(i);
}

}  // namespace
