// English tag rules (written to spoken): each rule recognises a written form
// and gives its tokens their classes, splitting or merging tokens on the way.
// A merge always keeps the token being tagged as the surviving token, so the
// callers' pointer to it stays valid.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/english/english.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"
#include "textnorm/unit_trie.h"

namespace {

// Both helpers are bound to EN_TAG_PRIORITY. Every rule below gates itself with below(t, weight)
// before it changes a class, and tag_weight is handed only to the shared punctuation helper.
constexpr auto tag_weight = class_weight_in<EN_TAG_PRIORITY>;
constexpr auto below = weighs_below_in<EN_TAG_PRIORITY>;

// A value of at most `limit` written as 1..`max_len` digits.
bool small_number(const char *s, size_t max_len, uint64_t limit) {
    const size_t n = strlen(s);
    // Length is checked before the digits, so an empty text or one longer than max_len is rejected
    // at once. "0" and "00" pass here, which is why is_day and is_month_number exclude them.
    return n >= 1 && n <= max_len && is_all_digits(s) && !digits_exceed(s, limit);
}
// A year is exactly four digits without a leading zero: "1990" passes, while "0990" and "199" do
// not.
bool is_year_text(const char *s) { return strlen(s) == 4 && is_all_digits(s) && s[0] != '0'; }
// A year ending in 0 or a tens number from 20 up, then a lower-case s.
bool is_decade(const char *s) {
    const size_t n = strlen(s);
    // Example "1990s": n is 5 and the last two characters are "0s", so d is "1990", a year. "80s"
    // gives d "80", two digits starting at 2 or above. "10s" fails because its first digit is
    // below 2, and "1995s" fails at the '0' test.
    if (n < 3 || s[n - 1] != 's' || s[n - 2] != '0') return false;
    const qx_string d(s, n - 1);
    return is_year_text(d.c_str()) || (d.size() == 2 && is_digit(d[0]) && d[0] >= '2');
}

bool is_separator_text(const char *s) { return is_number_separator(s, true); }

// Checks that u, from digits_from on, is digits followed by a two-letter upper-case suffix that
// agrees with the last digit d and the digit before it, tt. With a single digit, tt is the
// character before digits_from (the sign in "-1ST") or 0. So "21ST" passes, "11ST" fails because
// tt is '1', "11TH" passes and "3RD" passes with tt 0.
bool ordinal_suffix_ok(const qx_string &u, size_t digits_from) {
    const size_t n = u.size();
    // At least one digit plus the two suffix letters are needed, so the tens lookup below never
    // reaches before digits_from.
    if (n < digits_from + 3) return false;
    for (size_t i = digits_from; i < n - 2; i++)
        if (!is_digit(u[i])) return false;
    const char d = u[n - 3];
    const char tt = n - 3 > digits_from ? u[n - 4] : (digits_from > 0 ? u[digits_from - 1] : 0);
    const qx_string s = u.substr(n - 2);
    if (s == "ST") return d == '1' && tt != '1';
    if (s == "ND") return d == '2' && tt != '1';
    if (s == "RD") return d == '3' && tt != '1';
    if (s == "TH") return tt == '1' || (d != '1' && d != '2' && d != '3');
    return false;
}

// u is compared as a whole, so the caller must upper-case the word first. The table runs past
// TWELVE up to FIFTY.
bool number_word_to_twelve(const qx_string &u) {
    static const char *const W[] = {"ONE",      "TWO",      "THREE",     "FOUR",     "FIVE",     "SIX",
                                    "SEVEN",    "EIGHT",    "NINE",      "TEN",      "ELEVEN",   "TWELVE",
                                    "THIRTEEN", "FOURTEEN", "FIFTEEN",   "SIXTEEN",  "SEVENTEEN", "EIGHTEEN",
                                    "NINETEEN", "TWENTY",   "THIRTY",    "FORTY",    "FIFTY"};
    for (const char *w : W)
        if (u == w) return true;
    return false;
}

bool is_am_pm(const char *s) {
    // Only all-lower or all-upper markers match here, while is_am_pm_any_case also takes mixed
    // forms such as "Pm" and reads exactly two characters.
    return strcmp(s, "am") == 0 || strcmp(s, "pm") == 0 || strcmp(s, "AM") == 0 || strcmp(s, "PM") == 0;
}
bool is_am_pm_any_case(const char *s) {
    return strlen(s) == 2 && (s[0] == 'a' || s[0] == 'A' || s[0] == 'p' || s[0] == 'P') && (s[1] == 'm' || s[1] == 'M');
}

// A day or month value of a numeric date (1..31 or 1..12, one or two digits),
// or a month name already tagged.
bool is_day(const norm_token *t) { return small_number(t->text, 2, 31) && strcmp(t->text, "0") && strcmp(t->text, "00"); }
// Excluding "0" and "00", which small_number accepts, keeps a day to 1..31 and a month to 1..12 in
// one or two digits, so "03" is a month.
bool is_month_number(const norm_token *t) { return small_number(t->text, 2, 12) && strcmp(t->text, "0") && strcmp(t->text, "00"); }
// A token that the month-name loop of en_tag_date already classed also counts, so a separated date
// may mix a name with numbers.
bool is_month(const norm_token *t) { return is_month_number(t) || t->token_class == EN_CLASS_DATE_MONTH; }

// Classes of a telephone number: area code, digit group, separator.
constexpr telephone_classes EN_TELEPHONE = telephone_classes{}
    .with_area(EN_CLASS_PHONE_AREA)
    .with_digits(EN_CLASS_PHONE_GROUP)
    .with_separator(EN_CLASS_PHONE_SEPARATOR);

}  // namespace

// Runs only while below(t, 1) holds and hands the token to tag_letter_word. A failure goes back
// through fail with STEP_TAG_LETTER_WORD.
qx_status_t en_tag_word(language_analyser *a, norm_token *t, token_list *) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    qx_status_t st = tag_letter_word(a->info, t);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_TAG_LETTER_WORD);
}

qx_status_t en_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    // Any token that carries a pronunciation takes CLASS_CUSTOM, whatever its text. The weight 100
    // passed here is far above the 0.5 to 11 the other rules pass.
    if (below(t, 100) && t->pronunciation) t->token_class = CLASS_CUSTOM;
    return QX_STATUS_SUCCESS;
}

qx_status_t en_tag_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return tag_punctuation_mark(a, t, tag_weight, EN_CLASS_APOSTROPHE);
}

