// Portuguese spoken-to-written rules: number words to digits, decimals with a
// comma, operator words to their signs between numbers, and NÚMERO to n.º.
#include <limits.h>
#include <string.h>

#include <initializer_list>

#include "engine/errors.h"
#include "textnorm/chars.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

struct word_value {
    const char *word;
    int value;
};

const char *const UNIT_WORDS[20] = {"ZERO",  "UM",      "DOIS",      "TRÊS",      "QUATRO",  "CINCO",    "SEIS",
                                    "SETE",  "OITO",    "NOVE",      "DEZ",       "ONZE",    "DOZE",     "TREZE",
                                    "CATORZE", "QUINZE", "DEZASSEIS", "DEZASSETE", "DEZOITO", "DEZANOVE"};

const word_value TENS_WORDS[] = {{"UM", 1},        {"UMA", 1},       {"DOIS", 2},     {"DUAS", 2},
                                 {"VINTE", 20},    {"TRINTA", 30},   {"QUARENTA", 40}, {"CINQUENTA", 50},
                                 {"SESSENTA", 60}, {"SETENTA", 70},  {"OITENTA", 80}, {"NOVENTA", 90},
                                 {nullptr, 0}};

const word_value HUNDREDS_WORDS[] = {
    {"CEM", 100},          {"CENTO", 100},        {"DUZENTOS", 200},   {"TREZENTOS", 300},  {"QUATROCENTOS", 400},
    {"QUINHENTOS", 500},   {"SEISCENTOS", 600},   {"SETECENTOS", 700}, {"OITOCENTOS", 800}, {"NOVECENTOS", 900},
    {"DUZENTAS", 200},     {"TREZENTAS", 300},    {"QUATROCENTAS", 400}, {"QUINHENTAS", 500}, {"SEISCENTAS", 600},
    {"SETECENTAS", 700},   {"OITOCENTAS", 800},   {"NOVECENTAS", 900}, {nullptr, 0}};

const word_value MULTIPLIERS[] = {{"BILIÃO", 12}, {"BILIÕES", 12}, {"BILHÃO", 9}, {"BILHÕES", 9},
                                  {"MILHÃO", 6},  {"MILHÕES", 6},  {"MIL", 3},    {nullptr, 0}};

const word_value DIGIT_WORDS[] = {{"ZERO", 0}, {"UM", 1},   {"DOIS", 2}, {"TRÊS", 3}, {"QUATRO", 4},
                                  {"CINCO", 5}, {"SEIS", 6}, {"SETE", 7}, {"OITO", 8}, {"NOVE", 9},
                                  {"UMA", 1},  {"DUAS", 2}, {nullptr, 0}};

const char *const UNIT_GROUP[] = {"UM",   "UMA",  "DOIS", "DUAS", "TRÊS", "QUATRO",
                                  "CINCO", "SEIS", "SETE", "OITO", "NOVE", nullptr};
const char *const TENS_GROUP[] = {"VINTE",    "TRINTA",  "QUARENTA", "CINQUENTA",
                                  "SESSENTA", "SETENTA", "OITENTA",  "NOVENTA", nullptr};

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
bool is_teen(const char *w) {
    for (int i = 10; i < 20; i++)
        if (strcmp(w, UNIT_WORDS[i]) == 0) return true;
    return false;
}

float weight(const norm_token *t) { return class_weight(PT_CLASSIFY_WEIGHTS, PT_CLASS_COUNT, t->token_class); }
const char *upper(const norm_token *t) { return t->original_text; }
bool is(const norm_token *t, const char *w) { return t && strcmp(upper(t), w) == 0; }
bool class_is(const norm_token *t, uint32_t c) { return t && t->token_class == c; }
int multiplier_power(const char *w) { return lookup(MULTIPLIERS, w, 0); }
int number_value(const char *w) { return pt_tens_value(w) + pt_hundreds_value(w); }
int digit_value(const char *w) { return lookup(DIGIT_WORDS, w, -1); }

qx_status_t write_number(norm_token *t, int64_t value) { return render_as_number(t, value, "7227c38", true); }

// A sum too large for 64 bits: the words of the run stay as spoken.
qx_status_t write_words(norm_token *first, const norm_token *last) {
    for (norm_token *p = first; p; p = p->next) {
        if (p->join_state != JOIN_SPACE && render_as_text(p, "7227c38") != QX_STATUS_SUCCESS)
            return QX_STATUS_OUT_OF_MEMORY;
        if (p == last) break;
    }
    return QX_STATUS_SUCCESS;
}

