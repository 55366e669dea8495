// French spoken-to-written rules: number words to digits, decimals with a
// comma, and operator and symbol words to their signs between numbers.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/european/french/french.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

// Index = value; 21 has blanks so that it never equals one word.
constexpr const char *NUMBER_WORDS[] = {
    "",           "UN",          "DEUX",         "TROIS",        "QUATRE",      "CINQ",       "SIX",
    "SEPT",       "HUIT",        "NEUF",         "DIX",          "ONZE",        "DOUZE",      "TREIZE",
    "QUATORZE",   "QUINZE",      "SEIZE",        "DIX-SEPT",     "DIX-HUIT",    "DIX-NEUF",   "VINGT",
    "VINGT ET UN", "VINGT-DEUX", "VINGT-TROIS",  "VINGT-QUATRE", "VINGT-CINQ",  "VINGT-SIX",  "VINGT-SEPT",
    "VINGT-HUIT", "VINGT-NEUF"};
static_assert(std::size(NUMBER_WORDS) == 30, "a word for every number below thirty");

struct valued_word {
    const char *word;
    int value;
};
constexpr valued_word TENS[] = {{"TRENTE", 30},       {"QUARANTE", 40},     {"CINQUANTE", 50},
                            {"SOIXANTE", 60},     {"SOIXANTE-DIX", 70}, {"QUATRE-VINGT", 80},
                            {"QUATRE-VINGTS", 80}, {"QUATRE-VINGT-DIX", 90}};
static_assert(std::size(TENS) == 8, "a row for every tens word from thirty up");
const valued_word LEADING_TENS[] = {{"VINGT", 20}, {"TRENTE", 30}, {"QUARANTE", 40}, {"CINQUANTE", 50}};
static_assert(std::size(LEADING_TENS) == 4, "a row for every tens word a compound may start with");
// Teens in the order they are tried after a base (longest first).
const valued_word TEENS[] = {{"DIX-NEUF", 19}, {"DIX-HUIT", 18}, {"DIX-SEPT", 17}, {"SEIZE", 16},
                             {"QUINZE", 15},   {"QUATORZE", 14}, {"TREIZE", 13},  {"DOUZE", 12},
                             {"ONZE", 11},     {"DIX", 10}};
static_assert(std::size(TEENS) == 10, "a word for every number from ten to nineteen");
const valued_word MULTIPLIERS[] = {{"BILLION", 12}, {"BILLIONS", 12}, {"MILLIARD", 9}, {"MILLIARDS", 9},
                                   {"MILLION", 6},  {"MILLIONS", 6},  {"MILLE", 3}};
static_assert(std::size(MULTIPLIERS) == 7, "a row for every multiplier word");
constexpr const char *ZERO = "Z\xC3\x89RO";
const char *const DECIMAL_DIGITS[] = {ZERO, "UN", "UNE", "DEUX", "TROIS", "QUATRE",
                                      "CINQ", "SIX", "SEPT", "HUIT", "NEUF"};
static_assert(std::size(DECIMAL_DIGITS) == 11, "a word for every digit, and UNE");

constexpr auto weight = class_weight_in<FR_CLASSIFY_WEIGHTS>;

const char *upper(const norm_token *t) { return t->original_text; }
bool is(const norm_token *t, const char *w) { return t && strcmp(upper(t), w) == 0; }
bool is_hundred(const norm_token *t) { return is(t, "CENT") || is(t, "CENTS"); }
// A number word, or the last digit of a decimal: what an operator or POUR
// CENT may follow.
bool ends_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == FR_CLASS_DECIMAL_DIGITS);
}
bool is_twenty(const char *w) { return strcmp(w, "VINGT") == 0 || strcmp(w, "VINGTS") == 0; }

// VINGT or VINGTS after QUATRE: the spoken 80, four twenties.
bool twenties_of_four(const norm_token *t) { return is_twenty(upper(t)) && is(token_prev_word(t), "QUATRE"); }

