// English spoken-to-written rules: number words to digits, decimals, and
// operator and symbol words to their signs between numbers.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <array>
#include <iterator>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/english/english.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

constexpr const char *UNITS[] = {"",         "ONE",     "TWO",     "THREE",     "FOUR",     "FIVE",    "SIX",
                                 "SEVEN",    "EIGHT",   "NINE",    "TEN",       "ELEVEN",   "TWELVE",  "THIRTEEN",
                                 "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"};
static_assert(std::size(UNITS) == 20, "a word for every number below twenty");
// From twenty up.
constexpr const char *TENS[] = {"TWENTY", "THIRTY", "FORTY", "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};
static_assert(std::size(TENS) == 8, "a word for every tens digit from 2 to 9");
struct scale_word {
    const char *word;
    int power;
};
constexpr scale_word SCALES[] = {{"HUNDRED", 2}, {"THOUSAND", 3}, {"MILLION", 6}, {"BILLION", 9}, {"TRILLION", 12}};
static_assert(std::size(SCALES) == 5, "a row for every scale word");
// The operator words and the signs they are written as.
const operator_single OPERATORS[] = {{"PLUS", "+"},         {"MINUS", "-"},  {"TIMES", "\xC3\x97"},
                                     {"OVER", "/"},         {"MULTIPLIED", "\xC3\x97"},
                                     {"DIVIDED", "/"},      {"EQUALS", "="}, {"IS", "="}};
const char *const DIGIT_WORDS[] = {"ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
static_assert(std::size(DIGIT_WORDS) == 10, "a word for every digit");

constexpr auto priority = class_weight_in<EN_CLASSIFY_PRIORITY>;

const char *upper(const norm_token *t) { return t->original_text; }
bool is(const norm_token *t, const char *w) { return t && text_equals(upper(t), w); }

// Every cardinal word with its value as a unit (1..19), a tens word or a
// scale word's power (0 where it is none of them), grouped by first letter,
// so that a word is looked up once among the few that start as it does.
struct number_word {
    const char *word;
    int unit, tens, power;
};
constexpr size_t NUMBER_WORD_COUNT = std::size(UNITS) - 1 + std::size(TENS) + std::size(SCALES) + 1;
struct number_word_index {
    std::array<number_word, NUMBER_WORD_COUNT> words{};
    std::array<uint8_t, 27> start{};  // words[start[c]..start[c + 1]) begin with 'A' + c
};
constexpr number_word_index NUMBER_WORDS = [] {
    number_word_index x;
    size_t k = 0;
    for (int i = 1; i < (int)std::size(UNITS); i++) x.words[k++] = {UNITS[i], i, 0, 0};
    for (int i = 0; i < (int)std::size(TENS); i++) x.words[k++] = {TENS[i], 0, (i + 2) * 10, 0};
    for (const scale_word &sc : SCALES) x.words[k++] = {sc.word, 0, 0, sc.power};
    x.words[k++] = {"ZERO", 0, 0, 0};
    for (size_t i = 1; i < k; i++)  // by first letter, keeping the order within one
        for (size_t j = i; j > 0 && x.words[j - 1].word[0] > x.words[j].word[0]; j--) {
            const number_word t = x.words[j];
            x.words[j] = x.words[j - 1];
            x.words[j - 1] = t;
        }
    for (int c = 0, i = 0; c <= 26; c++) {
        while (i < (int)k && x.words[i].word[0] < 'A' + c) i++;
        x.start[c] = (uint8_t)i;
    }
    return x;
}();
const number_word *find_number_word(const char *w) {
    if (w[0] < 'A' || w[0] > 'Z') return nullptr;
    const int c = w[0] - 'A';
    for (int i = NUMBER_WORDS.start[c]; i < NUMBER_WORDS.start[c + 1]; i++) {
        const char *a = NUMBER_WORDS.words[i].word + 1, *b = w + 1;
        while (*a && *a == *b) a++, b++;
        if (!*a && !*b) return &NUMBER_WORDS.words[i];
    }
    return nullptr;
}

int unit_value(const char *w) {
    const number_word *e = find_number_word(w);
    return e && e->unit ? e->unit : -1;
}
int tens_value(const char *w) {
    const number_word *e = find_number_word(w);
    return e && e->tens ? e->tens : -1;
}
int scale_power(const char *w) {
    const number_word *e = find_number_word(w);
    return e && e->power ? e->power : -1;
}
int digit_word(const char *w) {
    for (int i = 0; i < (int)std::size(DIGIT_WORDS); i++)
        if (text_equals(w, DIGIT_WORDS[i])) return i;
    return -1;
}

// Ends of a written number: a number word, or the last digit of a decimal,
// before an operator; a number word, or the POINT of a decimal such as .5,
// after one.
bool ends_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == EN_CLASS_DECIMAL_DIGITS);
}
bool starts_number(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == EN_CLASS_DECIMAL_POINT);
}

