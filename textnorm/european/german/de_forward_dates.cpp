// German written-to-spoken rules for dates, telephone numbers and web or
// e-mail addresses.
#include <string.h>

#include "base/containers.h"
#include "textnorm/european/german/de_forward_support.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

using namespace de_fwd;

namespace {

// A linear search through all DE_MONTH_ROWS names; -1 when no name matches.
int32_t month_row(const char *s) {
    for (int32_t i = 0; i < DE_MONTH_ROWS; i++)
        if (text_equals(s, DE_MONTH_NAMES[i])) return i;
    return -1;
}

// The bounds passed are 1 to 31 for a day and 1 to 12 for a month.
bool day_number(const char *s) { return number_between(s, 2, 1, 31); }
bool month_number(const char *s) { return number_between(s, 2, 1, 12); }
// Exactly four digits with no leading zero, that is 1000 to 9999.
bool year_number(const char *s) { return strlen(s) == 4 && is_all_digits(s) && s[0] != '0'; }
bool date_separator(const norm_token *t) { return text_is(t, "-") || text_is(t, "/") || text_is(t, "."); }

// Any class set without a row resets table_index to -1, so an index left by an earlier rule does
// not survive.
void set_class(norm_token *t, uint32_t c, int32_t row = -1) {
    t->token_class = c;
    t->table_index = row;
}

// A written date in one token: three groups split by one kind of separator,
// day-month-year or year-first, a month name allowed in the middle.
bool one_token_date(const char *s, char *separator) {
    // The first "-", "/" or "." decides the separator, and the second group must end at the same
    // mark. Only group lengths are checked, not the day or month range. "3.5.2024" and
    // "2024-05-03" pass. "3.5" fails because there is no second separator, and "1-2/3" fails
    // because there is no second "-".
    const char *a = s;
    const char *p = a;
    while (*p && *p != '-' && *p != '/' && *p != '.') p++;
    if (!*p) return false;
    const char sep = *p;
    const qx_string g1(a, (size_t)(p - a));
    const char *b = p + 1;
    const char *q = strchr(b, sep);
    if (!q) return false;
    const qx_string g2(b, (size_t)(q - b));
    const qx_string g3(q + 1);
    if (g3.find_first_of("-/.") != qx_string::npos || g2.find_first_of("-/.") != qx_string::npos) return false;
    auto digits = [](const qx_string &g, size_t lo, size_t hi) {
        return g.size() >= lo && g.size() <= hi && is_all_digits(g.c_str());
    };
    auto year = [&](const qx_string &g) { return (g.size() == 2 || g.size() == 4) && is_all_digits(g.c_str()); };
    const bool middle = digits(g2, 1, 2) || month_row(g2.c_str()) >= 0;
    const bool ok = middle && ((digits(g1, 1, 2) && year(g3)) || (year(g1) && digits(g3, 1, 2)));
    if (ok) *separator = sep;
    return ok;
}

// The month token of the date that holds this day, or NULL.
norm_token *month_of_day(const norm_token *day) {
    // Tried in order: separator then month after the day, month then separator before it, then the
    // next word. The first one found wins.
    norm_token *n = day->next;
    if (n && n->token_class == DE_CLASS_DATE_SEPARATOR && n->next && n->next->token_class == DE_CLASS_DATE_MONTH)
        return n->next;
    norm_token *p = day->prev;
    if (p && p->token_class == DE_CLASS_DATE_SEPARATOR && p->prev && p->prev->token_class == DE_CLASS_DATE_MONTH)
        return p->prev;
    n = next_word(day);
    if (n && n->token_class == DE_CLASS_DATE_MONTH) return n;
    return nullptr;
}

// The year of a day-month-year, month-day-year or year-month-day date.
norm_token *year_of_day(const norm_token *day, const norm_token *month) {
    // Returns the year that follows x after one date separator, or null.
    auto year_after = [](const norm_token *x) -> norm_token * {
        const norm_token *s = x->next;
        return s && s->token_class == DE_CLASS_DATE_SEPARATOR && s->next && s->next->token_class == DE_CLASS_DATE_YEAR
                   ? s->next
                   : nullptr;
    };
    norm_token *year = nullptr;
    // Day-month-year takes the year after the month. Month-day-year takes it after the day.
    // Otherwise, if class pattern 1 matches at the day, the token four back is the year.
    if (day->next && month == day->next->next) year = year_after(month);
    else if (day->prev && month == day->prev->prev) year = year_after(day);
    if (year) return year;
    if (class_pattern_match(&de_class_roles, day, 1)) return day->prev->prev->prev->prev;
    return nullptr;
}

// A year read by the day of its date (year first: four tokens after it).
bool year_carried(const norm_token *year) {
    // Apart from pattern 0, a year whose four tokens before it are separator, day or month,
    // separator, day or month counts as carried. The loop checks even steps for separators and odd
    // steps for day or month classes.
    if (class_pattern_match(&de_class_roles, year, 0)) return true;
    const norm_token *p = year->prev;
    for (int i = 0; i < 4; i++, p = p ? p->prev : nullptr) {
        const uint32_t want_sep = i % 2 == 0;
        if (!p) return false;
        if (want_sep ? p->token_class != DE_CLASS_DATE_SEPARATOR
                     : !(p->token_class == DE_CLASS_DATE_DAY || p->token_class == DE_CLASS_DATE_MONTH))
            return false;
    }
    return true;
}

// A numeric month such as "05" reads DE_MONTH_WORDS[4], and one outside 1 to 12 reads nothing. A
// month name uses its row, folded by % 12 onto the twelve month words.
qx_string month_words(const norm_token *m) {
    if (digits_only(m->text)) {
        if (!month_number(m->text)) return "";
        return DE_MONTH_WORDS[atoi(m->text) - 1];
    }
    return m->table_index >= 0 && m->table_index < DE_MONTH_ROWS ? DE_MONTH_WORDS[m->table_index % 12] : "";
}

// The year words are taken into out, which owns them.
qx_status_t year_words(const norm_token *t, qx_string *out) {
    char *w = nullptr;
    qx_status_t st = de_year_words(t, &w);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_YEAR_WORDS);
    qx_string_take(out, w);
    return QX_STATUS_SUCCESS;
}

