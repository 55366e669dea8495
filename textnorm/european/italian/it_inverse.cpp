// Italian spoken-to-written rules: number words (compound words and scale
// words joined by E) to digits, decimals with VIRGOLA, and operator words to
// their signs between numbers.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

constexpr auto weight = class_weight_in<IT_CLASSIFY_CLASS_WEIGHTS>;

const char *upper(const norm_token *t) { return t->original_text; }
bool is(const norm_token *t, const char *w) { return t && text_equals(upper(t), w); }
// A number word, or the last digit word of a decimal.
bool ends_number(const norm_token *t) { return class_is(t, CLASS_CARDINAL) || class_is(t, IT_CLASS_DECIMAL_DIGITS); }

int scale_power(const char *w) {
    static const struct {
        const char *word;
        int power;
    } SCALES[] = {{"MILIONE", 6},  {"MILIONI", 6},  {"MILIARDO", 9}, {"MILIARDI", 9},
                  {"BILIONE", 12}, {"BILIONI", 12}, {"MILLE", 3},    {"MILA", 3}};
    static_assert(std::size(SCALES) == 8, "a row for every scale word, singular and plural");
    for (const auto &s : SCALES)
        if (text_equals(w, s.word)) return s.power;
    return -1;
}

int decimal_digit(const char *w) {
    static const char *const DIGITS[] = {"ZERO", "UNO",  "DUE",  "TRE",  "QUATTRO", "CINQUE",
                                         "SEI",  "SETTE", "OTTO", "NOVE", "UN"};
    static_assert(std::size(DIGITS) == 11, "a word for every digit, and UN");
    for (int i = 0; i < (int)std::size(DIGITS); i++)
        if (text_equals(w, DIGITS[i])) return i == 10 ? 1 : i;
    return -1;
}

qx_status_t write_number(norm_token *t, int64_t value) { return render_as_number(t, value, STEP_WRITE_NUMBER, true); }

