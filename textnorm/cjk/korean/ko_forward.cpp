// Korean written-to-spoken rules other than the number classes: words,
// custom pronunciations, punctuation, symbols, units, alphanumerics and
// spelled letters, times, web addresses, money, telephone numbers, dates and
// single letters before a period. Tokens are only split or their followers
// merged while tagging; a verbalise rule never frees a token (a span that is
// read as one is written into its last token and the others render nothing),
// so the renderer's walk over the list stays valid.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/cjk_rules.h"
#include "textnorm/cjk/korean/ko_forward_support.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"
#include "textnorm/unit_trie.h"

namespace {

qx_string rendered_of(const norm_token *t) { return t && t->rendered ? t->rendered : ""; }

// The number of a month as its name says it: 유 for 6 and 시 for 10 (유월,
// 시월), the Sino-Korean number otherwise.
qx_status_t month_words(const char *digits, qx_string *out) {
    if (digits[0] == '0' && digits[1]) digits++;
    if (strcmp(digits, "6") == 0 || strcmp(digits, "10") == 0) {
        *out = digits[0] == '6' ? "유" : "시";
        return QX_STATUS_SUCCESS;
    }
    return words_of(digits, 0, out);
}

// A unit symbol or a unit word.
qx_status_t is_unit_text(language_analyser *a, const char *text, bool *out) {
    int32_t u = -1;
    qx_status_t st = unit_of(a, text, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    *out = u >= 0;
    for (int32_t i = 0; i < KO_UNIT_COUNT && !*out; i++) *out = strcmp(text, KO_UNITS[i].word) == 0;
    return QX_STATUS_SUCCESS;
}

int32_t currency_suffix(const char *text) {
    const size_t n = strlen(text);
    for (int32_t i = 0; i < KO_CURRENCY_COUNT; i++) {
        const size_t k = strlen(KO_CURRENCIES[i].key);
        if (n > k && text_equals(text + n - k, KO_CURRENCIES[i].key)) return i;
    }
    return -1;
}

// A unit symbol, a currency, as its sign or its name (원, 달러), or a counter
// (명, 살): a number after "+" followed by one is signed.
qx_status_t unit_or_currency(language_analyser *a, const char *text, bool *is) {
    int32_t u = -1;
    qx_status_t st = unit_of(a, text, &u);
    *is = u >= 0 || currency_exact(KO_CURRENCY_KEYS, text) >= 0;
    for (const ko_currency &c : KO_CURRENCIES) *is = *is || strcmp(text, c.word) == 0;
    for (const char *c : KO_COUNTER_WORDS) *is = *is || strcmp(text, c) == 0;
    return st;
}

bool is_morning(const char *am_pm) { return am_pm[0] == 'a' || am_pm[0] == 'A'; }

bool is_am_pm(const char *s) {
    return strcmp(s, "am") == 0 || strcmp(s, "pm") == 0 || strcmp(s, "AM") == 0 || strcmp(s, "PM") == 0;
}

// An hour token: a cardinal with a value of at most `limit`.
bool is_hour(const norm_token *t, uint64_t limit) {
    return class_in(t, {CLASS_CARDINAL, KO_CLASS_TIME_HOUR}) && digits_only(t->text) && strlen(t->text) <= 2 &&
           !digits_exceed(t->text, limit);
}

bool small_number(const char *s, size_t max_len, uint64_t limit) {
    const size_t n = strlen(s);
    return n >= 1 && n <= max_len && is_all_digits(s) && !digits_exceed(s, limit) && strspn(s, "0") != n;
}

// The last number of a date or telephone number with a counter or particle
// written on it ("01에" of 2024.05.01에, which the tokenizer cut at its
// points): the Hangul is cut off, a blank before it as the splitter leaves
// one, so that the rule reading the whole number from its start sees the
// number alone.
qx_status_t cut_hangul_suffix(norm_token *t, token_list *list) {
    if (!t || t->token_class != CLASS_NONE) return QX_STATUS_SUCCESS;
    const size_t digits = strspn(t->text, "0123456789");
    if (digits == 0 || !t->text[digits] || !ko_is_jamo_text(t->text + digits)) return QX_STATUS_SUCCESS;
    const qx_status_t st = token_split_at((int32_t)digits, t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    t->space_after = 1;
    return QX_STATUS_SUCCESS;
}

constexpr telephone_classes KO_TELEPHONE = telephone_classes{}
    .with_area(KO_CLASS_PHONE_AREA)
    .with_digits(KO_CLASS_PHONE_GROUP)
    .with_separator(KO_CLASS_PHONE_SEPARATOR);

}  // namespace

// ---- words, custom pronunciations, punctuation, symbols ----

qx_status_t ko_tag_word(language_analyser *a, norm_token *t, token_list *) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    qx_status_t st = tag_letter_word(a->info, t);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_TAG_LETTER_WORD);
}