// Walks left from t over pairs of a "," token and a digit group. Each inner group must be a
// three-digit cardinal, and the walk ends at the group whose previous word opens a number; the
// span from that group to t is then merged. Example 1,234,567 with t at 567: 234 is an inner
// group, 1 opens, and the five tokens become one.
qx_status_t en_join_number_groups(norm_token *t, token_list *list) {
    // A "+" before the first group is the sign of a number the telephone
    // rule left a cardinal (+5,000 €).
    auto opens = [](const norm_token *p) {
        return !p || p->space_after || text_is(p, "-") || text_is(p, "/") || opens_number(p) || text_is(p, "'") ||
               text_is(p, "+");
    };
    const norm_token *p = token_prev_word(t);
    // When the word before t already opens a number, t is the first group and there is nothing to
    // join.
    if (opens(p)) return QX_STATUS_SUCCESS;
    norm_token *cur = t;
    while (true) {
        norm_token *comma = cur->prev;
        // Any break in the comma-and-group chain ends the walk without a merge, so "1 234" or a
        // group with no comma before it stays as tagged.
        if (!comma || strcmp(comma->text, ",") != 0) return QX_STATUS_SUCCESS;
        norm_token *g = comma->prev;
        if (!g) return QX_STATUS_SUCCESS;
        if (opens(token_prev_word(g))) {
            const size_t n = strlen(g->text);
            const uint32_t c = g->token_class;
            // The sign counts in a negative's length, so "-12" (3) and "-123" (4) qualify. A
            // leading "1234" rejects the whole chain.
            bool ok = (c == CLASS_CARDINAL && n <= 3) || (c == CLASS_NEGATIVE && n <= 4);
            if (c == EN_CLASS_MONEY || c == EN_CLASS_NEGATIVE_MONEY) {
                // For negative money the first byte is skipped as the sign before the currency
                // character is checked. A character with no valid UTF-8 length is an invariant
                // error rather than a non-match.
                const char *cc = g->text + (c == EN_CLASS_NEGATIVE_MONEY && g->text[0] ? 1 : 0);
                if (!utf8_char_len(cc)) {
                    error_push(&ERR_INVARIANT);
                    error_push_step(STEP_INVALID_CHARACTER);
                    return QX_STATUS_INVALID_ARGUMENT;
                }
                ok = true;
            }
            if (!ok) return QX_STATUS_SUCCESS;
            qx_status_t st = token_span_merge(&EN_MERGE_CALLBACKS, g, t, list);
            return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_SPAN_MERGE);
        }
        // Inner groups must be exactly three-digit cardinals: in 1,23,456 the walk stops at 23 and
        // nothing is merged.
        if (g->token_class != CLASS_CARDINAL || strlen(g->text) != 3) return QX_STATUS_SUCCESS;
        cur = g;
    }
}

// Only all-digit tokens become cardinals. A three-digit token then joins its earlier groups only
// when the number ends at it, so a chain such as 1,234,567 is joined once, from its last group,
// rather than at every group on the way. The end is reported by token_at_boundary, with "." passed
// to it, or by a glued percent sign.
qx_status_t en_tag_digits(language_analyser *a, norm_token *t, token_list *list) {
    if (!is_all_digits(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = CLASS_CARDINAL;
    int end = 0;
    qx_status_t st = token_at_boundary(a->language, &en_class_set, EN_BOUNDARIES.number_end, t, ".", &end);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_BOUNDARY);
    // A percent sign written on the last group ends the number too (2,500%).
    if (!t->space_after && text_is(t->next, "%")) end = 1;
    if (end && strlen(t->text) == 3) {
        st = en_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_NUMBER_GROUPS);
    }
    return QX_STATUS_SUCCESS;
}

// Passed to tag_number_range as the rule applied to the parts of a range; it adds the below(t, 1)
// gate to en_tag_digits.
qx_status_t en_tag_cardinal(language_analyser *a, norm_token *t, token_list *list) {
    return below(t, 1) ? en_tag_digits(a, t, list) : QX_STATUS_SUCCESS;
}

qx_status_t en_tag_range(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    // A second part with a leading zero counts no range (555-0134): the
    // groups are a telephone number's, read digit by digit.
    int flag = 0;
    int32_t at = 0;
    is_digits_sep_digits(t->text, '-', &flag, &at);
    // at is read only when flag is set, and the character after it must be '0' with at least one
    // more after that. So "555-0134" is cut into phone groups, while "5-0" lacks the third
    // character and is still read as a range.
    if (flag && t->text[at + 1] == '0' && t->text[at + 2]) {
        qx_status_t st = token_cut_at_separators(t, list, '-', EN_CLASS_PHONE_GROUP, EN_CLASS_PHONE_SEPARATOR, nullptr);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RETOKENIZE);
    }
    return tag_number_range(en_tag_cardinal, a, t, list);
}

// Works on an upper-cased copy, so "21st" and "21ST" read alike; the token's text is not changed.
qx_status_t en_tag_ordinal(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    // A size above 2 rules out a bare suffix such as "TH". ordinal_suffix_ok then checks the
    // digits and their agreement with the suffix.
    if (u.size() <= 2 || !ordinal_suffix_ok(u, 0)) return QX_STATUS_SUCCESS;
    // Values above fifteen nines are left for other rules.
    if (digits_exceed(u.substr(0, u.size() - 2).c_str(), 999999999999999ULL)) return QX_STATUS_SUCCESS;
    t->token_class = EN_CLASS_ORDINAL;
    // A five-character ordinal is a three-digit group with its suffix, such as "000TH" of 1,000TH.
    // When nothing, a space or an apostrophe follows it, it is the last group, and the earlier
    // groups are joined to it.
    if ((!t->next || t->space_after || text_is(t->next, "'")) && u.size() == 5) {
        st = en_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_NUMBER_GROUPS);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t en_tag_negative_ordinal(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 1) || t->text[0] != '-') return QX_STATUS_SUCCESS;
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    // The sign makes digits_from 1, so "-1ST" takes its tt from the sign and passes. substr(1,
    // size - 3) below keeps only the digits between the sign and the suffix, so "-21ST" gives
    // "21".
    if (u.size() <= 3 || !ordinal_suffix_ok(u, 1)) return QX_STATUS_SUCCESS;
    if (digits_exceed(u.substr(1, u.size() - 3).c_str(), 999999999999999ULL)) return QX_STATUS_SUCCESS;
    t->token_class = EN_CLASS_NEGATIVE_ORDINAL;
    return QX_STATUS_SUCCESS;
}

qx_status_t en_tag_symbol(language_analyser *a, norm_token *t, token_list *) {
    if (!below(t, 1) || !t->text[0]) return QX_STATUS_SUCCESS;
    int m = 0;
    int32_t len = 0;
    qx_status_t st = match_symbol_prefix(a->language, t->text, &m, &len);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SYMBOL_MATCH);
    // The token becomes a symbol only when the matched prefix length equals the whole text. A
    // symbol with more characters after it is left alone.
    if (m && (size_t)len == strlen(t->text)) t->token_class = EN_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

// Tags the digits after a dot and the dot itself. For "3.14", tokenised as 3, ., 14, the rule runs
// on 14. The dot must touch the digits, and the token before the dot must be absent, spaced off,
// or a cardinal, negative or space token, so a word glued to the dot as in "v.2" blocks it.
qx_status_t en_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 4) || !digits_only(t->text)) return QX_STATUS_SUCCESS;
    norm_token *p = t->prev;
    if (!p || strcmp(p->text, ".") != 0 || p->space_after) return QX_STATUS_SUCCESS;
    const norm_token *pp = p->prev;
    if (pp && !pp->space_after && !class_in(pp, CLASS_CARDINAL, CLASS_NEGATIVE, EN_CLASS_SPACE))
        return QX_STATUS_SUCCESS;
    t->token_class = EN_CLASS_DECIMAL_DIGITS;
    p->token_class = EN_CLASS_DECIMAL_POINT;
    return QX_STATUS_SUCCESS;
}