// sum = sum - low + max(low, 1) * 10^k with low = sum mod 10^k; false on overflow.
bool scale(int64_t *sum, int k) {
    int64_t x = 1;
    for (int i = 0; i < k; i++) x *= 10;
    const int64_t low = *sum % x;
    int64_t scaled = 0;
    return !__builtin_mul_overflow(low > 0 ? low : (int64_t)1, x, &scaled) &&
           !__builtin_add_overflow(*sum - low, scaled, sum);
}

}  // namespace

extern "C" {

int pt_tens_value(const char *w) {
    for (int i = 1; i < 20; i++)
        if (strcmp(w, UNIT_WORDS[i]) == 0) return i;
    return lookup(TENS_WORDS, w, 0);
}

int pt_hundreds_value(const char *w) { return lookup(HUNDREDS_WORDS, w, 0); }

bool pt_number_word_breaks(const norm_token *t) {
    const norm_token *p = token_prev_word(t);
    if (!p) return false;
    if (is(p, "ZERO")) return true;
    const char *w = upper(t);
    if (strcmp(w, "E") == 0) {
        const norm_token *n = token_next_word(t);
        if (!n) return true;
        w = upper(n);
    }
    if (strcmp(w, "ZERO") == 0) return true;
    const char *pw = upper(p);
    const bool w_unit = in_group(UNIT_GROUP, w), w_teen = is_teen(w), w_tens = in_group(TENS_GROUP, w),
               w_hundreds = pt_hundreds_value(w) != 0;
    if (in_group(UNIT_GROUP, pw) || is_teen(pw)) return w_unit || w_teen || w_tens || w_hundreds;
    if (in_group(TENS_GROUP, pw)) return w_teen || w_tens || w_hundreds;
    return pt_hundreds_value(pw) != 0 && w_hundreds;
}

qx_status_t pt_classify_word(language_analyser *, norm_token *t, token_list *) {
    if (weight(t) < 0.1f) t->token_class = 1;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

qx_status_t pt_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    const char *w = upper(t);
    if (strcmp(w, "ZERO") != 0 && number_value(w) == 0 && multiplier_power(w) == 0) return QX_STATUS_SUCCESS;
    t->token_class = 4;
    norm_token *p1 = token_prev_word(t);
    norm_token *p2 = p1 ? token_prev_word(p1) : nullptr;
    if (is(p1, "E") && class_is(p2, 4)) p1->token_class = 4;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p || (!class_is(p, 8) && !is(p, "VÍRGULA"))) return QX_STATUS_SUCCESS;
    if (digit_value(upper(t)) < 0) return QX_STATUS_SUCCESS;
    if (is(p, "VÍRGULA")) p->token_class = 7;
    t->token_class = 8;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    const char *w = upper(t);
    norm_token *p1 = token_prev_word(t);
    norm_token *p2 = p1 ? token_prev_word(p1) : nullptr;
    norm_token *p3 = p2 ? token_prev_word(p2) : nullptr;
    if (class_is(p1, 4)) {
        for (const char *op : {"MAIS", "MENOS", "POR", "VEZES", "SOBRE", "SÃO", "É", "DÁ", "IGUAL"})
            if (strcmp(w, op) == 0) {
                t->token_class = 19;
                return QX_STATUS_SUCCESS;
            }
    }
    if (class_is(p2, 4) && (is(p1, "MULTIPLICADO") || is(p1, "DIVIDIDO")) && strcmp(w, "POR") == 0) {
        p1->token_class = 19;
        t->token_class = 19;
        return QX_STATUS_SUCCESS;
    }
    if (class_is(p3, 4) && is(p2, "É") && is(p1, "IGUAL") && strcmp(w, "A") == 0) {
        p2->token_class = 19;
        p1->token_class = 19;
        t->token_class = 19;
        return QX_STATUS_SUCCESS;
    }
    if (strcmp(w, "NÚMERO") == 0) t->token_class = 19;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_convert_word(norm_token *t) {
    return t->token_class == 1 ? render_as_text(t, "b3bd837") : QX_STATUS_SUCCESS;
}

qx_status_t pt_convert_punctuation(norm_token *t) {
    return t->token_class == 3 ? render_as_text(t, "b3bd837") : QX_STATUS_SUCCESS;
}

qx_status_t pt_convert_decimal(norm_token *t) {
    if (t->token_class == 7) {
        norm_token *p = token_prev_word(t);
        if (class_is(p, 4)) glue_to_next(p);
        return token_set_rendered(t, ",");
    }
    if (t->token_class == 8) {
        glue_to_next(token_prev_word(t));
        const int v = digit_value(upper(t));
        const char digit[2] = {(char)('0' + (v < 0 ? 0 : v)), 0};
        return token_set_rendered(t, digit);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_convert_symbol(norm_token *t) {
    if (t->token_class != 19) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t), *n = token_next_word(t);
    if (is(t, "NÚMERO")) return class_is(n, 4) ? token_set_rendered(t, NUMBER_SIGN) : render_as_text(t, nullptr);
    if (!class_is(p, 4)) return QX_STATUS_SUCCESS;
    const char *sign = nullptr;
    int32_t count = 0;
    if (pt_match_operator_word(t, &sign, &count) && sign) {
        if (is(t, "POR") && is(n, "CENTO")) glue_to_next(p);
        return token_set_rendered(t, sign);
    }
    // No operand follows: the phrase stays as spoken.
    norm_token *w = t;
    for (int32_t i = 0; i < (count > 0 ? count : 1) && w; i++, w = token_next_word(w))
        if (render_as_text(w, nullptr) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_convert_cardinal(norm_token *t) {
    if (t->token_class != 4) return QX_STATUS_SUCCESS;
    // The number goes on when the next number word continues it.
    norm_token *stop = token_next_word(t);
    if (class_is(stop, 4) && !pt_number_word_breaks(stop)) return QX_STATUS_SUCCESS;
    norm_token *s = t;
    for (norm_token *p = token_prev_word(s); class_is(p, 4) && !pt_number_word_breaks(s); p = token_prev_word(s)) s = p;
    if (s == t) {
        norm_token *a1 = token_context_after(s), *b1 = token_context_before(s);
        norm_token *b2 = b1 ? token_context_before(b1) : nullptr;
        // After a number, "POR" "CENTO" is a percent sign written on "POR".
        if (class_is(b2, 4) && is(b1, "POR") && is(s, "CENTO")) return QX_STATUS_SUCCESS;
        const int v = number_value(upper(s));
        if (v == 1 || v == 100) {
            // A lone one or hundred is a numeral only next to numbers or operators.
            const char *sign = nullptr;
            int32_t count = 0;
            const bool numeral = class_is(b1, 19) || class_is(b1, 4) || class_is(a1, 4) || class_is(a1, 7) ||
                                 (class_is(a1, 19) && !is(a1, "NÚMERO") && pt_match_operator_word(a1, &sign, &count));
            if (!numeral) return token_render_verbatim(s);
        }
    }
    norm_token *seg = s;
    int64_t sum = 0;
    int cur = INT_MAX, prev = INT_MAX;
    bool overflow = false;
    if (is(seg, "E") && render_as_text(seg, "7227c38") != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    for (norm_token *p = s; p && p != stop; p = p->next) {
        if (p->join_state == JOIN_SPACE) continue;
        const char *w = upper(p);
        norm_token *next = token_next_word(p);
        if (strcmp(w, "ZERO") == 0) {
            if (write_number(p, 0) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
            if (!next || next == stop) return QX_STATUS_SUCCESS;
            seg = next;
            sum = 0;
            cur = prev = INT_MAX;
            overflow = false;
            if (is(seg, "E") && render_as_text(seg, "7227c38") != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
            continue;
        }
        overflow = overflow || __builtin_add_overflow(sum, (int64_t)number_value(w), &sum);
        const int m = multiplier_power(w);
        if (m > 0) {
            const bool thousand_millions = m == 6 && cur == 3 && prev > 6;
            if (!thousand_millions && cur <= m) {
                // A multiplier not below the one before it closes the number
                // before it and starts a new one at itself.
                norm_token *before = token_prev_word(p);
                if (before && sum > 0) {
                    const qx_status_t st = overflow ? write_words(seg, before) : write_number(before, sum);
                    if (st != QX_STATUS_SUCCESS) return st;
                }
                seg = p;
                sum = 0;
                cur = prev = INT_MAX;
                overflow = false;
            }
            overflow = overflow || !scale(&sum, m);
            prev = cur;
            cur = m;
        }
        if (!next || next == stop) {
            if (overflow) return write_words(seg, p);
            return sum > 0 ? write_number(p, sum) : QX_STATUS_SUCCESS;
        }
    }
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