qx_status_t ko_verbalise_word(norm_token *t) {
    // A word no rule could read (é, ^) is said as it is written, never lost.
    if (t->token_class == CLASS_NONE && t->text[0]) return set_rendered(t, t->text);
    if (t->token_class != CLASS_WORD) return QX_STATUS_SUCCESS;
    // 월 written on the number of a month: the month's name (6월에: 유월에),
    // said in this word for both. The denominator of a fraction holds the
    // fraction's reading and is no month.
    norm_token *number = t->prev;
    if (strncmp(t->text, "월", strlen("월")) == 0 && class_in(number, {CLASS_CARDINAL}) &&
        !class_in(number->prev, {KO_CLASS_FRACTION_SLASH}) && token_same_source(number, t) &&
        small_number(number->text, 2, 12)) {
        qx_string name;
        qx_status_t st = month_words(number->text, &name);
        if (st != QX_STATUS_SUCCESS) return st;
        token_clear_rendered(number);
        return set_rendered(t, name + t->text);
    }
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_UPPER_CASE);
    return set_rendered(t, u);
}

qx_status_t ko_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    if (below(t, 100) && t->pronunciation) t->token_class = CLASS_CUSTOM;
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_custom_pronunciation(norm_token *t) {
    return t->token_class == CLASS_CUSTOM ? set_rendered(t, qx_string("{") + t->text + "}") : QX_STATUS_SUCCESS;
}

qx_status_t ko_tag_punctuation(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 0.5f)) return QX_STATUS_SUCCESS;
    for (const char *p : {".", ":", ",", "\"", "?", "!", "\n", "'"})
        if (strcmp(t->text, p) == 0) t->token_class = CLASS_PUNCTUATION;
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_punctuation(norm_token *t) {
    if (t->token_class != CLASS_PUNCTUATION) return QX_STATUS_SUCCESS;
    if (text_is(t, ":") || text_is(t, "\"") || text_is(t, "'")) return QX_STATUS_SUCCESS;
    return set_rendered(t, t->text);
}

