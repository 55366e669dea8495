// German spoken-to-written rules: number words (compounds below one million,
// scale words around them) to digits, decimal words, operator words and
// percent after a number.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <iterator>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/european/german/german.h"
#include "textnorm/rule_support.h"

namespace {

struct word_value {
    const char *word;
    int64_t value;
};

const word_value UNITS[] = {{"EINS", 1},      {"ZWEI", 2}, {"DREI", 3}, {"VIER", 4}, {"F\xC3\x9CNF", 5},
                            {"SECHS", 6},     {"SIEBEN", 7}, {"ACHT", 8}, {"NEUN", 9}};
static_assert(std::size(UNITS) == 9, "a word for every digit from 1 to 9");
const word_value TENS[] = {{"ZWANZIG", 20},  {"DREISSIG", 30}, {"VIERZIG", 40},  {"F\xC3\x9CNFZIG", 50},
                           {"SECHZIG", 60},  {"SIEBZIG", 70},  {"ACHTZIG", 80},  {"NEUNZIG", 90}};
static_assert(std::size(TENS) == 8, "a word for every tens digit from 2 to 9");
// Below twenty, longest first so that ACHTZEHN is not read as ACHT.
const word_value BELOW_TWENTY_DOWN[] = {
    {"NEUNZEHN", 19}, {"ACHTZEHN", 18}, {"SIEBZEHN", 17}, {"SECHZEHN", 16}, {"F\xC3\x9CNFZEHN", 15},
    {"VIERZEHN", 14}, {"DREIZEHN", 13}, {"ZW\xC3\x96LF", 12}, {"ELF", 11},   {"ZEHN", 10},
    {"NEUN", 9},      {"ACHT", 8},      {"SIEBEN", 7},    {"SECHS", 6},     {"F\xC3\x9CNF", 5},
    {"VIER", 4},      {"DREI", 3},      {"ZWEI", 2},      {"EINS", 1}};
static_assert(std::size(BELOW_TWENTY_DOWN) == 19, "a word for every number from 1 to 19");
struct scale_word {
    const char *word;
    int power;
    bool plural;
};
const scale_word SCALES[] = {{"TAUSEND", 3, false},    {"MILLION", 6, false},   {"MILLIONEN", 6, true},
                             {"MILLIARDE", 9, false},  {"MILLIARDEN", 9, true}, {"BILLION", 12, false},
                             {"BILLIONEN", 12, true}};
static_assert(std::size(SCALES) == 7, "a row for every scale word, singular and plural");
// Ten to the power of each scale word, by power.
constexpr int64_t POWERS_OF_TEN[] = {1,           10,           100,           1000,      10000,
                                     100000,      1000000,      10000000,      100000000, 1000000000,
                                     10000000000, 100000000000, 1000000000000};
static_assert(std::size(POWERS_OF_TEN) == 13, "a power of ten up to the largest scale word's");
// The operator words and the signs they are written as.
const operator_single OPERATORS[] = {{"PLUS", "+"}, {"MINUS", "-"},   {"MAL", "\xC3\x97"},
                                     {"DURCH", "/"}, {"GETEILT", "/"}, {"GLEICH", "="}};

int32_t prefix(const char *word, const char *p) {
    if (word[0] != p[0]) return 0;  // most words differ at once: no length, no compare
    const size_t n = strlen(p);
    return strncmp(word, p, n) == 0 ? (int32_t)n : 0;
}

// A count 1..9 at the start: a unit word, else EINE, else EIN.
bool unit_at_start(const char *w, int64_t *value, int32_t *length) {
    for (const auto &u : UNITS)
        if (int32_t n = prefix(w, u.word)) {
            *value = u.value;
            *length = n;
            return true;
        }
    if (int32_t n = prefix(w, "EINE")) {
        *value = 1;
        *length = n;
        return true;
    }
    if (int32_t n = prefix(w, "EIN")) {
        *value = 1;
        *length = n;
        return true;
    }
    return false;
}

const float *WEIGHTS = DE_CLASSIFY_WEIGHTS.weight;
float weight(const norm_token *t) { return class_weight(WEIGHTS, DE_CLASS_COUNT, t->token_class); }

const char *word_of(const norm_token *t) { return t->original_text; }
bool is(const norm_token *t, const char *w) { return t && text_equals(word_of(t), w); }

// Ends of a written number: a number word, or the last digit of a decimal,
// before an operator or PROZENT; a number word, or the KOMMA of a decimal
// such as ,5, after an operator.
bool ends_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == DE_CLASS_DECIMAL_DIGITS);
}
bool starts_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == DE_CLASS_DECIMAL_COMMA);
}

int scale_power(const char *w) {
    for (const auto &s : SCALES)
        if (text_equals(w, s.word)) return s.power;
    return -1;
}

