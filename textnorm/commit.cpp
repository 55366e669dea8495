// Commit rules per language and mode.
#include "textnorm/commit.h"

#include <string.h>

#include <initializer_list>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/pipeline.h"
#include "textnorm/rules.h"

namespace {

bool text_is(const norm_token *t, const char *s) { return t && strcmp(t->original_text, s) == 0; }
bool class_in(const norm_token *t, std::initializer_list<uint32_t> classes) {
    if (!t) return false;
    for (uint32_t c : classes)
        if (t->token_class == c) return true;
    return false;
}

// Inverse mode: true when the token must wait for later words.
bool held_inverse(uint32_t lang, const norm_token *t) {
    const bool space = t->join_state == JOIN_SPACE;
    switch (lang) {
    case LANG_EN: {
        if (class_in(t, {4, 9, 12}) || space || text_is(t, "AND") || text_is(t, "POINT")) return true;
        const norm_token *p = token_prev_word(t);
        return p && p->token_class == 4;
    }
    case LANG_DE: return class_in(t, {4, 13, 16}) || space || text_is(t, "KOMMA");
    case LANG_FR:
        return class_in(t, {4, 9, 12}) || space || text_is(t, "MULTIPLIÉ") || text_is(t, "DIVISÉ") ||
               text_is(t, "POUR") || text_is(t, "ET") || text_is(t, "VIRGULE");
    case LANG_ES:
        for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "ES", "IGUAL", "POR", "Y", "COMA"})
            if (text_is(t, w)) return true;
        return class_in(t, {4, 9, 12}) || space;
    case LANG_IT:
        for (const char *w : {"MOLTIPLICATO", "DIVISO", "UGUALE", "PER", "VIRGOLA", "E"})
            if (text_is(t, w)) return true;
        return class_in(t, {4, 9, 12}) || space;
    case LANG_PT:
        for (const char *w : {"MULTIPLICADO", "DIVIDIDO", "É", "IGUAL", "POR", "E", "VÍRGULA"})
            if (text_is(t, w)) return true;
        return class_in(t, {4, 8, 19}) || space;
    case LANG_KO:
        if (class_in(t, {4, 10})) return true;
        if (text_is(t, "앰퍼샌드") || text_is(t, "앤드")) return false;
        return t->token_class == 7 || space || text_is(t, "점");
    default:  // ja: space tokens are not held
        return class_in(t, {4, 10}) || text_is(t, "点") || t->token_class == 7;
    }
}

bool in_order(const text_normalizer *tn, int32_t rule_class) {
    for (int32_t i = 0; i < tn->class_count; i++)
        if (tn->class_order[i] == rule_class) return true;
    return false;
}

bool is_number(const norm_token *t) { return class_in(t, {4, 5}); }
bool text_equals(const norm_token *t, const char *s) { return t && strcmp(t->text, s) == 0; }
bool at_most_24(const norm_token *t) { return !digits_exceed(t->text, 24); }

// Forward mode (written text): what holds a punctuation token.
enum check_kind {
    SENTENCE_PERIOD,        // a "." or ":" that may end a sentence
    TIME,                   // ":" after an hour; "." after the a/p of a time
    FR_ES_TIME,             // "h" after an hour; ".", "'" or "m" after a time
    COMMA_AFTER_NUMBER,     // "," after a number
    COMMA_AFTER_UNSIGNED,   // "," after a number not preceded by "-"
    COMMA_AFTER_NUMBER_OR_UNCLASSIFIED,
    COMMA_AFTER_DIGITS,     // "," after a number or a token beginning with a digit
    COLON,                  // any ":"
    PERIOD_AFTER_NUMBER,    // "." after a number
    PERIOD_AFTER_UNSIGNED,  // "." after a number not preceded by "-"
    COLON_AFTER_HOUR,       // ":" after a number not above 24
    NUMBER_COMMA,           // is_number_comma
};

// A check runs while its rule class is in the language's class order;
// ALWAYS checks run in any case.
enum { ALWAYS = -1 };

