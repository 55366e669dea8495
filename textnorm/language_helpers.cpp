// Number and word helpers the rule sets share; each language brings its
// words and classes in a record of its own folder.
#include "textnorm/language_helpers.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/rule_support.h"

namespace {

// True only when `text` equals one of the listed strings byte for byte; an empty list gives false.
bool text_in(const char *text, std::initializer_list<const char *> set) {
    for (const char *s : set)
        if (strcmp(text, s) == 0) return true;
    return false;
}

// A null token or a count of 0 gives false; otherwise the token's class is compared with each
// listed class in turn.
bool class_among(const norm_token *t, const uint32_t *classes, int32_t count) {
    if (!t) return false;
    for (int32_t i = 0; i < count; i++)
        if (t->token_class == classes[i]) return true;
    return false;
}

// Counts characters rather than bytes, stepping by the length utf8_char_len reports; a byte for
// which it reports 0 still moves the walk one byte on, so the loop always reaches the terminator.
size_t char_count(const char *s) {
    size_t n = 0;
    for (const char *p = s; *p; n++) {
        const int k = utf8_char_len(p);
        p += k ? k : 1;
    }
    return n;
}

// `before_last`: the token right before the last group.
bool is_boundary(const number_group_rules *g, const norm_token *t, bool before_last) {
    // A missing token, or one followed by a space, always ends the number; a language's own
    // ends_number hook replaces the default test below entirely.
    if (!t || t->space_after) return true;
    if (g->ends_number) return g->ends_number(t, before_last);
    // A "+" is the sign of a number the telephone rule left a cardinal
    // (+5.000 €), or of an amount (+$5.000), not a country code's.
    const uint32_t after = t->next ? t->next->token_class : (uint32_t)CLASS_NONE;
    // By default a number starts after a dash, a slash, an apostrophe or an opening mark, or after
    // a "+" whose next token is a cardinal or, when the rules have a money class, a money token.
    return text_in(t->text, {"-", "/", "'"}) || opens_number(t) ||
           (strcmp(t->text, "+") == 0 && (after == CLASS_CARDINAL || (g->money_class && after == g->money_class)));
}

// A money group: a currency sign (after a sign for the negative money class)
// and at most three digits.
qx_status_t money_group_ok(const norm_token *g, bool with_sign, bool *ok) {
    // Skips the currency sign (two characters when the negative class puts a sign first), then
    // needs at most three digits: "-€1234" skips "-€" and fails on four digits. An undecodable
    // lead byte pushes an error, returns INVALID_ARGUMENT and leaves *ok false.
    const char *p = g->text;
    *ok = false;
    for (int i = 0; i < (with_sign ? 2 : 1); i++) {
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push(&ERR_INVARIANT);
            error_push_step(STEP_INVALID_CHARACTER);
            return QX_STATUS_INVALID_ARGUMENT;
        }
        p += n;
    }
    *ok = strlen(p) <= 3 && is_all_digits(p);
    return QX_STATUS_SUCCESS;
}

// Phrase words are compared with original_text; a null token gives "", which matches no phrase
// word.
const char *upper_of(const norm_token *t) { return t ? t->original_text : ""; }

// What may follow an operator word: a number word, or the spoken decimal
// comma that starts a number such as ,5.
bool starts_number(const operator_words *w, const norm_token *t) {
    // A null token never starts a number.
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == w->decimal_comma_class);
}

// Feminine of a masculine ordinal: every word's final O becomes A.
qx_string final_a(const qx_string &m) {
    // Only an ASCII O at a word's end changes: "SEGUNDO" gives "SEGUNDA", and each word of a
    // phrase is treated the same way.
    qx_string out = m;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] == 'O' && (i + 1 == out.size() || out[i + 1] == ' ')) out[i] = 'A';
    return out;
}

// The copy goes through hand_out_text, so the caller owns and must free *out.
qx_status_t hand_out(const qx_string &s, char **out) { return hand_out_text(s.c_str(), out); }

// On failure the read-number step is pushed and `into` keeps what it had; on success the words are
// appended after it.
qx_status_t words_run(number_to_words_fn fn, const qx_string &digits, int64_t mode, qx_string *into) {
    char *w = nullptr;
    qx_status_t st = number_to_words_run(fn, digits.c_str(), mode, &w);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    qx_string_append_take(into, w);
    return QX_STATUS_SUCCESS;
}

