// German written-to-spoken rules for symbols, letters mixed with digits,
// abbreviations and single letters followed by a period.
#include <string.h>

#include "base/containers.h"
#include "textnorm/european/german/de_forward_support.h"
#include "textnorm/language_helpers.h"

using namespace de_fwd;

namespace {


int32_t abbreviation_row(const qx_string &written) {
    for (int32_t i = 0; i < DE_ABBREVIATION_COUNT; i++)
        if (written == DE_ABBREVIATIONS[i].first) return i;
    return -1;
}

bool is_line_break(const norm_token *t) { return text_is(t, "\n"); }

size_t longest_abbreviation() {
    static const size_t longest = [] {
        size_t n = 0;
        for (const de_pair_row &r : DE_ABBREVIATIONS) n = strlen(r.first) > n ? strlen(r.first) : n;
        return n;
    }();
    return longest;
}

// First token of the written word that ends at `last`: after the nearest
// space or line break before it, then past leading symbols and apostrophes.
// NULL when the text from there to `last` is longer than any written
// abbreviation, so a long run of periods is not walked again and again.
norm_token *word_start(norm_token *last) {
    size_t length = strlen(last->text);
    norm_token *s = last;
    while (s->prev && !is_space(s->prev) && !is_line_break(s->prev)) {
        s = s->prev;
        length += strlen(s->text);
        if (length > longest_abbreviation() && s->token_class != DE_CLASS_SYMBOL &&
            s->token_class != DE_CLASS_APOSTROPHE)
            return nullptr;
    }
    while (s != last && (s->token_class == DE_CLASS_SYMBOL || s->token_class == DE_CLASS_APOSTROPHE)) s = s->next;
    return s;
}

// Upper-cased texts of first..last; empty when longer than any written
// abbreviation (so a long run of periods is not upper-cased again and again).
qx_status_t collected_text(const norm_token *first, const norm_token *last, qx_string *out) {
    const size_t longest = longest_abbreviation();
    out->clear();
    size_t length = 0;
    for (const norm_token *p = first;; p = p->next) {
        length += strlen(p->text);
        if (length > longest) return QX_STATUS_SUCCESS;
        if (p == last) break;
    }
    qx_string joined;
    for (const norm_token *p = first;; p = p->next) {
        joined += p->text;
        if (p == last) break;
    }
    return text_upper_copy(joined.c_str(), out, nullptr);
}

}  // namespace

qx_status_t de_tag_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 1.5f) || !t->text[0]) return QX_STATUS_SUCCESS;
    int matched = 0;
    int32_t length = 0;
    qx_status_t st = match_symbol_prefix(LANG_DE, t->text, &matched, &length);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SYMBOL_MATCH);
    if (matched && (size_t)length == strlen(t->text)) t->token_class = DE_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_symbol(norm_token *t) {
    if (t->token_class != DE_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    if (const char *w = times_divide_words(t, "MAL", "GETEILT DURCH")) return set_rendered(t, w);
    for (const de_symbol_row &r : DE_SYMBOLS) {
        if (strcmp(r.symbol, t->text) != 0) continue;
        qx_status_t st = set_rendered(t, r.spoken);
        if (st == QX_STATUS_SUCCESS && r.punctuation) t->token_class = CLASS_PUNCTUATION;
        return st;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_tag_alphanumeric(language_analyser *, norm_token *t, token_list *list) {
    const char *s = t->text;
    const size_t n = strlen(s);
    if (n < 2) return QX_STATUS_SUCCESS;
    if (below(t, 0.5f)) {
        bool letter = false, digit = false, other = false;
        for (size_t i = 0; i < n; i++) {
            if (is_digit(s[i])) digit = true;
            else if (is_ascii_letter(s[i])) letter = true;
            else other = true;
        }
        if (letter && digit && !other) t->token_class = DE_CLASS_ALPHANUMERIC;
    }
    if (t->token_class != DE_CLASS_ALPHANUMERIC || n <= 2) return QX_STATUS_SUCCESS;
    // Trailing era letters (300BC, 44AD, 200BCE) are spelled after the number.
    size_t letters = 0;
    const char last = s[n - 1];
    if (n > 3 && s[n - 3] == 'B' && s[n - 2] == 'C' && (last == 'C' || last == 'D' || last == 'E')) letters = 3;
    else if ((last == 'C' || last == 'D' || last == 'E') && (s[n - 2] == 'A' || s[n - 2] == 'B')) letters = 2;
    if (!letters || !is_digits_prefix(s, (int32_t)(n - letters))) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)(n - letters), t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    t->token_class = CLASS_CARDINAL;
    t->next->token_class = DE_CLASS_SPELLED_LETTER;
    return QX_STATUS_SUCCESS;
}

size_t de_decade_digits(const char *s) {
    size_t n = 0;
    while (is_digit(s[n])) n++;
    if (strcmp(s + n, "er") != 0 && strcmp(s + n, "ern") != 0) return 0;
    if ((n != 2 && n != 4) || s[0] == '0' || s[n - 1] != '0') return 0;
    return n;
}

qx_status_t de_verbalise_alphanumeric(norm_token *t) {
    if (t->token_class == DE_CLASS_ALPHANUMERIC) {
        // A decade reads as its tens (1990er: NEUNZIGER, 80ern: ACHTZIGERN),
        // one of another century as its year (1890er, 2010er).
        const size_t n = de_decade_digits(t->text);
        if (!n) return QX_STATUS_SUCCESS;
        qx_string digits(t->text, n), words, tail;
        if (n == 4 && digits[0] == '1' && digits[1] == '9' && digits[2] != '0') digits = digits.substr(2);
        qx_status_t st = QX_STATUS_SUCCESS;
        if (digits.size() == 4 && digits[0] == '1') {
            // In hundreds, as a year: ACHTZEHNHUNDERTNEUNZIGER.
            st = number_words(digits.substr(0, 2).c_str(), 0, &words);
            words += "HUNDERT";
            if (st == QX_STATUS_SUCCESS && digits[2] != '0') st = number_words(digits.substr(2).c_str(), 0, &tail);
        } else {
            st = number_words(digits.c_str(), 0, &words);
        }
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, words + tail + (t->text[n + 2] ? "ERN" : "ER"));
    }
    if (t->token_class == DE_CLASS_SPELLED_DIGIT) {
        qx_status_t st = token_render_digits(de_number_to_words, DIGIT_MODE, t);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RENDER_SPELLED_DIGIT);
    }
    if (t->token_class != DE_CLASS_SPELLED_LETTER) return QX_STATUS_SUCCESS;
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u, nullptr);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, u) : st;
}

