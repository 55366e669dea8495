// Helpers shared by the French written-to-spoken rule files (internal linkage).
#pragma once

#include <string.h>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/french/french.h"
#include "textnorm/european/french/french_forward.h"
#include "textnorm/rule_support.h"

namespace {

constexpr auto below = weighs_below_in<FR_TAG_WEIGHTS>;

inline bool is_space(const norm_token *t) {
    return t && (t->token_class == FR_CLASS_SPACE || strcmp(t->text, " ") == 0);
}

// A digit string of at most `max_len` digits whose value lies in lo..hi.
inline bool number_in(const char *s, size_t max_len, long lo, long hi) {
    const size_t n = strlen(s);
    if (n == 0 || n > max_len || !is_all_digits(s)) return false;
    const long v = strtol(s, nullptr, 10);
    return v >= lo && v <= hi;
}

// The words of a digit string; a failure pushes the number-reading records.
inline qx_status_t number_words(const char *digits, int64_t mode, qx_string *out) {
    char *words = nullptr;
    qx_status_t st = number_to_words_run(fr_number_to_words, digits, mode, &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_READ_NUMBER);
    qx_string_take(out, words);
    return QX_STATUS_SUCCESS;
}

inline qx_string join(const qx_string &a, const qx_string &b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// The nearest non-space token `k` places before (1) or after (-1 ... ) t.
inline norm_token *prev_word_n(const norm_token *t, int k) {
    norm_token *p = const_cast<norm_token *>(t);
    for (int i = 0; i < k && p; i++) p = token_prev_word(p);
    return p;
}

}  // namespace