// match_operator_word, and the last word the sign stands for (*last).
bool match_operator_phrase(const operator_words *w, const norm_token *t, const char **symbol, int32_t *count,
                           const norm_token **last) {
    *symbol = nullptr;
    *count = 0;
    *last = t;
    // Without a number_word_breaks hook every token counts as a break, so number_goes_on below is
    // then always false.
    auto breaks = [&](const norm_token *n) { return !w->number_word_breaks || w->number_word_breaks(n); };
    // The token and up to three following words; once a word is missing, every later entry stays
    // null.
    const norm_token *next[4] = {t, nullptr, nullptr, nullptr};
    for (int i = 1; i < 4; i++) next[i] = next[i - 1] ? token_next_word(next[i - 1]) : nullptr;
    // Phrases are tried in table order with up to three words each; the first whose words all
    // match decides the result, and the single words are then not tried.
    for (int32_t k = 0; k < w->phrase_count; k++) {
        const operator_phrase &p = w->phrases[k];
        size_t size = 0;
        while (size < 3 && p.words[size]) size++;
        bool match = true;
        for (size_t i = 0; i < size && match; i++) match = next[i] && strcmp(upper_of(next[i]), p.words[i]) == 0;
        if (!match) continue;
        const norm_token *after = next[size];
        *symbol = p.symbol;
        *count = p.count;
        *last = next[size - 1];
        // Another cardinal directly after the phrase, not split off by the language's hook, means
        // the number carries on.
        const bool number_goes_on = after && after->token_class == CLASS_CARDINAL && !breaks(after);
        // The outputs are set before the reading is checked, so they hold the matched phrase's
        // sign and count even when the answer is false.
        switch (p.reading) {
        case OPERATOR_BEFORE_NUMBER: return starts_number(w, after);
        case OPERATOR_PERCENT_OR_TIMES:
            // The times sign stands for the first word only: the number word
            // after it starts the next number.
            if (number_goes_on) {
                *symbol = "\xC3\x97";
                *last = t;
            }
            return true;
        case OPERATOR_PERCENT_UNLESS_NUMBER: return !number_goes_on;
        }
    }
    // Reached only when no phrase matched; a single word counts as one word and needs a number
    // right after it.
    for (int32_t k = 0; k < w->single_count; k++)
        if (strcmp(upper_of(t), w->singles[k].word) == 0) {
            *symbol = w->singles[k].symbol;
            *count = 1;
            return starts_number(w, next[1]);
        }
    return false;
}

}  // namespace

// On failure *out is left as it was and the status comes from tn_out_of_memory.
qx_status_t hand_out_text(const char *text, char **out) {
    char *p = mem_strdup(text);
    if (!p) return tn_out_of_memory();
    *out = p;
    return QX_STATUS_SUCCESS;
}

// True for an opening round or square bracket, a straight double quote or one of the two other
// listed opening marks.
bool opens_number(const norm_token *t) {
    return t && text_in(t->text, {"(", "[", "\"", "\xE2\x80\x9C", "\xE2\x80\x9E"});
}

