// English verbalise rules (written to spoken): each rule writes the spoken
// words of its token classes into the token's rendered text.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/english/english.h"
#include "textnorm/rule_support.h"

namespace {

// Number words of a digit string, as a number or digit by digit.
qx_status_t words(const char *digits, bool by_digit, qx_string *out) {
    // The output is cleared first, so an empty digit string, and any failure below, leaves it
    // empty rather than holding stale words.
    out->clear();
    if (!digits[0]) return QX_STATUS_SUCCESS;
    char *w = nullptr;
    // The by_digit choice goes to the converter as its option value: (int64_t)1 << 32 asks for
    // digit by digit reading, 0 for reading the whole number.
    qx_status_t st = number_to_words_run(en_number_to_words, digits, by_digit ? (int64_t)1 << 32 : 0, &w);
    if (st != QX_STATUS_SUCCESS) {
        // The step is pushed onto the error context so the caller's status says a number could not
        // be read.
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    // The converter's allocated C string is handed over to out; w is not used after this.
    qx_string_take(out, w);
    return QX_STATUS_SUCCESS;
}

// Writes the rendered text. Any failure from token_set_rendered is reported as out of memory,
// whatever status it gave, and the optional site names the step in the error context.
qx_status_t set(norm_token *t, const qx_string &text, const char *site = nullptr) {
    if (token_set_rendered(t, text.c_str()) == QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
    qx_status_t st = tn_out_of_memory();
    if (site) error_push_step(site);
    return st;
}

// Ordinal words of text, for example 21ST or a bare denominator. On failure the status goes out
// through fail with the given site, and out is left untouched.
qx_status_t ordinal(const char *text, qx_string *out, const char *site) {
    char *w = nullptr;
    qx_status_t st = en_ordinal_words(text, &w);
    if (st != QX_STATUS_SUCCESS) return fail(st, site);
    qx_string_take(out, w);
    return QX_STATUS_SUCCESS;
}

// Linear search of EN_FRACTION_DENOMINATORS by exact text; -1 means the denominator has no word of
// its own. en_verbalise_fraction relies on index 0 reading as HALF and index 2 as QUARTER.
int32_t denominator_index(const char *text) {
    for (int32_t i = 0; i < (int32_t)std::size(EN_FRACTION_DENOMINATORS); i++)
        if (strcmp(text, EN_FRACTION_DENOMINATORS[i]) == 0) return i;
    return -1;
}

// The ordinal suffix of a day number (TH for 11 to 13).
qx_string day_with_suffix(const char *text) {
    // Leading zeros are stripped while more than one character is left, then trailing non-digits
    // such as an existing suffix. So 03rd becomes 3 and then 3RD, 12 gives 12TH because its tens
    // digit is 1, 21 gives 21ST, and 0 stays 0TH.
    qx_string d = text;
    while (d.size() > 1 && d[0] == '0') d.erase(0, 1);
    while (!d.empty() && !is_digit(d.back())) d.pop_back();
    // Text with no digits at all comes back empty.
    if (d.empty()) return d;
    const char last = d.back();
    const char tens = d.size() > 1 ? d[d.size() - 2] : '0';
    if (tens == '1') return d + "TH";
    return d + (last == '1' ? "ST" : last == '2' ? "ND" : last == '3' ? "RD" : "TH");
}

}  // namespace

qx_status_t en_verbalise_word(norm_token *t) {
    // Any other class passes through unchanged. Every rule here returns success for classes it
    // does not handle, so the rules can run on every token in turn.
    if (t->token_class != CLASS_WORD) return QX_STATUS_SUCCESS;
    qx_string u;
    // A word reads as its upper-case text. A failed copy is returned with STEP_RENDER_WORD already
    // recorded.
    qx_status_t st = text_upper_copy(t->text, &u, STEP_RENDER_WORD);
    return st == QX_STATUS_SUCCESS ? set(t, u) : st;
}

qx_status_t en_verbalise_custom_pronunciation(norm_token *t) {
    // A custom token with no pronunciation keeps whatever it already renders.
    if (t->token_class != CLASS_CUSTOM || !t->pronunciation) return QX_STATUS_SUCCESS;
    return set(t, qx_string("{") + t->pronunciation + "}");
}

qx_status_t en_verbalise_punctuation(norm_token *t) {
    if (t->token_class == CLASS_PUNCTUATION) return set(t, t->text);
    return QX_STATUS_SUCCESS;
}

qx_status_t en_verbalise_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    // A cardinal just after a fraction slash with no rendered text is left to
    // en_verbalise_fraction, which reads it as a denominator word.
    if (class_is(t->prev, EN_CLASS_FRACTION_SLASH) && !t->prev->rendered) return QX_STATUS_SUCCESS;
    qx_string w;
    qx_status_t st = words(t->text, false, &w);
    return st == QX_STATUS_SUCCESS ? set(t, w) : st;
}

qx_status_t en_verbalise_negative(norm_token *t) {
    if (t->token_class != CLASS_NEGATIVE) return QX_STATUS_SUCCESS;
    qx_string w;
    // Only one leading minus is dropped before reading. So -12 renders NEGATIVE followed by the
    // words of 12.
    qx_status_t st = words(t->text[0] == '-' ? t->text + 1 : t->text, false, &w);
    return st == QX_STATUS_SUCCESS ? set(t, "NEGATIVE " + w) : st;
}

// The measures are the words a number carries across a range dash, and
// amounts with their digits. AM and PM are read by then: custom tokens that
// carry their pronunciation.
constexpr range_reading EN_RANGE_READING = range_reading{}
    .with_point(EN_CLASS_DECIMAL_POINT)
    .with_measures({EN_CLASS_UNIT, EN_CLASS_TIME_AM_PM, CLASS_CUSTOM, EN_CLASS_MONEY, EN_CLASS_CURRENCY,
                    EN_CLASS_NEGATIVE_MONEY})
    .with_range_word("TO")
    .with_minus_word("MINUS");

qx_status_t en_verbalise_ordinal(norm_token *t) {
    if (t->token_class != EN_CLASS_ORDINAL) return QX_STATUS_SUCCESS;
    qx_string w;
    // Errors here are tagged STEP_READ_NUMBER, while the negative form below uses
    // STEP_ORDINAL_WORDS.
    qx_status_t st = ordinal(t->text, &w, STEP_READ_NUMBER);
    return st == QX_STATUS_SUCCESS ? set(t, w) : st;
}

qx_status_t en_verbalise_negative_ordinal(norm_token *t) {
    if (t->token_class != EN_CLASS_NEGATIVE_ORDINAL) return QX_STATUS_SUCCESS;
    qx_string w;
    // Drops one leading minus, reads the ordinal and prefixes NEGATIVE.
    qx_status_t st = ordinal(t->text[0] == '-' ? t->text + 1 : t->text, &w, STEP_ORDINAL_WORDS);
    return st == QX_STATUS_SUCCESS ? set(t, "NEGATIVE " + w) : st;
}

qx_status_t en_verbalise_symbol(norm_token *t) {
    if (t->token_class != EN_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    // times_divide_words decides first whether the symbol reads TIMES or DIVIDED BY. Only when it
    // gives nothing is the table searched by exact text, and the first matching row wins.
    if (const char *w = times_divide_words(t, "TIMES", "DIVIDED BY")) return set(t, w);
    for (const en_symbol_row &r : EN_SYMBOLS) {
        if (strcmp(t->text, r.symbol) != 0) continue;
        qx_status_t st = set(t, r.spoken);
        // The class changes only after the text was set, so rules that look for punctuation see
        // this token as punctuation.
        if (st == QX_STATUS_SUCCESS && r.becomes_punctuation) t->token_class = CLASS_PUNCTUATION;
        return st;
    }
    // A symbol outside the spoken table is left out of the output.
    return QX_STATUS_SUCCESS;
}

qx_status_t en_verbalise_decimal(norm_token *t) {
    // The point is always POINT. The digits after it are read one by one, not as a number.
    if (t->token_class == EN_CLASS_DECIMAL_POINT) return set(t, "POINT");
    if (t->token_class != EN_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    qx_string w;
    qx_status_t st = words(t->text, true, &w);
    return st == QX_STATUS_SUCCESS ? set(t, w) : st;
}

qx_status_t en_verbalise_unit(norm_token *t) {
    if (t->token_class == EN_CLASS_UNIT_PER) return set(t, "PER");
    // A unit whose table index is out of range gets no rendered text.
    if (t->token_class != EN_CLASS_UNIT || t->table_index < 0 || t->table_index >= EN_UNIT_COUNT)
        return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    // Singular only when the previous word is the cardinal with text exactly 1, or a PER token
    // (PER HOUR). Texts such as 01 or 2 give the plural.
    const bool one = (class_is(p, CLASS_CARDINAL) && strcmp(p->text, "1") == 0) || class_is(p, EN_CLASS_UNIT_PER);
    const en_unit_row &row = EN_UNITS[t->table_index];
    qx_status_t st = set(t, one ? row.singular : row.plural);
    if (st != QX_STATUS_SUCCESS) return st;
    // In a compound unit (KW H, M . S) the first unit is read singular.
    norm_token *unit = class_is(p, EN_CLASS_UNIT) ? p : (class_is(p, EN_CLASS_URL_DOT) ? token_prev_word(p) : nullptr);
    if (class_is(unit, EN_CLASS_UNIT) && unit->table_index >= 0 && unit->table_index < EN_UNIT_COUNT)
        st = set(unit, EN_UNITS[unit->table_index].singular);
    return st;
}

qx_status_t en_verbalise_alphanumeric(norm_token *t) {
    if (t->token_class == EN_CLASS_SPELLED_DIGIT) {
        // Spelled digits are rendered with option 0, and a failure is tagged
        // STEP_RENDER_SPELLED_DIGIT.
        qx_status_t st = token_render_digits(en_number_to_words, 0, t);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RENDER_SPELLED_DIGIT);
    }
    if (t->token_class != EN_CLASS_SPELLED_LETTER) return QX_STATUS_SUCCESS;
    qx_string u;
    // A spelled letter reads as its upper-case text; no error step is added.
    qx_status_t st = text_upper_copy(t->text, &u, nullptr);
    return st == QX_STATUS_SUCCESS ? set(t, u) : st;
}

qx_status_t en_verbalise_time(norm_token *t) {
    qx_status_t st = QX_STATUS_SUCCESS;
    qx_string w;
    switch (t->token_class) {
    // The colon is silent; the hour and minute tokens carry the reading.
    case EN_CLASS_TIME_COLON: token_clear_rendered(t); break;
    case EN_CLASS_TIME_HOUR: {
        const char *h = t->text;
        while (h[0] == '0' && h[1]) h++;
        if ((st = words(h, false, &w)) == QX_STATUS_SUCCESS) st = set(t, w);
        break;
    }
    case EN_CLASS_TIME_MINUTES:
        // Minutes 00 are silent, so a time on the hour reads its hour alone.
        if (strcmp(t->text, "00") == 0) {
            token_clear_rendered(t);
        } else if (t->text[0] == '0') {
            for (const char *p = t->text; *p; p++) {
                if (!is_digit(*p)) continue;
                qx_string one;
                const char d[2] = {*p, 0};
                // Only non-zero digits need a lookup; an error returns at once with nothing set.
                if (*p != '0' && (st = words(d, false, &one)) != QX_STATUS_SUCCESS) return st;
                if (!w.empty()) w += ' ';
                w += *p == '0' ? "OH" : one;
            }
            st = set(t, w);
        } else if ((st = words(t->text, false, &w)) == QX_STATUS_SUCCESS) {
            st = set(t, w);
        }
        break;
    case EN_CLASS_TIME_AM_PM: {
        // Text starting with a or A takes the AM pronunciation; anything else takes the PM one.
        const char *pron = (t->text[0] == 'A' || t->text[0] == 'a') ? "EY EH M" : "P IY EH M";
        // The upper-case copy (a string, which may throw) before the C string it must not leave behind.
        if ((st = text_upper_copy(t->text, &w, nullptr)) != QX_STATUS_SUCCESS) return st;
        // Allocated before the token changes, so a failure here leaves the token as it was.
        char *copy = mem_strdup(pron);
        if (!copy) return tn_out_of_memory();
        // If setting the text fails, the copy is freed and the old pronunciation kept.
        if ((st = set(t, w)) != QX_STATUS_SUCCESS) {
            mem_free(copy);
            return st;
        }
        // The token owns its pronunciation, so the old one is freed before it is replaced. The new
        // class CLASS_CUSTOM is the one en_verbalise_custom_pronunciation handles and one of the
        // range measures.
        mem_free(t->pronunciation);
        t->pronunciation = copy;
        t->token_class = CLASS_CUSTOM;
        break;
    }
    default: break;
    }
    return st;
}

qx_status_t en_verbalise_fraction(norm_token *t) {
    if (t->token_class == EN_CLASS_FRACTION_SLASH) {
        // The slash is handled only when a cardinal or negative token follows it; otherwise it is
        // left as it is.
        const norm_token *den = t->next;
        if (!den || (den->token_class != CLASS_CARDINAL && den->token_class != CLASS_NEGATIVE))
            return QX_STATUS_SUCCESS;
        // With a known denominator word and no decimal point after it, the slash becomes silent.
        // Its empty rendering is what the cardinal branch below and en_verbalise_cardinal test
        // for.
        if (denominator_index(den->text) >= 0 && !class_is(den->next, EN_CLASS_DECIMAL_POINT)) {
            char *space = mem_strdup(" ");
            if (!space) return fail(tn_out_of_memory(), STEP_FRACTION_SLASH);
            token_clear_rendered(t);
            // The slash's text becomes a single space, owned by the token from here on.
            token_set_text(t, space);
            return QX_STATUS_SUCCESS;
        }
        // Any other denominator is read with OVER between the two numbers.
        return set(t, "OVER", STEP_FRACTION_SLASH);
    }
    // Only a denominator cardinal after a silenced slash goes on; the slash's own branch returned
    // above.
    if (t->token_class != CLASS_CARDINAL || !class_is(t->prev, EN_CLASS_FRACTION_SLASH) || t->prev->rendered)
        return QX_STATUS_SUCCESS;
    const int32_t k = denominator_index(t->text);
    if (k < 0) return QX_STATUS_SUCCESS;
    // The numerator is two tokens back, past the slash, and may be null at the start of the text.
    norm_token *num = t->prev->prev;
    // A whole number written as a word of its own before the fraction, a
    // blank between: TWO AND A HALF, TWO AND THREE QUARTERS.
    const norm_token *whole = token_prev_word(num);
    // The whole number counts as a word of its own when it starts the text or the token before it
    // is joined by a space or has a space after it.
    const bool whole_word =
        whole && (!whole->prev || whole->prev->join_state == JOIN_SPACE || whole->prev->space_after);
    if (class_is(num, CLASS_CARDINAL) && (class_is(whole, CLASS_CARDINAL) || class_is(whole, CLASS_NEGATIVE)) &&
        whole_word && (whole != num->prev || whole->space_after)) {
        qx_string n;
        // A numerator of 1 reads A, anything else reads its number words, and the numerator token
        // becomes AND A or AND THREE.
        qx_status_t st = strcmp(num->text, "1") == 0 ? (n = "A", QX_STATUS_SUCCESS) : words(num->text, false, &n);
        if (st == QX_STATUS_SUCCESS) st = set(num, "AND " + n);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_FRACTION_DENOMINATOR);
    }
    // One of a denominator, negative or not: ONE HALF, NEGATIVE ONE HALF.
    const bool single = num && (strcmp(num->text, "1") == 0 || strcmp(num->text, "-1") == 0);
    qx_string w;
    if (k == 0) {
        w = single ? "HALF" : "HALVES";
    } else if (k == 2) {
        w = single ? "QUARTER" : "QUARTERS";
    } else {
        // Other denominators take their ordinal words, and an S is added when the numerator is not
        // one.
        qx_status_t st = ordinal(t->text, &w, STEP_FRACTION_DENOMINATOR);
        if (st != QX_STATUS_SUCCESS) return st;
        // The ordinal word alone: 1000 gives THOUSANDTH, not ONE THOUSANDTH.
        const size_t cut = w.rfind(' ');
        if (cut != qx_string::npos) w.erase(0, cut + 1);
        if (!single) w += "S";
    }
    return set(t, w, STEP_FRACTION_DENOMINATOR);
}

qx_status_t en_verbalise_url(norm_token *t) {
    switch (t->token_class) {
    case EN_CLASS_URL_DOT: {
        // A dot after a unit (M . S) is silent, so the two units read together; any other URL dot
        // reads DOT.
        const norm_token *p = token_prev_word(t);
        if (class_is(p, EN_CLASS_UNIT)) {
            token_clear_rendered(t);
            return QX_STATUS_SUCCESS;
        }
        return set(t, "DOT", STEP_URL_DOT);
    }
    case EN_CLASS_URL_COLON: return set(t, "COLON", STEP_URL_COLON);
    case EN_CLASS_URL_DOMAIN: {
        qx_string u;
        // The domain reads as its upper-case text, with errors tagged STEP_URL_DOMAIN.
        qx_status_t st = text_upper_copy(t->text, &u, STEP_URL_DOMAIN);
        return st == QX_STATUS_SUCCESS ? set(t, u) : st;
    }
    default: return QX_STATUS_SUCCESS;
    }
}

// Whether the amount t is followed, past a decimal part written apart, by a
// scale word that took its currency ($3.2 billion).
static bool before_scale_word(const norm_token *t) {
    const norm_token *n = token_next_word(t);
    // A decimal point followed by decimal digits is stepped over, so in $3.2 billion the check
    // reaches the word billion.
    if (class_is(n, EN_CLASS_DECIMAL_POINT) && class_is(n->next, EN_CLASS_DECIMAL_DIGITS)) n = token_next_word(n->next);
    return class_is(n, EN_CLASS_CURRENCY) && en_amount_scale_word(n->text);
}

qx_status_t en_verbalise_money(norm_token *t) {
    const uint32_t c = t->token_class;
    if (c != EN_CLASS_MONEY && c != EN_CLASS_CURRENCY && c != EN_CLASS_NEGATIVE_MONEY) return QX_STATUS_SUCCESS;
    // Money and currency tokens whose table index is out of range keep no rendered text.
    if (t->table_index < 0 || t->table_index >= EN_CURRENCY_COUNT) return QX_STATUS_SUCCESS;
    const en_money_row &row = EN_MONEY[t->table_index];
    if (c == EN_CLASS_CURRENCY) {
        // A scale word that took the currency of the amount before it reads
        // the name after itself: TWO MILLION DOLLARS.
        if (en_amount_scale_word(t->text)) {
            qx_string scale;
            qx_status_t st = text_upper_copy(t->text, &scale, STEP_CURRENCY_NAME);
            return st == QX_STATUS_SUCCESS ? set(t, scale + " " + row.plural, STEP_CURRENCY_NAME) : st;
        }
        const norm_token *p = token_prev_word(t);
        // Otherwise the name is singular only after a word with text exactly 1.
        return set(t, p && strcmp(p->text, "1") == 0 ? row.singular : row.plural, STEP_CURRENCY_NAME);
    }
    const char *s = t->text;
    while (*s && !is_digit(*s)) s++;
    if (!*s) return QX_STATUS_SUCCESS;
    const char *e = s;
    while (is_digit(*e)) e++;
    // The amount is the first run of digits. Cents are every digit after a point, and only when a
    // digit follows the point.
    const qx_string amount(s, (size_t)(e - s));
    qx_string cents;
    if (*e == '.' && is_digit(e[1])) {
        const char *f = e + 1;
        while (is_digit(*f)) f++;
        cents.assign(e + 1, (size_t)(f - e - 1));
    }
    const char *site = c == EN_CLASS_MONEY ? STEP_MONEY_AMOUNT : STEP_NEGATIVE_MONEY_AMOUNT;
    qx_string w;
    qx_status_t st = words(amount.c_str(), false, &w);
    if (st != QX_STATUS_SUCCESS) return fail(st, site);
    // With a scale word after it, the amount renders as a number with its cents read digit by
    // digit after POINT, and no currency name.
    if (before_scale_word(t)) {
        // The scale word after the amount reads the currency's name: the
        // amount is the number, its cents the decimal part.
        qx_string out = (c == EN_CLASS_NEGATIVE_MONEY ? "NEGATIVE " : "") + w;
        if (!cents.empty()) {
            qx_string cw;
            if ((st = words(cents.c_str(), true, &cw)) != QX_STATUS_SUCCESS) return fail(st, site);
            out += " POINT " + cw;
        }
        return set(t, out, site);
    }
    // The name is singular only when the amount text is exactly 1.
    qx_string out =
        (c == EN_CLASS_NEGATIVE_MONEY ? "NEGATIVE " : "") + w + " " + (amount == "1" ? row.singular : row.plural);
    // For positive money only, 00 cents are dropped and one leading zero is removed, so 05 reads
    // as 5 while 50 and 10 stay as written.
    if (c == EN_CLASS_MONEY) {
        if (cents == "00") cents.clear();
        if (cents.size() > 1 && cents[0] == '0') cents.erase(0, 1);
    }
    if (!cents.empty()) {
        qx_string cw;
        // Negative amounts read their cents as written (05 as ZERO FIVE).
        st = words(cents.c_str(), false, &cw);
        if (st != QX_STATUS_SUCCESS) return fail(st, site);
        // A cents text of exactly 1 takes the singular sub-unit name: $1.01 reads ONE with the
        // singular name, then AND ONE with the singular sub-unit.
        out += " AND " + cw + " " + (cents == "1" ? row.sub_singular : row.sub_plural);
    }
    return set(t, out, site);
}

qx_status_t en_verbalise_abbreviation(norm_token *t) {
    // The spoken form comes straight from the table; an index out of range leaves the token
    // unrendered.
    if (t->token_class != EN_CLASS_ABBREVIATION || t->table_index < 0 || t->table_index >= EN_ABBREVIATION_COUNT)
        return QX_STATUS_SUCCESS;
    return set(t, EN_ABBREVIATIONS[t->table_index].spoken);
}

qx_status_t en_verbalise_telephone(norm_token *t) {
    qx_string w;
    qx_status_t st = QX_STATUS_SUCCESS;
    switch (t->token_class) {
    case EN_CLASS_PHONE_GROUP:
        // Number groups are read digit by digit.
        if ((st = words(t->text, true, &w)) == QX_STATUS_SUCCESS) st = set(t, w);
        return st;
    case EN_CLASS_PHONE_AREA: {
        qx_string inner(t->text);
        // The first and last characters, the area code's brackets, are cut off. The digits are
        // then read one by one and set between commas.
        if (inner.size() >= 2) inner = inner.substr(1, inner.size() - 2);
        if ((st = words(inner.c_str(), true, &w)) == QX_STATUS_SUCCESS) st = set(t, ", " + w + ",");
        return st;
    }
    case EN_CLASS_PHONE_SEPARATOR:
        st = set(t, ",");
        // The separator renders a comma and is treated as punctuation from then on.
        if (st == QX_STATUS_SUCCESS) t->token_class = CLASS_PUNCTUATION;
        return st;
    default: return QX_STATUS_SUCCESS;
    }
}

qx_status_t en_verbalise_date(norm_token *t) {
    qx_status_t st = QX_STATUS_SUCCESS;
    qx_string w;
    switch (t->token_class) {
    // Date separators are silent.
    case EN_CLASS_DATE_SEPARATOR: token_clear_rendered(t); return st;
    case EN_CLASS_DATE_YEAR:
        // When pattern 0 of en_class_set matches at this token, the year is silent.
        if (class_pattern_match(&en_class_set, t, 0)) {
            token_clear_rendered(t);
            return st;
        }
        {
            // A decade (1990s) reads its year with the last word in the
            // plural: NINETEEN NINETIES.
            const size_t n = strlen(t->text);
            // A trailing s on text longer than one character marks a decade. The year is read
            // without the s, then Y becomes IES and any other ending gains S.
            const bool decade = n > 1 && t->text[n - 1] == 's';
            char *y = nullptr;
            st = decade ? en_year_text_words(qx_string(t->text, n - 1).c_str(), &y) : en_year_words(t, &y);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_YEAR_WORDS);
            qx_string_take(&w, y);
            if (decade && !w.empty()) w = w.back() == 'Y' ? w.substr(0, w.size() - 1) + "IES" : w + "S";
        }
        return set(t, w);
    case EN_CLASS_DATE_MONTH: {
        int32_t m = t->table_index;
        // A numeric month such as 03 gives index 2 through atoi minus one; otherwise the table
        // index is used.
        if (is_all_digits(t->text) && t->text[0]) m = atoi(t->text) - 1;
        // Indexes 0 to 23 are kept and folded by % 12, so text 14 gives 13 and reads
        // EN_MONTH_WORDS[1]. Anything else is silent.
        if (m < 0 || m >= 24) {
            token_clear_rendered(t);
            return st;
        }
        w = EN_MONTH_WORDS[m % 12];
        const norm_token *p1 = token_prev_word(t), *p2 = p1 ? token_prev_word(p1) : nullptr;
        const norm_token *n1 = token_next_word(t), *n2 = n1 ? token_next_word(n1) : nullptr;
        // With a day within two words before and a year within two words after, a comma follows
        // the month.
        if ((class_is(p1, EN_CLASS_DATE_DAY) || class_is(p2, EN_CLASS_DATE_DAY)) &&
            (class_is(n1, EN_CLASS_DATE_YEAR) || class_is(n2, EN_CLASS_DATE_YEAR)))
            w += " ,";
        return set(t, w);
    }
    case EN_CLASS_DATE_DAY: {
        qx_string o;
        // The day's digits get their suffix from day_with_suffix before the ordinal is read.
        if ((st = ordinal(day_with_suffix(t->text).c_str(), &o, STEP_ORDINAL_WORDS)) != QX_STATUS_SUCCESS) return st;
        const norm_token *p1 = token_prev_word(t), *p2 = p1 ? token_prev_word(p1) : nullptr;
        if (class_is(p1, EN_CLASS_DATE_MONTH) || class_is(p2, EN_CLASS_DATE_MONTH)) {
            // p4 is the fourth word before the day.
            const norm_token *p4 = p2 ? token_prev_word(p2) : nullptr;
            p4 = p4 ? token_prev_word(p4) : nullptr;
            // When pattern 1 matches and the fourth word back is a year, the day reads its
            // ordinal, a comma, then that year's words.
            if (class_pattern_match(&en_class_set, t, 1) && class_is(p4, EN_CLASS_DATE_YEAR)) {
                char *y = nullptr;
                if ((st = en_year_words(p4, &y)) != QX_STATUS_SUCCESS) return fail(st, STEP_YEAR_WORDS);
                const qx_string year = qx_string_taken(y);
                w = o + " , " + year;
                return set(t, w);
            }
            const norm_token *n1 = token_next_word(t), *n2 = n1 ? token_next_word(n1) : nullptr;
            // A year next, or two words on with no punctuation between, puts a comma after the
            // day.
            if (class_is(n1, EN_CLASS_DATE_YEAR) ||
                (class_is(n2, EN_CLASS_DATE_YEAR) && !class_is(n1, CLASS_PUNCTUATION)))
                return set(t, o + " ,");
            return set(t, o);
        }
        // A day before its month reads THE ... OF. THE is left out when the previous word already
        // reads the, in any case.
        bool the_before = false;
        if (p1) {
            qx_string u;
            if ((st = text_upper_copy(p1->text, &u, STEP_UPPER_CASED_COPY)) != QX_STATUS_SUCCESS) return st;
            the_before = u == "THE";
        }
        return set(t, (the_before ? "" : "THE ") + o + " OF");
    }
    default: return st;
    }
}

qx_status_t en_verbalise_period_letter(norm_token *t) {
    // The period after an initial is silent; every other token passes through unchanged.
    if (t->token_class == EN_CLASS_INITIAL_PERIOD) token_clear_rendered(t);
    return QX_STATUS_SUCCESS;
}

