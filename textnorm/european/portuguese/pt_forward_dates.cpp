// Portuguese written-to-spoken times of day (10:30, 10h30) and dates
// (numeric day-month-year, month-day-year and year-month-day dates, and
// month names).
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/european/portuguese/pt_forward_support.h"

namespace {

// The written names of the months, then their abbreviations, each row i
// read as SPOKEN_MONTHS[i % 12].
const char *const WRITTEN_MONTHS[] = {"janeiro", "fevereiro", "março", "abril",   "maio",     "junho",
                                      "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro",
                                      "Jan",     "Fev",       "Mar",   "Abr",     "Mai",      "Jun",
                                      "Jul",     "Ago",       "Set",   "Out",     "Nov",      "Dez"};
// The spoken form of each month; month_name indexes it with i % 12, so row 0 ("janeiro") and row
// 12 ("Jan") of WRITTEN_MONTHS both read JANEIRO.
const char *const SPOKEN_MONTHS[] = {"JANEIRO", "FEVEREIRO", "MARÇO",    "ABRIL",   "MAIO",     "JUNHO",
                                     "JULHO",   "AGOSTO",    "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};
// The i % 12 pairing only holds when WRITTEN_MONTHS is exactly two blocks of twelve in the same
// month order; any other size would read an abbreviation as the wrong month.
static_assert(std::size(SPOKEN_MONTHS) == 12 && std::size(WRITTEN_MONTHS) == 2 * std::size(SPOKEN_MONTHS),
              "a name and an abbreviation for every month");

// Returns the row in WRITTEN_MONTHS of the first form that text_equals matches, so 0 to 23, or -1
// when none does; e.g. "Mar" gives 14, which month_name reads as MARÇO. pt_tag_date stores this
// row as the month token's table_index.
int32_t month_form(const char *text) {
    for (int32_t i = 0; i < (int32_t)std::size(WRITTEN_MONTHS); i++)
        if (text_equals(text, WRITTEN_MONTHS[i])) return i;
    return -1;
}

// Null-safe; accepts only the three one-character marks "-", "/" and ".". pt_tag_date also
// requires both separators of a date to be the same one.
bool separator_text(const norm_token *t) {
    return t && (strcmp(t->text, "-") == 0 || strcmp(t->text, "/") == 0 || strcmp(t->text, ".") == 0);
}

// Four ASCII digits, not starting with 0.
bool year_text(const char *s) { return strlen(s) == 4 && is_all_digits(s) && s[0] != '0'; }

// The spoken name of a month token ("" when it has none).
qx_string month_name(const norm_token *t) {
    // A non-negative table_index is a row of WRITTEN_MONTHS. For a numeric month pt_tag_date
    // stores -1, and the digits give the month instead: "05" gives 5 - 1 = 4, which reads MAIO.
    int64_t i = t->table_index;
    if (i < 0) i = pt_small_value(t->text) - 1;
    const int64_t months = (int64_t)std::size(SPOKEN_MONTHS);
    // The range check is against all 24 written rows, and the modulo folds the abbreviation rows
    // onto the twelve spoken names; an index outside the range gives "", which the callers treat
    // as no month.
    return i >= 0 && i < (int64_t)std::size(WRITTEN_MONTHS) ? SPOKEN_MONTHS[i % months] : "";
}

// Day-month-year layouts of a compact date.
bool compact_layout(size_t a, size_t b, size_t c, bool month_word) {
    // True when a piece length equals either of the two allowed lengths.
    auto in = [](size_t v, size_t x, size_t y) { return v == x || v == y; };
    // With the month written as a word, only the day (1 or 2 digits) and the year (2 or 4 digits)
    // are checked: "12-maio-2020" gives lengths 2, 4, 4.
    if (month_word) return in(a, 1, 2) && in(c, 2, 4);
    // Three numeric layouts: short, short, then a 2- or 4-digit year ("5/12/2020" gives 1, 2, 4);
    // 2 digits then two short groups; 4 digits then two short groups ("2020.5.12" gives 4, 1, 2).
    // "05-12-345" (2, 2, 3) matches none.
    return (in(a, 1, 2) && in(b, 1, 2) && in(c, 2, 4)) || (a == 2 && in(b, 1, 2) && in(c, 1, 2)) ||
           (a == 4 && in(b, 1, 2) && in(c, 1, 2));
}

// A compact date in one token: cut at its separators. *done: it was one.
qx_status_t split_compact_date(norm_token *t, token_list *list, bool *done) {
    *done = false;
    const qx_string s = t->text;
    // The first "-", "/" or "." found decides which mark the whole token must be cut at.
    const size_t i = s.find_first_of("-/.");
    if (i == qx_string::npos) return QX_STATUS_SUCCESS;
    const char sep = s[i];
    const size_t j = s.find(sep, i + 1);
    if (j == qx_string::npos || s.find(sep, j + 1) != qx_string::npos) return QX_STATUS_SUCCESS;
    const qx_string a = s.substr(0, i), b = s.substr(i + 1, j - i - 1), c = s.substr(j + 1);
    // Both outer pieces must pass pt_digits; if they do not, the token is left untouched and *done
    // stays false.
    if (!pt_digits(a.c_str()) || !pt_digits(c.c_str())) return QX_STATUS_SUCCESS;
    const bool month_word = !pt_digits(b.c_str());
    // A middle piece that is not digits must be one of the written month forms.
    if (month_word && month_form(b.c_str()) < 0) return QX_STATUS_SUCCESS;
    if (!compact_layout(a.size(), b.size(), c.size(), month_word)) return QX_STATUS_SUCCESS;
    norm_token *last = nullptr;
    // last receives the final piece, so the loop below can stop there. Any class the cut gives the
    // pieces after t is reset below.
    qx_status_t st = token_cut_at_separators(t, list, sep, CLASS_CARDINAL, CLASS_NONE, &last);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_RETOKENIZE);
    // The pieces are tagged as the dispatcher reaches them.
    for (norm_token *p = t->next; p; p = p->next) {
        p->token_class = CLASS_NONE;
        if (p == last) break;
    }
    *done = true;
    return QX_STATUS_SUCCESS;
}

}  // namespace

