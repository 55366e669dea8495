// Italian written-to-spoken times of day, dates and web addresses.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/italian/italian_forward.h"

using namespace it_forward;

namespace {

// Value of a short digit string, -1 when the text is not 1 to 4 digits.
int small_value(const norm_token *t) {
    // Returns -1 for a null token, empty text, more than four characters or any non-digit;
    // otherwise atoi of the text, so "0007" gives 7 and "00" gives 0.
    if (!t || !t->text[0] || strlen(t->text) > 4 || !is_all_digits(t->text)) return -1;
    return atoi(t->text);
}

// Needs exactly four digits with no leading zero: "1234" passes, "0999" and "123" fail.
bool four_digit_year(const norm_token *t) { return t && strlen(t->text) == 4 && small_value(t) >= 0 && t->text[0] != '0'; }

// The index of a month name (any case), -1 when the text is none.
qx_status_t month_index(const char *text, int *index) {
    *index = -1;
    // The index is already -1 here, so a failed copy returns its status with no match. The loop
    // has no break, so if two entries matched, the later index would be kept.
    qx_string up;
    qx_status_t st = text_upper_copy(text, &up, STEP_UPPER_CASED_COPY);
    if (st != QX_STATUS_SUCCESS) return st;
    for (int i = 0; i < (int)std::size(IT_MONTHS); i++)
        if (text_equals(up, IT_MONTHS[i])) *index = i;
    return QX_STATUS_SUCCESS;
}

// A date separator is only a token whose whole text is "-" or "/".
bool is_date_separator(const norm_token *t) { return text_is(t, "-") || text_is(t, "/"); }
bool same_separator(const norm_token *a, const norm_token *b) {
    // Both tokens must be date separators with the same text, so "12-05/99" written as separate
    // tokens does not match.
    return is_date_separator(a) && is_date_separator(b) && strcmp(a->text, b->text) == 0;
}

// A month written as digits (1 to 12) or a month name already tagged: its
// index, else -1.
int month_of(const norm_token *t) {
    if (!t) return -1;
    const int v = small_value(t);
    // Digits 1 to 12 map to indexes 0 to 11, e.g. "07" gives 6; "13" or "0" give -1.
    if (v >= 1 && v <= 12) return v - 1;
    // The stored index is used only for text that is not short digits and already carries the
    // month class, and only if it lies inside IT_MONTHS.
    if (v < 0 && t->token_class == IT_CLASS_DATE_MONTH && t->table_index >= 0 &&
        t->table_index < (int32_t)std::size(IT_MONTHS))
        return t->table_index;
    return -1;
}

// Excludes numeric months that set_month has tagged, because their text has a value of 0 or more.
bool is_month_name(const norm_token *t) { return class_in(t, {IT_CLASS_DATE_MONTH}) && small_value(t) < 0; }

bool is_day(const norm_token *t) {
    const int v = small_value(t);
    return v >= 1 && v <= 31;
}

void set_class(norm_token *t, uint32_t c) { t->token_class = c; }
void set_month(norm_token *t) {
    // The class is set before month_of runs, so a month name keeps its stored index while digits
    // get theirs from their value.
    t->token_class = IT_CLASS_DATE_MONTH;
    t->table_index = month_of(t);
}

// The shapes of a date written as one token: groups of digits (or a month
// name in the middle) separated by two equal separators, "-" or "/".
qx_status_t one_token_date(const char *s, char *sep, bool *date) {
    *date = false;
    // Takes the first "-" or "/" in the text; with none, the text is no date.
    const char *a = strpbrk(s, "-/");
    if (!a) return QX_STATUS_SUCCESS;
    const char *b = strpbrk(a + 1, "-/");
    // There must be exactly two separators and they must be the same character: "12/05/99" passes,
    // "12-05/99" and "1/2/3/4" do not.
    if (!b || *b != *a || strpbrk(b + 1, "-/")) return QX_STATUS_SUCCESS;
    // g1 is the text before the first separator, g2 the text between them, and g3 the rest.
    const qx_string g1(s, (size_t)(a - s)), g2(a + 1, (size_t)(b - a - 1)), g3(b + 1);
    auto digits = [](const qx_string &g, size_t lo, size_t hi) {
        return g.size() >= lo && g.size() <= hi && is_all_digits(g.c_str());
    };
    // Only group lengths are checked, not values: the day-first shape is 1-2, 1-2, then 2 or 4
    // digits, and the year-first shape is 4, 1-2, 1-2.
    const bool year = digits(g3, 2, 2) || digits(g3, 4, 4);
    *date = (digits(g1, 1, 2) && digits(g2, 1, 2) && year) ||
            (digits(g1, 4, 4) && digits(g2, 1, 2) && digits(g3, 1, 2));
    // A middle group that is a month name in any case also makes a date when the outer groups have
    // the day-first lengths.
    if (!*date && digits(g1, 1, 2) && year) {
        int month = -1;
        qx_status_t st = month_index(g2.c_str(), &month);
        if (st != QX_STATUS_SUCCESS) return st;
        *date = month >= 0;
    }
    *sep = *a;
    return QX_STATUS_SUCCESS;
}

qx_status_t day_words(const norm_token *t, qx_string *out) {
    const char *d = t->text;
    // Drops one leading zero of a two-digit day, so "05" reads as "5" and "01" as "1".
    if (strlen(d) == 2 && d[0] == '0') d++;
    // Day one reads as the ordinal PRIMO; every other day reads as a cardinal.
    if (strcmp(d, "1") == 0) {
        *out = "PRIMO";
        return QX_STATUS_SUCCESS;
    }
    return number_words(d, false, out);
}

qx_status_t year_words(const norm_token *t, qx_string *out) {
    char *w = nullptr;
    // The whole text is read as one number. On success the returned buffer is handed to out with
    // qx_string_take.
    qx_status_t st = number_to_words_run(it_number_to_words, t->text, 0, &w);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    qx_string_take(out, w);
    return QX_STATUS_SUCCESS;
}

const char *month_name(const norm_token *t) {
    const int m = month_of(t);
    // Gives an empty string when the token holds no month, so the caller appends nothing but the
    // space.
    return m >= 0 ? IT_MONTHS[m] : "";
}

// A neighbour must exist and must not be a token made only of a single space.
bool url_neighbour_ok(const norm_token *n) { return n && strcmp(n->text, " ") != 0; }

}  // namespace