// Walks back from `last` over separator and group pairs: each inner group must be exactly three
// digit characters, and the group after a boundary may be 1–3 digits, up to four characters of a
// short class, or a money group. Any failed check returns success with nothing merged. For
// 1.234.567 ending at 567, the walk passes 234 and stops at 1, whose previous word is missing and
// so is a boundary; the span 1…567 is then merged.
qx_status_t join_number_groups_with(const number_group_rules *g, const merge_callbacks *cb, norm_token *last,
                                    token_list *list) {
    auto is_sep = [&](const norm_token *t) {
        for (const char *s : g->separators)
            if (s && t && strcmp(t->text, s) == 0) return true;
        return false;
    };
    auto digits = [&](const norm_token *t) { return class_among(t, g->digit_classes, g->digit_class_count); };
    // A boundary just before the last group means it stands alone, so there is nothing to join.
    if (is_boundary(g, token_prev_word(last), true)) return QX_STATUS_SUCCESS;
    norm_token *cur = last, *first = nullptr;
    while (!first) {
        norm_token *sep = token_prev_word(cur);
        if (!is_sep(sep)) return QX_STATUS_SUCCESS;
        norm_token *group = token_prev_word(sep);
        // A separator right after a boundary starts no number (X ,180):
        // nothing is merged, and the groups read as written.
        if (is_boundary(g, group, false)) return QX_STATUS_SUCCESS;
        if (!is_boundary(g, token_prev_word(group), false)) {
            if (!digits(group) || char_count(group->text) != 3) return QX_STATUS_SUCCESS;
            cur = group;
            continue;
        }
        bool ok = (digits(group) && char_count(group->text) <= 3) ||
                  (class_among(group, g->short_classes, g->short_class_count) && char_count(group->text) <= 4);
        if (!ok && (group->token_class == g->money_class || group->token_class == g->negative_money_class)) {
            qx_status_t st = money_group_ok(group, group->token_class == g->negative_money_class, &ok);
            if (st != QX_STATUS_SUCCESS) return st;
        }
        if (!ok) return QX_STATUS_SUCCESS;
        first = group;
    }
    // Money that keeps its form takes the first group's number_form, which is read before the
    // merge and written back to `last` afterwards.
    const bool keep_first_form =
        g->money_keeps_form && (first->token_class == g->money_class || first->token_class == g->negative_money_class);
    const int32_t form = keep_first_form ? first->number_form : last->number_form;
    qx_status_t st = token_span_merge(cb, first, last, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPAN_MERGE);
        return st;
    }
    if (g->money_keeps_form) last->number_form = form;
    return QX_STATUS_SUCCESS;
}

// True when `t` is one group of a number written with periods (1.234.567) and the number has at
// least two groups. The walk back checks each group it leaves, so `t` itself must have three
// digits when a period stands before it.
bool dotted_groups_make_number(const norm_token *t) {
    auto lone_period = [](const norm_token *x) { return x && !x->space_after && strcmp(x->text, ".") == 0; };
    auto three_digits = [](const norm_token *x) { return x && strlen(x->text) == 3 && is_all_digits(x->text); };
    if (!t) return false;
    const norm_token *first = t;
    while (lone_period(first->prev) && first->prev->prev && !first->prev->prev->space_after) {
        if (!three_digits(first)) return false;
        first = first->prev->prev;
    }
    const char *lead = first->text[0] == '-' ? first->text + 1 : first->text;
    const size_t n = strlen(lead);
    // The lead group, after an optional '-', has one to three digits and no leading zero:
    // "012.345" is rejected.
    if (n < 1 || n > 3 || lead[0] == '0' || !is_all_digits(lead)) return false;
    // A "+" is the sign of a number the telephone rule left a cardinal.
    const bool sign = first->prev && strcmp(first->prev->text, "+") == 0 && first->token_class == CLASS_CARDINAL;
    // The first group must follow a blank, a token with a space after it, or the cardinal's "+"
    // sign; otherwise it is glued to other text.
    if (first->prev && !token_is_blank(first->prev) && !first->prev->space_after && !sign) return false;
    // A unit, a currency, a percent or degree sign or letters written on the
    // number end it (5.000.000kg, 5.000.000mAh, 5.000.000%).
    auto measure = [](const char *x) {
        return is_ascii_letter(*x) || *x == '%' || (unsigned char)*x >= 0x80;
    };
    const norm_token *last = t;
    // Groups glued after periods are followed forward; "5.000.000kg" returns true at "000kg",
    // because its first three characters are digits and a letter follows them.
    while (!last->space_after && lone_period(last->next) && last->next->next && is_digit(last->next->next->text[0])) {
        last = last->next->next;
        // The last group with what is written on it, not cut off yet.
        if (is_digits_prefix(last->text, 3) && measure(last->text + 3)) return true;
        if (!three_digits(last)) return false;
    }
    // The number ends at its last group: a blank, a mark, nothing or such a
    // measure follows (no sign or further digits glued to it).
    const norm_token *after = last->space_after ? nullptr : last->next;
    // After the last group, a listed mark must itself be followed by a blank or nothing, except
    // that a comma followed by a digit continues as the decimal part (1.234,5).
    if (after && !token_is_blank(after) && !measure(after->text)) {
        if (!text_in(after->text, {",", ".", ";", ":", "!", "?"})) return false;
        const norm_token *next = after->space_after ? nullptr : after->next;
        const bool decimal = strcmp(after->text, ",") == 0 && next && next->text[0] >= '0' && next->text[0] <= '9';
        if (next && !token_is_blank(next) && !decimal) return false;
    }
    return first != last;
}