qx_status_t pt_tag_time(language_analyser *a, norm_token *t, token_list *list) {
    // Tokens of weight 3 or more are skipped. The negated test also skips a NaN weight.
    if (!(pt_tag_weight(t) < 3.0f)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const size_t n = strlen(s);
    // The colon layout is looked for backwards from the minutes: colon just before, hours before
    // that; each is null when missing.
    norm_token *colon = t->prev, *hours = colon ? colon->prev : nullptr;
    // The minutes must be exactly two characters that pass pt_digits, after a ":" token and an
    // hours token already tagged cardinal.
    if (n == 2 && pt_digits(s) && text_is(colon, ":") && class_in(hours, {CLASS_CARDINAL})) {
        const int64_t h = pt_small_value(hours->text), m = pt_small_value(s);
        // Hours run from 0 to 24 and minutes up to 60. "10:30" gives h = 10 and m = 30; the hours
        // are made feminine and the minutes masculine.
        if (h >= 0 && h <= 24 && m <= 60) {
            hours->token_class = PT_CLASS_TIME_HOUR;
            hours->number_form = PT_FEMININE;
            colon->token_class = PT_CLASS_TIME_COLON;
            t->token_class = PT_CLASS_TIME_MINUTES;
            t->number_form = PT_MASCULINE;
        }
        // The function returns here even when the range check fails, so a two-digit token after a
        // colon is never tried as the "10h30" form.
        return QX_STATUS_SUCCESS;
    }
    // 10h30 in one token: digits, "h", two digits.
    if (n <= 3 || s[n - 3] != 'h' || !is_digits_prefix(s, (int32_t)(n - 3)) || !is_digits_prefix(s + n - 2, 2))
        return QX_STATUS_SUCCESS;
    const int64_t h = pt_small_value(qx_string(s, n - 3).c_str()), m = pt_small_value(s + n - 2);
    if (h < 0 || h > 24 || m > 60) return QX_STATUS_SUCCESS;
    // The cut at n - 3 leaves "14" in t and puts "h30" in a new token after it.
    qx_status_t st = token_split_at((int32_t)(n - 3), t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    // The "h30" piece is saved before t is re-tagged, because dispatch_tag may change the list
    // around t.
    norm_token *mark = t->next;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_PT_RETAG_PIECE);
    // Splitting off the first byte of "h30" leaves the "h" in mark and "30" in the token after it.
    if ((st = token_split_first_byte(mark, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *minutes = mark->next;
    if ((st = dispatch_tag(a, minutes, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_PT_RETAG_PIECE);
    // The time classes are set only if re-tagging left the three pieces adjacent and both numbers
    // cardinal. Otherwise the pieces stay split with the classes the dispatcher gave them.
    if (mark->prev != t || mark->next != minutes || !class_in(t, {CLASS_CARDINAL}) ||
        !class_in(minutes, {CLASS_CARDINAL}))
        return QX_STATUS_SUCCESS;
    t->token_class = PT_CLASS_TIME_HOUR;
    t->number_form = PT_FEMININE;
    mark->token_class = PT_CLASS_TIME_H;
    minutes->token_class = PT_CLASS_TIME_MINUTES;
    minutes->number_form = PT_MASCULINE;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_verbalise_time(norm_token *t) {
    const uint32_t c = t->token_class;
    // The ":" and the "h" read nothing; the hour and the minutes carry the words.
    if (c == PT_CLASS_TIME_COLON || c == PT_CLASS_TIME_H) return token_clear_rendered(t);
    if (c == PT_CLASS_TIME_HOUR)
        return pt_digits(t->text) ? pt_say_number(t, pt_strip_zero(t->text), t->number_form, "") : QX_STATUS_SUCCESS;
    if (c != PT_CLASS_TIME_MINUTES || !pt_digits(t->text)) return QX_STATUS_SUCCESS;
    // For "00" minutes no number is read; the minutes read the word HORA or HORAS instead.
    if (strcmp(t->text, "00") == 0) {
        const norm_token *n = pt_next_word(t);
        qx_string u;
        // With no next word, u stays empty and fails both comparisons below.
        if (n) {
            qx_status_t st = text_upper_copy(n->text, &u, nullptr);
            if (st != QX_STATUS_SUCCESS) return st;
        }
        // This rule keeps "10:00 horas" from reading the word twice: the minutes read nothing and
        // the written word reads itself.
        if (u == "HORAS" || u == "HORA") return token_clear_rendered(t);
        const norm_token *hours = t->prev ? t->prev->prev : nullptr;
        // The hour token is two tokens back in both the "10:00" and the "10h00" layout. Only the
        // exact text "1" gives HORA.
        return set_rendered(t, text_is(hours, "1") ? "HORA" : "HORAS");
    }
    // Other minutes are read as a number with "E " as the fourth argument, which the hour call
    // leaves empty.
    return pt_say_number(t, pt_strip_zero(t->text), t->number_form, "E ");
}

qx_status_t pt_tag_date(language_analyser *, norm_token *t, token_list *list) {
    // Tokens of weight 5 or more are skipped.
    if (!(pt_tag_weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const int32_t month = month_form(s);
    // A month word is tagged with its row, and a cardinal word just before it with a value of 1 to
    // 31 becomes its day ("12 maio").
    if (month >= 0) {
        t->token_class = PT_CLASS_DATE_MONTH;
        t->table_index = month;
        norm_token *p = token_prev_word(t);
        const int64_t d = p ? pt_small_value(p->text) : -1;
        if (class_in(p, {CLASS_CARDINAL}) && d >= 1 && d <= 31) p->token_class = PT_CLASS_DATE_DAY;
        return QX_STATUS_SUCCESS;
    }
    bool split = false;
    qx_status_t st = split_compact_date(t, list, &split);
    // After a compact date is split, the function stops; the pieces are tagged on their own when
    // the dispatcher reaches them.
    if (st != QX_STATUS_SUCCESS || split) return st;
    // A S1 B S2 C, C being this token.
    norm_token *s2 = t->prev, *b = s2 ? s2->prev : nullptr, *s1 = b ? b->prev : nullptr, *a = s1 ? s1->prev : nullptr;
    // Both marks must be the same separator: "12/05/2020" qualifies, "12/05-2020" does not.
    if (a && separator_text(s1) && strcmp(s1->text, s2->text) == 0) {
        const int64_t va = pt_small_value(a->text), vb = pt_small_value(b->text), vc = pt_small_value(s);
        norm_token *day = nullptr, *mon = nullptr, *year = nullptr;
        // This case needs b to be already tagged as a written month, with a non-negative row.
        if (year_text(s) && va > 0 && b->token_class == PT_CLASS_DATE_MONTH && b->table_index >= 0) {
            // A compact date with its month written as a word (12-maio-2020).
            if (va <= 31) day = a, mon = b, year = t;
        } else if (year_text(s) && va > 0 && vb >= 0) {
            // Day first wins when both readings fit: "05/06/2020" is 5 June. Only a middle value
            // from 13 to 31 with a first value up to 12 makes month first: "12/25/2020" is 25
            // December.
            if (vb <= 12 && va <= 31) day = a, mon = b, year = t;
            else if (vb >= 13 && vb <= 31 && va <= 12) mon = a, day = b, year = t;
        } else if (year_text(a->text) && vb > 0 && vb <= 12 && vc > 0 && vc <= 31) {
            // Year first: "2020-12-25", with the month from 1 to 12 and the day from 1 to 31.
            year = a, mon = b, day = t;
        }
        if (day) {
            day->token_class = PT_CLASS_DATE_DAY;
            // A numeric month gets table_index -1, so month_name reads its digits; a month word
            // keeps its row.
            if (mon->token_class != PT_CLASS_DATE_MONTH) mon->table_index = -1;
            mon->token_class = PT_CLASS_DATE_MONTH;
            year->token_class = PT_CLASS_DATE_YEAR;
            s1->token_class = s2->token_class = PT_CLASS_DATE_SEPARATOR;
            return QX_STATUS_SUCCESS;
        }
    }
    // As a fallback, a 4-digit year after a month word is tagged as the year: "maio 2020".
    if (year_text(s) && class_in(token_prev_word(t), {PT_CLASS_DATE_MONTH})) t->token_class = PT_CLASS_DATE_YEAR;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_verbalise_date(norm_token *t) {
    const uint32_t c = t->token_class;
    // Separators read nothing.
    if (c == PT_CLASS_DATE_SEPARATOR) return token_clear_rendered(t);
    if (c == PT_CLASS_DATE_MONTH) {
        const qx_string name = month_name(t);
        if (name.empty()) return QX_STATUS_SUCCESS;
        // r is the next word and s the word after it; the month's reading depends on which date
        // classes they carry.
        const norm_token *r = pt_next_word(t), *s = r ? pt_next_word(r) : nullptr;
        // A year just after the month gives "MAIO DE", and the year then reads its number.
        if (class_in(r, {PT_CLASS_DATE_YEAR})) return set_rendered(t, name + " DE");
        // A separator and then a day after the month means the year-month-day layout; the day
        // token carries the whole date, so the month reads nothing.
        if (class_in(r, {PT_CLASS_DATE_SEPARATOR}) && class_in(s, {PT_CLASS_DATE_DAY})) return token_clear_rendered(t);
        if (class_in(s, {PT_CLASS_DATE_YEAR})) return set_rendered(t, name + " DE");
        return set_rendered(t, name);
    }
    if (c == PT_CLASS_DATE_YEAR) {
        // A year that matches role pattern 0 is left to that rule; any other all-digit year reads
        // as one masculine number.
        if (class_pattern_match(&pt_class_roles, t, 0) || !pt_digits(t->text)) return QX_STATUS_SUCCESS;
        return pt_say_number(t, t->text, PT_MASCULINE, "");
    }
    if (c != PT_CLASS_DATE_DAY || !pt_digits(t->text)) return QX_STATUS_SUCCESS;
    qx_string day;
    qx_status_t st = pt_words(pt_strip_zero(t->text), PT_MASCULINE, &day);
    if (st != QX_STATUS_SUCCESS) return st;
    // The month is looked for one word back, then two words back.
    const norm_token *b1 = token_prev_word(t), *b2 = b1 ? token_prev_word(b1) : nullptr;
    const norm_token *month = class_in(b1, {PT_CLASS_DATE_MONTH})   ? b1
                              : class_in(b2, {PT_CLASS_DATE_MONTH}) ? b2
                                                                       : nullptr;
    // When no month comes before the day, the day reads "<day> DE" ("12 maio" reads the day, then
    // DE, then MAIO).
    if (!month) return set_rendered(t, day + " DE");
    const qx_string name = month_name(month);
    // When pattern 1 matches and a year stands four words back (year, mark, month, mark, day), the
    // day reads the whole date: day DE month DE year.
    if (class_pattern_match(&pt_class_roles, t, 1)) {
        const norm_token *y = b2 ? token_prev_word(b2) : nullptr;
        y = y ? token_prev_word(y) : nullptr;
        if (class_in(y, {PT_CLASS_DATE_YEAR}) && pt_digits(y->text)) {
            qx_string s = day + " DE " + name + " DE ";
            if ((st = pt_words(y->text, PT_MASCULINE, &s)) != QX_STATUS_SUCCESS) return st;
            return set_rendered(t, s);
        }
    }
    const norm_token *a1 = pt_next_word(t), *a2 = a1 ? pt_next_word(a1) : nullptr;
    // When a year follows within two words, the day reads "<day> DE <month> DE".
    if (class_in(a1, {PT_CLASS_DATE_YEAR}) || class_in(a2, {PT_CLASS_DATE_YEAR}))
        return set_rendered(t, day + " DE " + name + " DE");
    // Otherwise the day reads nothing.
    return token_clear_rendered(t);
}