// The shape of a number word for the break test.
struct word_shape {
    bool unit, teen, tens;
};
word_shape shape_of(const char *w) {
    word_shape s = {false, false, false};
    if (const number_word *e = find_number_word(w)) {
        s.unit = e->unit >= 1 && e->unit <= 9;
        s.teen = e->unit >= 10;
        s.tens = e->tens > 0;
    }
    if (strchr(w, '-')) {
        const int64_t v = en_tens_word_value(w);
        if (v >= 0) {
            s.unit = s.unit || v % 10 != 0;
            s.teen = s.teen || (v >= 10 && v < 20);
            s.tens = s.tens || v >= 20;
        }
    }
    return s;
}

qx_status_t write_number(norm_token *t, int64_t value) { return render_as_number(t, value, STEP_WRITE_NUMBER, true); }

// A sum too large for 64 bits: every word of the segment stays as spoken.
qx_status_t write_words(norm_token *first, norm_token *last) {
    for (norm_token *p = first; p; p = p->next) {
        if (p->join_state != JOIN_SPACE && render_as_text(p, STEP_WRITE_NUMBER) != QX_STATUS_SUCCESS) return QX_STATUS_OUT_OF_MEMORY;
        if (p == last) break;
    }
    return QX_STATUS_SUCCESS;
}

// Whether a scale word of power v above HUNDRED multiplies the THOUSAND
// before it with the hundreds after it, as one count (TWELVE THOUSAND FIVE
// HUNDRED MILLION is 12500000000, FOUR THOUSAND TWO HUNDRED AND FIFTY MILLION
// 4250000000), instead of ending the number at the THOUSAND: the latest scale
// word is a HUNDRED, and no scale word before the THOUSAND is small enough
// for that count (a thousand or more of v) to reach it (ONE MILLION FIVE
// HUNDRED THOUSAND TWO HUNDRED MILLION is 1500000 200000000, as is ONE
// BILLION FIVE THOUSAND TWO HUNDRED MILLION 1000005000 200000000). `larger`
// holds the powers of the number's scale words above HUNDRED, largest
// first, `count` > 0 of them; `last` is the power of the latest scale word.
template <class Scale>
bool thousand_goes_into(int v, int last, const Scale *larger, int count) {
    return last == 2 && larger[count - 1].power == 3 && v > 3 && (count == 1 || larger[count - 2].power > v + 3);
}

// The scale words of a number as the segments of en_convert_cardinal see
// them: `last` the latest one, `larger` those above HUNDRED said since the
// number began, largest first. Each remembers whether it was said before the
// AND being tested.
struct scale_walk {
    struct scale {
        int power;
        bool before;
    };
    scale last = {-1, false};
    scale larger[std::size(SCALES)] = {};
    int count = 0;
    int at_and = 0;  // the power of the scale word right before the AND, once past it
    // A scale word above THOUSAND said after a THOUSAND and then a HUNDRED:
    // the THOUSAND, where it ends the number there; null where it multiplies
    // the THOUSAND back, or where the AND stands between two numbers
    // (*conflict).
    const scale *past_thousand(int v, bool *conflict) {
        if (thousand_goes_into(v, last.power, larger, count)) {
            // The hundreds said after an AND that follows the THOUSAND
            // start the number after it (FIVE HUNDRED THOUSAND AND TWO
            // HUNDRED MILLION).
            *conflict = larger[count - 1].before && !last.before;
            count--;
            return nullptr;
        }
        // The scale word right before the AND keeps this count from going
        // on the number before it, while the number after the AND takes it
        // whole (ONE MILLION AND TWO THOUSAND FIVE HUNDRED MILLION is
        // 1000000 AND 2500000000).
        *conflict = count > 1 && !larger[count - 1].before && larger[count - 2].power == at_and &&
                    thousand_goes_into(v, last.power, &larger[count - 1], 1);
        return *conflict ? nullptr : &larger[count - 1];
    }
    // Takes the next scale word. The segments end a number at the scale
    // word it cannot go on from: a HUNDRED right before a second one, or
    // the latest one above HUNDRED when this one is at least as large, but
    // for a THOUSAND that this one multiplies back (thousand_goes_into).
    // *conflict: that word was said before the AND, so the AND stands
    // between two numbers (TWO THOUSAND FIVE HUNDRED AND THREE THOUSAND,
    // FIVE HUNDRED MILLION AND TWO HUNDRED BILLION). *ends: it was said
    // after the AND, which that number's end does not decide.
    void take(int v, bool before, bool *conflict, bool *ends) {
        *conflict = *ends = false;
        const scale *end = nullptr;
        if (v == 2 && last.power == 2) {
            end = &last;
        } else if (v > 2 && count > 0 && larger[count - 1].power <= v) {
            end = last.power == 2 && larger[count - 1].power == 3 ? past_thousand(v, conflict) : &larger[count - 1];
        }
        if (end) {
            (end->before ? *conflict : *ends) = true;
            count = 0;
        }
        if (v > 2 && count < (int)std::size(larger)) larger[count++] = {v, before};
        last = {v, before};
    }
};