bool plural_scale(const char *w) {
    for (const auto &s : SCALES)
        if (s.plural && text_equals(w, s.word)) return true;
    return false;
}

// A plural scale word counts nothing by itself: with no number before it
// (MILLIONEN VON MENSCHEN) it is a word.
bool plural_scale_without_count(const norm_token *t) {
    const norm_token *p = token_prev_word(t);
    return !(p && p->token_class == CLASS_CARDINAL) && plural_scale(word_of(t));
}

// A compound of a thousand or more ends its number, unless the next word of
// the run is a scale word above a thousand that the number may still take:
// then the compound counts it (ZWEITAUSENDFÜNFHUNDERT MILLIARDEN).
bool counts_larger_scale(const norm_token *t, const norm_token *end, int smallest) {
    const norm_token *n = token_next_word(t);
    if (!n || n == end) return false;
    const int power = scale_power(word_of(n));
    return power > 3 && power < smallest;
}

qx_status_t write_number(norm_token *t, int64_t value, const char *site) {
    return render_as_number(t, value, site, true);
}

// Value of a number word for the assembler: below one million, or a year
// said in hundreds; -1 for anything else.
int64_t word_number(const char *w) {
    const int64_t v = de_thousands_value(w);
    return v != -1 ? v : de_two_digit_hundreds_value(w);
}

// A digit word of a decimal: NULL, or a whole word from one to nine.
int64_t decimal_digit(const char *w) {
    if (strcmp(w, "NULL") == 0) return 0;
    const int64_t v = de_thousands_value(w);
    return v >= 1 && v <= 9 ? v : -1;
}

// A fraction word: a half or a quarter, or a count and a half (ZWEIEINHALB).
bool is_fraction(const char *w) {
    for (const char *f : {"HALB", "HALBE", "HALBEN", "VIERTEL", "DREIVIERTEL", "ANDERTHALB", "EINEINHALB"})
        if (text_equals(w, f)) return true;
    int64_t v = 0;
    int32_t n = 0;
    return de_compound_number_value(w, &v, &n) && strcmp(w + n, "EINHALB") == 0;
}
constexpr decimal_words DECIMALS = decimal_words{}
    .with_comma_class(DE_CLASS_DECIMAL_COMMA)
    .with_digit_class(DE_CLASS_DECIMAL_DIGITS)
    .with_zero("NULL")
    .with_number_word_breaks(de_number_word_breaks)
    .with_scale_power(scale_power)
    .with_is_fraction(is_fraction);

}  // namespace

bool de_digit_word_value(const char *w, int64_t *value, int32_t *length) {
    *value = -1;
    *length = 0;
    return w && unit_at_start(w, value, length);
}

bool de_compound_number_value(const char *w, int64_t *value, int32_t *length) {
    *value = -1;
    *length = 0;
    if (!w) return false;
    int64_t u = 0;
    int32_t n = 0;
    if (unit_at_start(w, &u, &n) && prefix(w + n, "UND")) {
        for (const auto &t : TENS)
            if (int32_t m = prefix(w + n + 3, t.word)) {
                *value = u + t.value;
                *length = n + 3 + m;
                return true;
            }
    }
    for (const auto &t : TENS)
        if (int32_t m = prefix(w, t.word)) {
            *value = t.value;
            *length = m;
            return true;
        }
    for (const auto &b : BELOW_TWENTY_DOWN)
        if (int32_t m = prefix(w, b.word)) {
            *value = b.value;
            *length = m;
            return true;
        }
    if (int32_t m = prefix(w, "EINE")) {
        *value = 1;
        *length = m;
        return true;
    }
    if (int32_t m = prefix(w, "EIN")) {
        *value = 1;
        *length = m;
        return true;
    }
    return false;
}

bool de_hundreds_value(const char *w, int64_t *value, int32_t *length) {
    *value = -1;
    *length = 0;
    if (!w) return false;
    int64_t count = 1;
    int32_t n = 0;
    if (!unit_at_start(w, &count, &n)) {
        count = 1;
        n = 0;
    }
    if (prefix(w + n, "HUNDERT")) {
        int64_t v = count * 100;
        int32_t len = n + 7, m = 0;
        int64_t rest = 0;
        if (de_compound_number_value(w + len, &rest, &m)) {
            v += rest;
            len += m;
        }
        *value = v;
        *length = len;
        return true;
    }
    return de_compound_number_value(w, value, length);
}

int64_t de_thousands_value(const char *w) {
    if (!w) return -1;
    const int32_t total = (int32_t)strlen(w);
    int64_t v = 0, sum;
    int32_t n = 0, pos;
    if (de_hundreds_value(w, &v, &n)) {
        if (!prefix(w + n, "TAUSEND")) return n == total ? v : -1;
        sum = v * 1000;
        pos = n + 7;
    } else if (prefix(w, "TAUSEND")) {
        sum = 1000;
        pos = 7;
    } else {
        return -1;
    }
    if (de_hundreds_value(w + pos, &v, &n)) {
        sum += v;
        pos += n;
    }
    return pos == total ? sum : -1;
}