// Exact match of the upper-cased text against DE_DOMAINS; -1 if absent.
int32_t domain_row(const qx_string &u) {
    for (int32_t i = 0; i < DE_DOMAIN_COUNT; i++)
        if (u == DE_DOMAINS[i]) return i;
    return -1;
}

bool keyword(const qx_string &u) {
    for (const char *k : DE_ADDRESS_KEYWORDS)
        if (u == k) return true;
    return false;
}

// True for an empty string; de_tag_url refuses empty text first.
bool ascii_letters(const char *s) {
    for (; *s; s++)
        if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z'))) return false;
    return true;
}

// Digits with more than three digits and more than one separator, all the
// same and never two in a row: the separator, else 0.
char telephone_groups(const char *s) {
    // The token must start with a digit, so strlen below is at least 1. "030-123-456" gives '-'
    // (nine digits, two separators). "12-34" gives 0 (one separator). "1--2" gives 0 (no digit
    // before the second mark). "1-2/3" gives 0 (mixed marks).
    if (!is_digit(s[0])) return 0;
    int digits = 0, seps = 0;
    char sep = 0;
    for (const char *p = s; *p; p++) {
        if (is_digit(*p)) {
            digits++;
            continue;
        }
        if (!is_telephone_separator(*p) || (sep && *p != sep) || !is_digit(p[-1])) return 0;
        sep = *p;
        seps++;
    }
    if (s[strlen(s) - 1] == sep) return 0;
    return digits > 3 && seps > 1 ? sep : 0;
}

}  // namespace

// Rows from DE_FIRST_SPELLED_DOMAIN up to the last domain are spelled; earlier rows are not.
bool de_domain_is_spelled(int32_t row) { return row >= DE_FIRST_SPELLED_DOMAIN && row < DE_DOMAIN_COUNT; }