// Runs on the minutes token and looks back at ":" and the hour; all three are tagged together,
// e.g. "14:05" gives hour 14, a colon and minutes 05.
qx_status_t it_tag_time(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 3.0f)) return QX_STATUS_SUCCESS;
    // Minutes must be exactly two digits from 00 to 60, so "5" after a colon is not a time.
    if (strlen(t->text) != 2 || small_value(t) < 0 || small_value(t) > 60) return QX_STATUS_SUCCESS;
    norm_token *colon = t->prev;
    if (!text_is(colon, ":")) return QX_STATUS_SUCCESS;
    norm_token *hour = colon->prev;
    // The hour must already be tagged as a cardinal or as one, with a value from 0 to 24.
    if (!class_in(hour, {CLASS_CARDINAL, IT_CLASS_ONE}) || small_value(hour) < 0 || small_value(hour) > 24)
        return QX_STATUS_SUCCESS;
    hour->token_class = IT_CLASS_TIME_HOUR;
    colon->token_class = IT_CLASS_TIME_COLON;
    t->token_class = IT_CLASS_TIME_MINUTES;
    return QX_STATUS_SUCCESS;
}

// Handles both the hour and the minutes token; the colon is not rendered here.
qx_status_t it_verbalise_time(language_renderer *, norm_token *t, uint8_t *handled) {
    if (t->token_class != IT_CLASS_TIME_MINUTES && t->token_class != IT_CLASS_TIME_HOUR) return QX_STATUS_SUCCESS;
    *handled = 1;
    const char *d = t->text;
    if (strlen(d) == 2 && d[0] == '0') d++;
    // Minutes "00" are marked handled but get no rendering, so "14:00" reads only the hour.
    if (t->token_class == IT_CLASS_TIME_MINUTES && strcmp(d, "0") == 0) return QX_STATUS_SUCCESS;
    qx_string words;
    qx_status_t st = number_words(d, false, &words);
    if (st != QX_STATUS_SUCCESS) return st;
    // Minutes are joined with "E ", so "14:05" reads as the words for 14, then E and the words for
    // 5.
    return set_rendered(t, t->token_class == IT_CLASS_TIME_MINUTES ? "E " + words : words);
}

