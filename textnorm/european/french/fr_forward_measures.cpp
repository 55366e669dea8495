// French written-to-spoken rules for measures, money, times of day and dates.
#include <stdlib.h>

#include "base/containers.h"
#include "textnorm/european/french/fr_forward_support.h"
#include "textnorm/language_helpers.h"
#include "textnorm/unit_trie.h"

namespace {

// Sets the token's class and unit row, then marks its noun gender from that row's singular word.
// Any failure from the gender step is wrapped by fail with STEP_NOUN_GENDER; success is returned
// unchanged.
qx_status_t make_unit(language_analyser *a, norm_token *t, int32_t unit) {
    t->token_class = FR_CLASS_UNIT;
    t->table_index = unit;
    qx_status_t st = fr_mark_noun_gender(a, t, FR_UNIT_WORDS[unit].singular, 1);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_NOUN_GENDER);
}

// Unit symbol or unit word (singular or plural), upper-cased.
qx_status_t unit_like(language_analyser *a, const norm_token *t, bool *out) {
    *out = false;
    // A missing neighbour, such as a "/" at either end of the list, is simply not unit-like, and
    // *out stays false.
    if (!t) return QX_STATUS_SUCCESS;
    int32_t unit = -1;
    // The symbol lookup through unit_of comes first. Only when no symbol matches are the
    // spelled-out unit words compared.
    qx_status_t st = unit_of(a, t->text, &unit);
    if (st != QX_STATUS_SUCCESS) return st;
    if (unit >= 0) {
        *out = true;
        return QX_STATUS_SUCCESS;
    }
    qx_string u;
    // The words are compared on an upper-cased copy, so lower-case or mixed-case text can still
    // match the singular and plural columns of FR_UNIT_WORDS.
    if ((st = text_upper_copy(t->text, &u)) != QX_STATUS_SUCCESS) return st;
    for (const fr_unit_words &w : FR_UNIT_WORDS)
        if (text_equals(u, w.singular) || text_equals(u, w.plural)) {
            *out = true;
            break;
        }
    return QX_STATUS_SUCCESS;
}

// Digits followed by a currency key that ends the text: the number of
// digits and the currency, or -1. An invalid character is an error.
qx_status_t trailing_currency(const char *s, size_t *digits, int32_t *currency) {
    *currency = -1;
    // Example "5€": i ends at 1, so *digits is 1. The currency key is then matched from s + 1, and
    // it reaches the end of the text, so *currency is set.
    size_t i = 0;
    while (is_digit(s[i])) i++;
    *digits = i;
    // If there are no leading digits, or the text is only digits, the digit count is still
    // reported and *currency stays -1. This is not an error.
    if (i == 0 || !s[i]) return QX_STATUS_SUCCESS;
    // A zero character length means the byte after the digits does not start a valid character.
    // The rule pushes ERR_ARG_INVALID and returns an invalid-argument status.
    if (utf8_char_len(s + i) == 0) {
        error_push(&ERR_ARG_INVALID, "text");
        return fail(QX_STATUS_INVALID_ARGUMENT, STEP_INVALID_CHARACTER);
    }
    size_t n = 0;
    const int32_t c = currency_prefix(FR_CURRENCY_KEYS, s + i, &n);
    // The key must run exactly to the end of the text. A key followed by anything else, as in
    // "5€x", leaves *currency at -1.
    if (c >= 0 && s[i + n] == '\0') *currency = c;
    return QX_STATUS_SUCCESS;
}

// Replaces first .. t by one token holding `text`; t survives.
qx_status_t merge_into(token_list *list, norm_token *first, norm_token *t, const qx_string &text) {
    // The two source texts are joined only when first has a source that differs from t's.
    // Otherwise t's source alone stands for the whole span.
    qx_string source = t->source_text;
    if (first->source_text && strcmp(first->source_text, t->source_text) != 0)
        source = qx_string(first->source_text) + t->source_text;
    // first through t become one token. Callers go on using t afterwards to set the merged token's
    // class and table index.
    qx_status_t st = token_span_replace(list, text.c_str(), source.c_str(), first, t, nullptr);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_SPAN_REPLACE);
}

// A number of money agrees with the name it counts: the currency's or its
// hundredth's.
int64_t money_mode(bool feminine) { return (feminine ? 2 : 3) | FR_NO_PLURAL; }

// A time's hour must be a cardinal token that number_in accepts with the bounds 0 and 24.
bool hours_ok(const norm_token *t) { return class_is(t, CLASS_CARDINAL) && number_in(t->text, 2, 0, 24); }

bool is_am_pm(const char *s) {
    // Only the four exact spellings match. Mixed case such as "Pm" does not, unlike the bit-masked
    // test in digits_then_am_pm.
    return strcmp(s, "AM") == 0 || strcmp(s, "PM") == 0 || strcmp(s, "am") == 0 || strcmp(s, "pm") == 0;
}

// "AM"/"PM" in any case after one or two digits: the length of the digits.
size_t digits_then_am_pm(const char *s) {
    // "2pm" gives 1 and "30pm" gives 2. "123pm" gives 0 because more than two digits are rejected,
    // and "2pmx" gives 0 because the length must be exactly the digits plus two.
    size_t n = 0;
    while (is_digit(s[n])) n++;
    if (n == 0 || n > 2 || strlen(s) != n + 2) return 0;
    // Clearing bit 0x20 folds an ASCII lower-case letter to upper case, so "pM", "Pm" and "PM" all
    // pass.
    const char a = (char)(s[n] & ~0x20), m = (char)(s[n + 1] & ~0x20);
    return (a == 'A' || a == 'P') && m == 'M' ? n : 0;
}

qx_status_t upper_in_place(norm_token *t) {
    qx_status_t st = utf8_upper_in_place(t->text);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_UPPER_CASE);
}

void hours_feminine(norm_token *t) {
    // The walk starts at the word before t and passes over colon, minutes and space tokens. It
    // stops at the first hour or cardinal token, whose gender is set to 2, the value money_mode
    // uses for a feminine name. Any other class ends the walk with no change.
    for (norm_token *p = token_prev_word(t); p; p = p->prev) {
        if (class_in(p, {FR_CLASS_TIME_HOUR, CLASS_CARDINAL})) {
            fr_set_gender(p, 2);
            return;
        }
        if (!class_in(p, {FR_CLASS_TIME_COLON, FR_CLASS_TIME_MINUTES, FR_CLASS_SPACE})) return;
    }
}