// Works in two steps. First, a token of ASCII letters and digits only, with both present, becomes
// alphanumeric when below(t, 0.5) holds. Then any alphanumeric token longer than two characters
// that is digits followed by an era suffix is split; the suffix match is case-sensitive and
// upper-case only.
qx_status_t en_tag_alphanumeric(language_analyser *, norm_token *t, token_list *list) {
    const size_t n = strlen(t->text);
    if (n < 2) return QX_STATUS_SUCCESS;
    if (below(t, 0.5f)) {
        bool letter = false, digit = false, other = false;
        for (const char *p = t->text; *p; p++) {
            if (is_digit(*p)) digit = true;
            else if (is_ascii_letter(*p)) letter = true;
            else other = true;
        }
        if (letter && digit && !other) t->token_class = EN_CLASS_ALPHANUMERIC;
    }
    if (t->token_class != EN_CLASS_ALPHANUMERIC || n <= 2) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    if (is_digit(s[n - 1]) || is_digit(s[n - 2])) return QX_STATUS_SUCCESS;
    size_t suffix = 0;
    const char last = s[n - 1], before = s[n - 2];
    // Last C, D or E after A or B gives AC, AD, AE, BC, BD or BE; BCE needs its own branch because
    // its second-last letter is C. Example "500BC": n is 5, suffix is 2, the prefix "500" is
    // digits, and the split at 3 gives 500 (cardinal) and BC (spelled letters).
    if ((last == 'C' || last == 'D' || last == 'E') && (before == 'A' || before == 'B')) suffix = 2;
    else if (last == 'E' && before == 'C' && n > 3 && s[n - 3] == 'B') suffix = 3;
    // The part before the suffix must be all digits, so "5XBC" is not split.
    if (!suffix || n <= suffix || !is_digits_prefix(s, (int32_t)(n - suffix))) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)(n - suffix), t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    t->token_class = CLASS_CARDINAL;
    t->next->token_class = EN_CLASS_SPELLED_LETTER;
    return QX_STATUS_SUCCESS;
}

