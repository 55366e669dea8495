// Spanish tag rules (written to spoken): each rule recognises a written form
// and gives its tokens their classes, cutting or joining tokens on the way.
// A join always keeps the token being tagged as the surviving token, so the
// dispatcher's pointer to it stays valid.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/rule_support.h"
#include "textnorm/european/spanish/spanish_forward.h"
#include "textnorm/language_helpers.h"
#include "textnorm/unit_trie.h"

namespace {

constexpr auto tag_weight = class_weight_in<ES_TAG_WEIGHTS>;
constexpr auto below = weighs_below_in<ES_TAG_WEIGHTS>;
bool is_space(const norm_token *t) { return t && (t->token_class == ES_CLASS_SPACE || t->join_state == JOIN_SPACE); }
// A digit string whose value lies in lo..hi.
bool value_in(const char *s, uint64_t lo, uint64_t hi) {
    if (!digits_only(s) || digits_exceed(s, hi)) return false;
    return strtoull(s, nullptr, 10) >= lo;
}
bool is_number_text(const char *s) { return digits_only(s[0] == '-' ? s + 1 : s); }

qx_status_t retag(language_analyser *a, norm_token *t, token_list *list) {
    qx_status_t st = dispatch_tag(a, t, list);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_ES_RETAG_PIECE);
}

// The source text of a span joined from its first and last tokens: one
// written word's text once, two words' texts one after the other.
qx_string joined_source(const norm_token *first, const norm_token *last) {
    qx_string s = first->source_text;
    if (strcmp(first->source_text, last->source_text) != 0) s += last->source_text;
    return s;
}

// Digits first, then a currency key that ends the text (5€, 5EUR): every
// character that is no digit is a place where a key may start; a key that
// starts there must reach the end. *row: the key at the end, or -1.
qx_status_t digits_then_currency(const char *s, int32_t *row) {
    *row = -1;
    for (const char *p = s; *p;) {
        if (is_digit(*p)) {
            p++;
            continue;
        }
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push(&ERR_ARG_INVALID, "text");
            error_push_step(STEP_INVALID_CHARACTER);
            return QX_STATUS_INVALID_ARGUMENT;
        }
        size_t k = 0;
        const int32_t r = currency_prefix(ES_CURRENCY_KEYS, p, &k);
        if (r >= 0) {
            if (p[k] != '\0') {
                *row = -1;
                return QX_STATUS_SUCCESS;
            }
            *row = r;
            return QX_STATUS_SUCCESS;
        }
        p += n;
    }
    return QX_STATUS_SUCCESS;
}

bool month_row(const char *s, int32_t *row) {
    for (int32_t i = 0; i < ES_MONTH_COUNT; i++)
        if (text_equals(s, ES_MONTHS_WRITTEN[i])) {
            *row = i;
            return true;
        }
    return false;
}

bool is_am_pm(const char *s) {
    return !strcmp(s, "am") || !strcmp(s, "pm") || !strcmp(s, "AM") || !strcmp(s, "PM");
}
bool is_a_or_p(const char *s, size_t n) { return n == 1 && strchr("aApP", s[0]) && s[0]; }
bool is_letter_m(const norm_token *t) { return t && (text_is(t, "m") || text_is(t, "M")); }

// The four tokens of a.m. or p.m. (letter . m .) become one marker token
// that keeps the written text.
qx_status_t join_marker(token_list *list, norm_token *letter, norm_token *last) {
    qx_string text;
    for (norm_token *p = letter;; p = p->next) {
        text += p->text;
        if (p == last) break;
    }
    return token_span_replace(list, text.c_str(), joined_source(letter, last).c_str(), letter, last, nullptr);
}

// An hour or minutes token that a.m./p.m. may follow.
bool before_marker(const norm_token *t) {
    return class_in(t, {ES_CLASS_TIME_MINUTES, ES_CLASS_TIME_HOUR}) ||
           (class_is(t, CLASS_CARDINAL) && value_in(t->text, 0, 12));
}

// Digit groups joined by one repeated separator out of `seps`, never two in
// a row, the text starting with a digit. Counts the digits and separators.
bool digit_groups(const char *s, const char *seps, char *sep, int *digits, int *separators) {
    *sep = 0;
    *digits = *separators = 0;
    if (!is_digit(s[0])) return false;
    for (size_t i = 0; s[i]; i++) {
        if (is_digit(s[i])) {
            (*digits)++;
            continue;
        }
        if (!strchr(seps, s[i]) || (*sep && s[i] != *sep) || !is_digit(s[i - 1])) return false;
        *sep = s[i];
        (*separators)++;
    }
    return true;
}

constexpr number_group_rules ES_NUMBER_GROUPS = number_group_rules{}
    .with_separators({"."})
    .with_digit_classes({CLASS_CARDINAL, ES_CLASS_PHONE_GROUP})
    .with_digit_class_count(2)
    .with_short_classes({CLASS_NEGATIVE})
    .with_short_class_count(1)
    .with_money_class(ES_CLASS_MONEY)
    .with_negative_money_class(ES_CLASS_NEGATIVE_MONEY)
    .with_money_keeps_form(false)
    .with_ends_number(nullptr);

}  // namespace

// ---- words and agreement ----