// The value of a number word together with the spaced words before it that
// make one tens word with it: QUATRE VINGT is 80, SOIXANTE DIX 70 and
// QUATRE VINGT DIX 90, as their hyphenated forms.
int tens_value_with_words_before(const norm_token *t) {
    if (twenties_of_four(t)) return 80;
    if (is(t, "DIX")) {
        const norm_token *p = token_prev_word(t);
        const int base = p ? tens_value_with_words_before(p) : 0;
        if (base == 60 || base == 80) return base + 10;
    }
    return fr_small_number_value(upper(t));
}

// Value of one of the unit words DEUX .. NEUF at the start of `s`; its
// length in *len.
int unit_prefix(const char *s, size_t *len) {
    for (int v = 2; v <= 9; v++)
        if (text_starts_with(s, NUMBER_WORDS[v], len)) return v;
    return 0;
}

int multiplier_power(const char *w) {
    for (const auto &m : MULTIPLIERS)
        if (text_equals(w, m.word)) return m.value;
    return 0;
}

// The power of a scale word: CENT 2, a multiplier its own; 0 for any other
// word.
int scale_of(const char *w) {
    return strcmp(w, "CENT") == 0 || strcmp(w, "CENTS") == 0 ? 2 : multiplier_power(w);
}

// A plural multiplier counts nothing by itself: with no number before it
// (DES MILLIONS D'EUROS) it is a word. An elided number word counts (D'ONZE
// MILLIONS), also while it is one word, before its pieces are read.
bool plural_multiplier_without_count(const norm_token *t) {
    const norm_token *p = token_prev_word(t);
    if (p && (p->token_class == CLASS_CARDINAL || fr_elided_number_word(upper(p)))) return false;
    for (const char *w : {"MILLIONS", "MILLIARDS", "BILLIONS"})
        if (strcmp(upper(t), w) == 0) return true;
    return false;
}

// ET after a scale word joins only UN or UNE said alone (MILLE ET UN, CENT
// ET UN); before any other number it stands between two numbers (MILLE ET
// DEUX MILLE, MILLE ET DEUX CENTS, UN MILLION ET DEUX CENT MILLE). UN is alone
// where no number word goes on from it (MILLE ET UN DEUX MILLE).
bool et_starts_number(const norm_token *et) {
    const norm_token *n = token_next_word(et);
    if (!n || fr_small_number_value(upper(n)) != 1) return true;
    const norm_token *after = token_next_word(n);
    return after && after->token_class == CLASS_CARDINAL && !fr_number_word_breaks(after);
}

int decimal_digit(const char *w) {
    for (int i = 0; i < (int)std::size(DECIMAL_DIGITS); i++)
        if (text_equals(w, DECIMAL_DIGITS[i])) return i <= 1 ? i : i - 1;
    return -1;
}

// Nearest neighbour whose join state is neither punctuation nor space.
norm_token *content_before(const norm_token *t) {
    norm_token *p = t->prev;
    while (p && (p->join_state == JOIN_ATTACHED || p->join_state == JOIN_SPACE)) p = p->prev;
    return p;
}
norm_token *content_after(const norm_token *t) {
    norm_token *p = t->next;
    while (p && (p->join_state == JOIN_ATTACHED || p->join_state == JOIN_SPACE)) p = p->next;
    return p;
}

void join_to_next(norm_token *t, int join) {
    if (!t) return;
    t->space_after = (uint8_t)!join;
    t->glue_next = (uint8_t)join;
}