qx_status_t de_tag_abbreviation(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 5.0f) || !text_is(t, ".")) return QX_STATUS_SUCCESS;
    norm_token *first = word_start(t);
    qx_string written;
    qx_status_t st = first ? collected_text(first, t, &written) : QX_STATUS_SUCCESS;
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t row = abbreviation_row(written);
    if (row < 0) {
        // "Z. B.": the word before this one also ends in a lone period.
        norm_token *before = prev_word(t);
        norm_token *earlier = before ? prev_word(before) : nullptr;
        if (!earlier || earlier == before || !text_is(earlier, ".")) return QX_STATUS_SUCCESS;
        first = word_start(earlier);
        if (!first) return QX_STATUS_SUCCESS;
        st = collected_text(first, t, &written);
        if (st != QX_STATUS_SUCCESS) return st;
        row = abbreviation_row(written);
        if (row < 0) return QX_STATUS_SUCCESS;
    }
    if (first != t) {
        qx_string text;
        for (const norm_token *p = first;; p = p->next) {
            text += p->text;
            if (p == t) break;
        }
        norm_token *kept = nullptr;
        st = token_span_replace_join_source(list, text.c_str(), first, t, &kept);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE_JOIN_SOURCE);
    }
    t->token_class = DE_CLASS_ABBREVIATION;
    t->table_index = row;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_abbreviation(norm_token *t) {
    if (t->token_class != DE_CLASS_ABBREVIATION || t->table_index < 0 || t->table_index >= DE_ABBREVIATION_COUNT)
        return QX_STATUS_SUCCESS;
    return set_rendered(t, DE_ABBREVIATIONS[t->table_index].second);
}

namespace {

// A number glued to letters that no rule read as a unit, a currency, a time
// or a decade (5000mAh, 1080p) is cut in two: the number reads as a number
// and the letters as they read alone. The ending of a decade that is none
// (5er, 1991er) stays spelled with its number.
qx_status_t cut_number_from_letters(language_analyser *a, norm_token *t, token_list *list) {
    const char *s = t->text;
    size_t k = 0;
    while (is_digit(s[k])) k++;
    if (k == 0 || !s[k] || de_decade_digits(s)) return QX_STATUS_SUCCESS;
    for (const char *c = s + k; *c; c++)
        if (!is_ascii_letter(*c)) return QX_STATUS_SUCCESS;
    if (strcmp(s + k, "er") == 0 || strcmp(s + k, "ern") == 0) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)k, t, list);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *letters = t->next;
    t->token_class = CLASS_NONE;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_DE_RETAG_PIECE);
    if (t->token_class == CLASS_CARDINAL && strlen(t->text) == 3 && (st = de_join_number_groups(t, list)) != QX_STATUS_SUCCESS)
        return fail(st, STEP_JOIN_DIGIT_GROUPS);
    letters->token_class = CLASS_NONE;
    if ((st = dispatch_tag(a, letters, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_DE_RETAG_PIECE);
    return QX_STATUS_SUCCESS;
}

}  // namespace

// The last rule in the class order: after it, a token still read character
// by character that is a number glued to letters is cut (see above), and a
// scale word after an amount with its currency before it (MRD., read as one
// by the abbreviation rule) takes that currency.
qx_status_t de_tag_period_letter(language_analyser *a, norm_token *t, token_list *list) {
    if (t->token_class == DE_CLASS_ALPHANUMERIC) return cut_number_from_letters(a, t, list);
    bool scale = false;
    tag_scale_after_amount(&DE_AMOUNT_BEFORE_SCALE, t, &scale);
    if (scale) return QX_STATUS_SUCCESS;
    if (!below(t, 2.0f) || !text_is(t, ".") || !t->prev) return QX_STATUS_SUCCESS;
    norm_token *letter = t->prev;
    if (strlen(letter->text) != 1) return QX_STATUS_SUCCESS;
    int ok = 0;
    qx_status_t st = is_spellable_letters(a->info, letter->text, &ok);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_PERIOD_LETTER);
    if (ok) {
        letter->token_class = DE_CLASS_INITIAL;
        t->token_class = DE_CLASS_INITIAL_PERIOD;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_period_letter(norm_token *) { return QX_STATUS_SUCCESS; }