// Handles units in five ways, in order: a known unit word after a number or another unit word, a
// decade that looks like a number with an s, digits glued to a unit (5km), a glued ratio (5m/s),
// and a lone slash between two unit words. Each lookup goes through unit_of, where -1 means no
// unit and any other value is stored as table_index.
qx_status_t en_tag_unit(language_analyser *a, norm_token *t, token_list *list) {
    qx_status_t st;
    if (below(t, 4)) {
        norm_token *p = token_prev_word(t);
        norm_token *q = p ? token_prev_word(p) : nullptr;
        int32_t u = -1;
        if ((st = unit_of(a, t->text, &u)) != QX_STATUS_SUCCESS) return st;
        if (u >= 0) {
            int32_t up = -1, uq = -1;
            // After a number, only the unit is tagged. After a plain word, the pair is tagged only
            // when that word is a unit too. Across a URL dot, the word before the dot must be a
            // unit.
            if (class_in(p, CLASS_CARDINAL, CLASS_NEGATIVE, EN_CLASS_DECIMAL_DIGITS)) {
                t->token_class = EN_CLASS_UNIT;
                t->table_index = u;
            } else if (class_is(p, CLASS_WORD)) {
                if ((st = unit_of(a, p->text, &up)) != QX_STATUS_SUCCESS) return st;
                if (up >= 0) {
                    t->token_class = p->token_class = EN_CLASS_UNIT;
                    t->table_index = u;
                    p->table_index = up;
                }
            } else if (class_is(p, EN_CLASS_URL_DOT) && class_is(q, CLASS_WORD)) {
                if ((st = unit_of(a, q->text, &uq)) != QX_STATUS_SUCCESS) return st;
                if (uq >= 0) {
                    t->token_class = q->token_class = EN_CLASS_UNIT;
                    t->table_index = u;
                    q->table_index = uq;
                }
            }
            // A unit word that follows an earlier unit, directly or across one word, joins that
            // chain even with no number before it.
            if (t->token_class != EN_CLASS_UNIT && (class_is(p, EN_CLASS_UNIT) || class_is(q, EN_CLASS_UNIT))) {
                t->token_class = EN_CLASS_UNIT;
                t->table_index = u;
            }
        }
    }
    const char *s = t->text;
    const size_t n = strlen(s);
    // d0 skips a leading minus, so "-5km" scans its digits from index 1; the minus stays on the
    // number piece after the split.
    const size_t d0 = s[0] == '-' ? 1 : 0;
    // A decade (1990s, 80s): the s makes the plural, it is no unit.
    if (below(t, 4) && is_decade(s)) {
        t->token_class = EN_CLASS_DATE_YEAR;
        return QX_STATUS_SUCCESS;
    }
    if (below(t, 4) && n >= 2 && is_digit(s[d0])) {
        // k ends at the first non-digit: for "1500km" it is 4, and "km" is the text looked up.
        size_t k = d0;
        while (k < n && is_digit(s[k])) k++;
        int32_t u = -1;
        if (k < n && (st = unit_of(a, s + k, &u)) != QX_STATUS_SUCCESS) return st;
        if (k < n && u >= 0) {
            if ((st = token_split_at((int32_t)k, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
            norm_token *unit = t->next;
            // dispatch_tag retags the number piece from scratch and may change it. The unit is
            // tagged only if the piece ends numeric, and a three-digit piece first joins its
            // earlier groups, as with the 500 of 1,500km.
            if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_EN_RETAG_PIECE);
            if (t->token_class == CLASS_CARDINAL && strlen(t->text) == 3 &&
                (st = en_join_number_groups(t, list)) != QX_STATUS_SUCCESS)
                return fail(st, STEP_JOIN_NUMBER_GROUPS);
            if (class_in(t, CLASS_CARDINAL, CLASS_NEGATIVE, EN_CLASS_DECIMAL_DIGITS)) {
                unit->token_class = EN_CLASS_UNIT;
                unit->table_index = u;
            }
            return QX_STATUS_SUCCESS;
        }
        // The slash is searched from the second character and must leave at least one character
        // after it. For "5m/s", n is 4 and the slash is at 2, which is within n - 2, so "s" is the
        // unit looked up.
        const char *slash = n >= 3 ? strchr(s + 1, '/') : nullptr;
        if (slash && (size_t)(slash - s) <= n - 2) {
            if ((st = unit_of(a, slash + 1, &u)) != QX_STATUS_SUCCESS) return st;
            if (u < 0) return QX_STATUS_SUCCESS;
            // Splitting at the slash leaves "5m" in t and "/s" in sl. Retagging t may split it
            // again, so the unit before the slash is found afterwards as sl->prev instead of being
            // assumed to be t.
            if ((st = token_split_at((int32_t)(slash - s), t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
            norm_token *sl = t->next;
            if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_EN_RETAG_PIECE);
            if ((st = token_split_first_byte(sl, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
            sl->token_class = EN_CLASS_UNIT_PER;
            sl->next->token_class = EN_CLASS_UNIT;
            sl->next->table_index = u;
            norm_token *before = sl->prev;
            if (before && before->token_class != EN_CLASS_UNIT) {
                int32_t ub = -1;
                if ((st = unit_of(a, before->text, &ub)) != QX_STATUS_SUCCESS) return st;
                if (ub >= 0) {
                    before->token_class = EN_CLASS_UNIT;
                    before->table_index = ub;
                }
            }
            return QX_STATUS_SUCCESS;
        }
    }
    // A stand-alone slash reads as per only when the words on both sides match a unit's symbol,
    // singular or plural in EN_UNITS after upper-casing.
    if (below(t, 2) && strcmp(t->text, "/") == 0 && t->prev && t->next) {
        auto unit_word = [](const qx_string &w) {
            for (const en_unit_row &r : EN_UNITS)
                if (text_equals(w, r.symbol) || text_equals(w, r.singular) || text_equals(w, r.plural)) return true;
            return false;
        };
        qx_string ub, ua;
        if ((st = text_upper_copy(t->prev->text, &ub)) != QX_STATUS_SUCCESS) return st;
        if ((st = text_upper_copy(t->next->text, &ua)) != QX_STATUS_SUCCESS) return st;
        if (unit_word(ub) && unit_word(ua)) t->token_class = EN_CLASS_UNIT_PER;
    }
    return QX_STATUS_SUCCESS;
}

// Five written forms are tried in turn. Each of the first four returns as soon as it matches; the
// last falls through to the common return.
qx_status_t en_tag_time(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 3)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const size_t n = strlen(s);
    norm_token *colon = t->prev;
    norm_token *hour = colon ? colon->prev : nullptr;
    // after_hour holds when t comes right after a ':' that follows a cardinal. Both colon-based
    // forms below need it.
    const bool after_hour = text_is(colon, ":") && class_is(hour, CLASS_CARDINAL);
    // 12:30
    if (n == 2 && is_all_digits(s) && after_hour && !digits_exceed(hour->text, 24) && !digits_exceed(s, 60)) {
        // Accepts hours up to 24 and minutes up to 60 as digits_exceed judges them. Only two-digit
        // minutes qualify, so "12:5" is not read as a time here.
        hour->token_class = EN_CLASS_TIME_HOUR;
        colon->token_class = EN_CLASS_TIME_COLON;
        t->token_class = EN_CLASS_TIME_MINUTES;
        return QX_STATUS_SUCCESS;
    }
    // 7 PM, 12:30 PM, SEVEN PM
    if (is_am_pm(s) && t->prev && t->prev->join_state == JOIN_SPACE && t->prev->prev) {
        // The marker must follow a space-joined token, and the token before that must already be a
        // time, a cardinal of one or two digits up to 12 that starts its word, or a number word,
        // as in "7 PM", "12:30 PM" or "seven pm".
        const norm_token *h = t->prev->prev;
        bool ok = class_is(h, EN_CLASS_TIME_MINUTES) || class_is(h, EN_CLASS_TIME_HOUR);
        if (!ok && class_is(h, CLASS_CARDINAL) && small_number(h->text, 2, 12) && is_space_or_end(h->prev)) ok = true;
        if (!ok && h->token_class == CLASS_WORD) {
            qx_string u;
            qx_status_t st = text_upper_copy(h->text, &u);
            if (st != QX_STATUS_SUCCESS) return st;
            ok = number_word_to_twelve(u);
        }
        if (ok) {
            // The marker is upper-cased in place, so later readers see only AM or PM.
            qx_status_t st = utf8_upper_in_place(t->text);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_UPPER_CASE);
            t->token_class = EN_CLASS_TIME_AM_PM;
            return QX_STATUS_SUCCESS;
        }
    }
    // 7 a.m. (written as the tokens a . m .)
    if (strcmp(s, ".") == 0 && t->prev && text_is(t->prev->prev, ".") && t->prev->prev->prev) {
        // t is the final dot. Going back come m, the first dot d1, the a or p letter ap, the space
        // sp and the hour h, so "7 a.m." needs six tokens, and the four from ap to t are replaced
        // by one token reading AM or PM.
        norm_token *m = t->prev, *d1 = m->prev, *ap = d1->prev;
        norm_token *sp = ap->prev;
        const norm_token *h = sp ? sp->prev : nullptr;
        const bool letters = (strcmp(m->text, "m") == 0 || strcmp(m->text, "M") == 0) &&
                             (strcmp(ap->text, "a") == 0 || strcmp(ap->text, "A") == 0 ||
                              strcmp(ap->text, "p") == 0 || strcmp(ap->text, "P") == 0);
        if (letters && sp && sp->join_state == JOIN_SPACE && h &&
            ((class_is(h, CLASS_CARDINAL) && small_number(h->text, 2, 12)) || class_is(h, EN_CLASS_TIME_MINUTES) ||
             class_is(h, EN_CLASS_TIME_HOUR))) {
            const char *marker = (ap->text[0] == 'a' || ap->text[0] == 'A') ? "AM" : "PM";
            norm_token *kept = nullptr;
            qx_status_t st = token_span_replace_join_source(list, marker, ap, t, &kept);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
            kept->token_class = EN_CLASS_TIME_AM_PM;
            return QX_STATUS_SUCCESS;
        }
    }
    // 12:30pm
    if (n == 4 && is_digits_prefix(s, 2) && is_am_pm_any_case(s + 2) && after_hour && !digits_exceed(hour->text, 24)) {
        // Only the first two characters are minutes, capped at 59. "12:30pm" splits into 30 and
        // pm, and the marker is then upper-cased.
        const char mm[3] = {s[0], s[1], 0};
        if (!digits_exceed(mm, 59)) {
            qx_status_t st = token_split_at(2, t, list);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
            hour->token_class = EN_CLASS_TIME_HOUR;
            colon->token_class = EN_CLASS_TIME_COLON;
            t->token_class = EN_CLASS_TIME_MINUTES;
            t->next->token_class = EN_CLASS_TIME_AM_PM;
            if ((st = utf8_upper_in_place(t->next->text)) != QX_STATUS_SUCCESS) return fail(st, STEP_UPPER_CASE);
            return QX_STATUS_SUCCESS;
        }
    }
    // 7pm, 12pm
    if ((n == 3 || n == 4) && is_digits_prefix(s, (int32_t)(n - 2)) && is_am_pm_any_case(s + n - 2)) {
        // Accepts hours up to 12 only. "7pm" gives h "7" and splits into 7 and a marker whose text
        // is replaced, so it ends as 7 PM.
        const qx_string h(s, n - 2);
        if (!digits_exceed(h.c_str(), 12)) {
            const char *marker = (s[n - 2] == 'a' || s[n - 2] == 'A') ? "AM" : "PM";
            qx_status_t st = token_split_at((int32_t)(n - 2), t, list);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
            // mem_strdup copies the marker. A null result returns tn_out_of_memory with the token
            // already split.
            char *text = mem_strdup(marker);
            if (!text) return tn_out_of_memory();
            token_set_text(t->next, text);
            t->token_class = EN_CLASS_TIME_HOUR;
            t->next->token_class = EN_CLASS_TIME_AM_PM;
        }
    }
    return QX_STATUS_SUCCESS;
}

// Accepts exactly one slash, with an optionally negative digit run on each side: "3/4" and "-1/2"
// pass, while "1/2/3" and "1/" do not. Both sides are retagged separately, and the slash becomes a
// fraction slash only when both end numeric.
qx_status_t en_tag_fraction(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 2)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const char *slash = strchr(s, '/');
    if (!slash || strchr(slash + 1, '/')) return QX_STATUS_SUCCESS;
    auto run = [](const char *b, const char *e) {
        if (b < e && *b == '-') b++;
        if (b >= e) return false;
        for (; b < e; b++)
            if (!is_digit(*b)) return false;
        return true;
    };
    if (!run(s, slash) || !run(slash + 1, s + strlen(s))) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)(slash - s), t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *sl = t->next;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_EN_RETAG_PIECE);
    if ((st = token_split_first_byte(sl, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *den = sl->next;
    if ((st = dispatch_tag(a, den, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_EN_RETAG_PIECE);
    // The tokens beside the slash are read after both retaggings, since either may have changed
    // the pieces.
    if (class_in(sl->prev, CLASS_CARDINAL, CLASS_NEGATIVE, EN_CLASS_DECIMAL_DIGITS) &&
        class_in(sl->next, CLASS_CARDINAL, CLASS_NEGATIVE, EN_CLASS_DECIMAL_DIGITS))
        sl->token_class = EN_CLASS_FRACTION_SLASH;
    return QX_STATUS_SUCCESS;
}

// The first pass marks a dot or colon glued on both sides as a URL separator; a dot also must not
// come before a quote, apostrophe, newline or another dot. Then keywords from EN_WEB_KEYWORDS, and
// a domain after a dot, are matched in upper case.
qx_status_t en_tag_url(language_analyser *, norm_token *t, token_list *) {
    qx_status_t st;
    if (below(t, 1) && t->prev && t->next) {
        const norm_token *p = t->prev, *x = t->next;
        if (strcmp(t->text, ".") == 0 && !text_is(p, " ") && !text_is(p, ".") && !p->space_after &&
            !text_is(x, " ") && !text_is(x, "\n") && !text_is(x, "\"") && !text_is(x, ".") && !text_is(x, "'") &&
            !t->space_after)
            t->token_class = EN_CLASS_URL_DOT;
        else if (strcmp(t->text, ":") == 0 && !text_is(p, " ") && !p->space_after && !text_is(x, " ") &&
                 !text_is(x, "\n") && !t->space_after)
            t->token_class = EN_CLASS_URL_COLON;
    }
    if (!below(t, 11)) return QX_STATUS_SUCCESS;
    qx_string u;
    if ((st = text_upper_copy(t->text, &u)) != QX_STATUS_SUCCESS) return st;
    if (below(t, 10)) {
        for (const char *k : EN_WEB_KEYWORDS)
            if (text_equals(u, k)) {
                t->token_class = EN_CLASS_URL_KEYWORD;
                return QX_STATUS_SUCCESS;
            }
    }
    norm_token *p = t->prev;
    // A domain match also turns the dot before it into a URL dot, even a dot the first pass
    // skipped. table_index keeps the position in EN_DOMAINS, and the first match wins.
    if (p && (p->token_class == EN_CLASS_URL_DOT || (strcmp(p->text, ".") == 0 && !p->space_after))) {
        for (int32_t i = 0; i < (int32_t)std::size(EN_DOMAINS); i++)
            if (text_equals(u, EN_DOMAINS[i])) {
                t->token_class = EN_CLASS_URL_DOMAIN;
                t->table_index = i;
                p->token_class = EN_CLASS_URL_DOT;
                break;
            }
    }
    return QX_STATUS_SUCCESS;
}

// Compares text with each scale word one character at a time, taking each letter as written or
// OR-ed with 0x20. So "million", "MILLION" and "MilLion" all match, and the text must end exactly
// where the word ends.
bool en_amount_scale_word(const char *text) {
    for (const char *w : {"THOUSAND", "MILLION", "BILLION", "TRILLION"}) {
        size_t i = 0;
        while (w[i] && (text[i] == w[i] || text[i] == (char)(w[i] | 0x20))) i++;
        if (!w[i] && !text[i]) return true;
    }
    return false;
}

namespace {

// Every scale word starts with T, M or B (either case): the rest is looked at
// only then.
bool amount_scale_word(const norm_token *t) {
    const char c = (char)(t->text[0] | 0x20);
    return (c == 't' || c == 'm' || c == 'b') && en_amount_scale_word(t->text);
}

// A scale word after an amount written with its currency ($3.2 billion, 5$
// million) takes the currency; the cents of $3.2 are its decimal part.
constexpr amount_before_scale EN_AMOUNT_BEFORE_SCALE = amount_before_scale{}
    .with_scale_word(amount_scale_word)
    .with_prev_word(token_prev_word)
    .with_decimal_mark(".")
    .with_money_class(EN_CLASS_MONEY)
    .with_negative_money_class(EN_CLASS_NEGATIVE_MONEY)
    .with_decimal_mark_class(EN_CLASS_DECIMAL_POINT)
    .with_decimal_digits_class(EN_CLASS_DECIMAL_DIGITS)
    .with_currency_class(EN_CLASS_CURRENCY)
    .with_currency_count(EN_CURRENCY_COUNT)
    .with_digits_first(true);

}  // namespace

// Tries the written forms in order and stops at the first that fits. The order is: a scale word
// after an amount, currency then digits, sign then currency then digits, sign then digits then
// currency, digits then a currency that ends the text, cents after a dot, and a currency word
// after a number. Invalid UTF-8 is refused before any of them.
qx_status_t en_tag_money(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 5)) return QX_STATUS_SUCCESS;
    if (!utf8_is_valid(t->text)) {
        error_push(&ERR_INVARIANT);
        error_push_step(STEP_INVALID_CHARACTER);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    bool done = false;
    tag_scale_after_amount(&EN_AMOUNT_BEFORE_SCALE, t, &done);
    if (done) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const size_t n = strlen(s);
    size_t klen = 0;
    int32_t key = currency_prefix(EN_CURRENCY_KEYS, s, &klen);
    // $5, -$5, -5$
    if (key >= 0 && digits_only(s + klen)) {
        t->token_class = EN_CLASS_MONEY;
        t->table_index = key;
        return QX_STATUS_SUCCESS;
    }
    if (s[0] == '-') {
        key = currency_prefix(EN_CURRENCY_KEYS, s + 1, &klen);
        if (key >= 0 && digits_only(s + 1 + klen)) {
            t->token_class = EN_CLASS_NEGATIVE_MONEY;
            t->table_index = key;
            return QX_STATUS_SUCCESS;
        }
        size_t k = 1;
        while (k < n && is_digit(s[k])) k++;
        // For "-5$", k runs past the digits. At least one digit and some text must remain, and
        // that text must be exactly a key.
        if (k > 1 && k < n && (key = currency_exact(EN_CURRENCY_KEYS, s + k)) >= 0) {
            t->token_class = EN_CLASS_NEGATIVE_MONEY;
            t->table_index = key;
            return QX_STATUS_SUCCESS;
        }
    }
    // 5€, 5USD: digits, then a key that ends the text and starts at the first
    // character that begins any key.
    if (is_digit(s[0])) {
        int32_t found = -1;
        size_t at = 0;
        // The scan stops at the first position where any key begins. If that key runs to the end
        // of the text, the amount is found; otherwise found becomes -2 and nothing is tagged.
        // Positions where no key starts, such as a comma, are skipped, so "5,000€" finds € at
        // index 5.
        for (size_t i = 1; i < n; i += 1) {
            if (is_digit(s[i])) continue;
            size_t kl = 0;
            const int32_t k = currency_prefix(EN_CURRENCY_KEYS, s + i, &kl);
            if (k < 0) continue;
            if (i + kl == n) {
                found = k;
                at = i;
            } else {
                // Another currency key starts earlier: not an amount.
                found = -2;
            }
            break;
        }
        // A range glued to its currency (10-20€) is cut into its amounts.
        if (found >= 0 && is_glued_range_of(s)) return QX_STATUS_SUCCESS;
        if (found >= 0) {
            const bool digits_then_key = is_digits_prefix(s, (int32_t)at);
            // An amount that follows a cardinal and a dot with no spaces ("1", ".", "50€") is that
            // number's decimal part. It is merged only when exactly two digits come before the
            // key, so "1.5€" stays as tokens. The merge keeps t with text "1.50€" and money or
            // negative money according to the number's class.
            norm_token *dot = t->prev;
            norm_token *num = dot ? dot->prev : nullptr;
            if (text_is(dot, ".") && !dot->space_after &&
                class_in(num, CLASS_CARDINAL, CLASS_NEGATIVE, CLASS_NEGATIVE) && !num->space_after && digits_then_key) {
                if (at != 2) return QX_STATUS_SUCCESS;
                const uint32_t c = num->token_class == CLASS_CARDINAL ? EN_CLASS_MONEY : EN_CLASS_NEGATIVE_MONEY;
                qx_string joined = qx_string(num->text) + "." + s;
                qx_status_t st = token_span_replace(list, joined.c_str(), t->source_text, num, t, nullptr);
                if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
                t->token_class = c;
                t->table_index = found;
                return QX_STATUS_SUCCESS;
            }
            t->token_class = EN_CLASS_MONEY;
            t->table_index = found;
            int end = 0;
            qx_status_t st = token_at_boundary(a->language, &en_class_set, EN_BOUNDARIES.amount_end, t, ".", &end);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_BOUNDARY);
            // A three-digit amount at the end of a number, such as "000€" of 5,000€, pulls in its
            // earlier groups. at is 3 only when the key starts after exactly three characters, and
            // digits_then_key confirms they are digits.
            if (end && at == 3 && digits_then_key && (st = en_join_number_groups(t, list)) != QX_STATUS_SUCCESS)
                return fail(st, STEP_JOIN_NUMBER_GROUPS);
            return QX_STATUS_SUCCESS;
        }
    }
    // $1.05 written as $1 . 05: the cents join the amount.
    if (n == 2 && is_all_digits(s)) {
        // Here t is the two-digit cents after a dot that touches an amount already tagged as
        // money: "$1", ".", "05" become "$1.05" with the amount's class and currency index.
        norm_token *dot = t->prev;
        norm_token *amount = dot ? dot->prev : nullptr;
        if (text_is(dot, ".") && !dot->space_after &&
            class_in(amount, EN_CLASS_MONEY, EN_CLASS_NEGATIVE_MONEY, EN_CLASS_NEGATIVE_MONEY) &&
            !amount->space_after) {
            const uint32_t c = amount->token_class;
            const int32_t idx = amount->table_index;
            qx_string joined = qx_string(amount->text) + "." + s;
            qx_status_t st = token_span_replace(list, joined.c_str(), t->source_text, amount, t, nullptr);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
            t->token_class = c;
            t->table_index = idx;
            return QX_STATUS_SUCCESS;
        }
    }
    // 5 USD
    if ((key = currency_exact(EN_CURRENCY_KEYS, s)) >= 0) {
        const norm_token *p = token_prev_word(t);
        // A currency word is tagged only right after a number; elsewhere "USD" keeps whatever
        // class it had.
        if (class_in(p, CLASS_CARDINAL, CLASS_NEGATIVE, EN_CLASS_DECIMAL_DIGITS)) {
            t->token_class = EN_CLASS_CURRENCY;
            t->table_index = key;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t en_tag_abbreviation(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 5) || strcmp(t->text, ".") != 0) return QX_STATUS_SUCCESS;
    // Made at the first period a rule reads: the longest row is measured once.
    static const abbreviation_tagging TAGGING = abbreviation_tagging{}
                                                    .with_rows(EN_ABBREVIATIONS)
                                                    .with_count((int32_t)std::size(EN_ABBREVIATIONS))
                                                    .with_longest(longest_written(EN_ABBREVIATIONS))
                                                    .with_symbol_class(EN_CLASS_SYMBOL)
                                                    .with_apostrophe_class(EN_CLASS_APOSTROPHE)
                                                    .with_abbreviation_class(EN_CLASS_ABBREVIATION)
                                                    .with_upper_copy(text_upper_copy);
    return tag_abbreviation_at_period(&TAGGING, t, list);
}

// Whether text is a percent sign, a degree sign (° or º, which may carry its
// scale: °C), a currency, a unit or the first unit of a ratio (km/h).
qx_status_t is_measure_text(language_analyser *a, const char *text, bool *yes) {
    // The two byte comparisons test only the start of the text, so a degree sign with a scale
    // letter after it ("°C") also counts.
    const bool degree = strncmp(text, "\xC2\xB0", 2) == 0 || strncmp(text, "\xC2\xBA", 2) == 0;
    if (strcmp(text, "%") == 0 || degree || currency_exact(EN_CURRENCY_KEYS, text) >= 0) {
        *yes = true;
        return QX_STATUS_SUCCESS;
    }
    // For a ratio, only the part before the first slash is looked up: "km/h" asks for "km".
    const char *slash = strchr(text, '/');
    const qx_string unit = slash ? qx_string(text, (size_t)(slash - text)) : qx_string(text);
    int32_t u = -1;
    // yes reflects the lookup even when unit_of fails, and the failing status is returned for the
    // caller to check.
    qx_status_t st = unit_of(a, unit.c_str(), &u);
    *yes = u >= 0;
    return st;
}

// Digits after "+" followed by a decimal part, a percent sign, a unit or a
// currency (+12 %, +3.5, +5 km) are a signed quantity, not the country code
// of a telephone number; so are digits with their groups (+5,000 €,
// +1,234.5 %, +1,500km), where what follows the last group decides.
qx_status_t signed_quantity(language_analyser *a, const norm_token *t, bool *yes) {
    *yes = false;
    // Only digits right after a "+" token are examined. yes starts false, so each early return
    // means the text is not a signed quantity.
    if (!text_is(t->prev, "+") || !is_all_digits(t->text)) return QX_STATUS_SUCCESS;
    const char *glued = nullptr;
    const norm_token *last = last_digit_group(t, ",", &glued);
    // When glued text is reported, it alone decides: all ASCII letters mean a unit such as mAh;
    // anything else is checked as a measure.
    if (glued) {
        // Letters written on the number are read as a unit the tables do
        // not know (+5,000mAh); the marks that close the word are not part
        // of it.
        const qx_string x(glued, without_closing_marks(glued));
        *yes = true;
        for (size_t i = 0; i < x.size() && *yes; i++) *yes = is_ascii_letter(x[i]);
        return *yes ? QX_STATUS_SUCCESS : is_measure_text(a, x.c_str(), yes);
    }
    const norm_token *n = last->next;
    if (!n) return QX_STATUS_SUCCESS;
    // A decimal part, unless further groups follow as in a dotted number.
    const norm_token *d = n->next;
    // A dot and digits glued to the last group form a decimal part. It counts unless another dot
    // and a token starting with a digit follow, as in the dotted number +1.234.567.
    if (!last->space_after && text_is(n, ".") && !n->space_after && d && is_all_digits(d->text)) {
        *yes = d->space_after || !text_is(d->next, ".") || !d->next->next || !is_digit(d->next->next->text[0]);
        return QX_STATUS_SUCCESS;
    }
    // A decimal part with a percent sign or a unit written on it, not cut
    // off yet (+3.5%, +3.5km), or with only the marks that close the word
    // ((+3.5)). A currency written on it makes an amount only with two
    // digits, its cents (+1,000.50€), as the money rule reads it.
    if (!last->space_after && text_is(n, ".") && !n->space_after && d && is_digit(d->text[0])) {
        // Example "+3.5km": digits is 1 and rest is "km". "+3.5)" has only closing marks, so yes
        // is set at once. With a currency, "+1,000.50€" passes with two digits, while "+1,000.5€"
        // is left false for the telephone rule.
        const size_t digits = strspn(d->text, "0123456789");
        const char *rest = d->text + digits;
        *yes = !rest[strspn(rest, ").,;:!?]")];
        if (*yes) return QX_STATUS_SUCCESS;
        const qx_string x(rest, without_closing_marks(rest));
        if (digits != 2 && currency_exact(EN_CURRENCY_KEYS, x.c_str()) >= 0) return QX_STATUS_SUCCESS;
        return is_measure_text(a, x.c_str(), yes);
    }
    // One space token between the number and the next word is skipped, so "+12 %" reads "%".
    if (text_is(n, " ")) n = n->next;
    if (!n || !n->text[0]) return QX_STATUS_SUCCESS;
    // The next word is not cut yet: the marks that close it (€), %.) are
    // not part of the measure.
    const qx_string word(n->text, without_closing_marks(n->text));
    return is_measure_text(a, word.c_str(), yes);
}

// A signed quantity stops the rule before any telephone tagging. Otherwise tag_telephone_start
// gets the first chance, and continuation groups and separators are looked for only when it takes
// nothing.
qx_status_t en_tag_telephone(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 2)) return QX_STATUS_SUCCESS;
    bool signed_number = false;
    qx_status_t sst = signed_quantity(a, t, &signed_number);
    if (sst != QX_STATUS_SUCCESS || signed_number) return sst;
    bool taken = false;
    qx_status_t st = tag_telephone_start(&EN_TELEPHONE, t, list, &taken);
    if (st != QX_STATUS_SUCCESS || taken) return st;
    const char *s = t->text;
    // The rest of a number after an area code: (555) 123-4567, or digit
    // groups joined by "." or "-" after such a start.
    const norm_token *p = token_prev_word(t);
    // Digits become a group right after an area code, or after a separator that follows a group.
    // In "(555) 123-4567", 123 becomes a group first; once "-" is a separator, 4567 follows.
    if (digits_only(s) && (class_is(p, EN_CLASS_PHONE_AREA) || (class_is(t->prev, EN_CLASS_PHONE_SEPARATOR) &&
                                                                class_is(t->prev->prev, EN_CLASS_PHONE_GROUP)))) {
        t->token_class = EN_CLASS_PHONE_GROUP;
        return QX_STATUS_SUCCESS;
    }
    if ((strcmp(s, "-") == 0 || strcmp(s, ".") == 0) && class_is(t->prev, EN_CLASS_PHONE_GROUP) && t->next &&
        digits_only(t->next->text)) {
        // The walk skips back over the whole chain of groups and separators and any space-joined
        // tokens. The separator is accepted only if the chain starts at an area code or a '+'.
        const norm_token *q = t->prev;
        while (q && (q->token_class == EN_CLASS_PHONE_GROUP || q->token_class == EN_CLASS_PHONE_SEPARATOR)) q = q->prev;
        while (q && q->join_state == JOIN_SPACE) q = q->prev;
        if (class_is(q, EN_CLASS_PHONE_AREA) || text_is(q, "+")) t->token_class = EN_CLASS_PHONE_SEPARATOR;
    }
    return QX_STATUS_SUCCESS;
}

// Covers, in order, month names, a whole numeric date in one token, three parts joined by one
// repeated separator, a day after a month, and a year after a date. The first form that fits
// returns.
qx_status_t en_tag_date(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 5)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    // Month names.
    for (int32_t i = 0; i < (int32_t)std::size(EN_MONTH_NAMES); i++) {
        if (!text_equals(s, EN_MONTH_NAMES[i])) continue;
        t->token_class = EN_CLASS_DATE_MONTH;
        t->table_index = i;
        norm_token *p = token_prev_word(t);
        // A day number just before the name ("5 March") is tagged at the same time. table_index
        // holds the name's position in EN_MONTH_NAMES.
        if (class_is(p, CLASS_CARDINAL) && is_day(p)) p->token_class = EN_CLASS_DATE_DAY;
        return QX_STATUS_SUCCESS;
    }
    // One token holding a whole numeric date: split it; the pieces are
    // classified as the rule reaches them.
    if (is_digit(s[0])) {
        const char *a = s;
        size_t g[3] = {0, 0, 0};
        char sep = 0;
        int parts = 0;
        bool ok = true, month_name = false;
        // The loop records the length of each of the first three parts in g and requires every
        // separator to be the same character. Non-digits are allowed only in the second part,
        // which marks a month name. "2024-03-15" gives g {4, 2, 2}, sep '-' and three parts.
        for (const char *p = a; ok; p++) {
            if (*p == '-' || *p == '/' || *p == '.' || !*p) {
                if (parts < 3) g[parts] = (size_t)(p - a);
                if (*p && sep && *p != sep) ok = false;
                if (*p) sep = *p;
                parts++;
                a = p + 1;
                if (!*p) break;
            } else if (!is_digit(*p)) {
                if (parts != 1) ok = false;
                month_name = true;
            }
        }
        // in(v, x, y) is true when v equals x or y; it is not a range, so in(g[2], 2, 4) takes
        // two- or four-digit years only.
        auto in = [](size_t v, size_t x, size_t y) { return v == x || v == y; };
        if (ok && parts == 3) {
            bool fits;
            if (month_name) {
                const char *mid = strchr(s, sep) + 1;
                qx_string m(mid, g[1]);
                fits = false;
                for (const char *name : EN_MONTH_NAMES) fits = fits || m == name;
                fits = fits && in(g[0], 1, 2) && in(g[2], 2, 4);
            } else {
                // Two numeric layouts fit. One has day or month first and a two- or four-digit
                // year last ("15/03/24"). The other has a two- or four-digit year first, then two
                // parts of one or two digits. With a month name, the middle part must equal an
                // entry of EN_MONTH_NAMES character for character.
                fits = (in(g[0], 1, 2) && in(g[1], 1, 2) && in(g[2], 2, 4)) ||
                       (g[0] == 2 && in(g[1], 1, 2) && in(g[2], 1, 2)) || (g[0] == 4 && in(g[1], 1, 2) && in(g[2], 1, 2));
            }
            if (fits) {
                norm_token *last = nullptr;
                // The cut pieces all start as cardinals. The loop resets a non-digit piece (the
                // month name) to CLASS_NONE so the month-name loop can claim it when the rule
                // reaches it.
                qx_status_t st = token_cut_at_separators(t, list, sep, CLASS_CARDINAL, CLASS_NONE, &last);
                if (st != QX_STATUS_SUCCESS) return fail(st, STEP_RETOKENIZE);
                for (norm_token *p = t;; p = p->next) {
                    if (p->token_class == CLASS_CARDINAL && !is_all_digits(p->text)) p->token_class = CLASS_NONE;
                    if (p == last) break;
                }
                return QX_STATUS_SUCCESS;
            }
        }
    }
    // A sep B sep C, C being this token.
    norm_token *s2 = t->prev, *b = s2 ? s2->prev : nullptr, *s1 = b ? b->prev : nullptr, *a = s1 ? s1->prev : nullptr;
    // s1 and s2 must be the same separator text: "2024-03-15" as five tokens matches, while
    // "2024-03/15" does not.
    if (a && is_separator_text(s1->text) && strcmp(s1->text, s2->text) == 0) {
        if (is_year_text(a->text) && is_month(b) && is_day(t)) {
            a->token_class = EN_CLASS_DATE_YEAR;
            b->token_class = EN_CLASS_DATE_MONTH;
            // A numeric month stores its value minus one, so "03" gives index 2.
            if (is_month_number(b)) b->table_index = atoi(b->text) - 1;
            t->token_class = EN_CLASS_DATE_DAY;
            s1->token_class = s2->token_class = EN_CLASS_DATE_SEPARATOR;
            return QX_STATUS_SUCCESS;
        }
        if (is_year_text(t->text)) {
            norm_token *day = nullptr, *month = nullptr;
            // With the year last, a numeric month first wins: "03/04/2024" is read as month 3, day
            // 4. "13/04/2024" cannot have a month first, so it becomes day 13, month 4.
            if (is_month(a) && a->token_class != EN_CLASS_DATE_MONTH && is_day(b) &&
                b->token_class != EN_CLASS_DATE_MONTH)
                month = a, day = b;
            else if (is_day(a) && a->token_class != EN_CLASS_DATE_MONTH && is_month(b)) day = a, month = b;
            if (day && month) {
                day->token_class = EN_CLASS_DATE_DAY;
                if (month->token_class != EN_CLASS_DATE_MONTH) month->table_index = atoi(month->text) - 1;
                month->token_class = EN_CLASS_DATE_MONTH;
                t->token_class = EN_CLASS_DATE_YEAR;
                s1->token_class = s2->token_class = EN_CLASS_DATE_SEPARATOR;
                return QX_STATUS_SUCCESS;
            }
        }
    }
    norm_token *p = token_prev_word(t);
    // A day after a month.
    if (class_is(p, EN_CLASS_DATE_MONTH)) {
        if (t->token_class == CLASS_CARDINAL && is_day(t)) {
            t->token_class = EN_CLASS_DATE_DAY;
            return QX_STATUS_SUCCESS;
        }
        qx_string u;
        qx_status_t st = text_upper_copy(s, &u);
        if (st != QX_STATUS_SUCCESS) return st;
        // An ordinal day has three or four characters and a value up to 31. "5TH" and "21ST" pass;
        // "32ND" is over 31, and "11ST" fails the suffix check.
        if (u.size() >= 3 && u.size() <= 4 && ordinal_suffix_ok(u, 0) && !digits_exceed(u.substr(0, u.size() - 2).c_str(), 31)) {
            t->token_class = EN_CLASS_DATE_DAY;
            return QX_STATUS_SUCCESS;
        }
    }
    // A year after a date.
    if (is_year_text(s)) {
        const norm_token *pp = p ? token_prev_word(p) : nullptr;
        // A year is tagged after a month ("March 2024"), after a day and a comma, or after a day
        // that is not itself preceded by a date separator.
        if (class_is(p, EN_CLASS_DATE_MONTH) || (text_is(p, ",") && class_is(pp, EN_CLASS_DATE_DAY)) ||
            (class_is(t->prev, EN_CLASS_DATE_DAY) && !class_is(t->prev->prev, EN_CLASS_DATE_SEPARATOR)) ||
            (class_is(p, EN_CLASS_DATE_DAY) && !class_is(p->prev, EN_CLASS_DATE_SEPARATOR)))
            t->token_class = EN_CLASS_DATE_YEAR;
    }
    return QX_STATUS_SUCCESS;
}

namespace {

// A number glued to letters that no rule read as a unit, a currency, a time
// or an ordinal (5000mAh, 1080p) is cut in two: the number reads as a number
// and the letters as they read alone. An ordinal suffix that does not fit
// its number (11ST) stays spelled with it.
qx_status_t cut_number_from_letters(language_analyser *a, norm_token *t, token_list *list) {
    const char *s = t->text;
    size_t k = 0;
    while (is_digit(s[k])) k++;
    // Needs at least one digit and something after it, all ASCII letters: "1080p" qualifies, while
    // "123" and "12a3" do not.
    if (k == 0 || !s[k]) return QX_STATUS_SUCCESS;
    for (const char *c = s + k; *c; c++)
        if (!is_ascii_letter(*c)) return QX_STATUS_SUCCESS;
    if (strlen(s + k) == 2) {
        // & ~0x20 upper-cases both letters, so "st", "St" and "ST" are all held back as an ordinal
        // suffix.
        const char pair[3] = {(char)(s[k] & ~0x20), (char)(s[k + 1] & ~0x20), 0};
        for (const char *suffix : {"ST", "ND", "RD", "TH"})
            if (strcmp(pair, suffix) == 0) return QX_STATUS_SUCCESS;
    }
    qx_status_t st = token_split_at((int32_t)k, t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *letters = t->next;
    // Both pieces are cleared to CLASS_NONE before dispatch_tag, so the alphanumeric class of the
    // whole token does not carry over. A three-digit number piece also joins its earlier groups.
    t->token_class = CLASS_NONE;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_EN_RETAG_PIECE);
    if (t->token_class == CLASS_CARDINAL && strlen(t->text) == 3 && (st = en_join_number_groups(t, list)) != QX_STATUS_SUCCESS)
        return fail(st, STEP_JOIN_NUMBER_GROUPS);
    letters->token_class = CLASS_NONE;
    if ((st = dispatch_tag(a, letters, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_EN_RETAG_PIECE);
    return QX_STATUS_SUCCESS;
}

}  // namespace

// The last rule in the class order: after it, a token still read character
// by character that is a number glued to letters is cut (see above).
qx_status_t en_tag_period_letter(language_analyser *a, norm_token *t, token_list *list) {
    // Alphanumeric tokens go to the cut whatever their weight. Other tokens go on only if they are
    // a "." with a token before it.
    if (t->token_class == EN_CLASS_ALPHANUMERIC) return cut_number_from_letters(a, t, list);
    if (!below(t, 2) || strcmp(t->text, ".") != 0 || !t->prev) return QX_STATUS_SUCCESS;
    norm_token *l = t->prev;
    // Only a single ASCII letter before the dot can be an initial: "J." becomes an initial and its
    // period when is_spellable_letters agrees.
    if (strlen(l->text) != 1 || !is_ascii_letter(l->text[0])) return QX_STATUS_SUCCESS;
    int ok = 0;
    qx_status_t st = is_spellable_letters(a->info, l->text, &ok);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_PERIOD_LETTER);
    if (ok) {
        l->token_class = EN_CLASS_INITIAL;
        t->token_class = EN_CLASS_INITIAL_PERIOD;
    }
    return QX_STATUS_SUCCESS;
}

