// French written-to-spoken number rules: cardinals, negative numbers,
// ranges, ordinals, decimals and fractions.
#include <stdlib.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/european/french/fr_forward_support.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

// The word before or after t across at most one space token.
norm_token *word_before(const norm_token *t) { return is_space(t->prev) ? t->prev->prev : t->prev; }
norm_token *word_after(const norm_token *t) { return is_space(t->next) ? t->next->next : t->next; }

// Two written words with a blank between them (not two pieces of a word the
// splitter spaced apart).
bool blank_between(const norm_token *a, const norm_token *b) {
    if (!a || !b) return false;
    if (a->next == b) return a->space_after && !token_same_source(a, b);
    return is_space(a->next) && a->next->next == b;
}

// The length of the no-break space (U+00A0, U+202F) that starts p; 0 if none.
size_t no_break_space(const char *p) {
    return strncmp(p, "\xC2\xA0", 2) == 0 ? 2 : strncmp(p, "\xE2\x80\xAF", 3) == 0 ? 3 : 0;
}

// Thousands written apart in one word, with no-break spaces (U+00A0,
// U+202F) between the groups: a group of one to three digits, then groups of
// three. *digits gets the digits.
bool thousands_apart(const char *s, qx_string *digits) {
    qx_string d;
    size_t group = 0, groups = 1;
    for (const char *p = s; *p;) {
        if (is_digit(*p)) {
            d += *p++;
            if (++group > 3) return false;
            continue;
        }
        const size_t n = no_break_space(p);
        if (n == 0 || group == 0 || (groups > 1 && group != 3)) return false;
        p += n;
        group = 0;
        groups++;
    }
    if (groups < 2 || group != 3 || d[0] == '0') return false;
    *digits = d;
    return true;
}

// The length of the digits that start s.
size_t leading_digits(const char *s) {
    size_t n = 0;
    while (is_digit(s[n])) n++;
    return n;
}

// Thousands written apart with blanks (1 000 000, as French writes them):
// the groups of one number, not read before, each of three digits after a
// first of one to three (a minus sign before it); the last group may be an
// ordinal (1 000E), or `extra`, a token taken for a last group. *first and
// *last are the ends of the number t is a group of; both t when it is none.
void thousands_run(norm_token *t, norm_token **first, norm_token **last, const norm_token *extra = nullptr) {
    auto three = [](const norm_token *g) {
        return class_is(g, CLASS_CARDINAL) && !g->committed && digits_only(g->text) && strlen(g->text) == 3;
    };
    auto ordinal_three = [](const norm_token *g) {
        return class_is(g, FR_CLASS_ORDINAL) && !g->committed && leading_digits(g->text) == 3;
    };
    auto opens = [](const norm_token *g) {
        if (!g || g->committed || !(class_is(g, CLASS_CARDINAL) || class_is(g, CLASS_NEGATIVE))) return false;
        const char *d = g->text + (g->text[0] == '-' ? 1 : 0);
        return digits_only(d) && strlen(d) <= 3 && d[0] != '0';
    };
    *first = *last = t;
    for (norm_token *p = word_before(t);
         (three(*first) || ordinal_three(*first)) && blank_between(p, *first) && (three(p) || opens(p));
         p = word_before(p))
        *first = p;
    for (norm_token *n = word_after(t); !ordinal_three(*last) && *last != extra && blank_between(*last, n) &&
                                        (three(n) || ordinal_three(n) || (extra && n == extra));
         n = word_after(n))
        *last = n;
    // A first group of three may have been reached past the number's start;
    // digits apart before the first group make no number of it (06 123 456).
    while (*first != t && !opens(*first)) *first = word_after(*first);
    const norm_token *before = word_before(*first);
    if (!opens(*first) || (blank_between(before, *first) && digits_only(before->text))) *first = *last = t;
}

qx_status_t ordinal_reading(const char *text, int32_t gender, qx_string *out);

}  // namespace

bool fr_carries_thousands(norm_token *t) {
    norm_token *first = nullptr, *last = nullptr;
    norm_token *before = word_before(t);
    if (!before || !blank_between(before, t)) {
        // The cents of a last group (3 500,50€): that group ends the run.
        if (!text_is(t->prev, ",") || !t->prev->prev || t->prev->space_after) return false;
        before = t->prev->prev;
        thousands_run(before, &first, &last);
        return first != before;
    }
    thousands_run(before, &first, &last, t);
    return last == t;
}