bool is_date_separator(const norm_token *t) { return text_is(t, "-") || text_is(t, "/") || text_is(t, "."); }
// A year has exactly four digits and no leading zero, so 0999 is rejected and 1000 to 9999 are
// accepted.
bool is_year(const char *s) { return strlen(s) == 4 && is_all_digits(s) && s[0] != '0'; }

qx_status_t month_words(const norm_token *t, qx_string *out) {
    out->clear();
    int32_t index = t->table_index;
    // A digit-only token names its month by number, so "07" gives index 6. Any other token uses
    // the month index the tagger stored. An index out of range leaves *out empty, and the status
    // is success either way.
    if (digits_only(t->text)) index = atoi(t->text) - 1;
    if (index >= 0 && index < FR_MONTH_COUNT) *out = FR_MONTHS[index];
    return QX_STATUS_SUCCESS;
}

// Three groups with the same separator, one token: the shape of a date.
bool numeric_date_shape(language_analyser *, const char *s, char *separator) {
    qx_string g[3];
    int k = 0;
    char sep = 0;
    // The text is split on '-', '/' or '.' into at most three groups. A second separator that
    // differs from the first, or a third separator, rejects the text at once.
    for (const char *p = s; *p; p++) {
        if (*p == '-' || *p == '/' || *p == '.') {
            if (sep && *p != sep) return false;
            sep = *p;
            // Pre-incrementing k before the test keeps the index into g within 0..2, so a fourth
            // group is never written.
            if (++k > 2) return false;
        } else {
            g[k] += *p;
        }
    }
    // Exactly two separators are required, so "14/07" with a single separator is not a date shape.
    if (k != 2) return false;
    auto digits = [&](const qx_string &x, size_t lo, size_t hi) {
        return x.size() >= lo && x.size() <= hi && is_all_digits(x.c_str());
    };
    // A year group has two or four digits. *separator is written before the shape tests, so
    // callers read it only when the function returns true.
    auto year = [&](const qx_string &x) { return digits(x, 2, 2) || digits(x, 4, 4); };
    *separator = sep;
    // The accepted shapes are day/month/year ("14/07/2024" or "14/07/24"), year-month-day
    // ("2024-07-14"), two digits, one or two, then one digit, and day-name-year. In the last shape
    // the middle group must be a month name after upper-casing.
    if (digits(g[0], 1, 2) && digits(g[1], 1, 2) && year(g[2])) return true;
    if (digits(g[0], 4, 4) && digits(g[1], 1, 2) && digits(g[2], 1, 2)) return true;
    if (digits(g[0], 2, 2) && digits(g[1], 1, 2) && digits(g[2], 1, 1)) return true;
    if (digits(g[0], 1, 2) && year(g[2])) {
        char *u = nullptr;
        // If upper-casing the middle group fails, the shape is rejected rather than reported as an
        // error. The copy is freed before the result is returned.
        if (utf8_upper_dup(g[1].c_str(), &u) != QX_STATUS_SUCCESS) return false;
        const bool month = fr_month_index(u) >= 0;
        mem_free(u);
        return month;
    }
    return false;
}

}  // namespace

qx_status_t fr_measure_text(language_analyser *a, const char *x, bool *yes) {
    *yes = false;
    // Text counts as a measure when it is "%", starts with either of the two byte pairs tested, or
    // is exactly a currency key.
    if (strcmp(x, "%") == 0 || strncmp(x, "\xC2\xB0", 2) == 0 || strncmp(x, "\xC2\xBA", 2) == 0 ||
        currency_exact(FR_CURRENCY_KEYS, x) >= 0) {
        *yes = true;
        return QX_STATUS_SUCCESS;
    }
    const char *slash = strchr(x, '/');
    int32_t unit = -1;
    // Only the part before any '/' is looked up, so "km/h" is looked up as "km". The temporary
    // string lives until the end of the full expression, so its buffer stays valid while unit_of
    // runs.
    qx_status_t st = unit_of(a, slash ? qx_string(x, (size_t)(slash - x)).c_str() : x, &unit);
    *yes = unit >= 0;
    return st;
}

qx_status_t fr_measure_after(language_analyser *a, const norm_token *t, bool *yes) {
    *yes = false;
    const norm_token *n = t->next;
    // At most one space token is skipped. An empty next word, or none, means no measure follows.
    if (n && text_is(n, " ")) n = n->next;
    if (!n || !n->text[0]) return QX_STATUS_SUCCESS;
    // A word not cut yet: the marks that close it (€), %.) are not part of
    // the measure.
    const qx_string x(n->text, without_closing_marks(n->text));
    return fr_measure_text(a, x.c_str(), yes);
}