qx_status_t ko_tag_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 1) || !t->text[0]) return QX_STATUS_SUCCESS;
    int matched = 0;
    int32_t length = 0;
    qx_status_t st = match_symbol_prefix(LANG_KO, t->text, &matched, &length);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SYMBOL_MATCH);
    if (matched && (size_t)length == strlen(t->text)) t->token_class = KO_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_symbol(norm_token *t) {
    if (t->token_class != KO_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    if (!utf8_char_len(t->text)) {
        error_push_step(STEP_UTF8_LEAD_BYTE);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (const char *w = times_divide_words(t, "곱하기", "나누기")) return set_rendered(t, w);
    // A plus sign written on a number or amount that no number stands before
    // is its sign (+12 %, +$5); between numbers, or before a country code, it
    // reads 더하기.
    if (text_is(t, "+") && class_in(t->next, {CLASS_CARDINAL, KO_CLASS_MONEY}) &&
        !class_in(token_prev_word(t), {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_DECIMAL_DIGITS}))
        return set_rendered(t, "플러스");
    for (const ko_symbol &s : KO_SYMBOLS) {
        if (strcmp(t->text, s.symbol) != 0) continue;
        if (s.punctuation) t->token_class = CLASS_PUNCTUATION;
        return s.word ? set_rendered(t, s.word) : QX_STATUS_SUCCESS;
    }
    return QX_STATUS_SUCCESS;
}

// ---- units ----

qx_status_t ko_tag_unit(language_analyser *a, norm_token *t, token_list *list) {
    qx_status_t st;
    if (below(t, 2) && text_is(t, "/") && t->prev && t->next) {
        // "/" between two units reads "per"; the unit after it is a unit too.
        bool before = false, after = false;
        qx_string next_upper;
        if ((st = is_unit_text(a, t->prev->text, &before)) != QX_STATUS_SUCCESS) return st;
        if ((st = is_unit_text(a, t->next->text, &after)) != QX_STATUS_SUCCESS) return st;
        if (before && after && class_in(t->prev, {KO_CLASS_UNIT})) {
            int32_t u = -1;
            if ((st = unit_of(a, t->next->text, &u)) != QX_STATUS_SUCCESS) return st;
            if (u >= 0) {
                t->token_class = KO_CLASS_UNIT_PER;
                t->next->token_class = KO_CLASS_UNIT;
                t->next->table_index = u;
            }
        }
        return QX_STATUS_SUCCESS;
    }
    if (!below(t, 4) || !t->text[0]) return QX_STATUS_SUCCESS;
    int32_t u = -1;
    const norm_token *p = token_prev_word(t);
    if (class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_DECIMAL_DIGITS})) {
        if ((st = unit_of(a, t->text, &u)) != QX_STATUS_SUCCESS) return st;
        if (u >= 0) {
            t->token_class = KO_CLASS_UNIT;
            t->table_index = u;
            return QX_STATUS_SUCCESS;
        }
    }
    bool taken = false;
    if ((st = cjk_tag_unit_after_letters(a, t, KO_CLASS_SPELLED_LETTER, KO_CLASS_UNIT, &taken)) != QX_STATUS_SUCCESS ||
        taken)
        return st;
    // A number and its unit in one token (5km, -5km).
    const char *s = t->text;
    const char *q = s + (s[0] == '-' ? 1 : 0);
    if (!is_digit(*q)) return QX_STATUS_SUCCESS;
    while (is_digit(*q)) q++;
    if (!*q || *q == '/') return QX_STATUS_SUCCESS;
    if ((st = unit_of(a, q, &u)) != QX_STATUS_SUCCESS) return st;
    if (u < 0) return QX_STATUS_SUCCESS;
    if ((st = token_split_at((int32_t)(q - s), t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *unit = t->next;
    t->token_class = CLASS_NONE;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_KO_RETAG_PIECE);
    if (class_in(t, {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_DECIMAL_DIGITS})) {
        unit->token_class = KO_CLASS_UNIT;
        unit->table_index = u;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_unit(norm_token *t) {
    if (t->token_class != KO_CLASS_UNIT) return QX_STATUS_SUCCESS;
    const int32_t u = t->table_index;
    if (u < 0 || u >= KO_UNIT_COUNT) return QX_STATUS_SUCCESS;
    if (class_in(t->next, {KO_CLASS_UNIT_PER})) return QX_STATUS_SUCCESS;  // read with the unit after the "/"
    const qx_string word = KO_UNITS[u].word;
    // The number before a unit, with the integer part and point of a decimal.
    auto number_before = [](norm_token *x, norm_token **first) {
        qx_string spoken = rendered_of(x);
        *first = x;
        if (class_in(x, {KO_CLASS_DECIMAL_DIGITS}) && x->prev && x->prev->token_class == KO_CLASS_DECIMAL_POINT &&
            x->prev->prev) {
            *first = x->prev->prev;
            spoken = rendered_of(*first) + " " + rendered_of(x->prev) + " " + spoken;
        }
        return spoken;
    };
    norm_token *slash = token_prev_word(t);
    if (class_in(slash, {KO_CLASS_UNIT_PER})) {
        norm_token *unit = token_prev_word(slash);
        norm_token *number = unit ? token_prev_word(unit) : nullptr;
        if (!class_in(unit, {KO_CLASS_UNIT}) || unit->table_index < 0 || unit->table_index >= KO_UNIT_COUNT)
            return QX_STATUS_SUCCESS;
        norm_token *first = unit;
        qx_string spoken = word + "당 ";
        if (class_in(number, {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_DECIMAL_DIGITS}))
            spoken += number_before(number, &first);
        spoken += KO_UNITS[unit->table_index].word;
        qx_status_t st = set_rendered(t, spoken);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_KO_UNIT_RATE);
        for (norm_token *x = first; x && x != t; x = x->next) token_clear_rendered(x);
        return QX_STATUS_SUCCESS;
    }
    norm_token *number = token_prev_word(t);
    if (ko_unit_word_splits(u) && class_in(number, {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_DECIMAL_DIGITS})) {
        const size_t blank = word.find(' ');
        norm_token *first = number;
        const qx_string spoken = word.substr(0, blank) + " " + number_before(number, &first) + word.substr(blank + 1);
        qx_status_t st = set_rendered(t, spoken);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE_JOIN_SOURCE);
        for (norm_token *x = first; x && x != t; x = x->next) token_clear_rendered(x);
        return QX_STATUS_SUCCESS;
    }
    qx_status_t st = set_rendered(t, word);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_KO_UNIT_WORD);
}

// ---- alphanumerics and spelled characters ----

qx_status_t ko_tag_alphanumeric(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 0.5f) || !t->text[0]) return QX_STATUS_SUCCESS;
    bool letters = false, digits = false;
    for (const char *p = t->text; *p; p++) {
        if (is_ascii_letter(*p)) letters = true;
        else if (is_digit(*p)) digits = true;
        else return QX_STATUS_SUCCESS;
    }
    if (!letters) return QX_STATUS_SUCCESS;
    // A number with letters written after it (5000mAh, 3.5t): the number
    // reads as a number, the letters as they read alone.
    const size_t number = strspn(t->text, "0123456789");
    if (number > 0 && !strpbrk(t->text + number, "0123456789")) {
        qx_status_t st = token_split_at((int32_t)number, t, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        t->next->token_class = KO_CLASS_SPELLED_LETTER;
        t->token_class = CLASS_NONE;
        st = dispatch_tag(a, t, list);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_KO_RETAG_PIECE);
    }
    t->token_class = digits ? KO_CLASS_ALPHANUMERIC : KO_CLASS_SPELLED_LETTER;
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_alphanumeric(norm_token *t) {
    if (t->token_class == KO_CLASS_SPELLED_DIGIT) {
        qx_status_t st = token_render_digits(ko_number_to_words, 0, t);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RENDER_SPELLED_DIGIT);
    }
    if (t->token_class != KO_CLASS_SPELLED_LETTER || !is_ascii_letter(t->text[0]) || t->text[1])
        return QX_STATUS_SUCCESS;
    const char c = t->text[0];
    return set_rendered(t, KO_LETTER_NAMES[(c >= 'a' ? c - 'a' : c - 'A')]);
}