// Tokens weighing 5 or more are never dates. A month name takes its row, and a cardinal of 1 to 31
// as the word before it becomes the day.
qx_status_t de_tag_date(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 5.0f)) return QX_STATUS_SUCCESS;
    const int32_t row = month_row(t->text);
    if (row >= 0) {
        set_class(t, DE_CLASS_DATE_MONTH, row);
        norm_token *p = prev_word(t);
        if (p && p->token_class == CLASS_CARDINAL && day_number(p->text)) set_class(p, DE_CLASS_DATE_DAY);
        return QX_STATUS_SUCCESS;
    }
    // Four digits after a month word become its year.
    if (strlen(t->text) == 4 && is_all_digits(t->text)) {
        const norm_token *p = prev_word(t);
        if (p && p->token_class == DE_CLASS_DATE_MONTH) {
            set_class(t, DE_CLASS_DATE_YEAR);
            return QX_STATUS_SUCCESS;
        }
    }
    char sep = 0;
    // A one-token date is cut at its separator bytes, and only the first piece is classed here
    // (cardinal).
    if (one_token_date(t->text, &sep)) {
        qx_status_t st = token_cut_at_byte(t, list, sep);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_RETOKENIZE);
        set_class(t, CLASS_CARDINAL);
        return QX_STATUS_SUCCESS;
    }
    // Across tokens, seen at the last one: A s B s YEAR or YEAR s M s D.
    norm_token *s2 = t->prev;
    norm_token *b = s2 ? s2->prev : nullptr;
    norm_token *s1 = b ? b->prev : nullptr;
    norm_token *a = s1 ? s1->prev : nullptr;
    if (!a || !date_separator(s1) || !date_separator(s2) || strcmp(s1->text, s2->text) != 0)
        return QX_STATUS_SUCCESS;
    // With the year last, day-month is tried before month-day, so "3.4.2024" is day 3 of April.
    // "12/25/2024" fails the first test (25 is no month) and takes month 12, day 25. A month name
    // in the middle keeps its row.
    if (year_number(t->text)) {
        const int32_t name = month_row(b->text);
        if (month_number(b->text) && day_number(a->text)) {
            set_class(a, DE_CLASS_DATE_DAY), set_class(b, DE_CLASS_DATE_MONTH);
        } else if (day_number(b->text) && month_number(a->text)) {
            set_class(b, DE_CLASS_DATE_DAY), set_class(a, DE_CLASS_DATE_MONTH);
        } else if (name >= 0 && day_number(a->text)) {
            set_class(a, DE_CLASS_DATE_DAY), set_class(b, DE_CLASS_DATE_MONTH, name);
        } else {
            return QX_STATUS_SUCCESS;
        }
        // The separators are classed only once a date has formed.
        set_class(t, DE_CLASS_DATE_YEAR), set_class(s1, DE_CLASS_DATE_SEPARATOR),
            set_class(s2, DE_CLASS_DATE_SEPARATOR);
    } else if (year_number(a->text) && month_number(b->text) && day_number(t->text)) {
        set_class(a, DE_CLASS_DATE_YEAR), set_class(b, DE_CLASS_DATE_MONTH), set_class(t, DE_CLASS_DATE_DAY),
            set_class(s1, DE_CLASS_DATE_SEPARATOR), set_class(s2, DE_CLASS_DATE_SEPARATOR);
    }
    return QX_STATUS_SUCCESS;
}