qx_status_t es_mark_noun_gender(language_analyser *a, norm_token *t, const char *word, int32_t look_back) {
    char *up = nullptr;
    qx_status_t st = utf8_upper_dup(word, &up);
    if (st != QX_STATUS_SUCCESS) return st == QX_STATUS_OUT_OF_MEMORY ? st : fail(st, STEP_UPPER_CASE);
    for (const char *month : ES_MONTHS_SPOKEN)
        if (text_equals(up, month)) {
            mem_free(up);
            return QX_STATUS_SUCCESS;
        }
    // The scale words, lexicon or not: the number before them takes its
    // masculine short form (VEINTIÚN MIL, UN MILLÓN). MILLÓN and the others
    // are nouns; a noun after MIL may still give the number its gender.
    const bool thousand = strcmp(up, "MIL") == 0;
    bool scale = thousand;
    for (const char *w : {"MILLÓN", "MILLONES", "BILLÓN", "BILLONES"}) scale = scale || strcmp(up, w) == 0;
    const int32_t found = scale ? 1 : gender_lexicon_list((const gender_lexicon *)a->lexicon, up);
    mem_free(up);
    if (found < 0) return QX_STATUS_SUCCESS;
    if (!thousand) t->gender_checked = 1;
    if (found == 2) return QX_STATUS_SUCCESS;
    const int32_t gender = found == 0 ? 2 : 3;
    t->number_form = gender;
    int32_t spaces = 0;
    for (norm_token *p = t->prev; p && !p->gender_checked; p = p->prev) {
        if (p->token_class == CLASS_WORD) continue;
        if (p->token_class == ES_CLASS_SPACE) {
            if (spaces++ >= look_back) break;
            continue;
        }
        if (class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, ES_CLASS_ORDINAL, ES_CLASS_NEGATIVE_ORDINAL,
                         ES_CLASS_FRACTION_SLASH})) {
            p->number_form = gender;
            if (found == 1) p->short_forms = 1;
            norm_token *q = p->prev;
            if (class_in(q, {ES_CLASS_FRACTION_SLASH, CLASS_RANGE}) && q->prev) q->prev->number_form = gender;
        }
        break;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t es_tag_word(language_analyser *a, norm_token *t, token_list *) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    qx_status_t st = tag_letter_word(a->info, t);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_LETTER_WORD);
    if (t->token_class != CLASS_WORD) return QX_STATUS_SUCCESS;
    // A capitalised word after the first is taken for a name.
    if (t->prev) {
        static const char *const CAPITALS[] = {"Á", "É", "Í", "Ó", "Ú", "Ü", "Ñ"};
        if (t->text[0] >= 'A' && t->text[0] <= 'Z') return QX_STATUS_SUCCESS;
        for (const char *c : CAPITALS)
            if (strncmp(t->text, c, strlen(c)) == 0) return QX_STATUS_SUCCESS;
    }
    st = es_mark_noun_gender(a, t, t->text, 2);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_NOUN_GENDER);
}

qx_status_t es_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    if (below(t, 100) && t->pronunciation) t->token_class = CLASS_CUSTOM;
    return QX_STATUS_SUCCESS;
}

qx_status_t es_tag_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return tag_punctuation_mark(a, t, tag_weight, ES_CLASS_APOSTROPHE);
}

// ---- numbers ----