qx_status_t ko_tag_period_letter(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 2) || !text_is(t, ".")) return QX_STATUS_SUCCESS;
    norm_token *p = t->prev;
    if (!p || !below(p, 2) || !p->text[0] || utf8_char_len(p->text) != (int)strlen(p->text)) return QX_STATUS_SUCCESS;
    // A capital letter is an initial, read by its name (A. reads 에이); not
    // one written on a number (505W.). A Hangul syllable or letter has no
    // name to read: it ends a word (10km다., the list mark 가.), which is
    // kept with its period.
    const norm_token *before = p->prev;
    const bool on_number = before && !token_is_blank(before) && !before->space_after && is_digit(before->text[0]);
    if (p->text[0] >= 'A' && p->text[0] <= 'Z' && !on_number) {
        p->token_class = KO_CLASS_INITIAL;
        t->token_class = KO_CLASS_INITIAL_PERIOD;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_period_letter(norm_token *) { return QX_STATUS_SUCCESS; }

// ---- time ----

qx_status_t ko_tag_time(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 3)) return QX_STATUS_SUCCESS;
    // 7pm: the hour is tagged again alone, the AM/PM word after it in turn.
    bool cut = false;
    qx_status_t st = cjk_cut_glued_am_pm(t, list, &cut);
    if (st != QX_STATUS_SUCCESS) return st;
    if (cut) {
        t->token_class = CLASS_NONE;
        st = dispatch_tag(a, t, list);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_KO_RETAG_PIECE);
    }
    // Hour ":" minutes.
    norm_token *colon = t->prev;
    if (strlen(t->text) == 2 && digits_only(t->text) && !digits_exceed(t->text, 60) && text_is(colon, ":") &&
        colon->prev && is_hour(colon->prev, 24) && below(colon, 3) && below(colon->prev, 3)) {
        colon->prev->token_class = KO_CLASS_TIME_HOUR;
        colon->token_class = KO_CLASS_TIME_COLON;
        t->token_class = KO_CLASS_TIME_MINUTES;
        return QX_STATUS_SUCCESS;
    }
    // An AM/PM word, also written "a.m." as separate tokens.
    const bool letter = (text_is(t, "a") || text_is(t, "A") || text_is(t, "p") || text_is(t, "P"));
    bool dotted = false;
    if (letter && t->next && text_is(t->next, ".") && t->next->next &&
        (text_is(t->next->next, "m") || text_is(t->next->next, "M")) && !t->space_after && !t->next->space_after)
        dotted = true;
    if (!is_am_pm(t->text) && !dotted) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!(class_in(p, {KO_CLASS_TIME_MINUTES, KO_CLASS_TIME_HOUR}) || is_hour(p, 12))) return QX_STATUS_SUCCESS;
    if (dotted) {
        const int tail = t->next->next->next && text_is(t->next->next->next, ".") && !t->next->next->space_after ? 3 : 2;
        for (int i = 0; i < tail; i++)
            if ((st = absorb_next(t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    }
    // The word keeps its text as written (am, a.m.): the reading needs only
    // its first letter, and a changed text would no longer match the word the
    // engine fed when the words are rendered.
    t->token_class = KO_CLASS_TIME_AM_PM;
    if (p->token_class != KO_CLASS_TIME_MINUTES) p->token_class = KO_CLASS_TIME_HOUR;
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_time(norm_token *t) {
    qx_status_t st;
    switch (t->token_class) {
    case KO_CLASS_TIME_HOUR: {
        const char *h = t->text;
        if (h[0] == '0' && h[1]) h++;
        const bool sino = h[0] == '1' && h[1] > '2' && h[1] <= '9';
        qx_string words;
        if ((st = words_of(h, sino ? 0 : KO_NATIVE, &words)) != QX_STATUS_SUCCESS) return st;
        qx_string spoken = words + "시";
        norm_token *n = token_next_word(t);
        if (class_in(n, {KO_CLASS_TIME_COLON}) && class_in(n->next, {KO_CLASS_TIME_MINUTES}))
            n = token_next_word(n->next);
        if (class_in(n, {KO_CLASS_TIME_AM_PM})) spoken = qx_string(is_morning(n->text) ? "오전 " : "오후 ") + spoken;
        return set_rendered(t, spoken);
    }
    case KO_CLASS_TIME_MINUTES: {
        if (strcmp(t->text, "00") == 0) return QX_STATUS_SUCCESS;
        // A leading zero is dropped as for hours: 05 reads 오분.
        const char *m = t->text[0] == '0' && t->text[1] ? t->text + 1 : t->text;
        qx_string words;
        if ((st = words_of(m, 0, &words)) != QX_STATUS_SUCCESS) return st;
        return set_rendered(t, words + "분");
    }
    case KO_CLASS_TIME_AM_PM: {
        if (class_in(token_prev_word(t), {KO_CLASS_TIME_MINUTES, KO_CLASS_TIME_HOUR})) return QX_STATUS_SUCCESS;
        return set_rendered(t, is_morning(t->text) ? "오전" : "오후");
    }
    default: return QX_STATUS_SUCCESS;
    }
}

// ---- URLs and e-mail addresses ----

qx_status_t ko_tag_url(language_analyser *, norm_token *t, token_list *) {
    qx_status_t st;
    if (below(t, 1) && (text_is(t, ".") || text_is(t, ":")) && t->prev && t->next && !t->space_after &&
        !t->prev->space_after && t->prev->join_state != JOIN_SPACE && t->next->join_state != JOIN_SPACE &&
        t->prev->token_class != CLASS_PUNCTUATION) {
        int punct = 0;
        if ((st = is_punctuation(LANG_KO, t->next->text, &punct)) != QX_STATUS_SUCCESS) return fail(st, STEP_PUNCTUATION_TEST);
        if (!punct && t->next->text[0] != ' ') t->token_class = text_is(t, ".") ? KO_CLASS_URL_DOT : KO_CLASS_URL_COLON;
    }
    if (!below(t, 11) || !t->text[0]) return QX_STATUS_SUCCESS;
    qx_string u;
    if ((st = text_upper_copy(t->text, &u)) != QX_STATUS_SUCCESS) return st;
    if (below(t, 10))
        for (const char *k : {"HTTP", "HTTPS", "WWW", "HTML"})
            if (u == k) {
                t->token_class = KO_CLASS_URL_KEYWORD;
                return QX_STATUS_SUCCESS;
            }
    const norm_token *p = t->prev;
    if (class_in(p, {KO_CLASS_URL_DOT}) && !p->space_after)
        for (int32_t i = 0; i < KO_DOMAIN_COUNT; i++)
            if (text_equals(u, KO_DOMAINS[i])) {
                t->token_class = KO_CLASS_URL_DOMAIN;
                t->table_index = i;
                break;
            }
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_url(norm_token *t) {
    switch (t->token_class) {
    case KO_CLASS_URL_DOT: return class_in(t->prev, {KO_CLASS_UNIT}) ? QX_STATUS_SUCCESS : set_rendered(t, "점");
    case KO_CLASS_URL_COLON: return set_rendered(t, "쌍점");
    case KO_CLASS_URL_DOMAIN:
        if (t->table_index == KO_DOMAIN_COM) return set_rendered(t, "컴");
        if (t->table_index == KO_DOMAIN_NET) return set_rendered(t, "넷");
        return QX_STATUS_SUCCESS;
    default: return QX_STATUS_SUCCESS;
    }
}

// ---- money ----

static const char *const KO_SCALE_WORDS[] = {"만", "억", "조", nullptr};
static constexpr amount_classes KO_AMOUNT = amount_classes{}
    .with_decimal_comma(KO_CLASS_DECIMAL_POINT)
    .with_decimal_digits(KO_CLASS_DECIMAL_DIGITS)
    .with_currency(KO_CLASS_CURRENCY)
    .with_scale_words(KO_SCALE_WORDS);

qx_status_t ko_tag_money(language_analyser *, norm_token *t, token_list *list) {
    // A currency sign before a number with a blank (₩ 15,000) is read with
    // the amount, after it.
    if (class_in(t, {CLASS_CARDINAL, CLASS_NEGATIVE})) {
        norm_token *sign = token_prev_word(t);
        const int32_t c = sign && sign != t->prev && sign->token_class != KO_CLASS_CURRENCY
                              ? currency_exact(KO_CURRENCY_KEYS, sign->text)
                              : -1;
        if (c >= 0 && !class_in(token_prev_word(sign), {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_DECIMAL_DIGITS})) {
            sign->token_class = KO_CLASS_CURRENCY;
            sign->table_index = c;
        }
    }
    if (!below(t, 5) || !t->text[0]) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const bool negative = s[0] == '-';
    const char *body = s + (negative ? 1 : 0);
    int32_t c = currency_prefix(KO_CURRENCY_KEYS, body);
    bool amount = false;
    if (c >= 0) {
        amount = digits_only(body + strlen(KO_CURRENCIES[c].key));
    } else if (!negative && is_digit(s[0])) {
        c = currency_suffix(s);
        if (c >= 0) {
            const qx_string digits(s, strlen(s) - strlen(KO_CURRENCIES[c].key));
            amount = digits_only(digits.c_str());
        }
    }
    if (c >= 0 && amount) {
        t->token_class = negative ? KO_CLASS_NEGATIVE_MONEY : KO_CLASS_MONEY;
        t->table_index = c;
        // Three-digit groups after commas join the amount when their last
        // group is tagged, and take the cents then; an amount whose
        // currency follows its digits (1,000₩) joins the groups before it.
        if (!negative && is_digit(s[0]) && strlen(s) - strlen(KO_CURRENCIES[c].key) == 3) {
            qx_status_t st = ko_join_number_groups(t, list);
            if (st != QX_STATUS_SUCCESS) return st;
        }
        return ko_take_cents(t, list);
    }
    if ((c = currency_exact(KO_CURRENCY_KEYS, s)) >= 0 &&
        class_in(token_prev_word(t), {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_DECIMAL_DIGITS})) {
        t->token_class = KO_CLASS_CURRENCY;
        t->table_index = c;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_money(norm_token *t) {
    // A sign before the amount with a blank (₩ 15,000) reads after it, as
    // 15,000₩ does; the sign itself then reads nothing.
    if (norm_token *sign = currency_before_amount(&KO_AMOUNT, t)) {
        if (sign->table_index < 0 || sign->table_index >= KO_CURRENCY_COUNT) return QX_STATUS_SUCCESS;
        qx_status_t st =
            set_rendered(t, qx_string(t->rendered ? t->rendered : "") + " " + KO_CURRENCIES[sign->table_index].word);
        return st == QX_STATUS_SUCCESS ? set_rendered(sign, "") : st;
    }
    const uint32_t cls = t->token_class;
    if (cls != KO_CLASS_MONEY && cls != KO_CLASS_CURRENCY && cls != KO_CLASS_NEGATIVE_MONEY) return QX_STATUS_SUCCESS;
    const int32_t c = t->table_index;
    if (c < 0 || c >= KO_CURRENCY_COUNT) return QX_STATUS_SUCCESS;
    const ko_currency &cur = KO_CURRENCIES[c];
    if (cls == KO_CLASS_CURRENCY) {
        // A sign before an amount that names its own currency (₩ 15,000원)
        // is left as written.
        if (!class_in(token_prev_word(t), {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_DECIMAL_DIGITS}) &&
            class_in(token_next_word(t), {KO_CLASS_MONEY, KO_CLASS_NEGATIVE_MONEY}))
            return set_rendered(t, t->text);
        return set_rendered(t, cur.word);
    }
    const char *p = t->text;
    while (*p && !is_digit(*p)) p++;
    const char *e = p;
    while (is_digit(*e)) e++;
    qx_string spoken, words;
    qx_status_t st = words_of(qx_string(p, e).c_str(), 0, &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_MONEY_AMOUNT);
    spoken = (cls == KO_CLASS_NEGATIVE_MONEY ? "마이너스 " : "") + words + " " + cur.word;
    if (*e == '.' && is_digit(e[1]) && is_digit(e[2]) && strncmp(e + 1, "00", 2) != 0) {
        const qx_string cents(e[1] == '0' ? e + 2 : e + 1, e + 3);
        if ((st = words_of(cents.c_str(), 0, &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NEGATIVE_MONEY_AMOUNT);
        spoken += " " + words;
        if (cur.minor) spoken += qx_string(" ") + cur.minor;
    }
    return set_rendered(t, spoken);
}

// ---- telephone numbers ----

qx_status_t ko_tag_telephone(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 2)) return QX_STATUS_SUCCESS;
    qx_status_t st;
    const char *s = t->text;
    // (ddd), written as one token or cut at its parentheses.
    if (text_is(t, "(") && !t->space_after && t->next && strlen(t->next->text) == 3 && digits_only(t->next->text) &&
        !t->next->space_after && text_is(t->next->next, ")")) {
        if ((st = absorb_next(t, list)) != QX_STATUS_SUCCESS || (st = absorb_next(t, list)) != QX_STATUS_SUCCESS)
            return fail(st, STEP_RETOKENIZE);
        s = t->text;
    }
    if (strlen(s) == 5 && s[0] == '(' && s[4] == ')' && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3])) {
        t->token_class = KO_CLASS_PHONE_AREA;
        return QX_STATUS_SUCCESS;
    }
    if (cjk_is_country_code(t)) {
        bool sign = false;
        if ((st = cjk_plus_signs_number(a, t, unit_or_currency, &sign)) != QX_STATUS_SUCCESS) return st;
        if (!sign) t->token_class = KO_CLASS_PHONE_GROUP;
        return QX_STATUS_SUCCESS;
    }
    // Groups and dashes of a number after an area or country code, cut apart
    // earlier or written apart.
    bool cut = false;
    if (s[0] == '-' && ((st = cjk_cut_telephone_dash(&KO_TELEPHONE, t, list, &cut)) != QX_STATUS_SUCCESS || cut))
        return st;
    const bool continued = cjk_continues_telephone(&KO_TELEPHONE, t);
    if (continued && (text_is(t, "-") || digits_only(s))) {
        t->token_class = digits_only(s) ? KO_CLASS_PHONE_GROUP : KO_CLASS_PHONE_SEPARATOR;
        return QX_STATUS_SUCCESS;
    }
    // A dotted three-part number, cut at its points by the tokenizer.
    if (digits_only(s) && !t->space_after) {
        norm_token *d1 = t->next, *g2 = d1 ? d1->next : nullptr, *d2 = g2 ? g2->next : nullptr;
        norm_token *g3 = d2 ? d2->next : nullptr;
        if (text_is(d1, ".") && text_is(d2, ".") && (st = cut_hangul_suffix(g3, list)) != QX_STATUS_SUCCESS) return st;
        if (text_is(d1, ".") && g2 && digits_only(g2->text) && text_is(d2, ".") && g3 && digits_only(g3->text) &&
            !d1->space_after && !g2->space_after && !d2->space_after &&
            !(g3->next && !g3->space_after && text_is(g3->next, "."))) {
            t->token_class = g2->token_class = g3->token_class = KO_CLASS_PHONE_GROUP;
            d1->token_class = d2->token_class = KO_CLASS_PHONE_SEPARATOR;
            return QX_STATUS_SUCCESS;
        }
    }
    // Digit groups joined by one repeated separator.
    if (!is_digit(s[0])) return QX_STATUS_SUCCESS;
    char sep = 0;
    int seps = 0, digits = 0;
    for (const char *p = s; *p; p++) {
        if (is_digit(*p)) {
            digits++;
        } else if (strchr(",-./", *p) && (!sep || sep == *p)) {
            sep = *p;
            seps++;
        } else {
            return QX_STATUS_SUCCESS;
        }
    }
    if (digits > 3 && (seps > 1 || (continued && seps == 1 && sep == '-'))) {
        // Group, separator, group, ...: cut (in one pass) while a group comes
        // before the next separator and text follows it; the rest is the
        // last group.
        qx_vector<int32_t> cuts;
        for (const char *from = s;;) {
            const char *p = strchr(from, sep);
            if (!p || p == from || !p[1]) break;
            cuts.push_back((int32_t)(p - s));
            cuts.push_back((int32_t)(p - s) + 1);
            from = p + 1;
        }
        if (!cuts.empty()) {
            st = token_split_at_offsets(t, list, cuts.data(), (int32_t)cuts.size());
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_RETOKENIZE);
        }
        norm_token *cur = t;
        for (size_t i = 0; i < cuts.size(); i += 2) {
            cur->token_class = KO_CLASS_PHONE_GROUP;
            cur->next->token_class = KO_CLASS_PHONE_SEPARATOR;
            cur = cur->next->next;
        }
        cur->token_class = KO_CLASS_PHONE_GROUP;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_telephone(norm_token *t) {
    qx_status_t st;
    switch (t->token_class) {
    case KO_CLASS_PHONE_GROUP:
        st = token_render_digits(ko_number_to_words, KO_DIGIT_BY_DIGIT, t);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RENDER_SPELLED_DIGIT);
    case KO_CLASS_PHONE_AREA: {
        qx_string words;
        const qx_string digits(t->text + (t->text[0] == '(' ? 1 : 0), strspn(t->text + (t->text[0] == '(' ? 1 : 0), "0123456789"));
        if ((st = words_of(digits.c_str(), KO_DIGIT_BY_DIGIT, &words)) != QX_STATUS_SUCCESS) return st;
        return set_rendered(t, ", " + words + ",");
    }
    case KO_CLASS_PHONE_SEPARATOR:
        // The brackets of an area code already part it from the groups.
        if (cjk_after_area_code(&KO_TELEPHONE, t)) return QX_STATUS_SUCCESS;
        t->token_class = CLASS_PUNCTUATION;
        return set_rendered(t, ",");
    default: return QX_STATUS_SUCCESS;
    }
}

// ---- dates ----

qx_status_t ko_tag_date(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 5)) return QX_STATUS_SUCCESS;
    bool cut = false;
    qx_status_t st = cjk_cut_compact_date(t, list, &cut);
    if (st == QX_STATUS_SUCCESS && !cut) st = cjk_cut_spaced_date_words(t, list);
    if (st != QX_STATUS_SUCCESS) return st;
    // Year, separator, month, separator, day; a blank may follow both
    // separators (2024. 05. 01).
    norm_token *run[5];
    bool spaced = false;
    if (!cjk_date_run(t, run, &spaced)) return QX_STATUS_SUCCESS;
    if ((st = cut_hangul_suffix(run[4], list)) != QX_STATUS_SUCCESS) return st;
    const char *y = run[0]->text;
    const bool year = strlen(y) == 4 && digits_only(y) && y[0] != '0';
    const char *s1 = cjk_date_separator(run[1]), *s2 = cjk_date_separator(run[3]);
    const bool seps = strlen(s1) == 1 && strchr("-/.", s1[0]) && strcmp(s1, s2) == 0;
    if (!year || !seps || !small_number(run[2]->text, 2, 12) || !small_number(run[4]->text, 2, 31))
        return QX_STATUS_SUCCESS;
    const uint32_t classes[] = {KO_CLASS_DATE_YEAR, KO_CLASS_DATE_SEPARATOR, KO_CLASS_DATE_MONTH,
                                KO_CLASS_DATE_SEPARATOR, KO_CLASS_DATE_DAY};
    static_assert(std::size(classes) == std::size(run), "a class for every token of the run");
    for (size_t i = 0; i < std::size(classes); i++)
        if (run[i]) run[i]->token_class = classes[i];
    return spaced ? cjk_date_word_sources(run) : QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_date(norm_token *t) {
    const char *suffix = t->token_class == KO_CLASS_DATE_YEAR    ? "년"
                         : t->token_class == KO_CLASS_DATE_MONTH ? "월"
                         : t->token_class == KO_CLASS_DATE_DAY   ? "일"
                                                                 : nullptr;
    if (!suffix) return QX_STATUS_SUCCESS;
    const char *d = t->text;
    if (t->token_class != KO_CLASS_DATE_YEAR && d[0] == '0' && d[1]) d++;
    qx_string words;
    qx_status_t st = t->token_class == KO_CLASS_DATE_MONTH ? month_words(d, &words) : words_of(d, 0, &words);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, words + suffix) : st;
}