// AND after a scale word starts a new number where a scale word of the number
// after it cannot go on the number before (TWO THOUSAND AND THREE THOUSAND,
// TWO HUNDRED AND THREE HUNDRED, TWO THOUSAND FIVE HUNDRED AND THREE
// THOUSAND); it joins the rest (TWO THOUSAND AND THREE, ONE HUNDRED AND FIVE
// THOUSAND, TWO MILLION AND FIVE HUNDRED THOUSAND). Words are read from the
// start of the number, or from an AND before it, to the end of the number
// after it, where the break test settles each later AND (FIVE HUNDRED FIFTY
// THREE THOUSAND AND FIVE HUNDRED AND NINETY THREE THOUSAND reads on to the
// second THOUSAND).
bool and_starts_number(const norm_token *conj) {
    const norm_token *first = nullptr;
    for (const norm_token *p = token_prev_word(conj); p && p->token_class == CLASS_CARDINAL && !is(p, "AND");
         p = token_prev_word(p)) {
        first = p;
        if (is(p, "ZERO") || en_number_word_breaks(p)) break;
    }
    if (!first) return false;
    scale_walk walk;
    bool conflict = false, ends = false;
    for (const norm_token *p = first; p && p != conj; p = token_next_word(p)) {
        const int v = scale_power(upper(p));
        if (v > 0) walk.take(v, true, &conflict, &ends);
    }
    if (walk.last.power < 0) return false;
    walk.at_and = walk.last.power;
    for (const norm_token *n = token_next_word(conj); n && n->token_class == CLASS_CARDINAL; n = token_next_word(n)) {
        if (n != token_next_word(conj) && en_number_word_breaks(n)) break;
        const int v = scale_power(upper(n));
        if (v <= 0) continue;
        walk.take(v, false, &conflict, &ends);
        if (conflict) return true;
        if (ends) break;
    }
    return false;
}

// Whether a scale word above HUNDRED follows the HUNDRED in the number it goes
// on with (HUNDRED THOUSAND, HUNDRED AND FIFTY THOUSAND). An AND right after
// the HUNDRED is taken to join it: asking whether it starts a number would
// come back here. Any later AND follows a count, where the break test
// settles it by the words' shapes (FIVE AND TWO MILLION breaks).
bool larger_scale_follows(const norm_token *hundred) {
    const norm_token *first = token_next_word(hundred);
    if (is(first, "AND") && first->token_class == CLASS_CARDINAL) first = token_next_word(first);
    for (const norm_token *n = first; n && n->token_class == CLASS_CARDINAL; n = token_next_word(n)) {
        if (is(n, "ZERO") || (n != first && en_number_word_breaks(n))) return false;
        const int v = scale_power(upper(n));
        if (v > 0) return v > 2;
    }
    return false;
}