// A sign or a word copy of the symbol rule; out of memory pushes 200.
qx_status_t set_sign(norm_token *t, const char *text) {
    return token_set_rendered(t, text) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

qx_status_t write_number(norm_token *t, int64_t value) { return render_as_number(t, value, STEP_WRITE_NUMBER, true); }

const char *const TIMES_SIGN = "\xC3\x97";

const operator_phrase SIGN_PHRASES[] = {
    {{"POUR", "CENT", nullptr}, "%", 1, OPERATOR_PERCENT_UNLESS_NUMBER},
    {{"MULTIPLIÉ", "PAR", nullptr}, TIMES_SIGN, 2, OPERATOR_BEFORE_NUMBER},
    {{"DIVISÉ", "PAR", nullptr}, "/", 2, OPERATOR_BEFORE_NUMBER},
};
const operator_single SIGN_WORDS[] = {
    {"PLUS", "+"}, {"MOINS", "-"}, {"FOIS", TIMES_SIGN}, {"SUR", "/"}, {"ÉGALE", "="}, {"FONT", "="},
};
bool is_single_operator_word(const char *w) {
    for (const operator_single &o : SIGN_WORDS)
        if (text_equals(w, o.word)) return true;
    return false;
}

constexpr operator_words FR_OPERATOR_WORDS = operator_words{}
    .with_phrases(SIGN_PHRASES)
    .with_phrase_count((int32_t)std::size(SIGN_PHRASES))
    .with_singles(SIGN_WORDS)
    .with_single_count((int32_t)std::size(SIGN_WORDS))
    .with_decimal_comma_class(FR_CLASS_DECIMAL_COMMA)
    .with_decimal_digit_class(FR_CLASS_DECIMAL_DIGITS)
    .with_number_word_breaks(fr_number_word_breaks);

bool is_fraction(const char *w) { return strcmp(w, "DEMI") == 0 || strcmp(w, "DEMIE") == 0; }
constexpr decimal_words DECIMALS = decimal_words{}
    .with_comma_class(FR_CLASS_DECIMAL_COMMA)
    .with_digit_class(FR_CLASS_DECIMAL_DIGITS)
    .with_zero(ZERO)
    .with_number_word_breaks(fr_number_word_breaks)
    .with_scale_power(multiplier_power)
    .with_is_fraction(is_fraction);

}  // namespace

int fr_compound_number_value(const char *w) {
    if (!w) return 0;
    static const valued_word BASES[] = {{"SOIXANTE-", 60}, {"QUATRE-VINGT-", 80}};
    static_assert(std::size(BASES) == 2, "the two bases of a compound: sixty and eighty");
    for (const auto &b : BASES) {
        size_t n = 0;
        if (!text_starts_with(w, b.word, &n)) continue;
        const char *rest = w + n;
        // 81 and 71 are written QUATRE-VINGT-UN and SOIXANTE-ET-ONZE.
        if (b.value == 80 && strcmp(rest, "UN") == 0) return 81;
        if (b.value == 60 && strcmp(rest, "ET-ONZE") == 0) return 71;
        // A unit or a teen must follow the base and end the word.
        size_t len = 0;
        const int unit = unit_prefix(rest, &len);
        if (unit && rest[len] == '\0') return b.value + unit;
        for (const auto &teen : TEENS)
            if (text_equals(rest, teen.word)) return b.value + teen.value;
        return 0;
    }
    for (const auto &l : LEADING_TENS) {
        size_t n = 0;
        if (!text_starts_with(w, l.word, &n)) continue;
        if (w[n] != '-') return 0;
        size_t len = 0;
        const int unit = unit_prefix(w + n + 1, &len);
        return unit && w[n + 1 + len] == '\0' ? l.value + unit : 0;
    }
    return 0;
}

int fr_small_number_value(const char *w) {
    // The first letters of the number words: most words are turned away by
    // theirs.
    static constexpr uint32_t INITIALS = [] {
        uint32_t bits = 0;
        for (const char *n : NUMBER_WORDS) bits |= first_letter_bit(n);
        for (const valued_word &t : TENS) bits |= first_letter_bit(t.word);
        return bits | first_letter_bit("UNE");
    }();
    if (!(first_letter_bit(w) & INITIALS)) return 0;
    for (int i = 1; i < (int)std::size(NUMBER_WORDS); i++)
        if (text_equals(w, NUMBER_WORDS[i])) return i;
    if (strcmp(w, "UNE") == 0) return 1;
    for (const auto &t : TENS)
        if (text_equals(w, t.word)) return t.value;
    return fr_compound_number_value(w);
}