namespace {

// The reading of a number written in groups apart goes on its last group;
// the others read nothing. *done: t is such a group.
qx_status_t read_thousands_run(norm_token *t, bool *done) {
    norm_token *first = nullptr, *last = nullptr;
    thousands_run(t, &first, &last);
    *done = first != last;
    if (!*done) return QX_STATUS_SUCCESS;
    if (t != last) return token_clear_rendered(t);
    qx_string digits;
    for (norm_token *g = first;; g = word_after(g)) {
        const char *d = g->text + (g->text[0] == '-' ? 1 : 0);
        digits.append(d, leading_digits(d));
        if (g == last) break;
    }
    qx_string words;
    qx_status_t st = QX_STATUS_SUCCESS;
    if (class_is(t, FR_CLASS_ORDINAL)) {
        st = ordinal_reading(digits.c_str(), fr_gender(t), &words);
        if (st != QX_STATUS_SUCCESS) return st;
    } else if ((st = number_words(digits.c_str(), fr_gender(t), &words)) != QX_STATUS_SUCCESS) {
        return fail(st, STEP_NUMBER_TO_WORDS);
    }
    return set_rendered(t, first->text[0] == '-' ? join("MOINS", words) : words);
}

qx_status_t tag_digit_string(norm_token *t, token_list *list) {
    // Thousands apart in one word (no-break spaces between them): the digits.
    qx_string digits;
    if (thousands_apart(t->text, &digits)) {
        qx_status_t st = token_set_text_copy(t, digits.c_str());
        if (st != QX_STATUS_SUCCESS) return st;
    }
    if (!digits_only(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = CLASS_CARDINAL;
    int at_end = 0;
    qx_status_t st = token_at_boundary(LANG_FR, &fr_class_roles, FR_BOUNDARIES.number_end, t, ",", &at_end);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_BOUNDARY);
    if (strlen(t->text) == 3 && at_end && (st = fr_join_number_groups(t, list)) != QX_STATUS_SUCCESS)
        return fail(st, STEP_JOIN_DIGIT_GROUPS);
    return QX_STATUS_SUCCESS;
}

// A written ordinal: digits and one of ÈME, ERE, ER, E (upper-cased). Gives
// the length of the digits and the gender, or false.
bool ordinal_form(const qx_string &u, size_t *digits, int32_t *gender) {
    size_t n = 0;
    while (n < u.size() && is_digit(u[n])) n++;
    if (n == 0) return false;
    const qx_string suffix = u.substr(n);
    if (suffix == "ÈME" || suffix == "ER" || suffix == "E") *gender = 3;
    else if (suffix == "ERE") *gender = 2;
    else return false;
    *digits = n;
    return !digits_exceed(u.substr(0, n).c_str(), 999999999999999ULL);
}

qx_status_t tag_ordinal_text(norm_token *t, const char *text, uint32_t token_class, bool *tagged) {
    *tagged = false;
    qx_string u;
    qx_status_t st = text_upper_copy(text, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    size_t digits = 0;
    int32_t gender = 0;
    if (!ordinal_form(u, &digits, &gender)) return QX_STATUS_SUCCESS;
    t->token_class = token_class;
    fr_set_gender(t, gender);
    *tagged = true;
    return QX_STATUS_SUCCESS;
}

// The ordinal words of the digits that start `text`. Zeros before the value
// change nothing (05e reads as 5e, 000e as 0e).
qx_status_t ordinal_reading(const char *text, int32_t gender, qx_string *out) {
    size_t n = leading_digits(text);
    while (n > 1 && text[0] == '0') text++, n--;
    const qx_string digits(text, n);
    char *words = nullptr;
    qx_status_t st = fr_ordinal_words(digits.c_str(), gender, &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_ORDINAL_WORDS);
    qx_string_take(out, words);
    return QX_STATUS_SUCCESS;
}

// [-]digits "/" [-]digits
bool fraction_text(const char *s, size_t *slash) {
    const char *p = s;
    auto run = [&]() {
        if (*p == '-') p++;
        const char *q = p;
        while (is_digit(*p)) p++;
        return p > q;
    };
    if (!run() || *p != '/') return false;
    *slash = (size_t)(p - s);
    p++;
    return run() && *p == '\0';
}

const char *fraction_word(const char *denominator) {
    for (const fr_fraction_word &f : FR_FRACTION_WORDS)
        if (strcmp(f.denominator, denominator) == 0) return f.word;
    return nullptr;
}

constexpr number_group_rules FR_NUMBER_GROUPS = number_group_rules{}
    .with_separators({"."})
    .with_digit_classes({CLASS_CARDINAL, FR_CLASS_PHONE_GROUP})
    .with_digit_class_count(2)
    .with_short_classes({CLASS_NEGATIVE})
    .with_short_class_count(1)
    .with_money_class(FR_CLASS_MONEY)
    .with_negative_money_class(FR_CLASS_NEGATIVE_MONEY)
    .with_money_keeps_form(false)
    .with_ends_number(nullptr);

// The cardinals and their ordinals, row by row.
const char *const FR_CARDINALS[] = {
    "ZÉRO",  "UN",      "DEUX",      "TROIS",      "QUATRE",     "CINQ",     "SIX",          "SEPT",
    "HUIT",  "NEUF",    "DIX",       "ONZE",       "DOUZE",      "TREIZE",   "QUATORZE",     "QUINZE",
    "SEIZE", "DIX-SEPT", "DIX-HUIT", "DIX-NEUF",   "VINGT",      "TRENTE",   "QUARANTE",     "CINQUANTE",
    "SOIXANTE", "SOIXANTE-DIX", "QUATRE-VINGT", "QUATRE-VINGT-DIX", "CENT", "MILLE", "MILLION", "MILLIARD",
    "BILLION"};
const char *const FR_ORDINALS[] = {
    "ZÉROIÈME",        "PREMIER",          "DEUXIÈME",      "TROISIÈME",          "QUATRIÈME",   "CINQUIÈME",
    "SIXIÈME",         "SEPTIÈME",         "HUITIÈME",      "NEUVIÈME",           "DIXIÈME",     "ONZIÈME",
    "DOUZIÈME",        "TREIZIÈME",        "QUATORZIÈME",   "QUINZIÈME",          "SEIZIÈME",    "DIX-SEPTIÈME",
    "DIX-HUITIÈME",    "DIX-NEUVIÈME",     "VINGTIÈME",     "TRENTIÈME",          "QUARANTIÈME", "CINQUANTIÈME",
    "SOIXANTIÈME",     "SOIXANTE-DIXIÈME", "QUATRE-VINGTIÈME", "QUATRE-VINGT-DIXIÈME", "CENTIÈME", "MILLIÈME",
    "MILLIONIÈME",     "MILLIARDIÈME",     "BILLIONIÈME"};
static_assert(std::size(FR_CARDINALS) == 33 && std::size(FR_ORDINALS) == std::size(FR_CARDINALS),
              "an ordinal for every cardinal");

constexpr ordinal_rules FR_ORDINALS_OF = ordinal_rules{}
    .with_cardinals(FR_CARDINALS)
    .with_ordinals(FR_ORDINALS)
    .with_count((int32_t)std::size(FR_CARDINALS))
    .with_mode(0x1000000000000LL)
    .with_first_er(nullptr)
    .with_third_er(nullptr)
    // French says PREMIER only for 1 itself: 21e is VINGT ET UNIÈME.
    .with_one_after_words("UNIÈME")
    .with_first_feminine("PREMIÈRE")
    .with_feminine_final_a(false);

}  // namespace

qx_status_t fr_tag_digits(language_analyser *, norm_token *t, token_list *list) { return tag_digit_string(t, list); }

qx_status_t fr_tag_cardinal(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    return tag_digit_string(t, list);
}

qx_status_t fr_tag_range(language_analyser *a, norm_token *t, token_list *list) {
    // The hyphen is a French letter: a lone one is a word before this rule.
    if (is_lone_dash(t) && (t->token_class == CLASS_NONE || t->token_class == CLASS_WORD)) {
        t->token_class = CLASS_RANGE;
        return QX_STATUS_SUCCESS;
    }
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    int found = 0;
    int32_t at = 0;
    is_digits_sep_digits(t->text, '-', &found, &at);
    if (!found || at <= 0) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at(at, t, list);
    if (st == QX_STATUS_SUCCESS) st = token_split_first_byte(t->next, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *dash = t->next, *second = dash->next;
    if (below(t, 1) && (st = fr_tag_digits(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_FR_RETAG_PIECE);
    if (below(second, 1) && (st = fr_tag_digits(a, second, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_FR_RETAG_PIECE);
    dash->token_class = CLASS_RANGE;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_ordinal(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    // 1 000E with no-break spaces: an ordinal of the digits joined.
    const char *suffix = t->text;
    for (size_t n = 1; n; suffix += n) n = is_digit(*suffix) ? 1 : no_break_space(suffix);
    qx_string digits;
    if (thousands_apart(qx_string(t->text, (size_t)(suffix - t->text)).c_str(), &digits)) {
        digits += suffix;
        bool tagged = false;
        qx_status_t st = tag_ordinal_text(t, digits.c_str(), FR_CLASS_ORDINAL, &tagged);
        return st == QX_STATUS_SUCCESS && tagged ? token_set_text_copy(t, digits.c_str()) : st;
    }
    bool tagged = false;
    qx_status_t st = tag_ordinal_text(t, t->text, FR_CLASS_ORDINAL, &tagged);
    if (st != QX_STATUS_SUCCESS || !tagged) return st;
    // 1.000E: the groups before the ordinal's own digits.
    const bool ends = !t->next || text_is(t->next, "'") || t->space_after;
    if (strlen(t->text) == 4 && ends) {
        st = fr_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_DIGIT_GROUPS);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_negative_ordinal(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 1) || t->text[0] != '-' || strlen(t->text) < 3) return QX_STATUS_SUCCESS;
    bool tagged = false;
    return tag_ordinal_text(t, t->text + 1, FR_CLASS_NEGATIVE_ORDINAL, &tagged);
}

qx_status_t fr_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 4)) return QX_STATUS_SUCCESS;
    norm_token *q = t->prev;
    if (!text_is(q, ",") || q->space_after) return QX_STATUS_SUCCESS;
    norm_token *p = q->prev;
    norm_token *s = p ? p->prev : nullptr;
    if (p && !p->space_after && text_is(s, ",")) {
        // 1,234,567: the commas group digits.
        s->token_class = CLASS_PUNCTUATION;
        if (norm_token *first = s->prev) first->token_class = first->text[0] == '-' ? CLASS_NEGATIVE : CLASS_CARDINAL;
        return QX_STATUS_SUCCESS;
    }
    if ((!p || p->space_after || class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, FR_CLASS_SPACE})) &&
        digits_only(t->text)) {
        t->token_class = FR_CLASS_DECIMAL_DIGITS;
        q->token_class = FR_CLASS_DECIMAL_COMMA;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_fraction(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 2)) return QX_STATUS_SUCCESS;
    size_t at = 0;
    if (fraction_text(t->text, &at)) {
        qx_status_t st = token_split_at((int32_t)at, t, list);
        if (st == QX_STATUS_SUCCESS) st = token_split_first_byte(t->next, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        norm_token *slash = t->next, *denominator = slash->next;
        if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS ||
            (st = dispatch_tag(a, denominator, list)) != QX_STATUS_SUCCESS)
            return fail(st, STEP_FR_RETAG_PIECE);
        // Tagging may have merged or cut the pieces: look again from the slash.
        if (class_in(slash->prev, {CLASS_CARDINAL, CLASS_NEGATIVE, FR_CLASS_DECIMAL_DIGITS}) &&
            class_in(slash->next, {CLASS_CARDINAL, CLASS_NEGATIVE, FR_CLASS_DECIMAL_DIGITS}))
            slash->token_class = FR_CLASS_FRACTION_SLASH;
        return QX_STATUS_SUCCESS;
    }
    norm_token *slash = t->prev;
    if (digits_only(t->text) && text_is(slash, "/") &&
        class_in(slash->prev, {CLASS_CARDINAL, CLASS_NEGATIVE, FR_CLASS_DECIMAL_DIGITS}))
        slash->token_class = FR_CLASS_FRACTION_SLASH;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    const norm_token *p = t->prev;
    if (p && p->token_class == FR_CLASS_FRACTION_SLASH && !p->rendered) return QX_STATUS_SUCCESS;
    bool done = false;
    qx_status_t st = read_thousands_run(t, &done);
    if (st != QX_STATUS_SUCCESS || done) return st;
    qx_string words;
    st = number_words(t->text, fr_gender(t), &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
    return set_rendered(t, words);
}

qx_status_t fr_verbalise_negative(norm_token *t) {
    if (t->token_class != CLASS_NEGATIVE) return QX_STATUS_SUCCESS;
    bool done = false;
    qx_status_t st = read_thousands_run(t, &done);
    if (st != QX_STATUS_SUCCESS || done) return st;
    qx_string words;
    st = number_words(t->text + 1, fr_gender(t), &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
    return set_rendered(t, join("MOINS", words));
}

// The measures are the words a number carries across a range dash, and
// amounts with their digits.
constexpr range_reading FR_RANGE_READING = range_reading{}
    .with_point(FR_CLASS_DECIMAL_COMMA)
    .with_measures({FR_CLASS_UNIT, FR_CLASS_TIME_H, FR_CLASS_TIME_AM_PM, FR_CLASS_MONEY, FR_CLASS_CURRENCY,
                    FR_CLASS_NEGATIVE_MONEY})
    .with_range_word("À")
    .with_minus_word("MOINS");

qx_status_t fr_verbalise_ordinal(norm_token *t) {
    if (t->token_class != FR_CLASS_ORDINAL) return QX_STATUS_SUCCESS;
    bool done = false;
    qx_status_t st = read_thousands_run(t, &done);
    if (st != QX_STATUS_SUCCESS || done) return st;
    qx_string words;
    st = ordinal_reading(t->text, fr_gender(t), &words);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, words) : st;
}

qx_status_t fr_verbalise_negative_ordinal(norm_token *t) {
    if (t->token_class != FR_CLASS_NEGATIVE_ORDINAL) return QX_STATUS_SUCCESS;
    qx_string words;
    qx_status_t st = ordinal_reading(t->text + 1, fr_gender(t), &words);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, join("MOINS", words)) : st;
}

qx_status_t fr_verbalise_decimal(norm_token *t) {
    if (t->token_class == FR_CLASS_DECIMAL_COMMA) return set_rendered(t, "VIRGULE");
    if (t->token_class != FR_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    qx_string words;
    qx_status_t st = number_words(t->text, fr_gender(t), &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
    return set_rendered(t, words);
}

qx_status_t fr_verbalise_fraction(norm_token *t) {
    if (t->token_class == FR_CLASS_FRACTION_SLASH) {
        const norm_token *n = t->next;
        if (class_in(n, {CLASS_CARDINAL, CLASS_NEGATIVE}) &&
            (n->token_class == CLASS_NEGATIVE || class_is(n->next, FR_CLASS_DECIMAL_COMMA)))
            return set_rendered(t, "SUR");
        if (class_is(n, CLASS_CARDINAL)) {
            // The slash falls silent and the denominator reads its fraction word.
            token_clear_rendered(t);
            qx_status_t st = token_set_text_copy(t, " ");
            return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_FRACTION_SLASH);
        }
        return QX_STATUS_SUCCESS;
    }
    if (t->token_class != CLASS_CARDINAL || !class_is(t->prev, FR_CLASS_FRACTION_SLASH) || t->prev->rendered)
        return QX_STATUS_SUCCESS;
    if (const char *word = fraction_word(t->text)) return set_rendered(t, word);
    qx_string words;
    qx_status_t st = number_words(t->text, 3, &words);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NUMBER_TO_WORDS);
        return fail(st, STEP_FRACTION_DENOMINATOR);
    }
    return set_rendered(t, words);
}

qx_status_t fr_join_number_groups(norm_token *last, token_list *list) {
    return join_number_groups_with(&FR_NUMBER_GROUPS, &FR_MERGE_CALLBACKS, last, list);
}

qx_status_t fr_ordinal_words(const char *text, int32_t gender, char **out) {
    return ordinal_words_with(&FR_ORDINALS_OF, fr_number_to_words, text, gender, out);
}