int64_t de_two_digit_hundreds_value(const char *w) {
    if (!w) return -1;
    int64_t v = 0, rest = 0;
    int32_t n = 0, m = 0;
    if (!de_compound_number_value(w, &v, &n) || (v >= 1 && v <= 9) || !prefix(w + n, "HUNDERT")) return -1;
    int32_t pos = n + 7;
    int64_t value = v * 100;
    if (de_compound_number_value(w + pos, &rest, &m)) {
        value += rest;
        pos += m;
    }
    return w[pos] == 0 ? value : -1;
}

bool de_number_word_breaks(const norm_token *t) {
    if (!t) return false;
    if (is(t, "NULL")) return true;
    const norm_token *p = token_prev_word(t);
    if (!p) return false;
    if (is(p, "NULL")) return true;
    if (de_two_digit_hundreds_value(word_of(p)) != -1) return true;
    if (de_thousands_value(word_of(p)) == -1) return false;
    // An inflected one counts the scale word after it (ZWANZIG EINER MILLION
    // is 20 and 1000000): it starts a number as EINE does.
    const char *w = word_of(t);
    return de_thousands_value(w) != -1 || de_two_digit_hundreds_value(w) != -1 || (w[0] == 'E' && de_inflected_one(w));
}

bool de_operator_between_numbers(const norm_token *t, int backward) {
    if (!t || t->token_class != DE_CLASS_SYMBOL) return false;
    if (is(t, "PROZENT")) return true;
    if (backward) {
        const norm_token *b = token_prev_word(t);
        for (const operator_single &o : OPERATORS) {
            if (!b) break;
            if (is(b, o.word)) b = token_prev_word(b);
        }
        return ends_number(b);
    }
    if (!operator_row(OPERATORS, word_of(t))) return false;
    const norm_token *a = token_next_word(t);
    if (a && is(a, "DURCH") && !is(t, "DURCH")) {
        if (is(t, "GETEILT") && a->token_class == DE_CLASS_SYMBOL) return true;
        a = token_next_word(a);
    }
    return starts_number(a);
}

qx_status_t de_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

qx_status_t de_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 2.0f) || scale_word_stays(&DECIMALS, t) || plural_scale_without_count(t))
        return QX_STATUS_SUCCESS;
    const char *w = word_of(t);
    // EIN and EINE are also the article: the convert rule decides from the
    // neighbours whether they are written as 1.
    if (strcmp(w, "NULL") == 0 || de_thousands_value(w) != -1 || de_two_digit_hundreds_value(w) != -1 ||
        scale_power(w) > 0)
        t->token_class = CLASS_CARDINAL;
    // An inflected one before a singular scale word counts it (VON EINER
    // MILLIARDE): the two are one number, written on the scale word.
    norm_token *p = token_prev_word(t);
    if (t->token_class == CLASS_CARDINAL && scale_power(w) > 3 && !plural_scale(w) && p &&
        p->token_class == CLASS_WORD && de_inflected_one(word_of(p)))
        p->token_class = CLASS_CARDINAL;
    return QX_STATUS_SUCCESS;
}

bool de_inflected_one(const char *w) {
    for (const char *one : {"EINER", "EINEM", "EINEN", "EINES"})
        if (w && text_equals(w, one)) return true;
    return false;
}