// HUNDRED after a count of ten or more (TWELVE HUNDRED, TWENTY ONE HUNDRED)
// that follows THOUSAND, or THOUSAND AND, in the same number, with a larger
// scale word after it: that scale word would multiply the hundreds back past
// the THOUSAND, so the HUNDRED starts the next number (TWO THOUSAND AND
// TWENTY ONE HUNDRED THOUSAND is 2021 100000). Without one the hundreds are
// added (ONE THOUSAND TWELVE HUNDRED is 2200).
bool hundreds_past_thousand(const norm_token *hundred) {
    const norm_token *p = token_prev_word(hundred);
    if (!p || p->token_class != CLASS_CARDINAL) return false;
    const char *w = upper(p);
    const int unit = unit_value(w);
    const norm_token *before = token_prev_word(p);
    if (unit >= 1 && unit <= 9) {
        // A unit is a count above nine only after a tens word (TWENTY ONE).
        if (!before || before->token_class != CLASS_CARDINAL || tens_value(upper(before)) < 0) return false;
        before = token_prev_word(before);
    } else if (unit < 10 && tens_value(w) < 0 && (!strchr(w, '-') || en_tens_word_value(w) < 0)) {
        return false;
    }
    if (is(before, "AND") && before->token_class == CLASS_CARDINAL) before = token_prev_word(before);
    return is(before, "THOUSAND") && before->token_class == CLASS_CARDINAL && larger_scale_follows(hundred);
}

}  // namespace

int64_t en_tens_word_value(const char *text) {
    if (!text || !text[0]) return -1;
    const char *dash = strchr(text, '-');
    const size_t head = dash ? (size_t)(dash - text) : strlen(text);
    int tens = -1;
    for (int i = 0; i < (int)std::size(TENS); i++)
        if (strlen(TENS[i]) == head && memcmp(TENS[i], text, head) == 0) tens = i + 2;
    if (tens < 0 || !dash) return -1;
    const char *rest = dash + 1;
    if (strchr(rest, '-')) return -1;
    for (int k = 1; k < (int)std::size(UNITS); k++)
        if (text_equals(rest, UNITS[k])) return tens * 10 + k;
    return -1;
}

bool en_number_word_breaks(const norm_token *t) {
    const norm_token *p = token_prev_word(t);
    if (!p) return false;
    if (is(p, "ZERO")) return true;
    const char *w = upper(t);
    const bool conjunction = text_equals(w, "AND");
    if (conjunction) {
        const norm_token *n = token_next_word(t);
        if (!n) return true;
        w = upper(n);
    }
    if (text_equals(w, "ZERO")) return true;
    // AND goes inside a number only after HUNDRED or a scale word (ONE
    // HUNDRED AND FIVE, TWO THOUSAND AND TWENTY); after a count it stands
    // between two numbers (BETWEEN FIFTY AND ONE HUNDRED).
    if (conjunction) return scale_power(upper(p)) > 0 ? and_starts_number(t) : true;
    const word_shape ps = shape_of(upper(p));
    if (!ps.unit && !ps.teen && !ps.tens) return text_equals(upper(p), "HUNDRED") && text_equals(w, "HUNDRED");
    if (text_equals(w, "HUNDRED")) return hundreds_past_thousand(t);
    const word_shape ws = shape_of(w);
    if (ps.unit || ps.teen) return ws.unit || ws.teen || ws.tens;
    return ws.teen || ws.tens;
}

bool en_operator_between_numbers(const norm_token *t, int before) {
    if (!t || t->token_class != EN_CLASS_SYMBOL) return false;
    if (is(t, "PERCENT")) return true;
    const norm_token *b = token_prev_word(t);
    const norm_token *a = token_next_word(t);
    if (before) {
        bool walked = true;
        if (is(t, "BY")) b = token_prev_word(b);
        if (!b) walked = false;
        for (const operator_single &o : OPERATORS) {
            if (!walked) break;
            if (is(b, o.word)) {
                b = token_prev_word(b);
                if (!b) walked = false;
            }
        }
        if (walked && ends_number(b)) return true;
    } else if (operator_row(OPERATORS, upper(t))) {
        if (!a) return false;
        if (is(a, "BY")) {
            a = token_next_word(a);
            if (!a) return false;
        }
        return starts_number(a);
    }
    if (is(t, "AMPERSAND")) return true;
    if (is(t, "NUMBER")) return a && a->token_class == CLASS_CARDINAL;
    return false;
}

qx_status_t en_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, priority(t));
}