qx_status_t es_tag_digits(language_analyser *, norm_token *t, token_list *list) {
    if (!digits_only(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = CLASS_CARDINAL;
    int at_end = 0;
    qx_status_t st = token_at_boundary(LANG_ES, &es_class_roles, ES_BOUNDARIES.number_end, t, ",", &at_end);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_BOUNDARY);
    if (strlen(t->text) == 3 && at_end && (st = es_join_number_groups(t, list)) != QX_STATUS_SUCCESS)
        return fail(st, STEP_JOIN_DIGIT_GROUPS);
    return QX_STATUS_SUCCESS;
}

qx_status_t es_tag_cardinal(language_analyser *a, norm_token *t, token_list *list) {
    return below(t, 1) ? es_tag_digits(a, t, list) : QX_STATUS_SUCCESS;
}

qx_status_t es_tag_range(language_analyser *a, norm_token *t, token_list *list) {
    return below(t, 1) ? tag_number_range(es_tag_cardinal, a, t, list) : QX_STATUS_SUCCESS;
}

int32_t es_ordinal_indicator(const char *text) {
    const size_t n = strlen(text);
    if (n < 2 || (unsigned char)text[n - 2] != 0xC2) return 0;
    return (unsigned char)text[n - 1] == 0xBA ? 3 : (unsigned char)text[n - 1] == 0xAA ? 2 : 0;
}

bool es_has_ordinal_suffix(const char *u, int32_t n) {
    if (n < 3 || (u[n - 1] != 'O' && u[n - 1] != 'A')) return false;
    if (u[n - 2] != 'M') return false;
    const char d = u[n - 3];
    if (d == '7') return true;
    if (n >= 4 && is_digit(u[n - 4])) {
        if (d == '0') return true;
        if (u[n - 4] == '1' && (d == '1' || d == '2')) return true;
    }
    return false;
}

namespace {

// The ordinal suffix rules on an upper-cased text of digits and two suffix
// letters; *gender 2 or 3. The "ER" form only when `er` is set.
bool ordinal_form(const qx_string &u, bool er, int32_t *gender) {
    const size_t n = u.size();
    if (n < 3 || !is_all_digits(u.substr(0, n - 2).c_str())) return false;
    const char a = u[n - 2], b = u[n - 1], d = u[n - 3];
    const bool teen = n >= 4 && u[n - 4] == '1';
    *gender = b == 'A' ? 2 : 3;
    if (er && n == 3 && a == 'E' && b == 'R' && (d == '1' || d == '3')) return true;
    if (b != 'O' && b != 'A') return false;
    switch (a) {
    case 'R': return (d == '1' || d == '3') && !(teen && d == '1');
    case 'D': return d == '2' && !teen;
    case 'T': return d == '4' || d == '5' || d == '6';
    case 'M': return es_has_ordinal_suffix(u.c_str(), (int32_t)n);
    case 'V': return d == '8';
    case 'N': return d == '9';
    default: return false;
    }
}

}  // namespace

qx_status_t es_tag_ordinal(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    // Digits and an ordinal indicator: º (masculine) or ª (feminine).
    int32_t indicated = es_ordinal_indicator(t->text);
    // Written after a point (1.º), the digits and the indicator become 1º.
    norm_token *digits = word_before_indicator(t);
    if (class_is(digits, CLASS_CARDINAL) && is_all_digits(digits->text) &&
        !digits_exceed(digits->text, 999999999999999ULL)) {
        qx_status_t st = join_indicator(list, digits, t, nullptr);
        if (st != QX_STATUS_SUCCESS) return st;
        t->token_class = ES_CLASS_ORDINAL;
        t->number_form = indicated;
        return QX_STATUS_SUCCESS;
    }
    if (indicated) {
        const qx_string digits(t->text, strlen(t->text) - 2);
        if (digits.empty() || !is_all_digits(digits.c_str()) || digits_exceed(digits.c_str(), 999999999999999ULL))
            return QX_STATUS_SUCCESS;
        t->token_class = ES_CLASS_ORDINAL;
        t->number_form = indicated;
        return QX_STATUS_SUCCESS;
    }
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t gender = 3;
    if (!ordinal_form(u, true, &gender) || digits_exceed(u.substr(0, u.size() - 2).c_str(), 999999999999999ULL))
        return QX_STATUS_SUCCESS;
    t->token_class = ES_CLASS_ORDINAL;
    t->number_form = gender;
    if (u.size() == 5 && (!t->next || text_is(t->next, "'") || t->space_after)) {
        st = es_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_DIGIT_GROUPS);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t es_tag_negative_ordinal(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 1) || t->text[0] != '-' || strlen(t->text) <= 3) return QX_STATUS_SUCCESS;
    qx_string u;
    qx_status_t st = text_upper_copy(t->text + 1, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t gender = 3;
    if (!ordinal_form(u, false, &gender) || digits_exceed(u.substr(0, u.size() - 2).c_str(), 999999999999999ULL))
        return QX_STATUS_SUCCESS;
    t->token_class = ES_CLASS_NEGATIVE_ORDINAL;
    t->number_form = gender;
    return QX_STATUS_SUCCESS;
}

qx_status_t es_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 4) || !digits_only(t->text)) return QX_STATUS_SUCCESS;
    norm_token *q = t->prev;
    if (!text_is(q, ",") || q->space_after) return QX_STATUS_SUCCESS;
    norm_token *p = q->prev;
    norm_token *s = p ? p->prev : nullptr;
    bool decimal = false, series = false;
    if (!p || p->space_after || p->token_class == ES_CLASS_SPACE) decimal = true;
    else if (class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE})) (text_is(s, ",") ? series : decimal) = true;
    else series = text_is(s, ",");
    if (decimal) {
        t->token_class = ES_CLASS_DECIMAL_DIGITS;
        q->token_class = ES_CLASS_DECIMAL_COMMA;
    } else if (series) {
        // A list such as 1,2,3: the comma before the earlier number is a
        // comma, and that number a number when it is written as one.
        s->token_class = CLASS_PUNCTUATION;
        norm_token *before = s->prev;
        if (before && is_number_text(before->text))
            before->token_class = before->text[0] == '-' ? CLASS_NEGATIVE : CLASS_CARDINAL;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t es_tag_fraction(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 2)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    auto part = [](const char *b, const char *e) {
        if (b < e && *b == '-') b++;
        if (b >= e) return false;
        for (; b < e; b++)
            if (!is_digit(*b)) return false;
        return true;
    };
    const char *slash = strchr(s, '/');
    if (!slash) {
        norm_token *sl = t->prev;
        if (!part(s, s + strlen(s)) || !text_is(sl, "/") ||
            !class_in(sl->prev, {CLASS_CARDINAL, CLASS_NEGATIVE, ES_CLASS_DECIMAL_DIGITS}))
            return QX_STATUS_SUCCESS;
        sl->token_class = ES_CLASS_FRACTION_SLASH;
        if (t->token_class == CLASS_CARDINAL) sl->prev->short_forms = 1;
        return QX_STATUS_SUCCESS;
    }
    if (strchr(slash + 1, '/') || !part(s, slash) || !part(slash + 1, s + strlen(s))) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)(slash - s), t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *sl = t->next;
    if ((st = retag(a, t, list)) != QX_STATUS_SUCCESS) return st;
    if ((st = token_split_first_byte(sl, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *den = sl->next;
    if ((st = retag(a, den, list)) != QX_STATUS_SUCCESS) return st;
    if (class_in(t, {CLASS_CARDINAL, CLASS_NEGATIVE, ES_CLASS_DECIMAL_DIGITS}) &&
        class_in(den, {CLASS_CARDINAL, CLASS_NEGATIVE, ES_CLASS_DECIMAL_DIGITS})) {
        sl->token_class = ES_CLASS_FRACTION_SLASH;
        if (den->token_class == CLASS_CARDINAL) t->short_forms = 1;
    }
    return QX_STATUS_SUCCESS;
}

// ---- symbols, letters and digits ----

qx_status_t es_tag_symbol(language_analyser *a, norm_token *t, token_list *) {
    if (!below(t, 1) || !t->text[0]) return QX_STATUS_SUCCESS;
    int m = 0;
    int32_t len = 0;
    qx_status_t st = match_symbol_prefix(a->language, t->text, &m, &len);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SYMBOL_MATCH);
    if (!m || (size_t)len != strlen(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = ES_CLASS_SYMBOL;
    norm_token *p = token_prev_word(t);
    if (class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, ES_CLASS_DECIMAL_DIGITS}))
        p->short_forms = (text_is(t, "(") || text_is(t, ")") || text_is(t, "\n")) ? 0 : 1;
    return QX_STATUS_SUCCESS;
}

qx_status_t es_tag_alphanumeric(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 0.5f) || strlen(t->text) < 2) return QX_STATUS_SUCCESS;
    static const char *const LETTERS[] = {"Á", "á", "É", "é", "Í", "í", "Ó", "ó", "Ú", "ú", "Ü", "ü", "Ñ", "ñ"};
    bool letter = false, digit = false;
    for (const char *p = t->text; *p;) {
        const unsigned char c = (unsigned char)*p;
        if (c < 0x80) {
            if (is_digit(*p)) digit = true;
            else if (is_ascii_letter(*p)) letter = true;
            else return QX_STATUS_SUCCESS;
            p++;
            continue;
        }
        const int n = utf8_char_len(p);
        if (n == 0) break;
        for (const char *l : LETTERS)
            if (strncmp(p, l, (size_t)n) == 0 && (int)strlen(l) == n) letter = true;
        p += n;
    }
    if (letter && digit) t->token_class = ES_CLASS_ALPHANUMERIC;
    return QX_STATUS_SUCCESS;
}

// ---- units ----