// Follows `separator` and three-digit groups glued to one another; a group whose fourth character
// is a digit ends the walk before it. Text written after a group's three digits ends the walk with
// *glued pointing at it: "5.000mAh" gives the group "000mAh" with glued "mAh". A first token
// longer than three characters is returned as it is.
const norm_token *last_digit_group(const norm_token *t, const char *separator, const char **glued) {
    *glued = nullptr;
    const norm_token *last = t;
    if (strlen(t->text) > 3) return last;
    while (!last->space_after && last->next && strcmp(last->next->text, separator) == 0 && !last->next->space_after &&
           last->next->next && is_digits_prefix(last->next->next->text, 3) && !is_digit(last->next->next->text[3])) {
        last = last->next->next;
        if (last->text[3]) {
            *glued = last->text + 3;
            break;
        }
    }
    return last;
}

// Trailing closing marks are dropped, but at least one byte is always kept: "kg)." gives 2 and ")"
// gives 1.
size_t without_closing_marks(const char *x) {
    size_t n = strlen(x);
    while (n > 1 && strchr(").,;:!?]", x[n - 1])) n--;
    return n;
}

// `t` moves to the number's last group. The result says whether a measure follows (glued letters
// or a decimal part still to come), whether the text now in *text should be looked up, or that
// nothing follows.
digits_measure measure_after_digits(const norm_token *t, bool (*is_blank)(const norm_token *), qx_string *text) {
    const char *glued = nullptr;
    t = last_digit_group(t, ".", &glued);
    if (glued) {
        // Letters written on the number are read as a unit the tables do
        // not know (+5.000mAh); the marks that close the word are not part
        // of it.
        text->assign(glued, without_closing_marks(glued));
        bool letters = true;
        for (size_t i = 0; i < text->size() && letters; i++) letters = is_ascii_letter((*text)[i]);
        // "5.000mAh" gives MEASURE_FOLLOWS; "5.000%)" gives "%" to look up.
        return letters ? MEASURE_FOLLOWS : MEASURE_LOOK_UP;
    }
    const norm_token *n = t->next;
    if (!n) return MEASURE_NONE;
    // The decimal part may still hold what follows it (3,5%).
    if (text_is(n, ",") && !t->space_after && !n->space_after && n->next && is_digit(n->next->text[0]))
        return MEASURE_FOLLOWS;
    // One blank token between the number and the measure is skipped.
    if (is_blank(n)) n = n->next;
    if (!n) return MEASURE_NONE;
    // A word not cut yet: the marks that close it (€), %.) are not part of
    // the measure.
    text->assign(n->text, without_closing_marks(n->text));
    return MEASURE_LOOK_UP;
}

