// Spanish spoken-to-written rules: number words to digits, decimals with a
// comma, operator words to their signs between numbers, and NÚMERO to n.º.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "engine/errors.h"
#include "textnorm/chars.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

struct word_value {
    const char *word;
    int value;
};

const word_value DIGIT_WORDS[13] = {{"CERO", 0},  {"UNO", 1},   {"DOS", 2},   {"TRES", 3}, {"CUATRO", 4},
                                    {"CINCO", 5}, {"SEIS", 6},  {"SIETE", 7}, {"OCHO", 8}, {"NUEVE", 9},
                                    {"UNA", 1},   {"UN", 1},    {nullptr, 0}};

const word_value SMALL_WORDS[] = {
    {"UNO", 1},          {"DOS", 2},          {"TRES", 3},          {"CUATRO", 4},        {"CINCO", 5},
    {"SEIS", 6},         {"SIETE", 7},        {"OCHO", 8},          {"NUEVE", 9},         {"DIEZ", 10},
    {"ONCE", 11},        {"DOCE", 12},        {"TRECE", 13},        {"CATORCE", 14},      {"QUINCE", 15},
    {"DIECISÉIS", 16},   {"DIECISIETE", 17},  {"DIECIOCHO", 18},    {"DIECINUEVE", 19},   {"VEINTE", 20},
    {"VEINTIUNO", 21},   {"VEINTIDÓS", 22},   {"VEINTITRÉS", 23},   {"VEINTICUATRO", 24}, {"VEINTICINCO", 25},
    {"VEINTISÉIS", 26},  {"VEINTISIETE", 27}, {"VEINTIOCHO", 28},   {"VEINTINUEVE", 29},  {"UNA", 1},
    {"VEINTIUNA", 21},   {"UN", 1},           {"VEINTIÚN", 21},     {"TREINTA", 30},      {"CUARENTA", 40},
    {"CINCUENTA", 50},   {"SESENTA", 60},     {"SETENTA", 70},      {"OCHENTA", 80},      {"NOVENTA", 90},
    {nullptr, 0}};

const word_value HUNDREDS_WORDS[] = {
    {"CIEN", 100},          {"CIENTO", 100},       {"DOSCIENTOS", 200},  {"TRESCIENTOS", 300},
    {"CUATROCIENTOS", 400}, {"QUINIENTOS", 500},   {"SEISCIENTOS", 600}, {"SETECIENTOS", 700},
    {"OCHOCIENTOS", 800},   {"NOVECIENTOS", 900},  {"DOSCIENTAS", 200},  {"TRESCIENTAS", 300},
    {"CUATROCIENTAS", 400}, {"QUINIENTAS", 500},   {"SEISCIENTAS", 600}, {"SETECIENTAS", 700},
    {"OCHOCIENTAS", 800},   {"NOVECIENTAS", 900},  {nullptr, 0}};

const word_value MULTIPLIERS[] = {{"MIL", 3},    {"MILLÓN", 6},    {"MILLONES", 6},
                                  {"BILLÓN", 12}, {"BILLONES", 12}, {nullptr, 0}};

const char *const UNIT_GROUP[] = {"UNO", "UNA", "UN", "DOS", "TRES", "CUATRO", "CINCO", "SEIS", "SIETE", "OCHO",
                                  "NUEVE", nullptr};
const char *const COMPOUND_GROUP[] = {"DIEZ",        "ONCE",         "DOCE",        "TRECE",       "CATORCE",
                                      "QUINCE",      "DIECISÉIS",    "DIECISIETE",  "DIECIOCHO",   "DIECINUEVE",
                                      "VEINTIUNO",   "VEINTIUNA",    "VEINTIÚN",    "VEINTIDÓS",   "VEINTITRÉS",
                                      "VEINTICUATRO", "VEINTICINCO", "VEINTISÉIS",  "VEINTISIETE", "VEINTIOCHO",
                                      "VEINTINUEVE", nullptr};
const char *const TENS_GROUP[] = {"VEINTE",  "TREINTA", "CUARENTA", "CINCUENTA",
                                  "SESENTA", "SETENTA", "OCHENTA",  "NOVENTA", nullptr};

const char *const TIMES = "\xC3\x97";
const char *const NUMBER_SIGN = "n.\xC2\xBA";

int lookup(const word_value *table, const char *w, int missing) {
    for (const word_value *e = table; e->word; e++)
        if (strcmp(w, e->word) == 0) return e->value;
    return missing;
}
bool in_group(const char *const *group, const char *w) {
    for (const char *const *g = group; *g; g++)
        if (strcmp(w, *g) == 0) return true;
    return false;
}

float weight(const norm_token *t) { return class_weight(ES_CLASSIFY_WEIGHTS, 42, t->token_class); }
const char *upper(const norm_token *t) { return t->original_text; }
bool is(const norm_token *t, const char *w) { return t && strcmp(upper(t), w) == 0; }
bool class_is(const norm_token *t, uint32_t c) { return t && t->token_class == c; }
int multiplier_power(const char *w) { return lookup(MULTIPLIERS, w, 0); }
int number_value(const char *w) { return es_small_number_value(w) + es_hundreds_value(w); }