qx_status_t es_tag_unit(language_analyser *a, norm_token *t, token_list *list) {
    qx_status_t st;
    int32_t unit = -1;
    if (below(t, 4)) {
        norm_token *p = token_prev_word(t);
        norm_token *p2 = p ? token_prev_word(p) : nullptr;
        if ((st = unit_of(a, t->text, &unit)) != QX_STATUS_SUCCESS) return st;
        // A unit after a number: 5 KM.
        if (unit >= 0 && class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, ES_CLASS_DECIMAL_DIGITS})) {
            t->token_class = ES_CLASS_UNIT;
            t->table_index = unit;
            p->short_forms = 1;
            st = es_mark_noun_gender(a, t, ES_UNIT_NAMES[unit].singular, 1);
            return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_NOUN_GENDER);
        }
        // Two units: the second of them, or both after a word or a ".".
        if (unit >= 0 && p) {
            int32_t other = -1;
            norm_token *first = class_is(p, CLASS_WORD) ? p : class_is(p, ES_CLASS_URL_DOT) ? p2 : nullptr;
            if (first && (st = unit_of(a, first->text, &other)) != QX_STATUS_SUCCESS) return st;
            if (other >= 0) {
                first->token_class = ES_CLASS_UNIT;
                first->table_index = other;
                t->token_class = ES_CLASS_UNIT;
                t->table_index = unit;
                return QX_STATUS_SUCCESS;
            }
            if (class_is(p, ES_CLASS_UNIT) || class_is(p2, ES_CLASS_UNIT)) {
                t->token_class = ES_CLASS_UNIT;
                t->table_index = unit;
                return QX_STATUS_SUCCESS;
            }
        }
        // A number written together with its unit: 5KM, -5KM, 5-10KM (not
        // an ordinal: 21º).
        const char *s = t->text;
        size_t i = s[0] == '-' ? 1 : 0;
        if (strlen(s) >= 2 && is_digit(s[i]) && t->token_class != ES_CLASS_ORDINAL) {
            while (is_digit(s[i])) i++;
            if (s[i] == '-' && is_digit(s[i + 1])) {
                i++;
                while (is_digit(s[i])) i++;
            }
            int32_t u = -1;
            if (s[i] && (st = unit_of(a, s + i, &u)) != QX_STATUS_SUCCESS) return st;
            if (u >= 0) {
                if ((st = token_split_at((int32_t)i, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
                norm_token *unit_part = t->next;
                if ((st = retag(a, t, list)) != QX_STATUS_SUCCESS) return st;
                norm_token *number = unit_part->prev;
                if (class_in(number, {CLASS_CARDINAL, ES_CLASS_PHONE_GROUP}) && strlen(number->text) == 3) {
                    if ((st = es_join_number_groups(number, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_DIGIT_GROUPS);
                    if (number->token_class == ES_CLASS_PHONE_GROUP) number->token_class = CLASS_CARDINAL;
                }
                if (class_in(number, {CLASS_CARDINAL, CLASS_NEGATIVE, ES_CLASS_DECIMAL_DIGITS})) {
                    number->short_forms = 1;
                    unit_part->token_class = ES_CLASS_UNIT;
                    unit_part->table_index = u;
                    st = es_mark_noun_gender(a, unit_part, ES_UNIT_NAMES[u].singular, 1);
                    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NOUN_GENDER);
                }
                return QX_STATUS_SUCCESS;
            }
        }
        // Two units around a "/" in one token: KM/H.
        const char *slash = strchr(s, '/');
        int32_t after = -1;
        if (slash && slash > s && slash[1] && (st = unit_of(a, slash + 1, &after)) != QX_STATUS_SUCCESS) return st;
        if (after >= 0) {
            if ((st = token_split_at((int32_t)(slash - s), t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
            norm_token *sl = t->next;
            if ((st = retag(a, t, list)) != QX_STATUS_SUCCESS) return st;
            if (t->token_class != ES_CLASS_UNIT) {
                int32_t before = -1;
                if ((st = unit_of(a, t->text, &before)) != QX_STATUS_SUCCESS) return st;
                if (before < 0) return QX_STATUS_SUCCESS;
                t->table_index = before;
            }
            if ((st = token_split_first_byte(sl, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
            t->token_class = ES_CLASS_UNIT;
            sl->token_class = ES_CLASS_UNIT_PER;
            sl->next->token_class = ES_CLASS_UNIT;
            sl->next->table_index = after;
            return QX_STATUS_SUCCESS;
        }
    }
    // A lone "/" between two units, written as symbols or as names.
    if (below(t, 2) && text_is(t, "/")) {
        const norm_token *p = token_prev_word(t), *n = token_next_word(t);
        if (!p || !n) return QX_STATUS_SUCCESS;
        bool both = true;
        for (const norm_token *x : {p, n}) {
            int32_t u = -1;
            if ((st = unit_of(a, x->text, &u)) != QX_STATUS_SUCCESS) return st;
            if (u >= 0) continue;
            qx_string up;
            if ((st = text_upper_copy(x->text, &up)) != QX_STATUS_SUCCESS) return st;
            bool name = false;
            for (const es_unit_row &row : ES_UNIT_NAMES)
                if (text_equals(up, row.singular) || text_equals(up, row.plural)) {
                    name = true;
                    break;
                }
            both = both && name;
        }
        if (both) t->token_class = ES_CLASS_UNIT_PER;
    }
    return QX_STATUS_SUCCESS;
}

// ---- money ----

qx_status_t es_tag_money(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 5)) return QX_STATUS_SUCCESS;
    const char *w = t->text;
    qx_status_t st;
    bool currency_alone = false;
    // Currency first: $5, EUR20, or the currency alone.
    size_t k = 0;
    int32_t row = currency_prefix(ES_CURRENCY_KEYS, w, &k);
    if (row >= 0) {
        if (w[k] == '\0') {
            t->token_class = ES_CLASS_CURRENCY;
            t->table_index = row;
            currency_alone = true;
        } else if (digits_only(w + k)) {
            t->token_class = ES_CLASS_MONEY;
            t->table_index = row;
            return QX_STATUS_SUCCESS;
        }
    }
    norm_token *comma = t->prev;
    const bool after_comma = text_is(comma, ",");
    // Digits first: 5€, 5EUR.
    if (!currency_alone && is_digit(w[0])) {
        if ((st = digits_then_currency(w, &row)) != QX_STATUS_SUCCESS) return st;
        // A range glued to its currency (10-20€) is cut into its amounts.
        if (row >= 0 && is_glued_range_of(w)) return QX_STATUS_SUCCESS;
        if (row >= 0) {
            const size_t number_len = strspn(w, "0123456789");
            if (after_comma && number_len != 2) return QX_STATUS_SUCCESS;
            t->token_class = ES_CLASS_MONEY;
            t->table_index = row;
            int at_end = 0;
            // As for a plain number: the amount may end before a sentence's
            // period (1.000€.), and its groups then join.
            st = token_at_boundary(LANG_ES, &es_class_roles, ES_BOUNDARIES.amount_end, t, ",", &at_end);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_BOUNDARY);
            if (number_len == 3 && strlen(ES_CURRENCIES[row].key) == strlen(w) - 3 &&
                utf8_char_len(w + 3) == (int)strlen(w + 3) && at_end) {
                // The joined amount keeps its currency, and its sign (-1.000€).
                st = es_join_number_groups(t, list);
                return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_JOIN_DIGIT_GROUPS);
            }
            norm_token *number = after_comma ? comma->prev : nullptr;
            if (after_comma && !comma->space_after && class_in(number, {CLASS_CARDINAL, CLASS_NEGATIVE}) &&
                !number->space_after) {
                const uint32_t c = number->token_class == CLASS_NEGATIVE ? ES_CLASS_NEGATIVE_MONEY : ES_CLASS_MONEY;
                const qx_string text = qx_string(number->text) + comma->text + w;
                const qx_string source = t->source_text;
                if ((st = token_span_replace(list, text.c_str(), source.c_str(), number, t, nullptr)) !=
                    QX_STATUS_SUCCESS)
                    return fail(st, STEP_SPAN_REPLACE);
                t->token_class = c;
                t->table_index = row;
            }
            return QX_STATUS_SUCCESS;
        }
    }
    // Cents after an amount: $3 , 50; after a currency written first, any
    // decimal part ($3,2, read as a decimal).
    if (digits_only(w) && after_comma && !comma->space_after &&
        class_in(comma->prev, {ES_CLASS_MONEY, ES_CLASS_NEGATIVE_MONEY}) && !comma->prev->space_after) {
        norm_token *amount = comma->prev;
        const char *digits_at = amount->text + strcspn(amount->text, "0123456789");
        const bool sign_first = digits_at > amount->text + (amount->text[0] == '-' ? 1 : 0);
        if (strlen(w) != 2 && !sign_first) return QX_STATUS_SUCCESS;
        const uint32_t c = amount->token_class;
        const int32_t index = amount->table_index;
        const qx_string text = qx_string(amount->text) + comma->text + w;
        const qx_string source = t->source_text;
        if ((st = token_span_replace(list, text.c_str(), source.c_str(), amount, t, nullptr)) != QX_STATUS_SUCCESS)
            return fail(st, STEP_SPAN_REPLACE);
        t->token_class = c;
        t->table_index = index;
        return QX_STATUS_SUCCESS;
    }
    // Negative amounts: -$5, -5€.
    if (w[0] == '-' && w[1]) {
        row = currency_prefix(ES_CURRENCY_KEYS, w + 1, &k);
        if (row >= 0 && (w[1 + k] == '\0' || digits_only(w + 1 + k))) {
            t->token_class = ES_CLASS_NEGATIVE_MONEY;
            t->table_index = row;
            return QX_STATUS_SUCCESS;
        }
        if (is_digit(w[1])) {
            if ((st = digits_then_currency(w + 1, &row)) != QX_STATUS_SUCCESS) return st;
            if (row >= 0) {
                t->token_class = ES_CLASS_NEGATIVE_MONEY;
                t->table_index = row;
                return QX_STATUS_SUCCESS;
            }
        }
    }
    // A currency after a decimal comma with no cents (5,00 EUR): the ",00"
    // is read by nothing.
    if (currency_alone) {
        norm_token *p = token_prev_word(t);
        if (class_is(p, ES_CLASS_DECIMAL_DIGITS) && text_is(p, "00")) {
            p->token_class = CLASS_NONE;
            if (p->prev) p->prev->token_class = CLASS_NONE;
        } else if (class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, ES_CLASS_DECIMAL_DIGITS})) {
            // The number before agrees with the currency's name, in its short form: UN DÓLAR, VEINTIUNA LIBRAS.
            p->number_form = ES_CURRENCIES[row].feminine ? 2 : 3;
            p->short_forms = 1;
        }
    }
    return QX_STATUS_SUCCESS;
}

// ---- addresses ----

qx_status_t es_tag_url(language_analyser *, norm_token *t, token_list *) {
    qx_status_t st;
    if (below(t, 1)) {
        const norm_token *p = t->prev, *n = t->next;
        if (text_is(t, ".") && p && !p->space_after && !t->space_after && n && !text_is(n, "\n") &&
            n->join_state != JOIN_ATTACHED && !text_is(n, "'"))
            t->token_class = ES_CLASS_URL_DOT;
        else if (text_is(t, ":") && p && !p->space_after && !t->space_after && n && !text_is(n, "\n"))
            t->token_class = ES_CLASS_URL_COLON;
    }
    if (below(t, 11)) {
        qx_string u;
        if ((st = text_upper_copy(t->text, &u)) != QX_STATUS_SUCCESS) return st;
        if (below(t, 10) && (u == "HTTP" || u == "HTTPS" || u == "WWW" || u == "HTML")) {
            t->token_class = ES_CLASS_URL_KEYWORD;
            return QX_STATUS_SUCCESS;
        }
        const norm_token *p = t->prev;
        if (below(t, 11) && class_is(p, ES_CLASS_URL_DOT) && !p->space_after) {
            for (int32_t i = 0; i < ES_DOMAIN_COUNT; i++)
                if (text_equals(u, ES_DOMAINS[i])) {
                    t->token_class = ES_CLASS_URL_DOMAIN;
                    t->table_index = i;
                    break;
                }
        }
    }
    return QX_STATUS_SUCCESS;
}

// ---- abbreviations ----

qx_status_t es_tag_abbreviation(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 5)) return QX_STATUS_SUCCESS;
    // The number sign N. written with its indicator (n.º) reads as N. alone.
    norm_token *sign = t->prev;
    if (text_is(t, "\xC2\xBA") && t->pieces_after == 0 && class_is(sign, ES_CLASS_ABBREVIATION) && !sign->space_after &&
        token_same_source(sign, t) && strcmp(ES_ABBREVIATIONS[sign->table_index].written, "N.") == 0) {
        const int32_t index = sign->table_index;
        qx_status_t st = token_span_replace(list, sign->text, t->source_text, sign, t, nullptr);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
        t->token_class = ES_CLASS_ABBREVIATION;
        t->table_index = index;
        return QX_STATUS_SUCCESS;
    }
    if (!(text_is(t, ".") || text_is(t, "/"))) return QX_STATUS_SUCCESS;
    // The word's pieces up to the mark, without the marks it starts with; a
    // walk that passes the longest abbreviation matches nothing and stops.
    static const size_t LONGEST = longest_written(ES_ABBREVIATIONS);
    norm_token *first = t;
    size_t length = strlen(t->text);
    for (norm_token *p = t; p->prev && !is_space(p->prev) && !text_is(p->prev, " ") && !text_is(p->prev, "\n");) {
        p = p->prev;
        length += strlen(p->text);
        if (class_in(p, {ES_CLASS_SYMBOL, ES_CLASS_APOSTROPHE})) continue;
        first = p;
        if (length > LONGEST) return QX_STATUS_SUCCESS;
    }
    qx_string joined;
    for (norm_token *p = first;; p = p->next) {
        joined += p->text;
        if (p == t) break;
    }
    qx_string u;
    qx_status_t st = text_upper_copy(joined.c_str(), &u);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_ABBREVIATION_TEXT);
    for (int32_t i = 0; i < ES_ABBREVIATION_COUNT; i++) {
        if (u != ES_ABBREVIATIONS[i].written) continue;
        const qx_string source = (!t->next || t->space_after) ? joined_source(first, t) : t->source_text;
        if ((st = token_span_replace(list, u.c_str(), source.c_str(), first, t, nullptr)) != QX_STATUS_SUCCESS)
            return fail(st, STEP_SPAN_REPLACE);
        t->token_class = ES_CLASS_ABBREVIATION;
        t->table_index = i;
        return QX_STATUS_SUCCESS;
    }
    return QX_STATUS_SUCCESS;
}