// Returns the currency token written before an amount, with a blank between them, provided the
// amount ends there. The amount must not carry on with glued digits, digits after a blank or a
// scale word, and no number may stand before the currency. Otherwise it returns NULL.
norm_token *currency_before_amount(const amount_classes *c, norm_token *t) {
    auto number = [c](const norm_token *x) {
        if (!x || x->token_class == CLASS_NONE) return false;
        for (uint32_t k : c->numbers)
            if (k && x->token_class == k) return true;
        return false;
    };
    if (!t) return nullptr;
    const norm_token *after = t->next;
    if (after && !token_is_blank(after) && after->token_class != CLASS_PUNCTUATION) return nullptr;
    // A mark with digits glued after it (15,000원) goes on with the number.
    const norm_token *beyond = after && !after->space_after ? after->next : nullptr;
    if (after && !token_is_blank(after) && beyond && beyond->text[0] >= '0' && beyond->text[0] <= '9') return nullptr;
    if (after && token_is_blank(after)) after = after->next;
    // Digits after a blank: the amount goes on in groups the rules left apart.
    if (after && after->text[0] >= '0' && after->text[0] <= '9') return nullptr;
    // A scale word matches when the following text starts with it, with only A–Z lowered, so a
    // longer word that begins with a listed scale word also stops the match.
    for (const char *const *w = c->scale_words; after && w && *w; w++) {
        size_t i = 0;
        auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? (char)(ch | 0x20) : ch; };
        while ((*w)[i] && after->text[i] && lower(after->text[i]) == (*w)[i]) i++;
        if (!(*w)[i]) return nullptr;
    }
    norm_token *first = t;
    // Decimal digits count only with the decimal comma glued before them and a number glued before
    // that; the amount then starts at that number.
    if (t->token_class == c->decimal_digits) {
        norm_token *comma = t->prev;
        if (!comma || comma->token_class != c->decimal_comma || comma->space_after || !number(comma->prev) ||
            comma->prev->space_after)
            return nullptr;
        first = comma->prev;
    } else if (!number(t)) {
        return nullptr;
    }
    // The blank is a token of its own, or the sign's space_after.
    norm_token *sign = first->prev;
    if (sign && token_is_blank(sign)) sign = sign->prev;
    else if (sign && !sign->space_after) return nullptr;
    // The sign must have the currency class, and token_same_source must not hold for the sign and
    // the amount.
    if (!sign || sign->token_class != c->currency || token_same_source(sign, first)) return nullptr;
    const norm_token *before = sign->prev;
    if (before && token_is_blank(before)) before = before->prev;
    if (number(before) || (before && before->token_class == c->decimal_digits)) return nullptr;
    return sign;
}

// Counts the non-digit bytes before the first digit. "$5" gives true; "-$5" gives true (two bytes,
// past the sign's one); "-5", "5$" and a text with no digit give false.
bool currency_written_first(const norm_token *t) {
    const size_t lead = strcspn(t->text, "0123456789");
    return lead > (t->text[0] == '-' ? 1u : 0u) && t->text[lead];
}