bool fr_number_word_breaks(const norm_token *x) {
    const norm_token *p = token_prev_word(x);
    if (!p) return false;
    if (is(p, ZERO)) return true;
    const bool conjunction = is(x, "ET");
    const char *w = upper(x);
    if (conjunction) {
        const norm_token *n = token_next_word(x);
        if (!n) return true;
        w = upper(n);
    }
    if (strcmp(w, ZERO) == 0) return true;
    const int a = tens_value_with_words_before(p), b = fr_small_number_value(w);
    if (conjunction) {
        // After a count ET is inside a number only before UN or UNE after a
        // tens word (VINGT ET UN .. SOIXANTE ET UN; QUATRE-VINGT ET UN reads
        // 81 too) and before ONZE after SOIXANTE; anywhere else it stands
        // between two numbers (CINQUANTE ET CENT, QUATRE-VINGTS ET MILLE).
        if (a >= 1 && a <= 99)
            return !((b == 1 && (a == 20 || a == 30 || a == 40 || a == 50 || a == 60 || a == 80)) ||
                     (a == 60 && strcmp(w, "ONZE") == 0));
    } else if ((is(p, "QUATRE") && is_twenty(w)) || (a == 60 && b >= 10 && b <= 19) || (a == 80 && b >= 1 && b <= 19) ||
               ((a == 70 || a == 90) && b >= 7 && b <= 9)) {
        // 70 to 99 said word by word continue as their hyphenated forms:
        // SOIXANTE DOUZE, QUATRE VINGT, QUATRE VINGT ONZE, SOIXANTE DIX SEPT.
        return false;
    }
    // UN or UNE right after a tens word does not join it: 21 to 61 are said
    // with ET (VINGT ET UN), so DEUX MILLE VINGT UNE ANNÉE keeps 2020; 81 is
    // said without (QUATRE VINGT UN).
    if (b == 1 && a >= 20 && a <= 60 && a % 10 == 0) return true;
    if (a == 20 || a == 30 || a == 40 || a == 50 || a == 60 || a == 80) return b >= 2 && b <= 99;
    if (a >= 1 && a <= 99) return b >= 1 && b <= 99;
    if (conjunction) return et_starts_number(x);
    return is_hundred(p) && (strcmp(w, "CENT") == 0 || strcmp(w, "CENTS") == 0);
}

qx_status_t fr_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