// ---- telephone numbers ----

// Whether the text x is a percent sign, a currency, a unit or the first unit
// of a ratio (km/h).
static qx_status_t measure_text(language_analyser *a, const char *x, bool *measure) {
    size_t key = 0;
    const int32_t row = currency_prefix(ES_CURRENCY_KEYS, x, &key);
    if (strcmp(x, "%") == 0 || (row >= 0 && x[key] == '\0')) {
        *measure = true;
        return QX_STATUS_SUCCESS;
    }
    const char *slash = strchr(x, '/');
    int32_t unit = -1;
    qx_status_t st = unit_of(a, slash ? qx_string(x, (size_t)(slash - x)).c_str() : x, &unit);
    *measure = unit >= 0;
    return st;
}

// A blank between a number and what it measures.
static bool is_blank(const norm_token *t) { return text_is(t, " ") || is_space(t); }

// Whether the digits t carry a measure: a decimal part glued to them (3,5),
// or a percent sign, a unit or a currency after them, glued or after a blank
// (12 %, 5 kg, 12 €); with digit groups after them (5.000 €, 1.234,5 %),
// what follows the last group decides. After "+" they are then a signed
// number, not the start of a telephone number.
static qx_status_t carries_measure(language_analyser *a, const norm_token *t, bool *measure) {
    return digits_carry_measure(a, t, is_blank, measure_text, measure);
}