// t writes the sign of the operator phrase from `first`: a number before
// PER CENTO is written together with it (5%).
qx_status_t write_sign(const norm_token *first, norm_token *t, const char *sign) {
    if (is(first, "PER") && is(token_next_word(first), "CENTO")) glue_to_next(token_prev_word(first));
    return token_set_rendered(t, sign) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

const char *const TIMES_SIGN = "\xC3\x97";

const operator_phrase SIGN_PHRASES[] = {
    {{"PER", "CENTO", nullptr}, "%", 1, OPERATOR_PERCENT_OR_TIMES},
    {{"MOLTIPLICATO", "PER", nullptr}, TIMES_SIGN, 2, OPERATOR_BEFORE_NUMBER},
    {{"DIVISO", "PER", nullptr}, "/", 2, OPERATOR_BEFORE_NUMBER},
    {{"UGUALE", "A", nullptr}, "=", 2, OPERATOR_BEFORE_NUMBER},
};
const operator_single SIGN_WORDS[] = {
    {"PIÙ", "+"}, {"MENO", "-"}, {"PER", TIMES_SIGN}, {"DIVISO", "/"},
    {"FRATTO", "/"}, {"FA", "="}, {"È", "="}, {"UGUALE", "="},
};
constexpr operator_words IT_OPERATOR_WORDS = operator_words{}
    .with_phrases(SIGN_PHRASES)
    .with_phrase_count((int32_t)std::size(SIGN_PHRASES))
    .with_singles(SIGN_WORDS)
    .with_single_count((int32_t)std::size(SIGN_WORDS))
    .with_decimal_comma_class(IT_CLASS_DECIMAL_COMMA)
    .with_decimal_digit_class(IT_CLASS_DECIMAL_DIGITS)
    .with_number_word_breaks(it_number_word_breaks);

bool is_fraction(const char *w) { return strcmp(w, "MEZZO") == 0 || strcmp(w, "MEZZA") == 0; }
constexpr decimal_words DECIMALS = decimal_words{}
    .with_comma_class(IT_CLASS_DECIMAL_COMMA)
    .with_digit_class(IT_CLASS_DECIMAL_DIGITS)
    .with_zero("ZERO")
    .with_number_word_breaks(it_number_word_breaks)
    .with_scale_power(scale_power)
    .with_is_fraction(is_fraction);

// Whether the number after E (up to the next E, or the word that starts
// another number) takes a scale word at least as large as the nearest one
// before E in the run: then E stands between two numbers (DUE MILIONI E TRE
// MILIONI), where it joins a smaller one (UN MILIONE E DUE UN MILIONE E TRE).
bool e_between_numbers(const norm_token *e) {
    int last = -1;
    for (const norm_token *p = token_prev_word(e); class_is(p, CLASS_CARDINAL) && !is(p, "ZERO") && last <= 0;
         p = token_prev_word(p))
        last = scale_power(upper(p));
    if (last <= 0) return false;
    const norm_token *first = token_next_word(e);
    for (const norm_token *n = first; class_is(n, CLASS_CARDINAL) && !is(n, "ZERO") && !is(n, "E");
         n = token_next_word(n)) {
        if (scale_power(upper(n)) < last) continue;
        for (const norm_token *w = token_next_word(first); w && w != token_next_word(n); w = token_next_word(w))
            if (it_number_word_breaks(w)) return false;
        return true;
    }
    return false;
}

// A word elided before a number word (DELL'OTTO, L'UNDICI), as the history
// holds it before it is cut at the apostrophe for rendering: it waits with
// the words after it as the number does (DELL'OTTO VIRGOLA CINQUE is 8,5).
bool elided_number(const char *w) {
    if (!strpbrk(w, "'\xE2")) return false;
    const char *after = nullptr;
    for (const char *p = w; *p; p++) {
        if (*p == '\'') after = p + 1;
        else if (strncmp(p, "\xE2\x80\x98", 3) == 0 || strncmp(p, "\xE2\x80\x99", 3) == 0) after = p + 3;
    }
    return after && after != w + 1 && it_thousands_word(after) != -1;
}

// UN before a word that is no number, right after a one-word operator that
// follows a number (IL SETTE È UN NUMERO PRIMO): the article; it and the
// operator stay words.
bool article_after_operator(const norm_token *un) {
    const norm_token *op = token_prev_word(un), *next = token_next_word(un);
    return is(un, "UN") && class_is(un, CLASS_CARDINAL) && next &&
           (class_is(next, CLASS_WORD) || is(next, "NUMERO")) && class_is(op, IT_CLASS_SYMBOL) &&
           !is(op, "NUMERO") && ends_number(token_prev_word(op));
}

// A plural scale word: with no number before it, it counts nothing and stays
// a word (MILIONI DI EURO).
bool plural_scale(const char *w) {
    return text_equals(w, "MILIONI") || text_equals(w, "MILIARDI") || text_equals(w, "BILIONI");
}

}  // namespace

bool it_number_word_breaks(const norm_token *x) {
    const norm_token *p = token_prev_word(x);
    if (!p) return false;
    if (is(p, "ZERO")) return true;
    const char *w = upper(x);
    if (strcmp(w, "E") == 0) {
        const norm_token *n = token_next_word(x);
        if (!n) return true;
        if (e_between_numbers(x)) return true;
        w = upper(n);
    }
    if (strcmp(w, "ZERO") == 0) return true;
    return it_thousands_word(upper(p)) != -1 && it_thousands_word(w) != -1;
}

qx_status_t it_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