struct punctuation_check {
    int32_t rule_class;
    check_kind kind;
};

// A short constant list kept in the table itself.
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

bool class_in(const norm_token *t, const class_set &classes) {
    if (!t) return false;
    for (uint32_t c : classes)
        if (t->token_class == c) return true;
    return false;
}

struct forward_commit {
    class_set complete;  // classes complete at once
    uint32_t symbol_class;
    int32_t bracket_rule, slash_rule;  // "(" and "/" wait while these rule classes run
    small_list<punctuation_check, 8> checks;
    class_set numbers;     // what "after a number" means
    class_set time_parts;  // classes of a time before its a/p
    uint32_t short_class;  // a class whose short tokens may precede a/p
    // Every other class: true when the token waits.
    bool (*held)(const text_normalizer *tn, const norm_token *t);
};

bool starts_with_digit(const norm_token *t) { return t && t->text[0] >= '0' && t->text[0] <= '9'; }

bool punctuation_held(const forward_commit &r, check_kind kind, const norm_token *t) {
    const norm_token *prev = t->prev;
    const bool after_number = class_in(prev, r.numbers);
    const bool unsigned_before = after_number && !text_equals(prev->prev, "-");
    switch (kind) {
    case SENTENCE_PERIOD: return is_sentence_period(t->text, prev);
    case TIME: {
        if (text_equals(t, ":")) return prev && prev->token_class == 4 && at_most_24(prev);
        if (!text_equals(t, ".") || !prev || strlen(prev->text) != 1 || !strchr("aApP", prev->text[0])) return false;
        const norm_token *q = token_prev_word(prev);
        return q && ((q->token_class == 4 && at_most_24(q)) || class_in(q, r.time_parts) ||
                     (q->token_class == r.short_class && strlen(q->text) <= 3));
    }
    case FR_ES_TIME: {
        if (text_equals(t, "h")) return prev && prev->token_class == 4 && at_most_24(prev);
        if (!text_equals(t, ".") && !text_equals(t, "'") && !text_equals(t, "m")) return false;
        const norm_token *q = token_prev_word(t);
        return q && ((q->token_class == 4 && at_most_24(q)) || q->token_class == 16 || q->token_class == 17 ||
                     (q->token_class == 10 && strlen(q->text) <= 3));
    }
    case COMMA_AFTER_NUMBER: return text_equals(t, ",") && after_number;
    case COMMA_AFTER_UNSIGNED: return text_equals(t, ",") && unsigned_before;
    case COMMA_AFTER_NUMBER_OR_UNCLASSIFIED:
        return text_equals(t, ",") && (after_number || (prev && prev->token_class == 0));
    case COMMA_AFTER_DIGITS: return text_equals(t, ",") && (is_number(prev) || starts_with_digit(prev));
    case COLON: return text_equals(t, ":");
    case PERIOD_AFTER_NUMBER: return text_equals(t, ".") && after_number;
    case PERIOD_AFTER_UNSIGNED: return text_equals(t, ".") && unsigned_before;
    case COLON_AFTER_HOUR: return text_equals(t, ":") && after_number && at_most_24(prev);
    case NUMBER_COMMA: return is_number_comma(t);
    }
    return false;
}

bool held_forward(const text_normalizer *tn, const forward_commit &r, const norm_token *t) {
    const uint32_t c = t->token_class;
    if (class_in(t, r.complete)) return false;
    if (c == r.symbol_class) {
        if (text_equals(t, "(")) return in_order(tn, r.bracket_rule);
        if (text_equals(t, "/")) return in_order(tn, r.slash_rule);
        // Portuguese ordinal marks wait for the ordinal rules.
        if (*tn->language == LANG_PT && (text_equals(t, "ª") || text_equals(t, "º")))
            return in_order(tn, 18) || in_order(tn, 19);
        return false;
    }
    if (c == 3) {
        for (const punctuation_check &k : r.checks)
            if (k.rule_class == ALWAYS && punctuation_held(r, k.kind, t)) return true;
        for (int32_t i = 0; i < tn->class_count; i++)
            for (const punctuation_check &k : r.checks)
                if (k.rule_class == tn->class_order[i] && punctuation_held(r, k.kind, t)) return true;
        return false;
    }
    return r.held(tn, t);
}