// A first letter upper-cased in ASCII rules out most words without making an upper-case copy. A
// noun match is checked last, so it wins over the thousand word if both are equal.
qx_status_t money_scale_kind(const money_scale_words *w, const norm_token *t, money_scale *kind) {
    *kind = MONEY_SCALE_NONE;
    if (!class_is(t, CLASS_WORD) || !t->text[0]) return QX_STATUS_SUCCESS;
    // Only a word that starts as one of them is upper-cased.
    const char first = t->text[0] >= 'a' && t->text[0] <= 'z' ? (char)(t->text[0] - 'a' + 'A') : t->text[0];
    bool may = first == w->thousand[0];
    for (const char *n : w->nouns) may = may || (n && first == n[0]);
    if (!may) return QX_STATUS_SUCCESS;
    qx_string u;
    qx_status_t st = w->upper_copy(t->text, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    if (u == w->thousand) *kind = MONEY_SCALE_THOUSAND;
    for (const char *n : w->nouns)
        if (n && u == n) *kind = MONEY_SCALE_NOUN;
    return QX_STATUS_SUCCESS;
}

// Only amounts written with the currency first are considered. The scale words that follow are
// walked while they last, giving the kinds of the first and the last: a thousand word then a noun
// gives THOUSAND and NOUN.
qx_status_t scale_words_after_amount(const money_scale_words *w, const norm_token *t, money_scale *first,
                                     money_scale *last) {
    *first = *last = MONEY_SCALE_NONE;
    if (!currency_written_first(t)) return QX_STATUS_SUCCESS;
    for (const norm_token *n = token_next_word(t);; n = token_next_word(n)) {
        money_scale k = MONEY_SCALE_NONE;
        qx_status_t st = money_scale_kind(w, n, &k);
        if (st != QX_STATUS_SUCCESS) return st;
        if (k == MONEY_SCALE_NONE) break;
        if (*first == MONEY_SCALE_NONE) *first = k;
        *last = k;
    }
    return QX_STATUS_SUCCESS;
}

// Succeeds only when `t` is the last scale word of its run, is not followed by either of_words,
// and the run is preceded by a money amount written currency first. *amount is set only in that
// case.
qx_status_t last_scale_after_amount(const money_scale_words *w, const norm_token *t, money_scale *kind,
                                    const norm_token **amount) {
    *kind = MONEY_SCALE_NONE;
    money_scale k = MONEY_SCALE_NONE, after = MONEY_SCALE_NONE;
    qx_status_t st = money_scale_kind(w, t, &k);
    if (st != QX_STATUS_SUCCESS || k == MONEY_SCALE_NONE) return st;
    const norm_token *next = token_next_word(t);
    if ((st = money_scale_kind(w, next, &after)) != QX_STATUS_SUCCESS || after != MONEY_SCALE_NONE) return st;
    if (next && (strcmp(next->text, w->of_words[0]) == 0 || strcmp(next->text, w->of_words[1]) == 0))
        return QX_STATUS_SUCCESS;
    const norm_token *a = token_prev_word(t);
    for (money_scale before = MONEY_SCALE_NONE;; a = token_prev_word(a)) {
        if ((st = money_scale_kind(w, a, &before)) != QX_STATUS_SUCCESS) return st;
        if (before == MONEY_SCALE_NONE) break;
    }
    if (!class_in(a, w->money_class, w->negative_money_class) || !currency_written_first(a)) return QX_STATUS_SUCCESS;
    *kind = k;
    *amount = a;
    return QX_STATUS_SUCCESS;
}

// Retags the scale word `t` after a money amount as that amount's currency. A previous word that
// is t->prev itself (no blank between) ends the rule, as does an amount whose table_index is
// outside the currency table.
void tag_scale_word_after_amount(const amount_before_scale *r, norm_token *t, bool *done) {
    norm_token *p = r->prev_word(t);
    if (!p || p == t->prev) return;
    // The decimal part of $3.2 stays tokens of its own ("." and "2").
    norm_token *mark = nullptr, *amount = p;
    if (p->token_class == CLASS_CARDINAL && text_is(p->prev, r->decimal_mark) && !p->prev->space_after &&
        p->prev->prev && !p->prev->prev->space_after) {
        mark = p->prev;
        amount = mark->prev;
    }
    if (!class_in(amount, r->money_class, r->negative_money_class) || amount->table_index < 0 ||
        amount->table_index >= r->currency_count)
        return;
    const char *s = amount->text + (amount->text[0] == '-' ? 1 : 0);
    // Without digits_first, an amount whose digits come before its currency is rejected; so is a
    // decimal part split off from an amount that already holds the decimal mark.
    if ((!r->digits_first && is_digit(s[0])) || (mark && strchr(s, r->decimal_mark[0]))) return;
    if (mark) {
        mark->token_class = r->decimal_mark_class;
        p->token_class = r->decimal_digits_class;
    }
    t->token_class = r->currency_class;
    t->table_index = amount->table_index;
    *done = true;
}

bool match_operator_word(const operator_words *w, const norm_token *t, const char **symbol, int32_t *count) {
    const norm_token *last = nullptr;
    return match_operator_phrase(w, t, symbol, count, &last);
}

// `t` is taken as the last word of an operator phrase; phrases starting at `t` and at up to two
// words before it are tried. The start must follow a cardinal or decimal digits, and the phrase
// must end exactly at `t`.
const norm_token *operator_sign_phrase(const operator_words *w, const norm_token *t, const char **symbol) {
    *symbol = nullptr;
    const norm_token *first = t;
    for (int back = 0; back < 3 && first; back++, first = token_prev_word(first)) {
        const norm_token *before = token_prev_word(first);
        if (!before || (before->token_class != CLASS_CARDINAL && before->token_class != w->decimal_digit_class))
            continue;
        const char *sign = nullptr;
        int32_t count = 0;
        const norm_token *last = nullptr;
        if (match_operator_phrase(w, first, &sign, &count, &last) && sign && last == t) {
            *symbol = sign;
            return first;
        }
    }
    return nullptr;
}

// Up to two trailing ASCII letters are dropped ("12TH" leaves "12"); a three-character text such
// as "1ER" or "3er" uses the fixed forms instead. Leading zeros, non-digits and values above
// 999999999999999 give *out NULL. The cardinal's last word is swapped for its ordinal: words "A B
// C" split into head "A B " and tail "C".
qx_status_t ordinal_words_with(const ordinal_rules *r, number_to_words_fn fn, const char *text, int32_t gender,
                               char **out) {
    *out = nullptr;
    qx_string s = text;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (int i = 0; i < 2 && !s.empty() && letter(s.back()); i++) s.pop_back();
    if (r->first_er && strlen(text) == 3 && (text[1] == 'E' || text[1] == 'e') && (text[2] == 'R' || text[2] == 'r')) {
        if (text[0] == '1') return hand_out(r->first_er, out);
        if (text[0] == '3') return hand_out(r->third_er, out);
    }
    if (s.empty() || !is_all_digits(s.c_str()) || (s[0] == '0' && s.size() > 1) ||
        digits_exceed(s.c_str(), 999999999999999ULL))
        return QX_STATUS_SUCCESS;
    qx_string words;
    qx_status_t st = words_run(fn, s, r->mode, &words);
    if (st != QX_STATUS_SUCCESS) return st;
    const size_t cut = words.rfind(' ');
    qx_string head = cut == qx_string::npos ? "" : words.substr(0, cut + 1);
    const qx_string tail = cut == qx_string::npos ? words : words.substr(cut + 1);
    // A lone "UN " head is dropped, so the ordinal of that number is just its last word.
    if (head == "UN ") head.clear();
    for (int32_t i = 0; i < r->count; i++) {
        if (tail != r->cardinals[i]) continue;
        qx_string ord = r->ordinals[i];
        // For row 1, one_after_words is used when a head stands before it, whatever the gender.
        // Otherwise feminine_final_a changes every final O; first_feminine applies only to row 1
        // and only when feminine_final_a is not set.
        if (r->one_after_words && i == 1 && !head.empty()) ord = r->one_after_words;
        else if (gender == 2 && r->feminine_final_a) ord = final_a(ord);
        else if (gender == 2 && i == 1 && r->first_feminine) ord = r->first_feminine;
        return hand_out(head + ord, out);
    }
    return QX_STATUS_SUCCESS;
}

// Looks at no more than min(count, 4) words; the first cardinal or hour-class token made only of
// digits gives the hour. Fewer than nine digits keep atoi within int, and -1 means no hour was
// found.
int time_hour(const norm_token *first, int32_t count, uint32_t hour_class) {
    const norm_token *t = first;
    for (int32_t i = 0; t && i < count && i < 4; i++, t = token_next_word(t))
        if ((t->token_class == CLASS_CARDINAL || t->token_class == hour_class) && t->text[0] &&
            is_all_digits(t->text) && strlen(t->text) < 9)
            return atoi(t->text);
    return -1;
}

qx_status_t year_words_with(number_to_words_fn fn, const norm_token *t, char **out) {
    *out = nullptr;
    const char *text = t->text;
    // Empty, non-digit or texts longer than 18 digits give *out NULL; 18 digits always fit in a
    // long long.
    if (!text[0] || !is_all_digits(text) || strlen(text) > 18) return QX_STATUS_SUCCESS;
    const long long y = atoll(text);
    qx_string words;
    qx_status_t st;
    // Years from 1001 to 1999 are read in hundreds. 1984 reads "19", then HUNDERT, then "84"; 1905
    // reads its rest as "5"; 1900 adds nothing after HUNDERT. Leading zeros are lost through
    // atoll, so "0042" reads as 42.
    if (y >= 1001 && y <= 1999) {
        // In hundreds, one word as German writes numbers below a million:
        // NEUNZEHNHUNDERTVIERUNDACHTZIG.
        const qx_string s = qx_to_string(y);
        st = words_run(fn, s.substr(0, 2), 0, &words);
        if (st == QX_STATUS_SUCCESS) words += "HUNDERT";
        const qx_string rest = s.substr(2);
        if (st == QX_STATUS_SUCCESS && rest != "00")
            st = words_run(fn, rest[0] == '0' ? rest.substr(1) : rest, 0, &words);
    } else {
        st = words_run(fn, qx_to_string(y), 0, &words);
    }
    if (st != QX_STATUS_SUCCESS) return st;
    return hand_out(words, out);
}