// The day reads the whole date. The month and year hand their words over to it, are marked
// read_with_day, and have their renderings cleared.
qx_status_t de_verbalise_date(norm_token *t) {
    qx_string words;
    qx_status_t st;
    switch (t->token_class) {
    case DE_CLASS_DATE_DAY: {
        // One leading zero is dropped: "03" reads as 3.
        const char *digits = t->text[0] == '0' && t->text[1] ? t->text + 1 : t->text;
        if (!digits_only(digits)) return QX_STATUS_SUCCESS;
        char *day = nullptr;
        // Class 36 is DE_CLASS_DATE_DAY, which puts the day's ending in the form-1 column.
        if ((st = de_ordinal_words(t, digits, &day, 36)) != QX_STATUS_SUCCESS) return fail(st, STEP_ORDINAL_WORDS);
        qx_string_take(&words, day);
        norm_token *month = month_of_day(t);
        if (month) {
            // The month hands its words over to the day.
            const qx_string m = month->rendered ? qx_string(month->rendered) : month_words(month);
            token_clear_rendered(month);
            month->read_with_day = 1;
            if (!m.empty()) words += " " + m;
            norm_token *year = year_of_day(t, month);
            if (year) {
                qx_string y;
                if ((st = year_words(year, &y)) != QX_STATUS_SUCCESS) return st;
                // For 3 . 5 . 2024 the day reads its ordinal, then the month words of 5, then " ,
                // " and the year words.
                words += " , " + y;
                year->read_with_day = 1;
                token_clear_rendered(year);
            } else {
                // If no year is tied to the date but a year word follows the month, only the comma
                // is added.
                const norm_token *n = next_word(month);
                if (n && n->token_class == DE_CLASS_DATE_YEAR) words += " ,";
            }
        }
        return set_rendered(t, words);
    }
    case DE_CLASS_DATE_MONTH: {
        // A month read by its day renders nothing itself. Otherwise it reads alone, with a comma
        // when it stands between a day and a year.
        if (t->read_with_day) return QX_STATUS_SUCCESS;
        words = month_words(t);
        if (words.empty()) return QX_STATUS_SUCCESS;
        const norm_token *p = prev_word(t), *n = next_word(t);
        if (p && p->token_class == DE_CLASS_DATE_DAY && n && n->token_class == DE_CLASS_DATE_YEAR) words += " ,";
        return set_rendered(t, words);
    }
    case DE_CLASS_DATE_YEAR:
        // A year read by its day, or carried by one, renders nothing. An empty reading is not
        // stored.
        if (t->read_with_day || year_carried(t)) return QX_STATUS_SUCCESS;
        if ((st = year_words(t, &words)) != QX_STATUS_SUCCESS) return st;
        return words.empty() ? QX_STATUS_SUCCESS : set_rendered(t, words);
    default: return QX_STATUS_SUCCESS;
    }
}

// Digits after "+" followed by a decimal part, a percent sign, a unit or a
// currency (+3,5 %, +12 %, +5 km) are a signed quantity, not the country
// code of a telephone number; so are digits with their groups (+5.000 €,
// +1.234,5 %, +1.500km), where what follows the last group decides.
static qx_status_t signed_quantity(const language_analyser *a, const norm_token *t, bool *yes) {
    *yes = false;
    // last_digit_group finds the final group across "." tokens. glued is set to any text written
    // on that group.
    const char *glued = nullptr;
    const norm_token *last = last_digit_group(t, ".", &glued);
    if (glued) {
        // Letters written on the number are read as a unit the tables do
        // not know (+5.000mAh); the marks that close the word are not part
        // of it.
        const qx_string x(glued, without_closing_marks(glued));
        *yes = true;
        // Text made only of ASCII letters is taken as a unit without a table look-up. Anything
        // else goes to de_measure_text.
        for (size_t i = 0; i < x.size() && *yes; i++) *yes = is_ascii_letter(x[i]);
        return *yes ? QX_STATUS_SUCCESS : de_measure_text(a, x.c_str(), yes);
    }
    const norm_token *n = last->next;
    const norm_token *d = n ? n->next : nullptr;
    // "+3,5" is a signed decimal. "+49,30,123" is not: a glued comma followed by more digits after
    // the second group marks telephone groups.
    if (!last->space_after && text_is(n, ",") && !n->space_after && d && digits_only(d->text)) {
        // A decimal part, unless further groups follow (+49,30,123).
        *yes = d->space_after || !text_is(d->next, ",") || !d->next->next || !is_digit(d->next->next->text[0]);
        return QX_STATUS_SUCCESS;
    }
    // A decimal part with a percent sign or a unit written on it, not cut
    // off yet (+3,5%, +3,5km), or with only the marks that close the word
    // ((+3,5)).
    if (!last->space_after && text_is(n, ",") && !n->space_after && d && is_digit(d->text[0])) {
        // The digits are skipped. If only closing marks remain, the quantity is signed; otherwise
        // the rest, without those marks, must be a sign, unit or currency.
        const char *rest = d->text + strspn(d->text, "0123456789");
        *yes = !rest[strspn(rest, ").,;:!?]")];
        return *yes ? QX_STATUS_SUCCESS : de_measure_text(a, qx_string(rest, without_closing_marks(rest)).c_str(), yes);
    }
    // Without a decimal part, whatever follows the last group decides.
    return de_measure_after(a, last, yes);
}