// Nearest neighbour that is neither a space nor a punctuation mark.
norm_token *content_before(const norm_token *t) {
    norm_token *p = t ? t->prev : nullptr;
    while (p && (p->join_state == JOIN_ATTACHED || p->join_state == JOIN_SPACE)) p = p->prev;
    return p;
}
norm_token *content_after(const norm_token *t) {
    norm_token *p = t ? t->next : nullptr;
    while (p && (p->join_state == JOIN_ATTACHED || p->join_state == JOIN_SPACE)) p = p->next;
    return p;
}

qx_status_t write_number(norm_token *t, int64_t value) { return render_as_number(t, value, "7227c38", true); }

// A sum too large for 64 bits: the words of the run stay as spoken.
qx_status_t write_words(norm_token *first, const norm_token *last) {
    for (norm_token *p = first; p; p = p->next) {
        if (p->join_state != JOIN_SPACE && render_as_text(p, "7227c38") != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
        if (p == last) break;
    }
    return QX_STATUS_SUCCESS;
}

int64_t pow10(int k) {
    int64_t x = 1;
    for (int i = 0; i < k; i++) x *= 10;
    return x;
}

// sum = sum - r + max(r, 1) * 10^k with r = sum mod 10^k; false on overflow.
bool scale(int64_t *sum, int k) {
    const int64_t x = pow10(k);
    const int64_t r = *sum % x;
    int64_t scaled = 0;
    return !__builtin_mul_overflow(r > 1 ? r : (int64_t)1, x, &scaled) &&
           !__builtin_add_overflow(*sum - r, scaled, sum);
}

}  // namespace

extern "C" {

int es_digit_word_value(const char *w) { return lookup(DIGIT_WORDS, w, -1); }
int es_small_number_value(const char *w) { return lookup(SMALL_WORDS, w, 0); }
int es_hundreds_value(const char *w) { return lookup(HUNDREDS_WORDS, w, 0); }

bool es_number_word_breaks(const norm_token *t) {
    const norm_token *p = token_prev_word(t);
    if (!p) return false;
    if (is(p, "CERO")) return true;
    const char *w = upper(t);
    if (strcmp(w, "Y") == 0) {
        const norm_token *n = token_next_word(t);
        if (!n) return true;
        w = upper(n);
    }
    if (strcmp(w, "CERO") == 0) return true;
    const char *pw = upper(p);
    const bool w_unit = in_group(UNIT_GROUP, w), w_compound = in_group(COMPOUND_GROUP, w),
               w_tens = in_group(TENS_GROUP, w), w_hundreds = es_hundreds_value(w) != 0;
    if (in_group(UNIT_GROUP, pw) || in_group(COMPOUND_GROUP, pw)) return w_unit || w_compound || w_tens || w_hundreds;
    if (in_group(TENS_GROUP, pw)) return w_compound || w_tens || w_hundreds;
    return es_hundreds_value(pw) != 0 && w_hundreds;
}

qx_status_t es_classify_word(language_analyser *, norm_token *t, token_list *) {
    if (weight(t) < 0.1f) t->token_class = 1;
    return QX_STATUS_SUCCESS;
}

qx_status_t es_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

qx_status_t es_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    if (weight(t) < 2.0f) {
        const char *w = upper(t);
        if (strcmp(w, "CERO") == 0 || number_value(w) != 0 || multiplier_power(w) != 0) t->token_class = 4;
    }
    if (t->token_class == 4) {
        norm_token *p = token_prev_word(t);
        norm_token *q = p ? token_prev_word(p) : nullptr;
        if (is(p, "Y") && class_is(q, 4)) p->token_class = 4;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t es_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    const char *w = upper(t);
    norm_token *p1 = token_prev_word(t);
    norm_token *p2 = p1 ? token_prev_word(p1) : nullptr;
    norm_token *p3 = p2 ? token_prev_word(p2) : nullptr;
    if (class_is(p1, 4)) {
        for (const char *op : {"MÁS", "MENOS", "POR", "VECES", "SOBRE", "ES"})
            if (strcmp(w, op) == 0) {
                t->token_class = 9;
                return QX_STATUS_SUCCESS;
            }
    }
    if (class_is(p2, 4) && ((is(p1, "MULTIPLICADO") && strcmp(w, "POR") == 0) ||
                            (is(p1, "DIVIDIDO") && (strcmp(w, "ENTRE") == 0 || strcmp(w, "POR") == 0)) ||
                            (is(p1, "IGUAL") && strcmp(w, "A") == 0))) {
        p1->token_class = 9;
        t->token_class = 9;
        return QX_STATUS_SUCCESS;
    }
    if (class_is(p3, 4) && is(p2, "ES") && is(p1, "IGUAL") && strcmp(w, "A") == 0) {
        p2->token_class = 9;
        p1->token_class = 9;
        t->token_class = 9;
        return QX_STATUS_SUCCESS;
    }
    if (strcmp(w, "NÚMERO") == 0) t->token_class = 9;
    return QX_STATUS_SUCCESS;
}

qx_status_t es_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p || (!is(p, "COMA") && p->token_class != 12) || es_digit_word_value(upper(t)) == -1)
        return QX_STATUS_SUCCESS;
    if (is(p, "COMA")) p->token_class = 11;
    t->token_class = 12;
    return QX_STATUS_SUCCESS;
}

