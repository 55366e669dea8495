// Korean written-to-spoken rules of the number classes: cardinals, negative
// numbers, ranges, decimals and fractions, and the cents an amount's digits
// take.
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/cjk_rules.h"
#include "textnorm/cjk/korean/ko_forward_support.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

bool starts(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// A Korean number ends at "-" or "~", and before an earlier group also at
// "/", at an opening mark (opens_number) or at a "+" that is the sign of the
// number after it (+5,000원), which the telephone rule left a cardinal; right
// before the last group a space ends it too.
bool ko_number_ends(const norm_token *t, bool before_last) {
    const char *s = t->text;
    if (before_last) return t->token_class == KO_CLASS_SPACE || strcmp(s, "-") == 0 || strcmp(s, "~") == 0;
    return strcmp(s, "-") == 0 || strcmp(s, "~") == 0 || strcmp(s, "/") == 0 || opens_number(t) ||
           (strcmp(s, "+") == 0 && t->next && (t->next->token_class == CLASS_CARDINAL ||
                                               t->next->token_class == KO_CLASS_MONEY));
}

// A fraction said denominator first: a minus of the numerator goes before
// the whole fraction (마이너스 이분의 일), unless the denominator has one too.
qx_string signed_fraction(const qx_string &denominator, const qx_string &numerator) {
    static const qx_string MINUS = "마이너스 ";
    const bool minus = numerator.compare(0, MINUS.size(), MINUS) == 0 &&
                       denominator.compare(0, MINUS.size(), MINUS) != 0;
    return minus ? MINUS + denominator + " " + numerator.substr(MINUS.size()) : denominator + " " + numerator;
}

constexpr number_group_rules KO_NUMBER_GROUPS = number_group_rules{}
    .with_separators({","})
    .with_digit_classes({CLASS_CARDINAL})
    .with_digit_class_count(1)
    .with_short_classes({CLASS_NEGATIVE})
    .with_short_class_count(1)
    .with_money_class(KO_CLASS_MONEY)
    .with_negative_money_class(KO_CLASS_NEGATIVE_MONEY)
    .with_money_keeps_form(false)
    .with_ends_number(ko_number_ends);

}  // namespace

qx_status_t ko_tag_digits(language_analyser *a, norm_token *t, token_list *list) {
    qx_status_t st = cjk_tag_digits(a, t, list, KO_BOUNDARIES.number_end, ko_join_number_groups);
    // The last group of an amount ($1,000.50) joined it: the cents follow.
    if (st == QX_STATUS_SUCCESS && (t->token_class == KO_CLASS_MONEY || t->token_class == KO_CLASS_NEGATIVE_MONEY))
        st = ko_take_cents(t, list);
    return st;
}

qx_status_t ko_take_cents(norm_token *t, token_list *list) {
    norm_token *n = t->next;
    if (t->space_after || !text_is(n, ".") || n->space_after || !n->next || strlen(n->next->text) != 2 ||
        !digits_only(n->next->text))
        return QX_STATUS_SUCCESS;
    qx_status_t st = absorb_next(t, list);
    if (st == QX_STATUS_SUCCESS) st = absorb_next(t, list);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_SPAN_REPLACE);
}

qx_status_t ko_tag_cardinal(language_analyser *a, norm_token *t, token_list *list) {
    return below(t, 1) ? ko_tag_digits(a, t, list) : QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    if (t->prev && t->prev->token_class == KO_CLASS_FRACTION_SLASH && !t->prev->rendered) return QX_STATUS_SUCCESS;
    // 제 written on a number makes it an ordinal, said in Sino-Korean with
    // the 제 (제1장: 제일 장).
    norm_token *before = t->prev;
    if (before && before->token_class == CLASS_WORD && strcmp(before->text, "제") == 0 &&
        token_same_source(before, t)) {
        qx_string words;
        qx_status_t st = words_of(t->text, 0, &words);
        if (st != QX_STATUS_SUCCESS) return st;
        token_clear_rendered(before);
        return set_rendered(t, "제" + words);
    }
    // Native words before a counter (not 개월) and before 번째, where one is
    // 첫 (첫 번째, 두 번째).
    int64_t mode = 0;
    const norm_token *n = token_next_word(t);
    const bool ordinal = n && n->token_class == CLASS_WORD && starts(n->text, "번째");
    if (ordinal && strcmp(t->text, "1") == 0) return set_rendered(t, "첫");
    if (ordinal) mode = KO_NATIVE;
    if (n && n->token_class == CLASS_WORD && !starts(n->text, "개월"))
        for (const char *c : KO_COUNTER_WORDS)
            if (starts(n->text, c)) mode = KO_NATIVE;
    qx_string words;
    qx_status_t st = words_of(t->text, mode, &words);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, words) : st;
}

qx_status_t ko_verbalise_negative(norm_token *t) {
    if (t->token_class != CLASS_NEGATIVE || t->text[0] != '-') return QX_STATUS_SUCCESS;
    qx_string words;
    qx_status_t st = words_of(t->text + 1, 0, &words);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, "마이너스 " + words) : st;
}