qx_status_t de_tag_telephone(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 2.0f)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    // Exactly "(", three digits and ")" make an area code; tokens of weight 2 or more are left
    // alone.
    if (strlen(s) == 5 && s[0] == '(' && s[4] == ')' && is_digits_prefix(s + 1, 3)) {
        t->token_class = DE_CLASS_PHONE_AREA;
        return QX_STATUS_SUCCESS;
    }
    // Digits after "+" are a telephone group only if signed_quantity finds no decimal, percent,
    // unit or currency after them.
    if (digits_only(s) && text_is(t->prev, "+")) {
        bool signed_number = false;
        qx_status_t st = signed_quantity(a, t, &signed_number);
        if (st == QX_STATUS_SUCCESS && !signed_number) t->token_class = DE_CLASS_PHONE_GROUP;
        return st;
    }
    // A token such as "030-123-456" is cut at each separator byte. after is saved first, so the
    // loop classes exactly the pieces cut from t.
    if (const char sep = telephone_groups(s)) {
        norm_token *after = t->next;
        qx_status_t st = token_cut_at_byte(t, list, sep);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_RETOKENIZE);
        for (norm_token *p = t; p && p != after; p = p->next)
            p->token_class = (p->text[0] == sep && !p->text[1]) ? DE_CLASS_PHONE_SEPARATOR : DE_CLASS_PHONE_GROUP;
        return QX_STATUS_SUCCESS;
    }
    if (!digits_only(s)) return QX_STATUS_SUCCESS;
    const norm_token *p = prev_word(t);
    const norm_token *pp = p ? prev_word(p) : nullptr;
    // Digits after an area code, or after an area code and one group, start a run. Every following
    // digit token becomes a group and every "-" a separator, up to the first other token.
    if ((p && p->token_class == DE_CLASS_PHONE_AREA) ||
        (p && p->token_class == DE_CLASS_PHONE_GROUP && pp && pp->token_class == DE_CLASS_PHONE_AREA)) {
        for (norm_token *q = t; q; q = q->next) {
            if (digits_only(q->text)) q->token_class = DE_CLASS_PHONE_GROUP;
            else if (text_is(q, "-")) q->token_class = DE_CLASS_PHONE_SEPARATOR;
            else break;
        }
        return QX_STATUS_SUCCESS;
    }
    const norm_token *d1 = t->prev;
    const norm_token *g1 = d1 ? d1->prev : nullptr;
    const norm_token *d2 = g1 ? g1->prev : nullptr;
    const norm_token *g2 = d2 ? d2->prev : nullptr;
    // The third of three dotted groups (g2 . g1 . t) makes a telephone number unless
    // dotted_groups_make_number accepts them as one number.
    if (text_is(d1, ".") && g2 && digits_only(g1->text) && text_is(d2, ".") && digits_only(g2->text) &&
        !dotted_groups_make_number(t)) {
        t->token_class = DE_CLASS_PHONE_GROUP;
        // Back to the number's start, or to a period marked already: the
        // groups before that one were marked with it (a long number is not
        // walked again at each group).
        for (norm_token *q = t->prev; q && q->token_class != DE_CLASS_PHONE_SEPARATOR; q = q->prev) {
            if (q->token_class == CLASS_CARDINAL || digits_only(q->text)) q->token_class = DE_CLASS_PHONE_GROUP;
            else if (text_is(q, ".")) q->token_class = DE_CLASS_PHONE_SEPARATOR;
            else break;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_telephone(norm_token *t) {
    qx_string words;
    qx_status_t st;
    switch (t->token_class) {
    case DE_CLASS_PHONE_AREA: {
        // The digits between the brackets (never read past a shorter text).
        qx_string digits;
        for (const char *p = t->text; *p; p++)
            if (is_digit(*p)) digits += *p;
        if ((st = number_words(digits.c_str(), DIGIT_MODE, &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, ", " + words + " ,");
    }
    case DE_CLASS_PHONE_GROUP:
        if ((st = number_words(t->text, DIGIT_MODE, &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, words);
    case DE_CLASS_PHONE_SEPARATOR:
        // The separator becomes punctuation and reads as a comma.
        t->token_class = CLASS_PUNCTUATION;
        return set_rendered(t, ",");
    default: return QX_STATUS_SUCCESS;
    }
}

qx_status_t de_tag_url(language_analyser *, norm_token *t, token_list *) {
    const norm_token *p = t->prev, *n = t->next;
    // Within the first band, a "." is a URL dot only if glued to words on both sides and not next
    // to another dot, a space, a newline or a quote. A ":" needs a glued token before it and a
    // glued non-space after it.
    if (below(t, 1.0f)) {
        if (text_is(t, ".") && p && n && !is_space(p) && !p->space_after && !t->space_after && !text_is(p, ".") &&
            !is_space(n) && !text_is(n, "\n") && !text_is(n, "\"") && !text_is(n, ".") && !text_is(n, "'")) {
            t->token_class = DE_CLASS_URL_DOT;
            return QX_STATUS_SUCCESS;
        }
        if (text_is(t, ":") && p && !p->space_after && !t->space_after && n && !is_space(n) && !text_is(n, "\n")) {
            t->token_class = DE_CLASS_URL_COLON;
            return QX_STATUS_SUCCESS;
        }
    }
    // Keywords and domains are ASCII letters: other words are never looked
    // up (nor upper-cased, which may refuse an unusual letter).
    if (!t->text[0] || !below(t, 11.0f) || !ascii_letters(t->text)) return QX_STATUS_SUCCESS;
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u, nullptr);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_UPPER_CASED_COPY);
    // Keywords need a weight below 3.9. Domains are checked after any dot glued before them; a
    // plain "." there is made a URL dot along with the domain.
    if (below(t, 3.9f) && keyword(u)) {
        t->token_class = DE_CLASS_URL_KEYWORD;
        return QX_STATUS_SUCCESS;
    }
    norm_token *dot = t->prev;
    if (dot && (dot->token_class == DE_CLASS_URL_DOT || text_is(dot, ".")) && !dot->space_after) {
        const int32_t row = domain_row(u);
        if (row >= 0) {
            t->token_class = DE_CLASS_URL_DOMAIN;
            t->table_index = row;
            dot->token_class = DE_CLASS_URL_DOT;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_url(norm_token *t) {
    switch (t->token_class) {
    case DE_CLASS_URL_DOT: {
        const norm_token *n = next_word(t);
        // A dot whose next word is a unit reads nothing; any other URL dot reads PUNKT.
        return n && n->token_class == DE_CLASS_UNIT ? QX_STATUS_SUCCESS : set_rendered(t, "PUNKT");
    }
    case DE_CLASS_URL_COLON: return set_rendered(t, "DOPPELPUNKT");
    // A domain reads as its upper-cased text.
    case DE_CLASS_URL_DOMAIN: {
        qx_string u;
        qx_status_t st = text_upper_copy(t->text, &u, nullptr);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_URL_DOT);
        return set_rendered(t, u);
    }
    default: return QX_STATUS_SUCCESS;
    }
}

// The year is read by the shared year rule with the German number words.
qx_status_t de_year_words(const norm_token *t, char **out) { return year_words_with(de_number_to_words, t, out); }