// The other classes, per language.

bool held_en(const text_normalizer *, const norm_token *t) {
    return t->token_class != 40 || class_in(t->prev, {4, 13, 32, 33});
}

bool held_de(const text_normalizer *, const norm_token *t) {
    const norm_token *prev = t->prev;
    if (t->token_class == 29)
        return !(is_number(prev) || class_in(prev, {16}) || (class_in(prev, {45}) && is_number(prev->prev)));
    if (t->token_class != 45) return true;
    if (!prev) return false;
    if (prev->token_class == 17) return true;
    return text_equals(prev, ".") && !text_equals(prev->prev, ".");
}

// A number, a token beginning with a digit, or a unit (class 13).
bool numeric_or_unit(const norm_token *t) { return t && (is_number(t) || starts_with_digit(t) || t->token_class == 13); }

bool held_fr_es(const text_normalizer *, const norm_token *t) {
    if (t->token_class != 41) return true;
    const norm_token *w1 = token_prev_word(t);
    return numeric_or_unit(w1) || (w1 && numeric_or_unit(token_prev_word(w1)));
}

bool held_it(const text_normalizer *, const norm_token *t) {
    if (t->token_class == 25) return true;
    if (t->next && t->space_after) return false;
    if (t->token_class != 39) return true;
    return class_in(token_prev_word(t), {42, 43}) || class_in(t->prev, {13});
}

bool held_pt(const text_normalizer *tn, const norm_token *t) {
    const norm_token *prev = t->prev;
    if (t->token_class == 25)
        return !(is_number(prev) || class_in(prev, {8}) || (class_in(prev, {40}) && is_number(prev->prev)));
    if (t->token_class != 40) return true;
    return (in_order(tn, 3) && is_number(prev)) || (in_order(tn, 10) && class_in(prev, {17})) ||
           (in_order(tn, 9) && class_in(prev, {13}));
}

bool held_ko(const text_normalizer *, const norm_token *t) {
    if (class_in(t, {14, 15, 35, 4})) return true;
    if (t->next && t->space_after) return false;
    if (t->token_class != 37) return true;
    const norm_token *prev = t->prev;
    return class_in(prev, {4, 11, 14, 15}) || (text_equals(prev, ".") && class_in(prev->prev, {4}));
}

bool held_ja(const text_normalizer *, const norm_token *t) {
    return t->token_class != 37 || class_in(t->prev, {4, 11, 15, 16, 31, 32});
}

const small_list<punctuation_check, 8> FR_ES_CHECKS = {
    {ALWAYS, COMMA_AFTER_DIGITS}, {ALWAYS, COLON},           {14, SENTENCE_PERIOD}, {16, SENTENCE_PERIOD},
    {12, FR_ES_TIME},             {3, PERIOD_AFTER_NUMBER}, {4, PERIOD_AFTER_NUMBER}, {9, NUMBER_COMMA}};