qx_status_t fr_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    if (weight(t) < 2.0f && !scale_word_stays(&DECIMALS, t) && !plural_multiplier_without_count(t)) {
        const char *w = upper(t);
        if (strcmp(w, ZERO) == 0 || strcmp(w, "CENT") == 0 || strcmp(w, "CENTS") == 0 || multiplier_power(w) > 0 ||
            fr_small_number_value(w) > 0 || twenties_of_four(t))
            t->token_class = CLASS_CARDINAL;
    }
    if (t->token_class == CLASS_CARDINAL) {
        norm_token *p = token_prev_word(t);
        norm_token *q = p ? token_prev_word(p) : nullptr;
        if (is(p, "ET") && q && q->token_class == CLASS_CARDINAL) p->token_class = CLASS_CARDINAL;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p1 = token_prev_word(t);
    const char *w = upper(t);
    if (ends_number(p1) && is_single_operator_word(w)) {
        t->token_class = FR_CLASS_SYMBOL;
        return QX_STATUS_SUCCESS;
    }
    const norm_token *p2 = p1 ? token_prev_word(p1) : nullptr;
    if (ends_number(p2)) {
        if ((is(p1, "MULTIPLI\xC3\x89") || is(p1, "DIVIS\xC3\x89")) && strcmp(w, "PAR") == 0) {
            p1->token_class = FR_CLASS_SYMBOL;
            t->token_class = FR_CLASS_SYMBOL;
            return QX_STATUS_SUCCESS;
        }
        if (is(p1, "POUR") && strcmp(w, "CENT") == 0) {
            p1->token_class = FR_CLASS_SYMBOL;
            return QX_STATUS_SUCCESS;
        }
    }
    if (strcmp(w, "ESPERLUETTE") == 0 || strcmp(w, "NUM\xC3\x89RO") == 0) t->token_class = FR_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p || !(p->token_class == FR_CLASS_DECIMAL_DIGITS || is(p, "VIRGULE")) || decimal_digit(upper(t)) < 0) {
        // A number said after VIRGULE is the decimal part (VIRGULE QUINZE).
        classify_decimal_number(&DECIMALS, t, "VIRGULE");
        return QX_STATUS_SUCCESS;
    }
    if (is(p, "VIRGULE")) p->token_class = FR_CLASS_DECIMAL_COMMA;
    t->token_class = FR_CLASS_DECIMAL_DIGITS;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_convert_decimal(norm_token *t) {
    if (t->token_class == FR_CLASS_DECIMAL_COMMA) {
        norm_token *p = token_prev_word(t);
        if (p && p->token_class == CLASS_CARDINAL) join_to_next(p, 1);
        return token_set_rendered(t, ",");
    }
    if (t->token_class == FR_CLASS_DECIMAL_DIGITS) {
        join_to_next(token_prev_word(t), 1);
        const int d = decimal_digit(upper(t));
        const char digit[2] = {(char)('0' + (d < 0 ? 0 : d)), 0};
        return token_set_rendered(t, digit);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_convert_symbol(norm_token *t) {
    if (t->token_class != FR_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    norm_token *next = token_next_word(t);
    if (is(t, "NUM\xC3\x89RO")) {
        return set_sign(t, next && next->token_class == CLASS_CARDINAL ? "n\xC2\xBA" : t->text);
    }
    if (is(t, "ESPERLUETTE")) return set_sign(t, "&");
    const char *sign = nullptr;
    if (operator_sign_phrase(&FR_OPERATOR_WORDS, t, &sign)) return set_sign(t, sign);
    norm_token *prev = token_prev_word(t);
    // A PAR after MULTIPLIÉ or DIVISÉ is rendered, or dropped, with that word.
    if (!ends_number(prev)) return QX_STATUS_SUCCESS;
    int32_t count = 0;
    // A sign that stands for more words than this one is written on the last.
    if (fr_match_operator_word(t, &sign, &count)) return QX_STATUS_SUCCESS;
    norm_token *w = t;
    for (int32_t i = 0; w && i < (count > 1 ? count : 1); i++, w = token_next_word(w))
        if (set_sign(w, w->text) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_convert_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    const norm_token *n1 = token_next_word(t);
    if (n1 && n1->token_class == CLASS_CARDINAL && !fr_number_word_breaks(n1)) return QX_STATUS_SUCCESS;
    norm_token *s = t;
    for (norm_token *w = token_prev_word(s); w && w->token_class == CLASS_CARDINAL && !fr_number_word_breaks(s);
         w = token_prev_word(s))
        s = w;
    const bool decimal_part = decimal_part_number(&DECIMALS, s);
    if (decimal_part) join_to_next(token_prev_word(s), 1);
    if (s == t && !decimal_part && is(t, "CENT")) {
        // CENT ends POUR CENT: it writes the percent sign, apart from the
        // number before it (5 %).
        const char *sign = nullptr;
        if (const norm_token *first = operator_sign_phrase(&FR_OPERATOR_WORDS, t, &sign)) {
            join_to_next(token_prev_word(first), 0);
            return set_sign(t, sign);
        }
        const norm_token *b = content_before(t);
        const norm_token *bb = b ? content_before(b) : nullptr;
        if (is(b, "POUR") && ends_number(bb)) return QX_STATUS_SUCCESS;
    }
    if (s == t && !decimal_part) {
        const norm_token *b = content_before(t);
        if (is(t, "UN") || is(t, "UNE") || is_hundred(t) || (is(t, "DEUX") && is(b, "LES"))) {
            const norm_token *a = content_after(t);
            const char *sign = nullptr;
            int32_t count = 0;
            const bool numeric =
                (b && (b->token_class == CLASS_CARDINAL || b->token_class == FR_CLASS_SYMBOL)) ||
                (a && (a->token_class == CLASS_CARDINAL || a->token_class == FR_CLASS_DECIMAL_COMMA)) ||
                (a && a->token_class == FR_CLASS_SYMBOL && fr_match_operator_word(a, &sign, &count));
            if (!numeric) return token_render_verbatim(t);
        }
    }
    // A number of several words that starts inside a word (D'UN MILLION) is
    // written on with that word's start, without the blanks between.
    if (s != t && s->piece_index > 0 && s->prev && s->prev->join_state != JOIN_SPACE) join_to_next(s->prev, 1);
    // Conversion from s to t, cutting where a word cannot continue the number
    // read so far; each cut renders the number on the word before it.
    norm_token *start = s;
    for (;;) {
        if (is(start, "ET") && token_render_verbatim(start) != QX_STATUS_SUCCESS) {
            error_push_step(STEP_WRITE_NUMBER);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        int64_t sum = 0;
        const int NONE = 99;
        int lowest = NONE;  // power of the last (smallest) multiplier applied
        // The latest multiplier applied, and the sum right after it.
        struct applied {
            norm_token *token;
            int64_t sum;
        } latest = {nullptr, 0};
        norm_token *cut = nullptr;
        norm_token *restart = nullptr;
        for (norm_token *c = start; c; c = c->next) {
            if (c->join_state != JOIN_SPACE) {
                const char *w = upper(c);
                if (strcmp(w, ZERO) == 0) {
                    qx_status_t st = write_number(c, 0);
                    if (st != QX_STATUS_SUCCESS) return st;
                    if (c == t) return QX_STATUS_SUCCESS;
                    restart = token_next_word(c);
                    break;
                }
                // QUATRE VINGT: the four already added counts twenty times.
                sum += c != start && twenties_of_four(c) ? 80 - 4 : fr_small_number_value(w);
                int p = 0;
                if (strcmp(w, "CENT") == 0 || strcmp(w, "CENTS") == 0) {
                    const int64_t h = sum % 100;
                    if ((h > 9 && lowest < NONE) || (sum % 100000 >= 100 && sum % 100000 <= 999)) {
                        cut = c;
                        break;
                    }
                    sum = sum - h + (h > 1 ? h : 1) * 100;
                } else if ((p = multiplier_power(w)) > 0) {
                    // Multipliers of one number descend: MILLE MILLE is two
                    // numbers, TROIS MILLIONS DEUX MILLE one. Sums stay below
                    // 10^18: only thousands below a million take a larger
                    // multiplier, and none follows a larger-or-equal one.
                    // Thousands count a larger multiplier after them as
                    // hundreds do: DEUX MILLE CINQ CENTS MILLIARDS.
                    const bool thousands_count = lowest == 3 && p > 3 && sum < 1000000;
                    if (lowest <= p && !thousands_count && p == 3) {
                        // MILLE counts a thousand by itself: the number before
                        // it ends with its count (MILLE NEUF CENT DEUX MILLE
                        // NEUF CENT TRENTE is 1902 1930).
                        cut = c;
                        break;
                    }
                    if (lowest <= p && !thousands_count) {
                        // A larger multiplier needs its count: the number
                        // ends at the latest multiplier and the count after
                        // it starts the next (DEUX MILLIONS TROIS MILLIONS is
                        // 2000000 3000000).
                        qx_status_t st = write_number(latest.token, latest.sum);
                        if (st != QX_STATUS_SUCCESS) return st;
                        restart = token_next_word(latest.token);
                        break;
                    }
                    int64_t u = 1;
                    for (int k = 0; k < p; k++) u *= 10;
                    const int64_t m = thousands_count ? sum : sum % u;
                    sum = sum - m + (m > 1 ? m : 1) * u;
                    lowest = p;
                    latest = {c, sum};
                }
            }
            if (c == t) break;
        }
        if (restart) {
            start = restart;
            continue;
        }
        if (cut) {
            norm_token *before = token_prev_word(cut);
            if (before && sum > 0) {
                qx_status_t st = write_number(before, sum);
                if (st != QX_STATUS_SUCCESS) return st;
            }
            start = cut;
            continue;
        }
        return sum > 0 ? write_number(t, sum) : QX_STATUS_SUCCESS;
    }
}

bool fr_elided_number_word(const char *w) {
    const char *rest = nullptr;
    for (const char *c = w; *c; c++) {
        if (*c == '\'') rest = c + 1;
        else if (strncmp(c, "\xE2\x80\x99", 3) == 0) rest = c + 3;
    }
    return rest && rest != w + 1 && rest[0] &&
           (strcmp(rest, ZERO) == 0 || scale_of(rest) > 0 || fr_small_number_value(rest) > 0);
}

bool fr_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    return match_operator_word(&FR_OPERATOR_WORDS, t, symbol, count);
}