qx_status_t es_tag_telephone(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 2)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const size_t n = strlen(s);
    if (n == 5 && s[0] == '(' && s[4] == ')' && is_digits_prefix(s + 1, 3)) {
        t->token_class = ES_CLASS_PHONE_AREA;
        return QX_STATUS_SUCCESS;
    }
    if (digits_only(s) && text_is(t->prev, "+")) {
        bool measure = false;
        qx_status_t st = carries_measure(a, t, &measure);
        if (st != QX_STATUS_SUCCESS || measure) return st;
        t->token_class = ES_CLASS_PHONE_GROUP;
        return QX_STATUS_SUCCESS;
    }
    char sep = 0;
    int digits = 0, seps = 0;
    if (!digit_groups(s, ",-./", &sep, &digits, &seps)) return QX_STATUS_SUCCESS;
    if (digits > 3 && seps >= 2) {
        qx_status_t st = token_cut_at_separators(t, list, sep, ES_CLASS_PHONE_GROUP, ES_CLASS_PHONE_SEPARATOR, nullptr);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RETOKENIZE);
    }
    // The rest of a number after an area code: (555) 123-4567.
    const norm_token *p = token_prev_word(t);
    const norm_token *b2 = t->prev ? t->prev->prev : nullptr;
    const norm_token *b4 = b2 && b2->prev ? b2->prev->prev : nullptr;
    if (!class_is(p, ES_CLASS_PHONE_AREA) && !(class_is(b2, ES_CLASS_PHONE_GROUP) && class_is(b4, ES_CLASS_PHONE_AREA)))
        return QX_STATUS_SUCCESS;
    for (norm_token *q = t; q; q = q->next) {
        if (digits_only(q->text)) q->token_class = ES_CLASS_PHONE_GROUP;
        else if (text_is(q, "-")) q->token_class = ES_CLASS_PHONE_SEPARATOR;
        else break;
    }
    return QX_STATUS_SUCCESS;
}

// ---- letters before a period ----

qx_status_t es_tag_period_letter(language_analyser *a, norm_token *t, token_list *) {
    if (!below(t, 2) || !text_is(t, ".")) return QX_STATUS_SUCCESS;
    norm_token *p = t->prev;
    if (!class_is(p, CLASS_WORD) || utf8_char_len(p->text) != (int)strlen(p->text) || !p->text[0])
        return QX_STATUS_SUCCESS;
    int ok = 0;
    qx_status_t st = is_spellable_letters(a->info, p->text, &ok);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_PERIOD_LETTER);
    if (ok) {
        p->token_class = ES_CLASS_INITIAL;
        t->token_class = ES_CLASS_INITIAL_PERIOD;
    }
    return QX_STATUS_SUCCESS;
}

// ---- times ----

