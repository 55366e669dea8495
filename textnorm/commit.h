// Commit rules: which pending tokens no later word can change. What each
// language holds comes from its record: spoken_held for spoken words, a
// written_commit for written text.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "base/include/qx_vellith.h"
#include "base/named_fields.h"
#include "textnorm/token.h"

struct text_normalizer;

// Commits what no later word can change: the pending tokens of the history
// the rules let go, up to where later words no longer change how they read
// (written text), or up to a settled cut of a stretch held for long; copied
// into *out (NULL: nothing).
qx_status_t text_normalizer_commit(struct text_normalizer *tn, token_list **out);
// The same for spoken words the last commit left as they are, only more words
// fed since: what the rules let go went out then (no range of spoken words
// waits for later words), so only a stretch held for long may go now.
qx_status_t text_normalizer_commit_held(struct text_normalizer *tn, token_list **out);
bool is_number_comma(const norm_token *token);
// Whether a rule class is in the normaliser's class order.
bool commit_rule_in_order(const struct text_normalizer *tn, int32_t rule_class);

// A short constant list kept in the record itself.
template <class T, int N>
struct small_list {
    T items[N] = {};
    int count = 0;
    constexpr small_list(std::initializer_list<T> l) {
        for (const T &x : l) items[count++] = x;
    }
    const T *begin() const { return items; }
    const T *end() const { return items + count; }
};
using class_set = small_list<uint32_t, 6>;

inline bool commit_class_in(const norm_token *t, const class_set &classes) {
    if (!t) return false;
    for (uint32_t c : classes)
        if (t->token_class == c) return true;
    return false;
}
// The original (upper-cased) text of a spoken word.
inline bool commit_word_is(const norm_token *t, const char *s) {
    return t && t->original_text[0] == s[0] && strcmp(t->original_text, s) == 0;
}
// A cardinal or a negative number.
inline bool commit_is_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE);
}
inline bool commit_starts_with_digit(const norm_token *t) { return t && t->text[0] >= '0' && t->text[0] <= '9'; }
// Written text where numbers and units hold the space after them: a token of
// space_class waits when one of the two words before it is a number, begins
// with a digit or is of unit_class; a token of any other class waits.
inline bool commit_space_held_after_numeric(const norm_token *t, uint32_t space_class, uint32_t unit_class) {
    if (t->token_class != space_class) return true;
    auto numeric_or_unit = [&](const norm_token *w) {
        return w && (commit_is_number(w) || commit_starts_with_digit(w) || w->token_class == unit_class);
    };
    const norm_token *w1 = token_prev_word(t);
    return numeric_or_unit(w1) || (w1 && numeric_or_unit(token_prev_word(w1)));
}

// Written text: what holds a punctuation token.
enum check_kind {
    SENTENCE_PERIOD,  // a "." or ":" that may end a sentence
    // ":" after a cardinal hour; "." after the a/p of a time, itself after a
    // cardinal hour, a time class or a short token of the short class
    TIME,
    // "h" after a cardinal hour (14h30); ".", "'" or "m" after a cardinal
    // hour, a time class or a short token of the short class
    TIME_WITH_H,
    COMMA_AFTER_NUMBER,    // "," after a number
    COMMA_AFTER_UNSIGNED,  // "," after a number not preceded by "-"
    COMMA_AFTER_NUMBER_OR_UNCLASSIFIED,
    COMMA_AFTER_DIGITS,     // "," after a number or a token beginning with a digit
    COLON,                  // any ":"
    PERIOD_AFTER_NUMBER,    // "." after a number
    PERIOD_AFTER_UNSIGNED,  // "." after a number not preceded by "-"
    COLON_AFTER_HOUR,       // ":" after a number not above 24
    NUMBER_COMMA,           // is_number_comma
};

// A check runs while its rule class is in the language's class order;
// CHECK_ALWAYS checks run in any case.
enum { CHECK_ALWAYS = -1 };

struct punctuation_check {
    int32_t rule_class;
    check_kind kind;
};

// A symbol with this text waits while the rule class is in the class order.
struct symbol_wait {
    const char *text;
    int32_t rule_class;
};

// The commit rules of a language's written text.
struct written_commit {
    class_set complete;  // classes complete at once
    uint32_t symbol_class;
    small_list<symbol_wait, 6> symbol_waits;  // any other symbol is complete
    small_list<punctuation_check, 8> checks;  // of a punctuation token
    class_set numbers;                        // what "after a number" means
    class_set time_parts;                     // classes of a time before its a/p
    uint32_t short_class;                     // a class whose short tokens may precede a/p
    // Every other class: true when the token waits.
    bool (*held)(const struct text_normalizer *tn, const norm_token *t);

    QX_WITH(complete)
    QX_WITH(symbol_class)
    QX_WITH(symbol_waits)
    QX_WITH(checks)
    QX_WITH(numbers)
    QX_WITH(time_parts)
    QX_WITH(short_class)
    QX_WITH(held)
};
