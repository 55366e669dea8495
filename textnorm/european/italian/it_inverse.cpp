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
bool is(const norm_token *t, const char *w) { return t && strcmp(upper(t), w) == 0; }
bool has_class(const norm_token *t, uint32_t c) { return t && t->token_class == c; }
// A number word, or the last digit word of a decimal.
bool ends_number(const norm_token *t) { return has_class(t, CLASS_CARDINAL) || has_class(t, IT_CLASS_DECIMAL_DIGITS); }

int scale_power(const char *w) {
    static const struct {
        const char *word;
        int power;
    } SCALES[8] = {{"MILIONE", 6},  {"MILIONI", 6},  {"MILIARDO", 9}, {"MILIARDI", 9},
                   {"BILIONE", 12}, {"BILIONI", 12}, {"MILLE", 3},    {"MILA", 3}};
    for (const auto &s : SCALES)
        if (strcmp(w, s.word) == 0) return s.power;
    return -1;
}

int decimal_digit(const char *w) {
    static const char *const DIGITS[11] = {"ZERO", "UNO",  "DUE",  "TRE",  "QUATTRO", "CINQUE",
                                           "SEI",  "SETTE", "OTTO", "NOVE", "UN"};
    for (int i = 0; i < (int)std::size(DIGITS); i++)
        if (strcmp(w, DIGITS[i]) == 0) return i == 10 ? 1 : i;
    return -1;
}

qx_status_t write_number(norm_token *t, int64_t value) { return render_as_number(t, value, STEP_WRITE_NUMBER, true); }

// t writes the sign of the operator phrase from `first`: a number before
// PER CENTO is written together with it (5%).
qx_status_t write_sign(const norm_token *first, norm_token *t, const char *sign) {
    if (is(first, "PER") && is(token_next_word(first), "CENTO")) glue_to_next(token_prev_word(first));
    return token_set_rendered(t, sign) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : QX_STATUS_OUT_OF_MEMORY;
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

}  // namespace

bool it_number_word_breaks(const norm_token *x) {
    const norm_token *p = token_prev_word(x);
    if (!p) return false;
    if (is(p, "ZERO")) return true;
    const char *w = upper(x);
    if (strcmp(w, "E") == 0) {
        const norm_token *n = token_next_word(x);
        if (!n) return true;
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
        if (strcmp(w, "ZERO") == 0 || it_thousands_word(w) != -1 || scale_power(w) > 0) t->token_class = CLASS_CARDINAL;
    }
    if (t->token_class == CLASS_CARDINAL) {
        norm_token *p = token_prev_word(t);
        norm_token *q = p ? token_prev_word(p) : nullptr;
        if (is(p, "E") && has_class(q, CLASS_CARDINAL)) p->token_class = CLASS_CARDINAL;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    norm_token *p1 = token_prev_word(t);
    const norm_token *p2 = p1 ? token_prev_word(p1) : nullptr;
    const char *w = upper(t);
    static const char *const AFTER_NUMBER[8] = {"PI\xC3\x99", "MENO", "PER", "DIVISO", "FRATTO", "FA", "\xC3\x88",
                                                "UGUALE"};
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
    if ((has_class(p, IT_CLASS_DECIMAL_DIGITS) || is(p, "VIRGOLA")) && decimal_digit(upper(t)) >= 0) {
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
        if (has_class(p, CLASS_CARDINAL)) glue_to_next(p);
        return token_set_rendered(t, ",") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : QX_STATUS_OUT_OF_MEMORY;
    }
    if (t->token_class == IT_CLASS_DECIMAL_DIGITS) {
        glue_to_next(token_prev_word(t));
        const char digit[2] = {(char)('0' + decimal_digit(upper(t))), 0};
        return token_set_rendered(t, digit) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_convert_symbol(norm_token *t) {
    if (t->token_class != IT_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    norm_token *n = token_next_word(t);
    if (is(t, "NUMERO")) {
        if (has_class(n, CLASS_CARDINAL)) {
            return token_set_rendered(t, "n\xC2\xBA") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS
                                                                          : QX_STATUS_OUT_OF_MEMORY;
        }
        return render_as_text(t, nullptr);
    }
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
    if (has_class(stop, CLASS_CARDINAL) && !it_number_word_breaks(stop)) return QX_STATUS_SUCCESS;
    norm_token *s = t;
    for (norm_token *p = token_prev_word(s); has_class(p, CLASS_CARDINAL) && !it_number_word_breaks(s);
         p = token_prev_word(s))
        s = p;
    const bool decimal_part = decimal_part_number(&DECIMALS, s);
    if (decimal_part) glue_to_next(token_prev_word(s));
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
    if (single) {
        // UN is also the article: alone before a number word that does not
        // continue it, it stays a word (UN DODICI PER CENTO).
        const norm_token *n = token_next_word(s);
        if (is(s, "UN") && has_class(n, CLASS_CARDINAL) && !is(n, "E")) return token_render_verbatim(s);
        const int64_t v = it_thousands_word(upper(s));
        if (v == 1 || v == 100) {
            const char *sign = nullptr;
            int32_t span = 0;
            const bool numeral =
                has_class(q1, CLASS_CARDINAL) || has_class(q1, IT_CLASS_SYMBOL) || has_class(r1, CLASS_CARDINAL) ||
                has_class(r1, IT_CLASS_DECIMAL_COMMA) ||
                (has_class(r1, IT_CLASS_SYMBOL) && !is(r1, "NUMERO") && it_match_operator_word(r1, &sign, &span));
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
            continue;
        } else if (v >= 1000) {
            sum += v;
            qx_status_t st = write_number(p, sum);
            if (st != QX_STATUS_SUCCESS) return st;
            sum = 0;
            power = NONE;
            continue;
        } else if (v > 0) {
            sum += v;
        } else if (k > 0) {
            if (k < power) {
                int64_t x = 1;
                for (int i = 0; i < k; i++) x *= 10;
                const int64_t r = sum % x;
                // Sums stay below 10^19: words below a thousand only
                // accumulate below the next smaller scale word.
                sum = sum - r + (r > 1 ? r : 1) * x;
                power = k;
            } else {
                norm_token *before = token_prev_word(p);
                if (before && sum > 0) {
                    qx_status_t st = write_number(before, sum);
                    if (st != QX_STATUS_SUCCESS) return st;
                }
                int64_t x = 1;
                for (int i = 0; i < k; i++) x *= 10;
                sum = x;
                power = k;
            }
        }
        if (token_next_word(p) == stop && sum > 0) return write_number(p, sum);
    }
    return QX_STATUS_SUCCESS;
}

bool it_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    return match_operator_word(&IT_OPERATOR_WORDS, t, symbol, count);
}