namespace {

void tag_hour(norm_token *h) {
    h->token_class = ES_CLASS_TIME_HOUR;
    h->number_form = 2;
}

// An hour, an h and two minutes in one token, the minutes perhaps followed
// by a letter: 9h30, 10h30, 9h30m.
bool is_h_time(const char *s) {
    const size_t n = strlen(s), d = strspn(s, "0123456789");
    return d >= 1 && s[d] == 'h' && is_digit(s[d + 1]) && (n - d - 1 == 2 || n - d - 1 == 3);
}

// Cuts 9h30 into hour, h and minutes (and the letter of 9h30m) and tags them
// when the hour and the minutes are in range; a quote after the minutes
// (9h30') joins them.
qx_status_t tag_h_time(language_analyser *a, norm_token *t, token_list *list) {
    const char *s = t->text;
    const size_t n = strlen(s), d = strspn(s, "0123456789");
    const bool extra = n - d - 1 == 3;
    qx_status_t st;
    if ((st = token_split_at((int32_t)d, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *h = t->next;
    // The extra letter (9h30m) is cut off and read as nothing, like the h.
    if (extra && (st = token_split_at(3, h, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *letter = extra ? h->next : nullptr;
    if ((st = token_split_first_byte(h, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *minutes = h->next;
    if ((st = retag(a, t, list)) != QX_STATUS_SUCCESS) return st;
    if ((st = retag(a, minutes, list)) != QX_STATUS_SUCCESS) return st;
    if (!class_is(t, CLASS_CARDINAL) || !class_is(minutes, CLASS_CARDINAL) || digits_exceed(t->text, 24) ||
        digits_exceed(minutes->text, 60))
        return QX_STATUS_SUCCESS;
    tag_hour(t);
    h->token_class = ES_CLASS_TIME_H;
    minutes->token_class = ES_CLASS_TIME_MINUTES;
    if (letter) letter->token_class = ES_CLASS_TIME_H;
    if (extra || !text_is(minutes->next, "'")) return QX_STATUS_SUCCESS;
    const qx_string text = qx_string(minutes->text) + "'";
    norm_token *joined = nullptr;
    st = token_span_replace(list, text.c_str(), minutes->next->source_text, minutes, minutes->next, &joined);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
    joined->token_class = ES_CLASS_TIME_MINUTES;
    return QX_STATUS_SUCCESS;
}

// Two digits after a colon and a number: the minutes of 10:30.
bool is_minutes_after_colon(const norm_token *t) {
    const norm_token *colon = t->prev;
    return strlen(t->text) == 2 && digits_only(t->text) && text_is(colon, ":") && class_is(colon->prev, CLASS_CARDINAL);
}

// Tags 10:30 when the hour and the minutes are in range.
void tag_colon_time(norm_token *t) {
    norm_token *colon = t->prev;
    if (digits_exceed(colon->prev->text, 24) || digits_exceed(t->text, 60)) return;
    tag_hour(colon->prev);
    colon->token_class = ES_CLASS_TIME_COLON;
    t->token_class = ES_CLASS_TIME_MINUTES;
}

// Tags the marker of 10 pm and 1:00 pm after a time or an hour up to 12
// standing alone.
void tag_marker_after_space(norm_token *t) {
    norm_token *h = t->prev->prev;
    if (!class_in(h, {ES_CLASS_TIME_MINUTES, ES_CLASS_TIME_HOUR}) &&
        !(class_is(h, CLASS_CARDINAL) && value_in(h->text, 0, 12) && (!h->prev || is_space(h->prev))))
        return;
    // The marker keeps its written text (its reading needs only the letter),
    // so the word it came from is found again when the text is cut anew for
    // rendering.
    t->token_class = ES_CLASS_TIME_AM_PM;
    h->number_form = 2;
}

// Whether t ends p.m. or a.m. written as the four tokens letter . m .
bool ends_dotted_marker(const norm_token *t) {
    return text_is(t, ".") && t->prev && is_letter_m(t->prev) && text_is(t->prev->prev, ".") && t->prev->prev->prev;
}

// Tags the four tokens letter . m . ending at t as one marker after an hour
// and a space: 10 p.m.
qx_status_t tag_dotted_after_hour(norm_token *letter, norm_token *t, token_list *list) {
    norm_token *h = letter->prev->prev;
    qx_status_t st = join_marker(list, letter, t);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
    t->token_class = ES_CLASS_TIME_AM_PM;
    h->number_form = 2;
    return QX_STATUS_SUCCESS;
}

// Whether the letter token holds the minutes of a time before it, written
// without spaces: the 30p of 10:30p.m.
bool holds_minutes_and_letter(const norm_token *letter) {
    const norm_token *c = letter->prev, *dot = letter->next, *m = dot->next;
    if (strlen(letter->text) != 3 || !is_digits_prefix(letter->text, 2) || !is_a_or_p(letter->text + 2, 1) ||
        !text_is(c, ":") || !class_is(c->prev, CLASS_CARDINAL) || is_space(letter) || is_space(dot) || is_space(m) ||
        is_space(c) || is_space(c->prev) || digits_exceed(c->prev->text, 12))
        return false;
    const qx_string minutes(letter->text, 2);
    return !digits_exceed(minutes.c_str(), 59);
}

// Cuts the minutes off the letter of 10:30p.m. and tags the time and the
// marker.
qx_status_t tag_dotted_with_minutes(norm_token *letter, norm_token *t, token_list *list) {
    norm_token *c = letter->prev;
    qx_status_t st;
    if ((st = token_split_at(2, letter, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *mins = letter;
    letter = mins->next;
    tag_hour(c->prev);
    c->token_class = ES_CLASS_TIME_COLON;
    mins->token_class = ES_CLASS_TIME_MINUTES;
    if ((st = join_marker(list, letter, t)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
    t->token_class = ES_CLASS_TIME_AM_PM;
    return QX_STATUS_SUCCESS;
}

// Whether the letter token holds an hour up to 12 written without a space:
// the 9p of 9p.m.
bool holds_hour_and_letter(const norm_token *letter) {
    const norm_token *dot = letter->next, *m = dot->next;
    const size_t hd = strspn(letter->text, "0123456789");
    if ((hd != 1 && hd != 2) || strlen(letter->text) != hd + 1 || !is_a_or_p(letter->text + hd, 1) ||
        is_space(letter) || is_space(dot) || is_space(m))
        return false;
    const qx_string digits(letter->text, hd);
    return !digits_exceed(digits.c_str(), 12);
}

// Cuts the hour off the letter of 9p.m. and tags the hour and the marker.
qx_status_t tag_dotted_with_hour(norm_token *letter, norm_token *t, token_list *list) {
    const size_t hd = strspn(letter->text, "0123456789");
    qx_status_t st;
    if ((st = token_split_at((int32_t)hd, letter, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *h = letter;
    letter = h->next;
    tag_hour(h);
    if ((st = join_marker(list, letter, t)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
    t->token_class = ES_CLASS_TIME_AM_PM;
    return QX_STATUS_SUCCESS;
}

// p.m. and a.m. as the four tokens letter . m . ending at t: after an hour
// and a space (10 p.m.), or with the minutes (10:30p.m.) or the hour (9p.m.)
// in the letter's token.
qx_status_t tag_dotted_marker(norm_token *t, token_list *list) {
    norm_token *letter = t->prev->prev->prev;
    int before = 0;
    for (norm_token *q = t->prev; q && before <= 4; q = q->prev) before++;  // only "more than 4" matters
    if (before > 4 && is_a_or_p(letter->text, strlen(letter->text)) && letter->prev &&
        before_marker(letter->prev->prev))
        return tag_dotted_after_hour(letter, t, list);
    if (before > 4 && holds_minutes_and_letter(letter)) return tag_dotted_with_minutes(letter, t, list);
    if (before >= 3 && holds_hour_and_letter(letter)) return tag_dotted_with_hour(letter, t, list);
    return QX_STATUS_SUCCESS;
}

// A marker written onto its time: 9pm, 10PM after a space; 10:30pm.
qx_status_t tag_joined_marker(norm_token *t, token_list *list) {
    const char *s = t->text;
    const size_t n = strlen(s);
    qx_string tail(s + n - 2);
    for (char &ch : tail) ch = (char)(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    if (tail != "AM" && tail != "PM") return QX_STATUS_SUCCESS;
    const size_t digits = n - 2;
    if (!is_digits_prefix(s, (int32_t)digits)) return QX_STATUS_SUCCESS;
    qx_status_t st;
    if ((!t->prev || is_space(t->prev)) &&
        (digits == 1 || (digits == 2 && !digits_exceed(qx_string(s, 2).c_str(), 12)))) {
        if ((st = token_split_at((int32_t)digits, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        tag_hour(t);
        t->next->token_class = ES_CLASS_TIME_AM_PM;
        return QX_STATUS_SUCCESS;
    }
    norm_token *colon = t->prev;
    if (digits == 2 && text_is(colon, ":") && class_is(colon->prev, CLASS_CARDINAL) &&
        !digits_exceed(colon->prev->text, 24) && !digits_exceed(qx_string(s, 2).c_str(), 59)) {
        if ((st = token_split_at(2, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        t->token_class = ES_CLASS_TIME_MINUTES;
        t->next->token_class = ES_CLASS_TIME_AM_PM;
        colon->token_class = ES_CLASS_TIME_COLON;
        tag_hour(colon->prev);
    }
    return QX_STATUS_SUCCESS;
}

}  // namespace

// Times: 9h30, 10:30, the marker of 10 pm, 10 p.m. and 9pm.
qx_status_t es_tag_time(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 3)) return QX_STATUS_SUCCESS;
    if (is_h_time(t->text)) return tag_h_time(a, t, list);
    if (is_minutes_after_colon(t)) {
        tag_colon_time(t);
        return QX_STATUS_SUCCESS;
    }
    if (is_am_pm(t->text) && is_space(t->prev)) {
        tag_marker_after_space(t);
        return QX_STATUS_SUCCESS;
    }
    if (ends_dotted_marker(t)) return tag_dotted_marker(t, list);
    if (strlen(t->text) >= 3) return tag_joined_marker(t, list);
    return QX_STATUS_SUCCESS;
}

// ---- dates ----

qx_status_t es_tag_date(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 5)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    auto is_day = [](const norm_token *x) { return x && value_in(x->text, 1, 31); };
    // A month name after its day: 5 Enero, 5. Enero.
    int32_t row = -1;
    if (month_row(s, &row)) {
        norm_token *p = token_prev_word(t);
        for (int i = 0; i < 2 && p; i++, p = token_prev_word(p)) {
            if (class_is(p, CLASS_CARDINAL) && is_day(p)) {
                t->token_class = ES_CLASS_DATE_MONTH;
                t->table_index = row;
                p->token_class = ES_CLASS_DATE_DAY;
                return QX_STATUS_SUCCESS;
            }
            if (class_is(p, CLASS_WORD)) break;
        }
        return QX_STATUS_SUCCESS;
    }
    // A whole date in one token: 05/01/2020, 2020-01-05, 5-Ene-2020.
    if (is_digit(s[0])) {
        const size_t g1 = strspn(s, "0123456789");
        const char sep = s[g1];
        if (sep == '/' || sep == '-' || sep == '.') {
            const char *mid = s + g1 + 1;
            const char *sep2 = strchr(mid, sep);
            if (sep2) {
                const qx_string middle(mid, (size_t)(sep2 - mid));
                const char *last = sep2 + 1;
                const size_t g3 = strlen(last);
                const bool tail_ok = g3 > 0 && is_all_digits(last);
                const size_t g2 = middle.size();
                const bool mid_digits = g2 > 0 && is_all_digits(middle.c_str());
                int32_t m = -1;
                bool shape = false;
                if (tail_ok && mid_digits && g2 <= 2) {
                    shape = (g1 <= 2 && (g3 == 2 || g3 == 4)) || (g1 == 2 && g3 <= 2) || (g1 == 4 && g3 <= 2);
                } else if (tail_ok && g1 <= 2 && month_row(middle.c_str(), &m)) {
                    shape = g3 == 2 || g3 == 4;
                }
                if (shape) {
                    qx_status_t st = token_cut_at_separators(t, list, sep, 0, 0, nullptr);
                    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_RETOKENIZE);
                    t->token_class = CLASS_CARDINAL;
                    return QX_STATUS_SUCCESS;
                }
            }
        }
    }
    // A year after a month: 5 Enero 2020.
    if (strlen(s) == 4 && is_all_digits(s) && class_is(token_prev_word(t), ES_CLASS_DATE_MONTH)) {
        t->token_class = ES_CLASS_DATE_YEAR;
        return QX_STATUS_SUCCESS;
    }
    // Day, separator, month, the same separator, year: the year ends it.
    norm_token *m_sep = t->prev;
    norm_token *m = m_sep ? m_sep->prev : nullptr;
    norm_token *d_sep = m ? m->prev : nullptr;
    norm_token *d = d_sep ? d_sep->prev : nullptr;
    if (!d) return QX_STATUS_SUCCESS;
    const bool seps = strcmp(m_sep->text, d_sep->text) == 0 &&
                      (text_is(m_sep, "-") || text_is(m_sep, "/") || text_is(m_sep, "."));
    auto year_text = [](const char *x) { return strlen(x) == 4 && is_all_digits(x) && x[0] != '0'; };
    if (!seps) return QX_STATUS_SUCCESS;
    int32_t mrow = -1;
    const bool m_name = month_row(m->text, &mrow);
    if (year_text(s) && (value_in(d->text, 1, UINT64_MAX) && (m_name || value_in(m->text, 1, UINT64_MAX)))) {
        if ((value_in(m->text, 1, 12) || m_name) && value_in(d->text, 1, 31)) {
            d->token_class = ES_CLASS_DATE_DAY;
            m->token_class = ES_CLASS_DATE_MONTH;
        } else if (value_in(m->text, 13, 31) && value_in(d->text, 1, 12)) {
            d->token_class = ES_CLASS_DATE_MONTH;
            m->token_class = ES_CLASS_DATE_DAY;
        } else {
            return QX_STATUS_SUCCESS;
        }
        d_sep->token_class = m_sep->token_class = ES_CLASS_DATE_SEPARATOR;
        t->token_class = ES_CLASS_DATE_YEAR;
        return QX_STATUS_SUCCESS;
    }
    if (year_text(d->text) && value_in(m->text, 1, 12) && value_in(s, 1, 31)) {
        d->token_class = ES_CLASS_DATE_YEAR;
        d_sep->token_class = m_sep->token_class = ES_CLASS_DATE_SEPARATOR;
        m->token_class = ES_CLASS_DATE_MONTH;
        t->token_class = ES_CLASS_DATE_DAY;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t es_join_number_groups(norm_token *last, token_list *list) {
    return join_number_groups_with(&ES_NUMBER_GROUPS, &FR_MERGE_CALLBACKS, last, list);
}