qx_status_t it_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    if (weight(t) < 2.0f && !scale_word_stays(&DECIMALS, t)) {
        const char *w = upper(t);
        if (strcmp(w, "ZERO") == 0 || it_thousands_word(w) != -1 ||
            (scale_power(w) > 0 && (!plural_scale(w) || class_is(token_prev_word(t), CLASS_CARDINAL))) ||
            elided_number(w))
            t->token_class = CLASS_CARDINAL;
    }
    if (t->token_class == CLASS_CARDINAL) {
        norm_token *p = token_prev_word(t);
        norm_token *q = p ? token_prev_word(p) : nullptr;
        if (is(p, "E") && class_is(q, CLASS_CARDINAL)) p->token_class = CLASS_CARDINAL;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    norm_token *p1 = token_prev_word(t);
    const norm_token *p2 = p1 ? token_prev_word(p1) : nullptr;
    const char *w = upper(t);
    static const char *const AFTER_NUMBER[] = {"PI\xC3\x99", "MENO", "PER", "DIVISO", "FRATTO", "FA", "\xC3\x88",
                                               "UGUALE"};
    static_assert(std::size(AFTER_NUMBER) == 8, "a row for every operator word said after a number");
    if (ends_number(p1))
        for (const char *op : AFTER_NUMBER)
            if (strcmp(w, op) == 0) {
                t->token_class = IT_CLASS_SYMBOL;
                return QX_STATUS_SUCCESS;
            }
    if (p1 && ends_number(p2) &&
        (((is(p1, "MOLTIPLICATO") || is(p1, "DIVISO")) && strcmp(w, "PER") == 0) ||
         (is(p1, "UGUALE") && strcmp(w, "A") == 0))) {
        p1->token_class = IT_CLASS_SYMBOL;
        t->token_class = IT_CLASS_SYMBOL;
        return QX_STATUS_SUCCESS;
    }
    if (strcmp(w, "NUMERO") == 0) t->token_class = IT_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t it_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p) return QX_STATUS_SUCCESS;
    if ((class_is(p, IT_CLASS_DECIMAL_DIGITS) || is(p, "VIRGOLA")) && decimal_digit(upper(t)) >= 0) {
        if (is(p, "VIRGOLA")) p->token_class = IT_CLASS_DECIMAL_COMMA;
        t->token_class = IT_CLASS_DECIMAL_DIGITS;
    } else {
        // A number said after VIRGOLA is the decimal part (VIRGOLA QUINDICI).
        classify_decimal_number(&DECIMALS, t, "VIRGOLA");
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_convert_decimal(norm_token *t) {
    if (t->token_class == IT_CLASS_DECIMAL_COMMA) {
        norm_token *p = token_prev_word(t);
        if (class_is(p, CLASS_CARDINAL)) glue_to_next(p);
        return token_set_rendered(t, ",") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    }
    if (t->token_class == IT_CLASS_DECIMAL_DIGITS) {
        glue_to_next(token_prev_word(t));
        const char digit[2] = {(char)('0' + decimal_digit(upper(t))), 0};
        return token_set_rendered(t, digit) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_convert_symbol(norm_token *t) {
    if (t->token_class != IT_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    norm_token *n = token_next_word(t);
    if (is(t, "NUMERO")) {
        if (class_is(n, CLASS_CARDINAL)) {
            return token_set_rendered(t, "n\xC2\xBA") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS
                                                                          : tn_out_of_memory();
        }
        return render_as_text(t, nullptr);
    }
    if (article_after_operator(n)) return render_as_text(t, nullptr);
    const char *sign = nullptr;
    if (const norm_token *first = operator_sign_phrase(&IT_OPERATOR_WORDS, t, &sign)) return write_sign(first, t, sign);
    if (!ends_number(p)) return QX_STATUS_SUCCESS;
    int32_t span = 0;
    // A sign that stands for more words than this one is written on the last.
    if (it_match_operator_word(t, &sign, &span)) return QX_STATUS_SUCCESS;
    // No operand follows: the phrase stays in words.
    norm_token *w = t;
    for (int32_t i = 0; i < span && w; i++, w = token_next_word(w))
        if (render_as_text(w, nullptr) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    return QX_STATUS_SUCCESS;
}

qx_status_t it_convert_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    // End of the number: a following number word that continues it decides.
    norm_token *stop = token_next_word(t);
    if (class_is(stop, CLASS_CARDINAL) && !it_number_word_breaks(stop)) return QX_STATUS_SUCCESS;
    norm_token *s = t;
    for (norm_token *p = token_prev_word(s); class_is(p, CLASS_CARDINAL) && !it_number_word_breaks(s);
         p = token_prev_word(s))
        s = p;
    const bool decimal_part = decimal_part_number(&DECIMALS, s);
    if (decimal_part) glue_to_next(token_prev_word(s));
    // A number said after an elision (DELL'OTTO MILIONI) is written on its
    // last word: the elided word stays glued to it.
    norm_token *elision = s->prev;
    if (s != t && elision && !elision->space_after && token_same_source(elision, s)) {
        const size_t n = strlen(elision->text);
        if (n > 0 && elision->text[n - 1] == '\'') glue_to_next(elision);
    }
    const bool single = s == t && !decimal_part;
    norm_token *q1 = token_context_before(s);
    norm_token *q2 = q1 ? token_context_before(q1) : nullptr;
    norm_token *r1 = token_context_after(s);
    if (single && is(s, "CENTO")) {
        // CENTO ends PER CENTO: it writes the percent sign.
        const char *sign = nullptr;
        if (const norm_token *first = operator_sign_phrase(&IT_OPERATOR_WORDS, s, &sign))
            return write_sign(first, s, sign);
        if (ends_number(q2) && is(q1, "PER")) return QX_STATUS_SUCCESS;
    }
    // UN is also the article: alone before a number word that does not
    // continue it, it stays a word (UN DODICI PER CENTO), also after E (E UN
    // SETTE).
    const norm_token *after_t = token_next_word(t);
    const bool article = is(t, "UN") && class_is(after_t, CLASS_CARDINAL) && !is(after_t, "E");
    if (article && is(s, "E") && token_next_word(s) == t && !decimal_part) {
        qx_status_t st = render_as_text(s, STEP_WRITE_NUMBER);
        return st == QX_STATUS_SUCCESS ? token_render_verbatim(t) : st;
    }
    if (single) {
        if (article || article_after_operator(s)) return token_render_verbatim(s);
        const int64_t v = it_thousands_word(upper(s));
        if (v == 1 || v == 100) {
            const char *sign = nullptr;
            int32_t span = 0;
            const bool numeral =
                class_is(q1, CLASS_CARDINAL) || class_is(q1, IT_CLASS_SYMBOL) || class_is(r1, CLASS_CARDINAL) ||
                class_is(r1, IT_CLASS_DECIMAL_COMMA) ||
                (class_is(r1, IT_CLASS_SYMBOL) && !is(r1, "NUMERO") && it_match_operator_word(r1, &sign, &span));
            if (!numeral) return token_render_verbatim(s);
        }
    }
    // Conversion in segments; a compound of a thousand or more, ZERO, or a
    // scale word no smaller than the last one closes a segment.
    const int NONE = 99;
    int64_t sum = 0;
    int power = NONE;
    if (is(s, "E")) {
        qx_status_t st = render_as_text(s, nullptr);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_WRITE_NUMBER);
            return st;
        }
    }
    norm_token *last_scale = nullptr;  // of the segment
    auto ten_to = [](int k) {
        int64_t x = 1;
        for (int i = 0; i < k; i++) x *= 10;
        return x;
    };
    for (norm_token *p = s; p && p != stop; p = p->next) {
        if (p->join_state == JOIN_SPACE) continue;
        const char *w = upper(p);
        const int64_t v = it_thousands_word(w);
        const int k = scale_power(w);
        if (strcmp(w, "ZERO") == 0) {
            qx_status_t st = write_number(p, sum);
            if (st != QX_STATUS_SUCCESS) return st;
            sum = 0;
            power = NONE;
            last_scale = nullptr;
            continue;
        } else if (v >= 1000) {
            sum += v;
            // Before a smaller scale word the compound is its count
            // (DUEMILACENTO MILIARDI, MILLE MILIONI); else it ends its number.
            const norm_token *n = token_next_word(p);
            const int scale_after = n && n != stop ? scale_power(upper(n)) : -1;
            if (scale_after > 0 && scale_after < power) continue;
            qx_status_t st = write_number(p, sum);
            if (st != QX_STATUS_SUCCESS) return st;
            sum = 0;
            power = NONE;
            last_scale = nullptr;
            continue;
        } else if (v > 0) {
            sum += v;
        } else if (k > 0) {
            if (k < power) {
                const int64_t x = ten_to(k);
                const int64_t r = sum % x;
                // Sums stay below 10^19: only a count below a million
                // accumulates before the next smaller scale word.
                sum = sum - r + (r > 1 ? r : 1) * x;
                power = k;
            } else {
                // A scale word not below the last one ends the number before
                // it; the count said since the last one goes with it (DUE
                // MILIONI TRE MILIONI).
                const int64_t low = last_scale ? sum % ten_to(power) : 0;
                norm_token *end = low > 0 ? last_scale : token_prev_word(p);
                if (end && sum - low > 0) {
                    qx_status_t st = write_number(end, sum - low);
                    if (st != QX_STATUS_SUCCESS) return st;
                }
                sum = (low > 0 ? low : 1) * ten_to(k);
                power = k;
            }
            last_scale = p;
        }
        if (token_next_word(p) == stop && sum > 0) return write_number(p, sum);
    }
    return QX_STATUS_SUCCESS;
}

bool it_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    return match_operator_word(&IT_OPERATOR_WORDS, t, symbol, count);
}