// Per language, in norm_language order: en, de, fr, es, it, pt, ko, ja.
const forward_commit FORWARD[LANG_COUNT] = {
    {{2, 25, 27}, 9, 17, 13,
     {{14, SENTENCE_PERIOD}, {16, SENTENCE_PERIOD}, {12, TIME}, {3, COMMA_AFTER_NUMBER}, {4, COMMA_AFTER_NUMBER},
      {9, PERIOD_AFTER_NUMBER}},
     {4, 5}, {16, 17}, 10, held_en},
    {{2, 31}, 13, 16, 12,
     {{13, SENTENCE_PERIOD}, {15, SENTENCE_PERIOD}, {11, TIME}, {3, PERIOD_AFTER_NUMBER}, {4, PERIOD_AFTER_NUMBER},
      {8, COMMA_AFTER_UNSIGNED}, {6, PERIOD_AFTER_NUMBER}},
     {4, 5}, {20, 21}, 14, held_de},
    {{2, 28}, 9, 17, 13, FR_ES_CHECKS, {4, 5}, {}, 0, held_fr_es},
    {{2, 28}, 9, 17, 13, FR_ES_CHECKS, {4, 5}, {}, 0, held_fr_es},
    {{2, 27}, 9, 17, 13,
     {{14, SENTENCE_PERIOD}, {16, SENTENCE_PERIOD}, {12, COLON_AFTER_HOUR}, {3, PERIOD_AFTER_NUMBER},
      {4, PERIOD_AFTER_NUMBER}, {9, COMMA_AFTER_NUMBER}},
     {4, 5, 42, 43}, {}, 0, held_it},
    {{2, 27}, 19, 15, 8,
     {{12, SENTENCE_PERIOD}, {14, SENTENCE_PERIOD}, {10, COLON_AFTER_HOUR}, {3, PERIOD_AFTER_NUMBER},
      {4, PERIOD_AFTER_NUMBER}, {6, COMMA_AFTER_NUMBER}, {18, PERIOD_AFTER_NUMBER}, {19, PERIOD_AFTER_NUMBER}},
     {4, 5}, {}, 0, held_pt},
    {{2, 16, 23, 25}, 7, 14, 11,
     {{12, SENTENCE_PERIOD}, {10, TIME}, {3, COMMA_AFTER_NUMBER}, {4, COMMA_AFTER_NUMBER}, {7, PERIOD_AFTER_UNSIGNED}},
     {4, 5}, {14, 15}, 8, held_ko},
    {{1, 2, 17, 24, 26}, 7, 15, 11,
     {{12, SENTENCE_PERIOD}, {14, SENTENCE_PERIOD}, {10, TIME}, {3, COMMA_AFTER_NUMBER_OR_UNCLASSIFIED},
      {4, COMMA_AFTER_NUMBER_OR_UNCLASSIFIED}, {7, PERIOD_AFTER_NUMBER}},
     {4, 5}, {14, 15, 16}, 8, held_ja},
};

}  // namespace

extern "C" {

bool is_number_comma(const norm_token *t) {
    if (strcmp(t->text, ",") != 0) return false;
    const norm_token *p = t->prev;
    if (!is_number(p)) return false;
    return !p->prev || strcmp(p->prev->text, "-") != 0;
}

qx_status_t text_normalizer_commit(text_normalizer *tn, token_list **out) {
    *out = nullptr;
    token_list *h = tn->history;
    if (!h->tail || h->tail->committed) return QX_STATUS_SUCCESS;
    norm_token *start = h->tail;
    while (start->prev && !start->prev->committed) start = start->prev;
    const uint32_t lang = *tn->language;
    if (lang >= LANG_COUNT) {
        error_push(&ERR_INVARIANT);
        error_push_step(tn->mode ? STEP_COMMIT_INVERSE_RULES : STEP_COMMIT_FORWARD_RULES);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    norm_token *last = nullptr;
    for (norm_token *t = start; t; t = t->next) {
        const bool held = tn->mode ? held_inverse(lang, t) : held_forward(tn, FORWARD[lang], t);
        if (!held) {
            t->committed = 1;
            last = t;
        }
    }
    if (!last) return QX_STATUS_SUCCESS;
    qx_status_t st = QX_STATUS_SUCCESS;
    if (!tn->mode) {
        // Written text: the range ends where later words no longer change
        // how it reads; what follows waits for them.
        const norm_token *end = nullptr;
        st = text_normalizer_stable_end(tn, start, last, &end);
        for (norm_token *t = end ? end->next : start; t != last->next; t = t->next) t->committed = 0;
        if (st != QX_STATUS_SUCCESS || !end) return st;
        last = (norm_token *)end;
    }
    st = token_list_copy_range(start, last->next, out);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_COPY_TOKENS);
    return st;
}

}  // extern "C"