qx_status_t de_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    norm_token *p1 = token_prev_word(t);
    if (!p1) return QX_STATUS_SUCCESS;
    const char *w = word_of(t);
    if (ends_number(p1)) {
        if (strcmp(w, "PROZENT") == 0) {
            t->token_class = DE_CLASS_SYMBOL;
            glue_to_next(p1);
        } else if (operator_row(OPERATORS, w)) {
            t->token_class = DE_CLASS_SYMBOL;
        }
        return QX_STATUS_SUCCESS;
    }
    const norm_token *p2 = token_prev_word(p1);
    if (is(p1, "GETEILT") && ends_number(p2) && strcmp(w, "DURCH") == 0) t->token_class = DE_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p1 = token_prev_word(t);
    if (!p1 || !(is(p1, "KOMMA") || p1->token_class == DE_CLASS_DECIMAL_DIGITS) || decimal_digit(word_of(t)) < 0) {
        // A number said after KOMMA is the decimal part (DREI KOMMA FÜNFZEHN).
        classify_decimal_number(&DECIMALS, t, "KOMMA");
        return QX_STATUS_SUCCESS;
    }
    if (is(p1, "KOMMA")) p1->token_class = DE_CLASS_DECIMAL_COMMA;
    t->token_class = DE_CLASS_DECIMAL_DIGITS;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_convert_symbol(norm_token *t) {
    if (t->token_class != DE_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    const char *w = word_of(t);
    if (strcmp(w, "PROZENT") == 0) return set_rendered(t, "%");
    const operator_single *op = operator_row(OPERATORS, w);
    if (!op) return QX_STATUS_SUCCESS;
    const norm_token *n = token_next_word(t);
    if (!n) return render_as_text(t, nullptr);
    if (starts_number(n)) return set_rendered(t, op->symbol);
    if (strcmp(w, "GETEILT") == 0 && n->token_class == DE_CLASS_SYMBOL && is(n, "DURCH")) return QX_STATUS_SUCCESS;
    return render_as_text(t, nullptr);
}

qx_status_t de_convert_decimal(norm_token *t) {
    if (t->token_class == DE_CLASS_DECIMAL_COMMA) {
        norm_token *p = token_prev_word(t);
        if (p && p->token_class == CLASS_CARDINAL) glue_to_next(p);
        return token_set_rendered(t, ",");
    }
    if (t->token_class == DE_CLASS_DECIMAL_DIGITS) {
        glue_to_next(token_prev_word(t));
        const int64_t v = decimal_digit(word_of(t));
        return write_number(t, v < 0 ? 0 : v, nullptr);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_convert_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    norm_token *after = token_next_word(t);
    if (after && after->token_class == CLASS_CARDINAL && !de_number_word_breaks(after)) return QX_STATUS_SUCCESS;
    norm_token *s = t;
    for (norm_token *p = token_prev_word(s); p && p->token_class == CLASS_CARDINAL && !de_number_word_breaks(s);
         p = token_prev_word(s))
        s = p;
    if (decimal_part_number(&DECIMALS, s)) {
        glue_to_next(token_prev_word(s));
    } else if (s == t && de_thousands_value(word_of(t)) == 1) {
        // A lone one is written as 1 only beside a number or an operator
        // linked to one; otherwise it is the article (EIN AUTO).
        const norm_token *b = token_context_before(t), *a = token_context_after(t);
        const bool numeric = (b && b->token_class == CLASS_CARDINAL) || de_operator_between_numbers(b, 1) ||
                             (a && (a->token_class == CLASS_CARDINAL || a->token_class == DE_CLASS_DECIMAL_COMMA)) ||
                             de_operator_between_numbers(a, 0);
        if (!numeric) return token_render_verbatim(t);
    }
    const int UNBOUNDED = 99;
    int64_t acc = 0;
    int smallest = UNBOUNDED;
    norm_token *last_scale = nullptr;  // the latest scale word of the number, and the sum right after it
    int64_t at_scale = 0;
    for (norm_token *p = s; p && p != after; p = p->next) {
        if (p->join_state == JOIN_SPACE || p->token_class == DE_CLASS_SPACE) continue;
        const char *w = word_of(p);
        const int64_t v = word_number(w);
        const int power = v == -1 ? scale_power(w) : -1;
        qx_status_t st = QX_STATUS_SUCCESS;
        bool restart = false;
        if (strcmp(w, "NULL") == 0) {
            st = write_number(p, acc, STEP_WRITE_NUMBER);
            restart = true;
        } else if (v > 999 && !counts_larger_scale(p, after, smallest)) {
            acc += v;
            st = write_number(p, acc, STEP_WRITE_NUMBER);
            restart = true;
        } else if (v >= 0) {
            acc += v;
        } else if (power > 0) {
            if (power >= smallest) {
                // A scale not below the last one ends the number at that
                // one, and the count after it starts the next: ZWEI
                // MILLIONEN DREI MILLIONEN is 2000000 3000000.
                st = write_number(last_scale, at_scale, STEP_WRITE_NUMBER);
                acc -= at_scale;
                smallest = UNBOUNDED;
            }
            const int64_t g = POWERS_OF_TEN[power];
            const int64_t h = acc % g;
            int64_t scaled = 0;
            // Descending scales keep the sum far below the 64-bit limit;
            // the check guards the arithmetic all the same.
            if (__builtin_mul_overflow(h > 1 ? h : (int64_t)1, g, &scaled) ||
                __builtin_add_overflow(acc - h, scaled, &acc))
                acc = INT64_MAX;
            smallest = power;
            last_scale = p;
            at_scale = acc;
        }
        if (st != QX_STATUS_SUCCESS) return st;
        if (restart) {
            acc = 0;
            smallest = UNBOUNDED;
            if (p == t) break;
            continue;
        }
        if (p == t) {
            if (acc > 0) return write_number(p, acc, STEP_WRITE_NUMBER);
            break;
        }
    }
    return QX_STATUS_SUCCESS;
}