qx_status_t en_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    if (priority(t) < 2.0f) {
        const char *w = upper(t);
        if (find_number_word(w) || (strchr(w, '-') && en_tens_word_value(w) != -1))
            t->token_class = CLASS_CARDINAL;
    }
    if (t->token_class == CLASS_CARDINAL) {
        norm_token *p = token_prev_word(t);
        norm_token *q = p ? token_prev_word(p) : nullptr;
        if (is(p, "AND") && q && q->token_class == CLASS_CARDINAL) p->token_class = CLASS_CARDINAL;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t en_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!(priority(t) < 2.0f)) return QX_STATUS_SUCCESS;
    const norm_token *p = token_prev_word(t);
    const char *w = upper(t);
    // A decimal's last digit ends a number as a cardinal word does: 2.5 PERCENT
    // is written 2.5%.
    if (ends_number(p) && (strcmp(w, "PERCENT") == 0 || operator_row(OPERATORS, w))) t->token_class = EN_CLASS_SYMBOL;
    else if (p && p->token_class == EN_CLASS_SYMBOL && strcmp(w, "BY") == 0) t->token_class = EN_CLASS_SYMBOL;
    else if (strcmp(w, "AMPERSAND") == 0 || strcmp(w, "NUMBER") == 0) t->token_class = EN_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t en_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(priority(t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p) return QX_STATUS_SUCCESS;
    if ((is(p, "POINT") || p->token_class == EN_CLASS_DECIMAL_DIGITS) && digit_word(upper(t)) >= 0) {
        t->token_class = EN_CLASS_DECIMAL_DIGITS;
        if (is(p, "POINT")) p->token_class = EN_CLASS_DECIMAL_POINT;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t en_convert_decimal(norm_token *t) {
    if (t->token_class == EN_CLASS_DECIMAL_POINT) {
        norm_token *p = token_prev_word(t);
        if (p && p->token_class == CLASS_CARDINAL) glue_to_next(p);
        return token_set_rendered(t, ".");
    }
    if (t->token_class == EN_CLASS_DECIMAL_DIGITS) {
        glue_to_next(token_prev_word(t));
        const char digit[2] = {(char)('0' + digit_word(upper(t))), 0};
        return token_set_rendered(t, digit);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t en_convert_symbol(norm_token *t) {
    if (t->token_class != EN_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    const char *s = upper(t);
    if (strcmp(s, "PERCENT") == 0) {
        glue_to_next(token_prev_word(t));
        return token_set_rendered(t, "%");
    }
    norm_token *n = token_next_word(t);
    const operator_single *op = operator_row(OPERATORS, s);
    if (!n) {
        if (op || strcmp(s, "BY") == 0 || strcmp(s, "NUMBER") == 0) return render_as_text(t, nullptr);
        if (strcmp(s, "AMPERSAND") == 0) return token_set_rendered(t, "&");
        return QX_STATUS_SUCCESS;
    }
    // MULTIPLIED BY and DIVIDED BY write their sign on BY, so that the sign's
    // output word spans both words.
    if (op) {
        if (is(n, "BY")) {
            n = token_next_word(n);
            return starts_number(n) ? QX_STATUS_SUCCESS : render_as_text(t, nullptr);
        }
        return starts_number(n) ? token_set_rendered(t, op->symbol) : render_as_text(t, nullptr);
    }
    if (strcmp(s, "BY") == 0) {
        if (!starts_number(n)) return render_as_text(t, nullptr);
        const norm_token *b = token_prev_word(t);
        const operator_single *by_op = b ? operator_row(OPERATORS, upper(b)) : nullptr;
        return by_op ? token_set_rendered(t, by_op->symbol) : QX_STATUS_SUCCESS;
    }
    if (strcmp(s, "AMPERSAND") == 0) return token_set_rendered(t, "&");
    if (strcmp(s, "NUMBER") == 0) {
        if (n->token_class != CLASS_CARDINAL) return render_as_text(t, nullptr);
        glue_to_next(t);
        return token_set_rendered(t, "#");
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t en_convert_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    norm_token *e = token_next_word(t);
    if (e && e->token_class == CLASS_CARDINAL && !en_number_word_breaks(e)) return QX_STATUS_SUCCESS;
    norm_token *s = t;
    for (norm_token *p = token_prev_word(s); p && p->token_class == CLASS_CARDINAL && !en_number_word_breaks(s);
         p = token_prev_word(s))
        s = p;
    if (s == t) {
        static const char *const CONTEXT_WORDS[] = {"HUNDRED", "THOUSAND", "MILLION", "BILLION",
                                                    "TRILLION", "ZERO",     "ONE"};
        static_assert(std::size(CONTEXT_WORDS) == 7, "a row for every word that needs a number beside it");
        bool needs_context = false;
        for (const char *w : CONTEXT_WORDS) needs_context = needs_context || is(t, w);
        if (needs_context) {
            const norm_token *b = token_context_before(t), *a = token_context_after(t);
            const bool numeric =
                (a && (a->token_class == CLASS_CARDINAL || a->token_class == EN_CLASS_DECIMAL_POINT)) ||
                en_operator_between_numbers(a, 0) || (b && b->token_class == CLASS_CARDINAL) ||
                en_operator_between_numbers(b, 1);
            if (!numeric) return token_render_verbatim(t);
        }
    }
    // Segments: scale words above HUNDRED go down within one number. One at
    // least as large as the latest said (or a second HUNDRED right after
    // one) ends the number at that latest one, and the words after it start
    // the new number: ONE THOUSAND TWO THOUSAND is 1000 2000, SEVEN HUNDRED
    // THOUSAND THREE HUNDRED THOUSAND 700000 300000; a THOUSAND with
    // hundreds after it is multiplied back instead where thousand_goes_into
    // says so. A scale word multiplies everything said since the last larger
    // scale word it keeps, so TWELVE HUNDRED THOUSAND is 1200000 while ONE
    // MILLION TWO HUNDRED THOUSAND keeps its million. `larger` holds the
    // scale words above HUNDRED, largest first, each with its token and the
    // sum right after it.
    const int NONE = 99;
    norm_token *seg_first = s;
    int64_t sum = 0, at_scale = 0;
    struct scale_sum {
        int power;
        int64_t sum;
        norm_token *token;
    } larger[std::size(SCALES)];
    int larger_count = 0;
    int last = NONE;
    norm_token *scale_tok = nullptr;
    bool found = false, overflow = false;
    if (is(s, "AND")) {
        qx_status_t st = token_render_verbatim(s);
        if (st != QX_STATUS_SUCCESS) return st;
    }
    for (norm_token *p = s; p && p != e; p = p->next) {
        if (p->join_state != JOIN_SPACE) {
            const char *w = upper(p);
            const number_word *nw = find_number_word(w);
            int v;
            if (nw && !nw->unit && !nw->tens && !nw->power) {
                found = true;  // ZERO
            } else if (nw && (v = nw->unit + nw->tens) > 0) {
                overflow = overflow || __builtin_add_overflow(sum, (int64_t)v, &sum);
                found = true;
            } else if (nw && (v = nw->power) > 0) {
                norm_token *end = nullptr;
                int64_t at_end = 0;
                if (v == 2 && last == 2) {
                    end = scale_tok;
                    at_end = at_scale;
                } else if (v > 2 && larger_count > 0 && larger[larger_count - 1].power <= v) {
                    if (!thousand_goes_into(v, last, larger, larger_count)) {
                        end = larger[larger_count - 1].token;
                        at_end = larger[larger_count - 1].sum;
                    } else {
                        larger_count--;
                    }
                }
                if (end) {
                    qx_status_t st = overflow ? write_words(seg_first, end) : write_number(end, at_end);
                    if (st != QX_STATUS_SUCCESS) return st;
                    sum -= at_end;
                    larger_count = 0;
                    seg_first = end->next;
                }
                int64_t x = 1;
                for (int k = 0; k < v; k++) x *= 10;
                const int64_t base = larger_count > 0 ? larger[larger_count - 1].sum : 0;
                int64_t d = 0, scaled = 0;
                overflow = overflow || __builtin_sub_overflow(sum, base, &d) ||
                           __builtin_mul_overflow(d > 1 ? d : (int64_t)1, x, &scaled) ||
                           __builtin_add_overflow(base, scaled, &sum);
                last = v;
                at_scale = sum;
                if (v > 2) larger[larger_count++] = {v, sum, p};
                scale_tok = p;
                found = true;
            } else if (strchr(w, '-') && (v = (int)en_tens_word_value(w)) >= 0) {
                overflow = overflow || __builtin_add_overflow(sum, (int64_t)v, &sum);
                found = true;
            }
        }
        if (token_next_word(p) == e && p->join_state != JOIN_SPACE) {
            if (!found) return QX_STATUS_SUCCESS;
            return overflow ? write_words(seg_first, p) : write_number(p, sum);
        }
    }
    return QX_STATUS_SUCCESS;
}