qx_status_t ko_tag_range(language_analyser *a, norm_token *t, token_list *list) {
    return below(t, 1) ? cjk_tag_range(ko_tag_digits, KO_TAG_WEIGHTS, a, t, list) : QX_STATUS_SUCCESS;
}

// The measures are the words a number carries across a range dash, and
// amounts with their digits.
constexpr range_reading KO_RANGE_READING = range_reading{}
    .with_point(KO_CLASS_DECIMAL_POINT)
    .with_measures({KO_CLASS_UNIT, KO_CLASS_TIME_AM_PM, KO_CLASS_MONEY, KO_CLASS_CURRENCY, KO_CLASS_NEGATIVE_MONEY})
    .with_range_word("에서")
    .with_minus_word("마이너스");

qx_status_t ko_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 4) || !digits_only(t->text)) return QX_STATUS_SUCCESS;
    norm_token *point = t->prev;
    if (!point || strcmp(point->text, ".") != 0 || point->space_after) return QX_STATUS_SUCCESS;
    const norm_token *before = point->prev;
    if (before && !before->space_after && !class_in(before, {CLASS_CARDINAL, CLASS_NEGATIVE, KO_CLASS_SPACE}))
        return QX_STATUS_SUCCESS;
    t->token_class = KO_CLASS_DECIMAL_DIGITS;
    point->token_class = KO_CLASS_DECIMAL_POINT;
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_decimal(norm_token *t) {
    if (t->token_class == KO_CLASS_DECIMAL_POINT) return set_rendered(t, "점");
    if (t->token_class != KO_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    // The digits after the point are said one by one, as one word (일사).
    qx_string words;
    qx_status_t st = words_of(t->text, KO_DIGIT_BY_DIGIT, &words);
    words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
    return st == QX_STATUS_SUCCESS ? set_rendered(t, words) : st;
}

qx_status_t ko_tag_fraction(language_analyser *a, norm_token *t, token_list *list) {
    return below(t, 2) ? cjk_tag_fraction(dispatch_tag, KO_CLASS_FRACTION_SLASH, STEP_KO_RETAG_PIECE, a, t, list)
                       : QX_STATUS_SUCCESS;
}

qx_status_t ko_verbalise_fraction(norm_token *t) {
    auto oom = [](const char *site) {
        tn_out_of_memory();
        error_push_step(site);
        return QX_STATUS_OUT_OF_MEMORY;
    };
    auto text_of = [](const norm_token *x) { return qx_string(x && x->rendered ? x->rendered : ""); };
    if (t->token_class == KO_CLASS_FRACTION_SLASH) {
        if (class_in(t->next, {CLASS_CARDINAL, CLASS_NEGATIVE}) && token_set_rendered(t, "분의") != QX_STATUS_SUCCESS)
            return oom(STEP_FRACTION_SLASH);
        return QX_STATUS_SUCCESS;
    }
    norm_token *slash = t->prev;
    if (class_in(t, {CLASS_CARDINAL, CLASS_NEGATIVE}) && slash && slash->token_class == KO_CLASS_FRACTION_SLASH) {
        if (t->next && t->next->token_class == KO_CLASS_DECIMAL_POINT) return QX_STATUS_SUCCESS;
        // The numerator: its integer part, and point and decimals when it
        // ends in decimal digits.
        norm_token *num = slash->prev;
        qx_string numerator;
        norm_token *num_first = num;
        if (class_in(num, {KO_CLASS_DECIMAL_DIGITS}) && num->prev && num->prev->token_class == KO_CLASS_DECIMAL_POINT &&
            num->prev->prev) {
            num_first = num->prev->prev;
            numerator = text_of(num_first) + " " + text_of(num->prev) + " " + text_of(num);
        } else {
            numerator = text_of(num);
        }
        const qx_string spoken = signed_fraction(text_of(t) + text_of(slash), numerator);
        if (token_set_rendered(t, spoken.c_str()) != QX_STATUS_SUCCESS) return oom(STEP_FRACTION_SLASH);
        for (norm_token *p = num_first; p && p != t; p = p->next) token_clear_rendered(p);
        return QX_STATUS_SUCCESS;
    }
    // Decimal digits of a denominator (a/b.c).
    if (t->token_class == KO_CLASS_DECIMAL_DIGITS && t->prev && t->prev->token_class == KO_CLASS_DECIMAL_POINT) {
        norm_token *point = t->prev, *whole = point->prev;
        norm_token *sl = whole ? whole->prev : nullptr;
        if (!sl || sl->token_class != KO_CLASS_FRACTION_SLASH || !class_in(whole, {CLASS_CARDINAL, CLASS_NEGATIVE}))
            return QX_STATUS_SUCCESS;
        norm_token *num = sl->prev;
        const qx_string spoken =
            signed_fraction(text_of(whole) + " 점 " + text_of(t) + "분의", num ? text_of(num) : qx_string());
        if (token_set_rendered(t, spoken.c_str()) != QX_STATUS_SUCCESS) return oom(STEP_FRACTION_DENOMINATOR);
        for (norm_token *p = num ? num : sl; p && p != t; p = p->next) token_clear_rendered(p);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_join_number_groups(norm_token *last, token_list *list) {
    return join_number_groups_with(&KO_NUMBER_GROUPS, &KO_MERGE_CALLBACKS, last, list);
}