qx_status_t fr_tag_unit(language_analyser *a, norm_token *t, token_list *list) {
    if (!t->text[0]) return QX_STATUS_SUCCESS;
    // A slash becomes a per-unit mark only when both neighbours are unit-like. The token after it
    // is checked only once the token before has passed.
    if (text_is(t, "/")) {
        if (!below(t, 2)) return QX_STATUS_SUCCESS;
        bool before = false, after = false;
        qx_status_t st = unit_like(a, t->prev, &before);
        if (st == QX_STATUS_SUCCESS && before) st = unit_like(a, t->next, &after);
        if (st != QX_STATUS_SUCCESS) return st;
        if (before && after) t->token_class = FR_CLASS_UNIT_PER;
        return QX_STATUS_SUCCESS;
    }
    // Any other token takes one of four paths: a whole-token unit after a number, a whole-token
    // unit still equal to its source next to another unit, digits glued to a unit ("5km"), or one
    // token holding two units around a slash ("km/h").
    if (!below(t, 4)) return QX_STATUS_SUCCESS;
    int32_t unit = -1;
    qx_status_t st = unit_of(a, t->text, &unit);
    if (st != QX_STATUS_SUCCESS) return st;
    norm_token *p1 = token_prev_word(t);
    // A unit right after a cardinal, a negative number or a decimal's digits is made a unit,
    // gender included.
    if (unit >= 0 && class_in(p1, {CLASS_CARDINAL, CLASS_NEGATIVE, FR_CLASS_DECIMAL_DIGITS}))
        return make_unit(a, t, unit);
    // Comparing text with source text limits this path to tokens that earlier steps have not
    // rewritten.
    if (unit >= 0 && strcmp(t->text, t->source_text) == 0) {
        // A unit after a unit, or one word past a unit, is tagged here without a noun gender,
        // unlike make_unit.
        if (class_is(p1, FR_CLASS_UNIT) || class_is(token_prev_word(p1), FR_CLASS_UNIT)) {
            t->token_class = FR_CLASS_UNIT;
            t->table_index = unit;
            return QX_STATUS_SUCCESS;
        }
        // If the word before is reached across a URL dot and it is also a unit, both tokens become
        // units, each with its own table row. Otherwise neither token changes.
        norm_token *word = p1;
        if (class_is(word, FR_CLASS_URL_DOT) && class_is(token_prev_word(word), CLASS_WORD))
            word = token_prev_word(word);
        if (class_is(word, CLASS_WORD)) {
            int32_t other = -1;
            if ((st = unit_of(a, word->text, &other)) != QX_STATUS_SUCCESS) return st;
            if (other >= 0) {
                word->token_class = FR_CLASS_UNIT;
                word->table_index = other;
                t->token_class = FR_CLASS_UNIT;
                t->table_index = unit;
            }
        }
        return QX_STATUS_SUCCESS;
    }
    const char *s = t->text;
    // A leading '-' is skipped, then the digits, then at most one '-' range followed by more
    // digits. For "10-20kg" the cut falls at 5, and for "-5km" it falls at 2.
    size_t at = s[0] == '-' ? 1 : 0;
    if (is_digit(s[at])) {
        while (is_digit(s[at])) at++;
        if (s[at] == '-' && is_digit(s[at + 1])) {
            at++;
            while (is_digit(s[at])) at++;
        }
        if ((st = unit_of(a, s + at, &unit)) != QX_STATUS_SUCCESS) return st;
        // Nothing changes unless a unit follows the digits. With no text after the digits there is
        // nothing to split.
        if (unit < 0 || !s[at]) return QX_STATUS_SUCCESS;
        if ((st = token_split_at((int32_t)at, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        norm_token *piece = t->next;
        // Retagging the number piece can change the tokens around it. That is why the unit piece
        // is captured first and the number is found again through piece->prev.
        if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_FR_RETAG_PIECE);
        norm_token *number = piece->prev;
        // A three-digit piece tagged as a cardinal or a phone group is made a cardinal and joined
        // with the groups of thousands before it, as in "3 500kg". The number is then found again
        // because the join replaces tokens.
        if (strlen(number->text) == 3 && class_in(number, {CLASS_CARDINAL, FR_CLASS_PHONE_GROUP})) {
            number->token_class = CLASS_CARDINAL;
            if ((st = fr_join_number_groups(number, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_DIGIT_GROUPS);
            number = piece->prev;
        }
        // The unit class is given only when the number piece still ends up a number. The gender
        // mark on the next step is applied in either case.
        if (class_in(number, {CLASS_CARDINAL, CLASS_NEGATIVE, FR_CLASS_DECIMAL_DIGITS})) {
            piece->token_class = FR_CLASS_UNIT;
            piece->table_index = unit;
        }
        st = fr_mark_noun_gender(a, piece, FR_UNIT_WORDS[unit].singular, 1);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_NOUN_GENDER);
    }
    const char *slash = strchr(s, '/');
    // A slash at the very start of the text is not handled by this path.
    if (slash && slash > s) {
        int32_t second = -1;
        if ((st = unit_of(a, slash + 1, &second)) != QX_STATUS_SUCCESS) return st;
        if (second < 0) return QX_STATUS_SUCCESS;
        // The token is split before the slash and the first part is retagged before it is checked.
        // If the first part is not a unit, the pieces stay split but get no unit classes.
        if ((st = token_split_at((int32_t)(slash - s), t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_FR_RETAG_PIECE);
        int32_t first = -1;
        if ((st = unit_of(a, t->text, &first)) != QX_STATUS_SUCCESS) return st;
        if (first < 0) return QX_STATUS_SUCCESS;
        // The remainder "/h" loses its first byte to a token of its own. That gives the three
        // tokens unit, per-unit and unit.
        if ((st = token_split_first_byte(t->next, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        t->token_class = FR_CLASS_UNIT;
        t->table_index = first;
        t->next->token_class = FR_CLASS_UNIT_PER;
        t->next->next->token_class = FR_CLASS_UNIT;
        t->next->next->table_index = second;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_unit(norm_token *t) {
    // A per-unit slash always reads PAR.
    if (t->token_class == FR_CLASS_UNIT_PER) return set_rendered(t, "PAR");
    if (t->token_class != FR_CLASS_UNIT || t->table_index < 0 || t->table_index >= FR_UNIT_COUNT)
        return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    // A unit directly before this one is rendered in its singular, so the first unit of a pair
    // never takes a plural.
    if (class_is(p, FR_CLASS_UNIT) && p->table_index >= 0 && p->table_index < FR_UNIT_COUNT) {
        qx_status_t st = set_rendered(p, FR_UNIT_WORDS[p->table_index].singular);
        if (st != QX_STATUS_SUCCESS) return st;
    }
    // The singular form is used only after the cardinal "1" or after a per-unit slash. Every other
    // number, including "0" and decimals, gives the plural.
    const bool one = (class_is(p, CLASS_CARDINAL) && text_is(p, "1")) || class_is(p, FR_CLASS_UNIT_PER);
    const fr_unit_words &w = FR_UNIT_WORDS[t->table_index];
    return set_rendered(t, one ? w.singular : w.plural);
}

qx_status_t fr_tag_money(language_analyser *a, norm_token *t, token_list *list) {
    // The cases are tried in a fixed order: leading currency, trailing currency, cents glued after
    // an amount, negative amounts, then a currency written apart. The first one that matches
    // decides the token.
    if (!below(t, 5) || !t->text[0]) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    norm_token *p = t->prev;
    size_t n = 0;
    qx_status_t st;
    // Leading currency: $5.
    int32_t c = currency_prefix(FR_CURRENCY_KEYS, s, &n);
    // "$5" becomes one money token, with the currency row as its table index.
    if (c >= 0 && digits_only(s + n)) {
        t->token_class = FR_CLASS_MONEY;
        t->table_index = c;
        return QX_STATUS_SUCCESS;
    }
    // Trailing currency: 5€, and 5,50€ written against its comma.
    if (is_digit(s[0])) {
        size_t digits = 0;
        if ((st = trailing_currency(s, &digits, &c)) != QX_STATUS_SUCCESS) return st;
        if (c >= 0) {
            const bool comma = text_is(p, ",");
            // When a comma comes just before, this token is the cents part of an amount such as
            // "5,50€". It must have exactly two digits, or it is left alone.
            if (comma && digits != 2) return QX_STATUS_SUCCESS;
            // The last group of thousands written apart (3 500€, 3 500,50€)
            // reads as 3 500 € does: the currency becomes a word of its own.
            if ((comma || digits == 3) && fr_carries_thousands(t)) {
                if ((st = token_split_at((int32_t)digits, t, list)) != QX_STATUS_SUCCESS)
                    return fail(st, STEP_SPLIT_TOKEN);
                norm_token *sign = t->next;
                if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS ||
                    (st = dispatch_tag(a, sign, list)) != QX_STATUS_SUCCESS)
                    return fail(st, STEP_FR_RETAG_PIECE);
                return QX_STATUS_SUCCESS;
            }
            norm_token *q = p ? p->prev : nullptr;
            // The merge needs the number, the comma and this token with no spaces between them.
            // The merged "5,50€" becomes money after a cardinal and negative money after a
            // negative number.
            if (comma && !p->space_after && class_in(q, {CLASS_CARDINAL, CLASS_NEGATIVE}) && !q->space_after) {
                const uint32_t cls = q->token_class == CLASS_CARDINAL ? FR_CLASS_MONEY : FR_CLASS_NEGATIVE_MONEY;
                if ((st = merge_into(list, q, t, qx_string(q->text) + "," + s)) != QX_STATUS_SUCCESS) return st;
                t->token_class = cls;
                t->table_index = c;
                return QX_STATUS_SUCCESS;
            }
            // A comma with spaces around it stops the rule, so the token keeps its class.
            if (comma) return QX_STATUS_SUCCESS;
            t->token_class = FR_CLASS_MONEY;
            t->table_index = c;
            int at_end = 0;
            st = token_at_boundary(LANG_FR, &fr_class_roles, FR_BOUNDARIES.amount_end, t, ",", &at_end);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_BOUNDARY);
            // The groups of thousands before are joined only for three digits, a key that is a
            // single character of at most four bytes, and an amount at the end of its number as
            // FR_BOUNDARIES defines it.
            if (digits == 3 && strlen(FR_CURRENCIES[c].key) <= 4 && utf8_char_len(FR_CURRENCIES[c].key) ==
                                                                         (int)strlen(FR_CURRENCIES[c].key) &&
                at_end && (st = fr_join_number_groups(t, list)) != QX_STATUS_SUCCESS)
                return fail(st, STEP_JOIN_DIGIT_GROUPS);
            return QX_STATUS_SUCCESS;
        }
    }
    // Cents after an amount: $5 , 50.
    if (digits_only(s) && text_is(p, ",") && !p->space_after &&
        class_in(p->prev, {FR_CLASS_MONEY, FR_CLASS_NEGATIVE_MONEY}) && !p->prev->space_after) {
        if (strlen(s) != 2) return QX_STATUS_SUCCESS;
        norm_token *amount = p->prev;
        const uint32_t cls = amount->token_class;
        const int32_t index = amount->table_index;
        if ((st = merge_into(list, amount, t, qx_string(amount->text) + "," + s)) != QX_STATUS_SUCCESS) return st;
        t->token_class = cls;
        t->table_index = index;
        return QX_STATUS_SUCCESS;
    }
    // Negative amounts: -$5, -$, -5€.
    if (s[0] == '-' && s[1]) {
        // "-$5" and a bare "-$" become negative money. "-5€" is found through trailing_currency,
        // and any other text that starts with '-' ends the rule here.
        c = currency_prefix(FR_CURRENCY_KEYS, s + 1, &n);
        if (c >= 0 && (s[1 + n] == '\0' || digits_only(s + 1 + n))) {
            t->token_class = FR_CLASS_NEGATIVE_MONEY;
            t->table_index = c;
            return QX_STATUS_SUCCESS;
        }
        size_t digits = 0;
        if (is_digit(s[1])) {
            if ((st = trailing_currency(s + 1, &digits, &c)) != QX_STATUS_SUCCESS) return st;
            if (c >= 0) {
                t->token_class = FR_CLASS_NEGATIVE_MONEY;
                t->table_index = c;
            }
        }
        return QX_STATUS_SUCCESS;
    }
    // A currency written apart from its number: after it, or before it (€ 12,
    // first in the text or after a word, but not after a scale word: 3
    // millions $ 12 holds the sign of the amount before).
    c = currency_exact(FR_CURRENCY_KEYS, s);
    if (c < 0) return QX_STATUS_SUCCESS;
    norm_token *number = token_prev_word(t);
    const norm_token *after = t->next && text_is(t->next, " ") ? t->next->next : nullptr;
    bool after_scale = false;
    // The previous word is matched against each scale word by its letters, with bit 0x20 set on
    // the text. A whole scale word read as a prefix counts, so "millions" and "milliards" match
    // too.
    for (const char *w : {"million", "milliard", "billion"}) {
        size_t i = 0;
        while (number && w[i] && (number->text[i] | 0x20) == w[i]) i++;
        after_scale = after_scale || (number && !w[i]);
    }
    // The currency is read apart when it comes first in the text, after a number, or before a
    // digit token past one space. The last case does not apply after a scale word, because there
    // the currency belongs to the amount before.
    if (!number || class_in(number, {CLASS_CARDINAL, CLASS_NEGATIVE, FR_CLASS_DECIMAL_DIGITS}) ||
        (after && is_digit(after->text[0]) && !after_scale)) {
        t->token_class = FR_CLASS_CURRENCY;
        t->table_index = c;
        // In "5,00 €" the decimal digits "00" and their comma get no class, so neither is read. A
        // cardinal or negative number before the currency gets the currency's gender instead.
        if (class_is(number, FR_CLASS_DECIMAL_DIGITS) && strcmp(number->text, "00") == 0) {
            // 5,00 €: no cents to read.
            number->token_class = CLASS_NONE;
            if (class_is(number->prev, FR_CLASS_DECIMAL_COMMA)) number->prev->token_class = CLASS_NONE;
        } else if (class_in(number, {CLASS_CARDINAL, CLASS_NEGATIVE})) {
            fr_set_gender(number, FR_CURRENCIES[c].feminine ? 2 : 3);
        }
    }
    return QX_STATUS_SUCCESS;
}

// The list ends with a null pointer, and FR_AMOUNT is given it as its scale words.
const char *const FR_SCALE_WORDS[] = {"million", "milliard", "billion", "md", nullptr};
constexpr amount_classes FR_AMOUNT = amount_classes{}
    .with_decimal_comma(FR_CLASS_DECIMAL_COMMA)
    .with_decimal_digits(FR_CLASS_DECIMAL_DIGITS)
    .with_currency(FR_CLASS_CURRENCY)
    .with_scale_words(FR_SCALE_WORDS);

namespace {

// The spoken form of a scale word written after an amount, by its text in
// any letter case; NULL for any other.
const char *amount_scale_words(const norm_token *t) {
    for (const char *w : {"MILLION", "MILLIONS", "MILLIARD", "MILLIARDS", "BILLION", "BILLIONS"}) {
        // Each character must equal the upper-case letter or that letter with bit 0x20 set, so
        // "Millions" matches as well as "millions". The returned spelling is always the upper-case
        // table entry, so "milliards" gives "MILLIARDS".
        size_t i = 0;
        while (w[i] && (t->text[i] == w[i] || t->text[i] == (char)(w[i] | 0x20))) i++;
        if (!w[i] && !t->text[i]) return w;
    }
    return nullptr;
}

// Whether the amount t is followed, past a decimal part written apart, by a
// scale word that took its currency (€3,2 milliards).
bool before_scale_word(const norm_token *t) {
    const norm_token *n = token_next_word(t);
    // With no space after the amount, only a glued decimal part such as ",2" may come between it
    // and the scale word, and it is skipped. With a space, the next word is the candidate.
    if (!t->space_after && class_is(n, FR_CLASS_DECIMAL_COMMA) && class_is(n->next, FR_CLASS_DECIMAL_DIGITS))
        n = token_next_word(n->next);
    else if (!t->space_after)
        return false;
    return class_is(n, FR_CLASS_CURRENCY) && amount_scale_words(n);
}

bool written_scale_word(const norm_token *t) { return t->token_class == CLASS_WORD && amount_scale_words(t); }

}  // namespace

// Only a currency written before the amount moves after the scale word; the
// decimal part of €3,2 is the amount's.
constexpr amount_before_scale FR_AMOUNT_BEFORE_SCALE = amount_before_scale{}
    .with_scale_word(written_scale_word)
    .with_prev_word(token_prev_word)
    .with_decimal_mark(",")
    .with_money_class(FR_CLASS_MONEY)
    .with_negative_money_class(FR_CLASS_NEGATIVE_MONEY)
    .with_decimal_mark_class(FR_CLASS_DECIMAL_COMMA)
    .with_decimal_digits_class(FR_CLASS_DECIMAL_DIGITS)
    .with_currency_class(FR_CLASS_CURRENCY)
    .with_currency_count(FR_CURRENCY_COUNT)
    .with_digits_first(false);

// The name of the currency read after the number n.
static const char *currency_after(const norm_token *n, const fr_currency &cur) {
    // The singular name is used only when the number's text is exactly "1". A missing number gives
    // the plural.
    return n && strcmp(n->text, "1") == 0 ? cur.singular : cur.plural;
}

qx_status_t fr_verbalise_money(norm_token *t) {
    // A sign before the amount with a blank (€ 12,50) reads after it, as
    // 12,50 € does; the sign itself then reads nothing.
    // (A scale word that took an amount's currency is no such sign.)
    norm_token *sign = currency_before_amount(&FR_AMOUNT, t);
    // When a currency sign comes before the amount with a blank, the sign is read after the
    // number. The sign itself is then emptied last, once the number has been rendered.
    if (sign && !amount_scale_words(sign)) {
        if (sign->table_index < 0 || sign->table_index >= FR_CURRENCY_COUNT) return QX_STATUS_SUCCESS;
        const fr_currency &cur = FR_CURRENCIES[sign->table_index];
        // The number agrees with the currency's name, as before it.
        qx_status_t st = QX_STATUS_SUCCESS;
        // With cents "00", the digits and their comma render nothing. t then moves two tokens back
        // to the whole number, so the name is added to its existing rendering.
        if (t->token_class == FR_CLASS_DECIMAL_DIGITS && strcmp(t->text, "00") == 0) {
            // No cents to read (5,00): the name follows the whole units.
            st = set_rendered(t, "");
            if (st == QX_STATUS_SUCCESS) st = set_rendered(t->prev, "");
            t = t->prev->prev;
        } else if (t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE) {
            // The number is given the currency's gender and rendered again before the name is
            // appended. This makes the number agree with the currency name that now follows it.
            fr_set_gender(t, cur.feminine ? 2 : 3);
            st = t->token_class == CLASS_CARDINAL ? fr_verbalise_cardinal(t) : fr_verbalise_negative(t);
        }
        if (st == QX_STATUS_SUCCESS)
            st = set_rendered(t, qx_string(t->rendered ? t->rendered : "") + " " + currency_after(t, cur));
        return st == QX_STATUS_SUCCESS ? set_rendered(sign, "") : st;
    }
    const uint32_t c = t->token_class;
    if (c != FR_CLASS_MONEY && c != FR_CLASS_CURRENCY && c != FR_CLASS_NEGATIVE_MONEY) return QX_STATUS_SUCCESS;
    if (t->table_index < 0 || t->table_index >= FR_CURRENCY_COUNT) return QX_STATUS_SUCCESS;
    const fr_currency &cur = FR_CURRENCIES[t->table_index];
    if (c == FR_CLASS_CURRENCY && amount_scale_words(t)) {
        // A scale word that took the currency of the amount before it reads
        // the name after itself: TROIS VIRGULE DEUX MILLIARDS D'EUROS.
        const char v = cur.plural[0];
        // The name takes D' when the plural's first byte is one of the tested vowels or the tested
        // lead byte, and DE otherwise.
        const bool elided = v == 'A' || v == 'E' || v == 'I' || v == 'O' || v == 'U' || (unsigned char)v == 0xC3;
        return set_rendered(t, qx_string(amount_scale_words(t)) + (elided ? " D'" : " DE ") + cur.plural);
    }
    // A currency written apart after its number reads only its name. The name is singular or
    // plural by the word before it.
    if (c == FR_CLASS_CURRENCY) return set_rendered(t, currency_after(token_prev_word(t), cur));
    const char *s = t->text;
    while (*s && !is_digit(*s)) s++;
    size_t n = 0;
    while (is_digit(s[n])) n++;
    const qx_string whole(s, n);
    qx_string words;
    qx_status_t st;
    if (before_scale_word(t)) {
        // The amount of a scale word that took its currency: the number, its
        // hundredths the decimal part.
        if ((st = number_words(whole.c_str(), 0, &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        if (s[n] == ',' && is_digit(s[n + 1])) {
            qx_string part;
            if ((st = number_words(s + n + 1, 0, &part)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
            words = join(join(words, "VIRGULE"), part);
        }
        return set_rendered(t, c == FR_CLASS_NEGATIVE_MONEY ? join("MOINS", words) : words);
    }
    st = number_words(whole.c_str(), money_mode(cur.feminine), &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
    qx_string out = join(words, whole == "1" ? cur.singular : cur.plural);
    if (s[n] == ',') {
        const char *q = s + n + 1;
        size_t m = 0;
        while (is_digit(q[m])) m++;
        qx_string cents(q, m);
        // For positive money, cents "00" read nothing and one leading zero is dropped. "05" reads
        // as 5, and "01" becomes "1" and takes the singular. Negative money keeps its cents as
        // written.
        if (c == FR_CLASS_MONEY && cents == "00") cents.clear();
        if (c == FR_CLASS_MONEY && cents.size() > 1 && cents[0] == '0') cents.erase(0, 1);
        if (!cents.empty()) {
            qx_string cent_words;
            if ((st = number_words(cents.c_str(), money_mode(cur.cent_feminine), &cent_words)) != QX_STATUS_SUCCESS)
                return fail(st, STEP_NUMBER_TO_WORDS);
            // "5,50€" reads the words for 5, the plural name, AVEC, then the words for 50 and the
            // plural name of the hundredth.
            out = join(join(out, "AVEC"), join(cent_words, cents == "1" ? cur.cent_singular : cur.cent_plural));
        }
    }
    if (c == FR_CLASS_NEGATIVE_MONEY) out = join("MOINS", out);
    return set_rendered(t, out);
}

qx_status_t fr_tag_time(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 3) || !t->text[0]) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    norm_token *p = t->prev;
    qx_status_t st;
    // 14:30 in three tokens.
    if (strlen(s) == 2 && digits_only(s) && text_is(p, ":") && hours_ok(p->prev) && number_in(s, 2, 0, 60)) {
        p->prev->token_class = FR_CLASS_TIME_HOUR;
        fr_set_gender(p->prev, 2);
        p->token_class = FR_CLASS_TIME_COLON;
        t->token_class = FR_CLASS_TIME_MINUTES;
        return QX_STATUS_SUCCESS;
    }
    // 14h30 in one token.
    size_t h = 0;
    while (is_digit(s[h])) h++;
    const size_t len = strlen(s);
    // This accepts "14h30", or "14h30" with one more byte, which is dropped from the text before
    // splitting. The split gives "14", "h" and "30".
    if (h > 0 && s[h] == 'h' && (len == h + 3 || len == h + 4) && is_digit(s[h + 1]) && is_digit(s[h + 2])) {
        if (len == h + 4) {
            const qx_string kept(s, h + 3);
            if ((st = token_set_text_copy(t, kept.c_str())) != QX_STATUS_SUCCESS) return st;
        }
        if ((st = token_split_at((int32_t)h, t, list)) == QX_STATUS_SUCCESS)
            st = token_split_first_byte(t->next, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        norm_token *mark = t->next, *minutes = mark->next;
        // Both number pieces are retagged first. The time classes are given only if the hour and
        // minutes then pass their checks, and otherwise the pieces stay split with their new tags.
        if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS ||
            (st = dispatch_tag(a, minutes, list)) != QX_STATUS_SUCCESS)
            return fail(st, STEP_FR_RETAG_PIECE);
        if (hours_ok(t) && class_is(minutes, CLASS_CARDINAL) && number_in(minutes->text, 2, 0, 60)) {
            t->token_class = FR_CLASS_TIME_HOUR;
            fr_set_gender(t, 2);
            mark->token_class = FR_CLASS_TIME_H;
            minutes->token_class = FR_CLASS_TIME_MINUTES;
            // An apostrophe right after the minutes is merged into them, keeping the minutes'
            // text. The surviving token is the apostrophe's, so it receives the minutes class.
            if (text_is(minutes->next, "'")) {
                norm_token *apostrophe = minutes->next;
                const qx_string text = minutes->text;
                if ((st = merge_into(list, minutes, apostrophe, text)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE_JOIN_SOURCE);
                apostrophe->token_class = FR_CLASS_TIME_MINUTES;
            }
        }
        return QX_STATUS_SUCCESS;
    }
    // AM / PM as their own word.
    if (is_am_pm(s) && is_space(p)) {
        norm_token *before = p->prev;
        const bool time = class_in(before, {FR_CLASS_TIME_MINUTES, FR_CLASS_TIME_HOUR});
        // A bare cardinal counts as an hour only when it is within 0..12 and starts the text or
        // follows a space.
        const bool hour = class_is(before, CLASS_CARDINAL) && number_in(before->text, 2, 0, 12) &&
                          (!before->prev || is_space(before->prev));
        if (time || hour) {
            t->token_class = FR_CLASS_TIME_AM_PM;
            if ((st = upper_in_place(t)) != QX_STATUS_SUCCESS) return st;
            hours_feminine(t);
        }
        return QX_STATUS_SUCCESS;
    }
    // 2PM, and 7:30pm after its colon.
    if (const size_t n = digits_then_am_pm(s)) {
        const qx_string digits(s, n);
        // "2PM" needs no neighbour or a space before it and an hour within 0..12. "7:30pm" needs
        // two digits after a colon, minutes within 0..59 and a valid hour before the colon. The
        // mark is split off and upper-cased.
        const bool alone = !p || is_space(p);
        const bool after_colon = n == 2 && text_is(p, ":") && hours_ok(p->prev) && number_in(digits.c_str(), 2, 0, 59);
        if ((alone && number_in(digits.c_str(), 2, 0, 12)) || after_colon) {
            if ((st = token_split_at((int32_t)n, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
            norm_token *mark = t->next;
            if ((st = upper_in_place(mark)) != QX_STATUS_SUCCESS) return st;
            mark->token_class = FR_CLASS_TIME_AM_PM;
            if (alone) {
                t->token_class = FR_CLASS_TIME_HOUR;
                fr_set_gender(t, 2);
            } else {
                t->token_class = FR_CLASS_TIME_MINUTES;
                p->token_class = FR_CLASS_TIME_COLON;
                p->prev->token_class = FR_CLASS_TIME_HOUR;
                fr_set_gender(p->prev, 2);
            }
        }
        return QX_STATUS_SUCCESS;
    }
    // a.m. and p.m. as four tokens after a time.
    if (text_is(t, ".") && p && p->prev && p->prev->prev) {
        norm_token *m = p, *dot = p->prev, *letter = dot->prev;
        const char l = (char)(letter->text[0] & ~0x20);
        if ((m->text[0] & ~0x20) == 'M' && !m->text[1] && text_is(dot, ".") && (l == 'A' || l == 'P') &&
            !letter->text[1]) {
            const norm_token *time = token_prev_word(letter);
            if (class_in(time, {FR_CLASS_TIME_MINUTES, FR_CLASS_TIME_HOUR}) ||
                (class_is(time, CLASS_CARDINAL) && number_in(time->text, 2, 0, 12))) {
                if ((st = merge_into(list, letter, t, l == 'A' ? "AM" : "PM")) != QX_STATUS_SUCCESS) return st;
                t->token_class = FR_CLASS_TIME_AM_PM;
                hours_feminine(t);
            }
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_time(norm_token *t) {
    const uint32_t c = t->token_class;
    // Hours and minutes are read with the stored gender, and the no-plural flag is added.
    const int64_t mode = fr_gender(t) | FR_NO_PLURAL;
    qx_status_t st;
    if (c == FR_CLASS_TIME_HOUR) {
        const char *s = t->text;
        // A leading zero is dropped, so "09" reads as 9. HEURE is singular only when the words are
        // exactly "UNE".
        if (s[0] == '0' && s[1]) s++;
        qx_string words;
        if ((st = number_words(s, mode, &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, join(words, words == "UNE" ? "HEURE" : "HEURES"));
    }
    if (c == FR_CLASS_TIME_MINUTES) {
        const char *s = t->text;
        // Minutes "00" render nothing. "01" reads "ET UNE", and "05" reads as 5.
        if (strcmp(s, "00") == 0) return QX_STATUS_SUCCESS;
        qx_string words;
        if (s[0] == '0' && is_digit(s[1]) && !s[2]) {
            if (s[1] == '1') return set_rendered(t, "ET UNE");
            s++;
        }
        if ((st = number_words(s, mode, &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, words);
    }
    if (c != FR_CLASS_TIME_AM_PM) return QX_STATUS_SUCCESS;
    // The hour is searched backwards from the token before the mark.
    norm_token *start = t->prev;
    while (start && (start->join_state == JOIN_SPACE || is_space(start))) start = start->prev;
    // The search skips back over space tokens. It looks at just one token when that token is a
    // cardinal, and up to four otherwise. For "7" ":" "30" "PM", it starts at the minutes and
    // reaches the hour "7" two tokens further back.
    const int32_t depth = class_is(start, CLASS_CARDINAL) ? 1 : 4;
    const norm_token *hour = nullptr;
    const norm_token *q = start;
    for (int32_t i = 0; q && i < depth && !hour; i++, q = q->prev)
        if (class_in(q, {CLASS_CARDINAL, FR_CLASS_TIME_HOUR})) hour = q;
    char *words = nullptr;
    // If no hour is found, t itself is passed with a count of zero, and the time is judged by the
    // AM/PM mark alone.
    st = fr_time_of_day(hour ? hour : t, hour ? 1 : 0, (t->text[0] & ~0x20) == 'P', &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TIME_OF_DAY_WORDS);
    st = set_rendered(t, words ? words : "");
    mem_free(words);
    return st;
}

qx_status_t fr_tag_date(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 5) || !t->text[0]) return QX_STATUS_SUCCESS;
    qx_status_t st;
    qx_string u;
    if ((st = text_upper_copy(t->text, &u)) != QX_STATUS_SUCCESS) return st;
    const int32_t month = fr_month_index(u.c_str());
    norm_token *p1 = token_prev_word(t);
    // For a month name, the day is the word before it when that is a cardinal. Otherwise it is the
    // word before a non-word token, such as a separator. The day must be within 1..31.
    if (month >= 0 && p1) {
        norm_token *day = nullptr;
        if (class_is(p1, CLASS_CARDINAL)) day = p1;
        else if (!class_is(p1, CLASS_WORD)) day = token_prev_word(p1);
        if (class_is(day, CLASS_CARDINAL) && number_in(day->text, 2, 1, 31)) {
            day->token_class = FR_CLASS_DATE_DAY;
            t->token_class = FR_CLASS_DATE_MONTH;
            t->table_index = month;
        }
        return QX_STATUS_SUCCESS;
    }
    char separator = 0;
    if (numeric_date_shape(a, t->text, &separator)) {
        // A date written as one token is cut at its separator bytes. Only the first piece is set
        // to cardinal here, when it is all digits.
        if ((st = token_cut_at_byte(t, list, separator)) != QX_STATUS_SUCCESS) return fail(st, STEP_RETOKENIZE);
        if (digits_only(t->text)) t->token_class = CLASS_CARDINAL;
        return QX_STATUS_SUCCESS;
    }
    // Five tokens: number, separator, number, the same separator, number.
    norm_token *s2 = t->prev, *n2 = s2 ? s2->prev : nullptr, *s1 = n2 ? n2->prev : nullptr,
               *n1 = s1 ? s1->prev : nullptr;
    if (n1 && is_date_separator(s1) && text_is(s2, s1->text) && digits_only(t->text) && digits_only(n2->text) &&
        digits_only(n1->text)) {
        auto mark = [&](norm_token *day, norm_token *month_token, norm_token *year) {
            day->token_class = FR_CLASS_DATE_DAY;
            month_token->token_class = FR_CLASS_DATE_MONTH;
            year->token_class = FR_CLASS_DATE_YEAR;
            s1->token_class = FR_CLASS_DATE_SEPARATOR;
            s2->token_class = FR_CLASS_DATE_SEPARATOR;
        };
        // The three orders are tried in turn: day-month-year, month-day-year when the middle
        // number is 13..31, and year-month-day. Day-month wins when both numbers are 1..12. For
        // example, "12/25/2024" gives day 25 and month 12.
        if (is_year(t->text) && number_in(n2->text, 2, 1, 12) && number_in(n1->text, 2, 1, 31)) mark(n1, n2, t);
        else if (is_year(t->text) && number_in(n2->text, 2, 13, 31) && number_in(n1->text, 2, 1, 12)) mark(n2, n1, t);
        else if (number_in(t->text, 2, 1, 31) && is_year(n1->text) && number_in(n2->text, 2, 1, 12)) mark(t, n2, n1);
        return QX_STATUS_SUCCESS;
    }
    // A four-digit year after a tagged month becomes a year, as in "14 juillet 2024".
    if (is_year(t->text) && class_is(p1, FR_CLASS_DATE_MONTH)) t->token_class = FR_CLASS_DATE_YEAR;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_date(norm_token *t) {
    const uint32_t c = t->token_class;
    qx_status_t st;
    if (c == FR_CLASS_DATE_MONTH) {
        norm_token *n1 = token_next_word(t), *n2 = token_next_word(n1);
        // A month followed by a separator and a day, as in a year-month-day date, renders nothing
        // itself. The day reads the month's name instead.
        if (class_is(n1, FR_CLASS_DATE_SEPARATOR) && class_is(n2, FR_CLASS_DATE_DAY)) return QX_STATUS_SUCCESS;
        qx_string name;
        month_words(t, &name);
        return name.empty() ? QX_STATUS_SUCCESS : set_rendered(t, name);
    }
    if (c == FR_CLASS_DATE_YEAR) {
        // When class_pattern_match holds at the year, the year renders nothing itself. The day
        // token four words on reads it after the month.
        if (class_pattern_match(&fr_class_roles, t, 0)) return QX_STATUS_SUCCESS;
        qx_string words;
        if ((st = number_words(t->text, fr_gender(t), &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, words);
    }
    if (c != FR_CLASS_DATE_DAY) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    // The day drops a leading zero, and "1" reads PREMIER. Other days are read with the stored
    // gender.
    if (s[0] == '0' && s[1]) s++;
    qx_string day;
    if (strcmp(s, "1") == 0) day = "PREMIER";
    else if ((st = number_words(s, fr_gender(t), &day)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
    norm_token *p1 = token_prev_word(t), *p2 = token_prev_word(p1);
    // The month is the word just before the day or two words back, across a separator.
    norm_token *month = class_is(p1, FR_CLASS_DATE_MONTH) ? p1 : class_is(p2, FR_CLASS_DATE_MONTH) ? p2 : nullptr;
    if (!month) return set_rendered(t, day);
    qx_string name;
    month_words(month, &name);
    qx_string out = join(day, name);
    norm_token *year = prev_word_n(t, 4);
    // In year-month-day order the year sits four words before the day. The day then renders its
    // number, the month name and the year words.
    if (class_is(year, FR_CLASS_DATE_YEAR) && class_pattern_match(&fr_class_roles, year, 0)) {
        qx_string words;
        if ((st = number_words(year->text, fr_gender(year), &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, join(out, words));
    }
    norm_token *n1 = token_next_word(t), *n2 = token_next_word(n1);
    const bool year_follows =
        class_is(n1, FR_CLASS_DATE_YEAR) || (class_is(n1, FR_CLASS_DATE_SEPARATOR) && class_is(n2, FR_CLASS_DATE_YEAR));
    // Day and month render together on the day only when a year follows. Otherwise the day token
    // is not rendered here.
    return year_follows ? set_rendered(t, out) : QX_STATUS_SUCCESS;
}

qx_status_t fr_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out) {
    *out = nullptr;
    // The hour comes from time_hour over count tokens. An unknown or out-of-range hour falls back
    // to the text "AM" or "PM".
    const int h = time_hour(first, count, FR_CLASS_TIME_HOUR);
    if (h < 0 || h > 24) return hand_out_text(afternoon ? "PM" : "AM", out);
    // An hour above 12, or any PM, reads DE L'APRÈS-MIDI, so 7 PM and 14 AM both do. Otherwise it
    // reads DU MATIN.
    return hand_out_text(h > 12 || afternoon ? "DE L'APRÈS-MIDI" : "DU MATIN", out);
}