qx_status_t es_convert_word(norm_token *t) { return t->token_class == 1 ? render_as_text(t, "b3bd837") : QX_STATUS_SUCCESS; }

qx_status_t es_convert_punctuation(norm_token *t) {
    return t->token_class == 3 ? render_as_text(t, "b3bd837") : QX_STATUS_SUCCESS;
}

qx_status_t es_convert_decimal(norm_token *t) {
    if (t->token_class == 11) {
        norm_token *p = token_prev_word(t);
        if (class_is(p, 4)) glue_to_next(p);
        return token_set_rendered(t, ",");
    }
    if (t->token_class == 12) {
        glue_to_next(token_prev_word(t));
        const int v = es_digit_word_value(upper(t));
        const char digit[2] = {(char)('0' + (v < 0 ? 0 : v)), 0};
        return token_set_rendered(t, digit);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t es_convert_symbol(norm_token *t) {
    if (t->token_class != 9) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t), *n = token_next_word(t);
    if (is(t, "NÚMERO")) return class_is(n, 4) ? token_set_rendered(t, NUMBER_SIGN) : render_as_text(t, nullptr);
    if (!class_is(p, 4)) return QX_STATUS_SUCCESS;
    const char *sign = nullptr;
    int32_t span = 0;
    if (es_match_operator_word(t, &sign, &span) && sign) {
        if (is(t, "POR") && is(n, "CIENTO")) glue_to_next(p);
        return token_set_rendered(t, sign);
    }
    // No operand follows: the phrase stays in words.
    norm_token *w = t;
    for (int32_t i = 0; i < (span > 0 ? span : 1) && w; i++, w = token_next_word(w))
        if (render_as_text(w, nullptr) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    return QX_STATUS_SUCCESS;
}

qx_status_t es_convert_cardinal(norm_token *t) {
    if (t->token_class != 4) return QX_STATUS_SUCCESS;
    // End of the number: the next number word continues it.
    norm_token *stop = token_next_word(t);
    if (class_is(stop, 4) && !es_number_word_breaks(stop)) return QX_STATUS_SUCCESS;
    norm_token *s = t;
    for (norm_token *p = token_prev_word(s); class_is(p, 4) && !es_number_word_breaks(s); p = token_prev_word(s)) s = p;
    if (s == t && number_value(upper(s)) != 0 &&
        (number_value(upper(s)) == 1 || number_value(upper(s)) == 100)) {
        // A lone one or hundred is a numeral only next to numbers or operators.
        norm_token *p = content_before(s), *n = content_after(s);
        norm_token *pp = content_before(p);
        if (class_is(pp, 4) && is(p, "POR") && is(s, "CIENTO")) return QX_STATUS_SUCCESS;
        const char *sign = nullptr;
        int32_t span = 0;
        const bool numeral = class_is(p, 4) || class_is(p, 9) || class_is(n, 4) || class_is(n, 11) ||
                             (class_is(n, 9) && !is(n, "NÚMERO") && es_match_operator_word(n, &sign, &span));
        if (!numeral) return token_render_verbatim(s);
    }
    const int NONE = 99;
    norm_token *seg = s;
    int64_t sum = 0;
    int current = NONE, previous = NONE;
    bool overflow = false;
    if (is(seg, "Y") && render_as_text(seg, "7227c38") != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    for (norm_token *p = s; p && p != stop; p = p->next) {
        if (p->join_state == JOIN_SPACE) continue;
        const char *w = upper(p);
        norm_token *next = token_next_word(p);
        if (strcmp(w, "CERO") == 0) {
            if (write_number(p, 0) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
            if (next == stop) return QX_STATUS_SUCCESS;
            seg = next;
            sum = 0;
            current = previous = NONE;
            overflow = false;
            continue;
        }
        overflow = overflow || __builtin_add_overflow(sum, (int64_t)number_value(w), &sum);
        const int k = multiplier_power(w);
        if (k > 0) {
            const bool millions_of_thousands = k == 6 && current == 3 && previous > 6;
            if (!millions_of_thousands && k >= current) {
                // A multiplier not below the current one closes the number
                // before it and starts a new one.
                norm_token *before = token_prev_word(p);
                if (before && sum > 0) {
                    const qx_status_t st = overflow ? write_words(seg, before) : write_number(before, sum);
                    if (st != QX_STATUS_SUCCESS) return st;
                }
                seg = p;
                sum = 0;
                current = previous = NONE;
                overflow = false;
            }
            overflow = overflow || !scale(&sum, millions_of_thousands ? 6 : k);
            previous = current;
            current = k;
        }
        if (next == stop) {
            if (overflow) return write_words(seg, p);
            return sum > 0 ? write_number(p, sum) : QX_STATUS_SUCCESS;
        }
    }
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