qx_status_t it_tag_url(language_analyser *, norm_token *t, token_list *) {
    const bool dot = strcmp(t->text, ".") == 0, colon = strcmp(t->text, ":") == 0;
    // A dot or colon becomes part of an address only if neither it nor the token before it is
    // followed by a space. The next token must also not be a blank, a newline or, after a dot, an
    // apostrophe.
    if (weight(t) < 1.0f && (dot || colon)) {
        const norm_token *p = t->prev, *n = t->next;
        // p is dereferenced only after url_neighbour_ok has confirmed it is non-null.
        const bool ok = url_neighbour_ok(p) && !p->space_after && url_neighbour_ok(n) && !t->space_after &&
                        !text_is(n, "\n") && (colon || !text_is(n, "'"));
        if (ok) t->token_class = dot ? IT_CLASS_URL_DOT : IT_CLASS_URL_COLON;
    }
    if (!(weight(t) < 11.0f) || !t->text[0]) return QX_STATUS_SUCCESS;
    qx_string up;
    qx_status_t st = text_upper_copy(t->text, &up, STEP_UPPER_CASED_COPY);
    if (st != QX_STATUS_SUCCESS) return st;
    if (weight(t) < 10.0f) {
        // There is no break, so a later matching address word sets the same class again.
        for (const char *w : IT_ADDRESS_WORDS)
            if (text_equals(up, w)) t->token_class = IT_CLASS_URL_KEYWORD;
    }
    // A domain must follow, with no space, a dot that this pass has already tagged; the first
    // matching entry's index is stored for rendering.
    if (weight(t) < 11.0f && class_in(t->prev, {IT_CLASS_URL_DOT}) && !t->prev->space_after) {
        for (int32_t i = 0; i < IT_DOMAIN_COUNT; i++)
            if (text_equals(up, IT_DOMAINS[i])) {
                t->token_class = IT_CLASS_URL_DOMAIN;
                t->table_index = i;
                break;
            }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_verbalise_url(language_renderer *, norm_token *t, uint8_t *handled) {
    switch (t->token_class) {
    case IT_CLASS_URL_DOT:
        *handled = 1;
        // A dot after a unit word is marked handled but gets no rendering, so it reads nothing.
        if (class_in(token_prev_word(t), {IT_CLASS_UNIT})) return QX_STATUS_SUCCESS;
        return set_rendered(t, "PUNTO");
    case IT_CLASS_URL_COLON: *handled = 1; return set_rendered(t, "DUE PUNTI");
    case IT_CLASS_URL_DOMAIN: {
        *handled = 1;
        qx_string up;
        qx_status_t st = text_upper_copy(t->text, &up, STEP_URL_DOMAIN);
        return st == QX_STATUS_SUCCESS ? set_rendered(t, up) : st;
    }
    default: return QX_STATUS_SUCCESS;
    }
}

// A month name is tagged on its own and ends the checks. Other tokens are tried in turn as a
// one-token date, as a year at either end of a separated date, as a day after a month, and as a
// year after a day.
qx_status_t it_tag_date(language_analyser *, norm_token *t, token_list *list) {
    if (!(weight(t) < 5.0f) || !t->text[0]) return QX_STATUS_SUCCESS;
    int named = -1;
    qx_status_t st = month_index(t->text, &named);
    if (st != QX_STATUS_SUCCESS) return st;
    if (named >= 0) {
        t->token_class = IT_CLASS_DATE_MONTH;
        t->table_index = named;
        return QX_STATUS_SUCCESS;
    }
    char sep = 0;
    bool date = false;
    if ((st = one_token_date(t->text, &sep, &date)) != QX_STATUS_SUCCESS) return st;
    if (date) {
        // Cut at the two separators; the pieces are tagged when the pass reaches them.
        for (norm_token *p = t; p;) {
            // token_split_at leaves the text before the separator in p, and p->next starts with
            // the separator. The second split moves that byte into its own token, so p->next->next
            // holds the rest, and the loop continues until no separator is left.
            const char *at = strchr(p->text, sep);
            if (!at) break;
            st = token_split_at((int32_t)(at - p->text), p, list);
            if (st == QX_STATUS_SUCCESS) st = token_split_first_byte(p->next, list);
            if (st != QX_STATUS_SUCCESS) return st;
            p = p->next->next;
        }
        // After the cuts t holds only the first group, e.g. "12" from "12/05/99", so it is tagged
        // as a plain number here.
        t->token_class = CLASS_CARDINAL;
        return QX_STATUS_SUCCESS;
    }
    // These are the four tokens before t, stopping at the start of the list. p4 exists only when
    // all of them exist.
    norm_token *p1 = t->prev, *p2 = p1 ? p1->prev : nullptr, *p3 = p2 ? p2->prev : nullptr,
               *p4 = p3 ? p3->prev : nullptr;
    // t is a four-digit year ending "A sep B sep year" with equal separators. B is a number or a
    // month name, and A is a positive number.
    if (four_digit_year(t) && p4 && same_separator(p1, p3) && (small_value(p2) > 0 || is_month_name(p2)) &&
        small_value(p4) > 0) {
        // Day first, e.g. "17/05/1234": B is a valid month and A is 1 to 31.
        if (month_of(p2) >= 0 && is_day(p4)) {
            set_class(t, IT_CLASS_DATE_YEAR), set_class(p1, IT_CLASS_DATE_SEPARATOR),
                set_class(p3, IT_CLASS_DATE_SEPARATOR), set_month(p2), set_class(p4, IT_CLASS_DATE_DAY);
            return QX_STATUS_SUCCESS;
        }
        const int v2 = small_value(p2);
        // When B cannot be a month but can be a day, the order is taken as month first, e.g.
        // "05/25/1234" gives day 25 and month 5.
        if (v2 >= 13 && v2 <= 31 && small_value(p4) <= 12) {
            set_class(t, IT_CLASS_DATE_YEAR), set_class(p1, IT_CLASS_DATE_SEPARATOR),
                set_class(p3, IT_CLASS_DATE_SEPARATOR), set_class(p2, IT_CLASS_DATE_DAY), set_month(p4);
            return QX_STATUS_SUCCESS;
        }
    }
    // Year first with t as the day, e.g. "1234-05-17": the month must be numeric from 1 to 12.
    if (four_digit_year(p4) && same_separator(p3, p1) && small_value(p2) >= 1 && small_value(p2) <= 12 &&
        is_day(t)) {
        set_class(p4, IT_CLASS_DATE_YEAR), set_class(p3, IT_CLASS_DATE_SEPARATOR),
            set_class(p1, IT_CLASS_DATE_SEPARATOR), set_month(p2), set_class(t, IT_CLASS_DATE_DAY);
        return QX_STATUS_SUCCESS;
    }
    // A day, a month name and four digits, each gap being any number separator. This year may
    // start with 0, since four_digit_year is not used.
    if (strlen(t->text) == 4 && small_value(t) >= 0 && p4 && is_month_name(p2) &&
        is_number_separator(p1->text, false) && is_number_separator(p3->text, false) && is_day(p4)) {
        set_class(p4, IT_CLASS_DATE_DAY), set_class(p3, IT_CLASS_DATE_SEPARATOR),
            set_class(p1, IT_CLASS_DATE_SEPARATOR), set_month(p2), set_class(t, IT_CLASS_DATE_YEAR);
        return QX_STATUS_SUCCESS;
    }
    norm_token *n1 = token_prev_word(t), *n2 = token_prev_word(n1);
    // A one- or two-digit day directly after a month word, e.g. a month name followed by "5".
    if (is_day(t) && strlen(t->text) <= 2 && class_in(n1, {IT_CLASS_DATE_MONTH})) {
        t->token_class = IT_CLASS_DATE_DAY;
    } else if (strlen(t->text) == 4 && small_value(t) >= 0 &&
               (class_in(n1, {IT_CLASS_DATE_DAY}) || class_in(n2, {IT_CLASS_DATE_DAY})) && p3 &&
               p3->token_class != IT_CLASS_DATE_SEPARATOR) {
        t->token_class = IT_CLASS_DATE_YEAR;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_verbalise_date(language_renderer *, norm_token *t, uint8_t *handled) {
    const uint32_t c = t->token_class;
    // Relies on the date classes lying between IT_CLASS_DATE_DAY and IT_CLASS_DATE_YEAR in numeric
    // order.
    if (c < IT_CLASS_DATE_DAY || c > IT_CLASS_DATE_YEAR) return QX_STATUS_SUCCESS;
    norm_token *n1 = token_prev_word(t), *n2 = token_prev_word(n1), *n3 = token_prev_word(n2),
               *n4 = token_prev_word(n3);
    qx_string words;
    qx_status_t st = QX_STATUS_SUCCESS;
    if (c == IT_CLASS_DATE_DAY) {
        *handled = 1;
        if ((st = day_words(t, &words)) != QX_STATUS_SUCCESS) return st;
        // The month is taken from directly before the day or from before a separator. In day-first
        // dates nothing comes before the day, so it reads alone and the month and year render
        // themselves.
        norm_token *month = class_in(n1, {IT_CLASS_DATE_MONTH})                                              ? n1
                            : class_in(n1, {IT_CLASS_DATE_SEPARATOR}) && class_in(n2, {IT_CLASS_DATE_MONTH}) ? n2
                                                                                                             : nullptr;
        if (month) {
            words += qx_string(" ") + month_name(month);
            norm_token *m1 = token_prev_word(month), *m2 = token_prev_word(m1);
            // A year before the month (year-first order) is spoken after the day and the month, so
            // "1234-05-17" reads as the day, the month name and then the year.
            if (class_in(m1, {IT_CLASS_DATE_SEPARATOR}) && class_in(m2, {IT_CLASS_DATE_YEAR})) {
                qx_string year;
                if ((st = year_words(m2, &year)) != QX_STATUS_SUCCESS) return st;
                words += " " + year;
            }
        }
        return set_rendered(t, words);
    }
    if (c == IT_CLASS_DATE_MONTH) {
        const norm_token *x1 = token_next_word(t), *x2 = token_next_word(x1);
        const bool year_first = class_in(n1, {IT_CLASS_DATE_SEPARATOR}) && class_in(n2, {IT_CLASS_DATE_YEAR});
        const bool day_after = class_in(x1, {IT_CLASS_DATE_DAY}) ||
                               (class_in(x1, {IT_CLASS_DATE_SEPARATOR}) && class_in(x2, {IT_CLASS_DATE_DAY}));
        // A month whose day or year reading already includes it is left unhandled.
        if (year_first || day_after) return QX_STATUS_SUCCESS;
        *handled = 1;
        return set_rendered(t, month_name(t));
    }
    const bool day_first = class_in(n1, {IT_CLASS_DATE_SEPARATOR}) && class_in(n2, {IT_CLASS_DATE_MONTH}) &&
                           class_in(n3, {IT_CLASS_DATE_SEPARATOR}) && class_in(n4, {IT_CLASS_DATE_DAY});
    const bool month_first = class_in(n1, {IT_CLASS_DATE_SEPARATOR}) && class_in(n2, {IT_CLASS_DATE_DAY}) &&
                             class_in(n3, {IT_CLASS_DATE_SEPARATOR}) && class_in(n4, {IT_CLASS_DATE_MONTH});
    // The year reads on its own only after a full day-first or month-first date, or directly after
    // a day or month word; in year-first order the day token reads it instead.
    if (!day_first && !month_first && !class_in(n1, {IT_CLASS_DATE_DAY, IT_CLASS_DATE_MONTH})) return QX_STATUS_SUCCESS;
    *handled = 1;
    if ((st = year_words(t, &words)) != QX_STATUS_SUCCESS) return st;
    return set_rendered(t, words);
}

