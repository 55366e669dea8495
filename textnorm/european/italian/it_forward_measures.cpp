// Italian written-to-spoken numbers with units, amounts of money and
// telephone numbers.
#include <string.h>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/italian/italian_forward.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"
#include "textnorm/unit_trie.h"

using namespace it_forward;

namespace {

bool is_number(const norm_token *t) {
    // These are the classes an amount can have before a unit; decimal digits count as a number
    // too.
    return class_in(t, {CLASS_CARDINAL, CLASS_NEGATIVE, IT_CLASS_DECIMAL_DIGITS, IT_CLASS_ONE, IT_CLASS_MINUS_ONE});
}

// The upper-cased text is a unit symbol or a unit name.
qx_status_t names_a_unit(const char *text, bool *found) {
    *found = false;
    qx_string up;
    qx_status_t st = text_upper_copy(text, &up, STEP_UPPER_CASED_COPY);
    if (st != QX_STATUS_SUCCESS) return st;
    const char *const *symbols = nullptr;
    const int32_t n = language_unit_symbols(LANG_IT, &symbols);
    // Unit symbols are checked first, then the singular and plural unit names; both loops stop at
    // the first match.
    for (int32_t i = 0; i < n && !*found; i++) *found = text_equals(up, symbols[i]);
    for (int32_t i = 0; i < IT_UNIT_COUNT && !*found; i++)
        *found = text_equals(up, IT_UNIT_NAMES[i].singular) || text_equals(up, IT_UNIT_NAMES[i].plural);
    return QX_STATUS_SUCCESS;
}

// Runs the whole tag dispatcher on a piece split off the token.
qx_status_t tag_piece(language_analyser *a, norm_token *piece, token_list *list) {
    // The piece goes through every tagger again, so it can end up with any class, not only a
    // number class.
    qx_status_t st = dispatch_tag(a, piece, list);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_IT_RETAG_PIECE);
    return st;
}

qx_status_t split(int32_t at, norm_token *t, token_list *list) {
    qx_status_t st = token_split_at(at, t, list);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_SPLIT_TOKEN);
    return st;
}

qx_status_t tag_unit_symbol(language_analyser *a, norm_token *t, token_list *list) {
    int32_t index = -1;
    // index is the unit table entry for the whole text, or -1 when it names no unit.
    qx_status_t st = unit_of(a, t->text, &index);
    if (st != QX_STATUS_SUCCESS) return st;
    norm_token *p1 = token_prev_word(t);
    norm_token *p2 = token_prev_word(p1);
    // A unit straight after a number, e.g. "5 KG".
    if (is_number(p1) && index >= 0) {
        t->token_class = IT_CLASS_UNIT;
        t->table_index = index;
        return QX_STATUS_SUCCESS;
    }
    // The word before the unit is taken either directly or from before a tagged URL dot.
    norm_token *word = class_in(p1, {CLASS_WORD})                                       ? p1
                       : class_in(p1, {IT_CLASS_URL_DOT}) && class_in(p2, {CLASS_WORD}) ? p2
                                                                                        : nullptr;
    // Both must name units, and then both are tagged, e.g. two unit words in a row.
    if (word && index >= 0) {
        int32_t word_index = -1;
        if ((st = unit_of(a, word->text, &word_index)) != QX_STATUS_SUCCESS) return st;
        if (word_index >= 0) {
            word->token_class = IT_CLASS_UNIT;
            word->table_index = word_index;
            t->token_class = IT_CLASS_UNIT;
            t->table_index = index;
            return QX_STATUS_SUCCESS;
        }
    }
    // A unit that follows another unit one or two words back is tagged as well.
    if (index >= 0 && (class_in(p1, {IT_CLASS_UNIT}) || class_in(p2, {IT_CLASS_UNIT}))) {
        t->token_class = IT_CLASS_UNIT;
        t->table_index = index;
        return QX_STATUS_SUCCESS;
    }
    // A number written together with its unit: 5KM.
    const char *s = t->text;
    const size_t n = strlen(s);
    // The text must be a digit or "-" and a digit, then more characters; at stops at the first
    // non-digit, so "5KM" gives at 1 and "-5KM" gives at 2.
    if (n > 1 && (is_digit(s[0]) || (s[0] == '-' && is_digit(s[1])))) {
        size_t at = 1;
        while (at < n && is_digit(s[at])) at++;
        if (at < n) {
            if ((st = unit_of(a, s + at, &index)) != QX_STATUS_SUCCESS) return st;
            if (index >= 0) {
                // After the split t keeps the digits and t->next holds the unit text; t is then
                // tagged again on its own.
                if ((st = split((int32_t)at, t, list)) != QX_STATUS_SUCCESS) return st;
                if ((st = tag_piece(a, t, list)) != QX_STATUS_SUCCESS) return st;
                // A three-digit cardinal piece is passed to it_join_number_groups, which may merge
                // it with tokens before it.
                if (t->token_class == CLASS_CARDINAL && strlen(t->text) == 3 &&
                    (st = it_join_number_groups(t, list)) != 0) {
                    error_push_step(STEP_JOIN_NUMBER_GROUPS);
                    return st;
                }
                // The unit piece is tagged only if what remains in t is still a number.
                if (is_number(t)) {
                    t->next->token_class = IT_CLASS_UNIT;
                    t->next->table_index = index;
                }
                return QX_STATUS_SUCCESS;
            }
        }
    }
    // A compound unit: KM/H.
    const char *slash = n > 1 ? strchr(s + 1, '/') : nullptr;
    if (!slash) return QX_STATUS_SUCCESS;
    int32_t last_index = -1;
    if ((st = unit_of(a, slash + 1, &last_index)) != QX_STATUS_SUCCESS || last_index < 0) return st;
    if ((st = split((int32_t)(slash - s), t, list)) != QX_STATUS_SUCCESS) return st;
    if ((st = tag_piece(a, t, list)) != QX_STATUS_SUCCESS) return st;
    norm_token *bar = t->next;
    // Cuts the "/" off the second piece, leaving t, the bar and the last unit as three tokens.
    if ((st = token_split_first_byte(bar, list)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPLIT_TOKEN);
        return st;
    }
    norm_token *last = bar->next;
    if (t->token_class != IT_CLASS_UNIT) {
        int32_t first_index = -1;
        // If the first part names no unit, the pieces stay split but the bar and the last part
        // keep whatever classes they had.
        if ((st = unit_of(a, t->text, &first_index)) != QX_STATUS_SUCCESS || first_index < 0) return st;
        t->token_class = IT_CLASS_UNIT;
        t->table_index = first_index;
    }
    bar->token_class = IT_CLASS_UNIT_PER;
    last->token_class = IT_CLASS_UNIT;
    last->table_index = last_index;
    return QX_STATUS_SUCCESS;
}

bool digits_then(const char *s, size_t n) {
    // Empty input gives false; otherwise all n bytes must be digits.
    if (n == 0) return false;
    for (size_t i = 0; i < n; i++)
        if (!is_digit(s[i])) return false;
    return true;
}

// Currency then digits ($5): the currency index, or -1.
int32_t currency_first(const char *s) {
    const int32_t c = currency_prefix(IT_CURRENCY_KEYS, s);
    if (c < 0) return -1;
    const char *rest = s + strlen(IT_CURRENCIES[c].written);
    // After the currency prefix the rest must be non-empty and all digits: "$5" passes, while "$"
    // alone and "$5,50" give -1.
    return rest[0] && is_all_digits(rest) ? c : -1;
}

// Digits then currency (5€): the currency index, or -1; *digits is the count.
int32_t amount_first(const char *s, size_t *digits) {
    size_t n = 0;
    while (is_digit(s[n])) n++;
    *digits = n;
    return n > 0 ? currency_exact(IT_CURRENCY_KEYS, s + n) : -1;
}

qx_status_t replace_three(token_list *list, norm_token *first, norm_token *t, uint32_t cls, int32_t index) {
    qx_string joined;
    // t must be reachable from first by next links. The loop joins the texts of first through t,
    // inclusive.
    for (norm_token *p = first;; p = p->next) {
        joined += p->text;
        if (p == t) break;
    }
    norm_token *kept = nullptr;
    // The span becomes one token with the joined text and the source text of t. kept points at
    // that token, which then gets the class and the currency index.
    qx_status_t st = token_span_replace(list, joined.c_str(), t->source_text ? t->source_text : "", first, t, &kept);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPAN_REPLACE);
        return st;
    }
    kept->token_class = cls;
    kept->table_index = index;
    return QX_STATUS_SUCCESS;
}

// Amount reading: words of the whole amount with the currency name, then the
// cents with the subunit name.
qx_status_t read_amount(language_renderer *r, const char *text, int32_t index, qx_string *out) {
    const it_currency_entry &c = IT_CURRENCIES[index];
    const char *p = text;
    while (*p && !is_digit(*p)) p++;
    const char *w = p;
    while (is_digit(*p)) p++;
    const qx_string whole(w, (size_t)(p - w));
    qx_string cents;
    if (*p == ',') {
        const char *q = ++p;
        while (is_digit(*q)) q++;
        cents.assign(p, (size_t)(q - p));
    }
    auto amount = [&](const qx_string &digits, const char *one, const char *many, qx_string *into) {
        // Only the exact text "1" takes an article with the singular name. "01" is read as a
        // number with the plural name.
        if (digits == "1") {
            char *article = nullptr;
            int elided = 0;
            qx_status_t st = it_indefinite_article(r ? r->analyser : nullptr, one, 0, &article, &elided);
            if (st != QX_STATUS_SUCCESS) {
                // On failure the article buffer is freed here; on success qx_string_taken takes
                // ownership of it.
                mem_free(article);
                error_push_step(STEP_IT_ARTICLE);
                return st;
            }
            const qx_string said = qx_string_taken(article);
            *into += said + " " + one;
            return QX_STATUS_SUCCESS;
        }
        qx_string words;
        qx_status_t st = number_words(digits.c_str(), false, &words);
        if (st == QX_STATUS_SUCCESS) *into += words + " " + many;
        return st;
    };
    // Text with no digits appends nothing.
    if (whole.empty()) return QX_STATUS_SUCCESS;
    qx_status_t st = amount(whole, c.singular, c.plural, out);
    // Cents are not read when they are missing, when they start with "00", or when the currency
    // has no subunit plural.
    if (st != QX_STATUS_SUCCESS || cents.empty() || cents.compare(0, 2, "00") == 0 || !c.sub_plural[0]) return st;
    // One leading zero is dropped, so cents "05" read as 5 and "50" stays 50.
    const qx_string read = cents.size() > 1 && cents[0] == '0' ? cents.substr(1) : cents;
    *out += " E ";
    return amount(read, c.sub_singular, c.sub_plural, out);
}

// Scale words written after an amount: MILA, and the nouns that take DI
// before what they count.
constexpr money_scale_words IT_MONEY_SCALE_WORDS = money_scale_words{}
    .with_thousand("MILA")
    .with_nouns({"MILIONE", "MILIONI", "MILIARDO", "MILIARDI", "BILIONE", "BILIONI"})
    .with_of_words({"di", "DI"})
    .with_money_class(IT_CLASS_MONEY)
    .with_negative_money_class(IT_CLASS_NEGATIVE_MONEY)
    .with_upper_copy(text_upper_copy);

// The last scale word after an amount written with its currency first (€2
// MILIONI) reads that currency: DI EURO after a noun, EURO after MILA; not
// when DI follows it (€2 MILIONI DI EURO).
qx_status_t currency_after_scale(norm_token *t) {
    money_scale kind = MONEY_SCALE_NONE;
    const norm_token *amount = nullptr;
    // kind says whether t is the last scale word after a currency-first amount and whether it is
    // MILA or a noun; amount is that amount's token.
    qx_status_t st = last_scale_after_amount(&IT_MONEY_SCALE_WORDS, t, &kind, &amount);
    if (st != QX_STATUS_SUCCESS || kind == MONEY_SCALE_NONE || amount->table_index < 0 ||
        amount->table_index >= IT_CURRENCY_COUNT)
        return st;
    const char *name = IT_CURRENCIES[amount->table_index].plural;
    const char *of = kind == MONEY_SCALE_NOUN ? " DI " : " ";
    // The currency is appended to what the scale word already renders, e.g. MILIONI followed by DI
    // and the currency plural.
    return set_rendered(t, qx_string(t->rendered ? t->rendered : "") + of + name);
}

// An area code, or a country code (digits after "+"): the groups after it
// belong to the same telephone number.
bool leads_a_number(const norm_token *t) {
    // A group counts as a country code only when the token right before it is "+".
    return class_in(t, {IT_CLASS_PHONE_AREA}) || (class_in(t, {IT_CLASS_PHONE_GROUP}) && text_is(t->prev, "+"));
}

// Whether the text x is a percent sign, a currency, a unit or the first unit
// of a ratio (km/h).
qx_status_t measure_text(const language_analyser *a, const char *x, bool *measure) {
    if (strcmp(x, "%") == 0 || currency_exact(IT_CURRENCY_KEYS, x) >= 0) {
        *measure = true;
        return QX_STATUS_SUCCESS;
    }
    const char *slash = strchr(x, '/');
    int32_t unit = -1;
    // For a ratio only the text before the slash is looked up, e.g. "km" from "km/h".
    const qx_status_t st = unit_of(a, slash ? qx_string(x, (size_t)(slash - x)).c_str() : x, &unit);
    *measure = unit >= 0;
    return st;
}

// A blank between a number and what it measures.
bool is_blank(const norm_token *t) { return text_is(t, " ") || t->join_state == JOIN_SPACE; }

// Whether the digits t carry a measure: a decimal part glued to them (3,5),
// or a percent sign, a unit or a currency after them, glued or after a blank
// (12 %, 5 kg, 12 €); with digit groups after them (5.000 €, 1.234,5 %),
// what follows the last group decides. After "+" they are then a signed
// number, not the start of a telephone number.
qx_status_t carries_measure(const language_analyser *a, const norm_token *t, bool *measure) {
    return digits_carry_measure(a, t, is_blank, measure_text, measure);
}

}  // namespace

qx_status_t it_tag_unit(language_analyser *a, norm_token *t, token_list *list) {
    qx_status_t st = QX_STATUS_SUCCESS;
    // Units are tried first, while the weight is below 4, and may split t, so the slash check
    // below sees the token as it is after any split.
    if (weight(t) < 4.0f && (st = tag_unit_symbol(a, t, list)) != QX_STATUS_SUCCESS) return st;
    // A "/" between two unit texts, symbols or names, becomes the word PER.
    if (weight(t) < 2.0f && strcmp(t->text, "/") == 0 && t->prev && t->next) {
        bool before = false, after = false;
        if ((st = names_a_unit(t->prev->text, &before)) != QX_STATUS_SUCCESS) return st;
        if ((st = names_a_unit(t->next->text, &after)) != QX_STATUS_SUCCESS) return st;
        if (before && after) t->token_class = IT_CLASS_UNIT_PER;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_verbalise_unit(language_renderer *r, norm_token *t, uint8_t *) {
    if (t->token_class == IT_CLASS_UNIT_PER) return set_rendered(t, "PER");
    if (t->token_class != IT_CLASS_UNIT || t->table_index < 0 || t->table_index >= IT_UNIT_COUNT)
        return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    // The singular is used after one or minus one, or directly after a per sign, so "KM/H" reads
    // the second unit in the singular.
    const bool one = class_in(p, {IT_CLASS_ONE, IT_CLASS_MINUS_ONE}) || class_in(t->prev, {IT_CLASS_UNIT_PER});
    const char *name = one ? IT_UNIT_NAMES[t->table_index].singular : IT_UNIT_NAMES[t->table_index].plural;
    qx_status_t st = set_rendered(t, name);
    if (st == QX_STATUS_SUCCESS) st = give_article(r, t, name);
    if (st != QX_STATUS_SUCCESS) return st;
    // A unit before this one is read in the singular (a unit per unit).
    norm_token *before = class_in(p, {IT_CLASS_UNIT}) ? p
                         : class_in(p, {IT_CLASS_URL_DOT}) && class_in(token_prev_word(p), {IT_CLASS_UNIT})
                             ? token_prev_word(p)
                             : nullptr;
    if (before && before->table_index >= 0 && before->table_index < IT_UNIT_COUNT)
        st = set_rendered(before, IT_UNIT_NAMES[before->table_index].singular);
    return st;
}

qx_status_t it_tag_money(language_analyser *, norm_token *t, token_list *list) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    if (!s[0]) return QX_STATUS_SUCCESS;
    // A first byte that starts no valid UTF-8 character makes the whole tag step fail.
    if (utf8_char_len(s) == 0) {
        error_push(&ERR_INVARIANT);
        error_push_step(STEP_INVALID_CHARACTER);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // Tries, in order: currency then digits, digits then currency, cents after a money token, a
    // minus before either shape, and a bare currency.
    int32_t c = currency_first(s);
    if (c >= 0) {
        t->token_class = IT_CLASS_MONEY;
        t->table_index = c;
        return QX_STATUS_SUCCESS;
    }
    size_t digits = 0;
    c = amount_first(s, &digits);
    if (c >= 0) {
        norm_token *comma = t->prev;
        const bool after_comma = text_is(comma, ",") && !comma->space_after;
        // Digits and currency right after a glued comma, as in "3,50€", must be exactly two cent
        // digits, or the token is left alone.
        if (after_comma && digits != 2) return QX_STATUS_SUCCESS;
        t->token_class = IT_CLASS_MONEY;
        t->table_index = c;
        int at_end = 0;
        qx_status_t st = token_at_boundary(LANG_IT, &it_class_roles, IT_BOUNDARIES.amount_end, t, ",", &at_end);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_NUMBER_BOUNDARY);
            return st;
        }
        // Three digits at the end of an amount are passed to it_join_number_groups, which can
        // change t. That is why its class is checked again below.
        if (at_end && digits == 3 && (st = it_join_number_groups(t, list)) != QX_STATUS_SUCCESS) {
            error_push_step(STEP_JOIN_NUMBER_GROUPS);
            return st;
        }
        norm_token *whole = after_comma ? comma->prev : nullptr;
        // For "3,50€" the number, the comma and "50€" become one money token "3,50€". The result
        // is negative money when the number was negative or minus one.
        if (t->token_class == IT_CLASS_MONEY && whole && !whole->space_after &&
            class_in(whole, {CLASS_CARDINAL, CLASS_NEGATIVE, IT_CLASS_ONE, IT_CLASS_MINUS_ONE}))
            return replace_three(list, whole, t,
                                 class_in(whole, {CLASS_CARDINAL, IT_CLASS_ONE}) ? IT_CLASS_MONEY
                                                                                 : IT_CLASS_NEGATIVE_MONEY,
                                 c);
        return QX_STATUS_SUCCESS;
    }
    // Cents after an amount ($3,50); after a currency written first, any
    // decimal part ($3,2, read as a decimal).
    norm_token *comma = t->prev;
    // After a money token and a glued comma, two digits are cents. With the currency written
    // first, any digits are allowed, so "$3,2" becomes one token too.
    if (digits_then(s, strlen(s)) && text_is(comma, ",") && !comma->space_after && comma->prev &&
        !comma->prev->space_after && class_in(comma->prev, {IT_CLASS_MONEY, IT_CLASS_NEGATIVE_MONEY}) &&
        (strlen(s) == 2 || currency_written_first(comma->prev)))
        return replace_three(list, comma->prev, t, comma->prev->token_class, comma->prev->table_index);
    // "-$5" and "-5€" become negative money; the index comes from the text after the minus.
    if (s[0] == '-' && s[1]) {
        c = currency_first(s + 1);
        if (c < 0) c = amount_first(s + 1, &digits);
        if (c >= 0) {
            t->token_class = IT_CLASS_NEGATIVE_MONEY;
            t->table_index = c;
            return QX_STATUS_SUCCESS;
        }
    }
    // Only a token that is exactly a currency reaches this point; it is tagged as a bare currency.
    c = currency_exact(IT_CURRENCY_KEYS, s);
    if (c >= 0) {
        t->token_class = IT_CLASS_CURRENCY;
        t->table_index = c;
    }
    return QX_STATUS_SUCCESS;
}

const char *const IT_SCALE_WORDS[] = {"mila", "milion", "miliard", "mln", "mld", nullptr};
constexpr amount_classes IT_AMOUNT = amount_classes{}
    .with_numbers({CLASS_CARDINAL, CLASS_NEGATIVE, IT_CLASS_ONE, IT_CLASS_MINUS_ONE})
    .with_decimal_comma(IT_CLASS_DECIMAL_COMMA)
    .with_decimal_digits(IT_CLASS_DECIMAL_DIGITS)
    .with_currency(IT_CLASS_CURRENCY)
    .with_scale_words(IT_SCALE_WORDS);

qx_status_t it_verbalise_money(language_renderer *r, norm_token *t, uint8_t *) {
    // A sign before the amount with a blank (€ 12,50) reads after it, as
    // 12,50 € does; the sign itself then reads nothing.
    if (norm_token *sign = currency_before_amount(&IT_AMOUNT, t)) {
        if (sign->table_index < 0 || sign->table_index >= IT_CURRENCY_COUNT) return QX_STATUS_SUCCESS;
        const it_currency_entry &c = IT_CURRENCIES[sign->table_index];
        // Only the texts "1" and "-1" count as one here.
        const bool one = strcmp(t->text, "1") == 0 || strcmp(t->text, "-1") == 0;
        const char *name = one ? c.singular : c.plural;
        qx_string words = t->rendered ? t->rendered : "";
        qx_status_t st = QX_STATUS_SUCCESS;
        if (one) {
            // One reads as the name's article (UN EURO, UNA STERLINA).
            char *article = nullptr;
            int elided = 0;
            st = it_indefinite_article(r ? r->analyser : nullptr, name, t->text[0] == '-',
                                       &article, &elided);
            const qx_string said = qx_string_taken(article);
            // When the article is elided, no space is put between it and the name.
            if (st == QX_STATUS_SUCCESS) words = said + (elided ? "" : " ") + name;
            if (st != QX_STATUS_SUCCESS) error_push_step(STEP_IT_ARTICLE);
        } else {
            // The plural is appended to the amount's existing rendering, so "€ 12" reads twelve
            // and then the plural.
            words += qx_string(" ") + name;
        }
        if (st == QX_STATUS_SUCCESS) st = set_rendered(t, words);
        // The sign renders empty, since its name has already been spoken after the amount.
        if (st == QX_STATUS_SUCCESS) st = set_rendered(sign, "");
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_CURRENCY_NAME);
        return st;
    }
    const uint32_t cls = t->token_class;
    // Plain words are checked as the last scale word after a currency-first amount.
    if (cls == CLASS_WORD) return currency_after_scale(t);
    if ((cls != IT_CLASS_MONEY && cls != IT_CLASS_CURRENCY && cls != IT_CLASS_NEGATIVE_MONEY) || t->table_index < 0 ||
        t->table_index >= IT_CURRENCY_COUNT)
        return QX_STATUS_SUCCESS;
    const it_currency_entry &c = IT_CURRENCIES[t->table_index];
    if (cls == IT_CLASS_CURRENCY) {
        norm_token *p = token_prev_word(t);
        // After a scale noun the currency takes DI: 2 MILIONI DI EURO.
        money_scale kind = MONEY_SCALE_NONE;
        qx_status_t st = money_scale_kind(&IT_MONEY_SCALE_WORDS, p, &kind);
        if (st != QX_STATUS_SUCCESS) return st;
        if (kind != MONEY_SCALE_NONE)
            return set_rendered(t, qx_string(kind == MONEY_SCALE_NOUN ? "DI " : "") + c.plural);
        // The singular is used when there is no previous word, after one or minus one, or when the
        // previous word is no number.
        const bool one = !p || class_in(p, {IT_CLASS_ONE, IT_CLASS_MINUS_ONE}) || !is_number(p);
        const char *name = one ? c.singular : c.plural;
        st = set_rendered(t, name);
        if (st == QX_STATUS_SUCCESS) st = give_article(r, t, name);
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_CURRENCY_NAME);
        return st;
    }
    qx_string words = cls == IT_CLASS_NEGATIVE_MONEY ? "MENO " : "";
    // With its currency first before a scale word (€2 MILIONI), or with a
    // decimal part that is no cents ($3,2), the amount reads as a number: the
    // scale word, or the currency after the decimal, follows it.
    money_scale scale = MONEY_SCALE_NONE;
    qx_status_t st = QX_STATUS_SUCCESS;
    if (currency_written_first(t)) st = money_scale_kind(&IT_MONEY_SCALE_WORDS, token_next_word(t), &scale);
    if (st != QX_STATUS_SUCCESS) return st;
    // digits points at the first digit and whole holds the run of digits there. The decimals are
    // the digits after a comma directly following that run, and they stay empty when there is no
    // comma.
    const char *digits = t->text + strcspn(t->text, "0123456789");
    const size_t whole_length = strspn(digits, "0123456789");
    const qx_string whole(digits, whole_length);
    const char *after_comma = digits + whole_length + (digits[whole_length] == ',' ? 1 : 0);
    const qx_string decimals(after_comma, after_comma == digits + whole_length ? 0 : strspn(after_comma, "0123456789"));
    // "$3,2" reads as a decimal with the currency plural. "€2 MILIONI" reads only the number, and
    // "€1 MILIONE" gives UN, because the scale word and currency_after_scale add the rest.
    if (!whole.empty() && (scale != MONEY_SCALE_NONE || (!decimals.empty() && decimals.size() != 2))) {
        qx_string number, fraction;
        if (whole == "1" && decimals.empty()) number = "UN";
        else st = number_words(whole.c_str(), false, &number);
        if (st == QX_STATUS_SUCCESS && !decimals.empty()) st = number_words(decimals.c_str(), true, &fraction);
        if (st != QX_STATUS_SUCCESS) return st;
        words += number + (decimals.empty() ? "" : " VIRGOLA " + fraction);
        return set_rendered(t, scale != MONEY_SCALE_NONE ? words : words + " " + c.plural);
    }
    // For negative money the minus is skipped because MENO already starts words.
    st = read_amount(r, cls == IT_CLASS_NEGATIVE_MONEY && t->text[0] == '-' ? t->text + 1 : t->text,
                     t->table_index, &words);
    if (st == QX_STATUS_SUCCESS) st = set_rendered(t, words);
    if (st != QX_STATUS_SUCCESS) error_push_step(cls == IT_CLASS_MONEY ? STEP_MONEY_AMOUNT : STEP_NEGATIVE_MONEY_AMOUNT);
    return st;
}

qx_status_t it_tag_telephone(language_analyser *a, norm_token *t, token_list *list) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const size_t n = strlen(s);
    // Exactly "(", three digits and ")" is an area code.
    if (n == 5 && s[0] == '(' && s[4] == ')' && digits_then(s + 1, 3)) {
        t->token_class = IT_CLASS_PHONE_AREA;
        return QX_STATUS_SUCCESS;
    }
    // Digits after "+" are a country code unless a measure follows them, as in "+5 %", when they
    // stay a signed number.
    if (n > 0 && is_all_digits(s) && text_is(t->prev, "+")) {
        bool measure = false;
        qx_status_t st = carries_measure(a, t, &measure);
        if (st != QX_STATUS_SUCCESS || measure) return st;
        t->token_class = IT_CLASS_PHONE_GROUP;
        return QX_STATUS_SUCCESS;
    }
    // The text must start and end with a digit and use a single kind of telephone separator. More
    // than three digits and at least two separators are needed, e.g. "333-123-4567".
    if (n > 1 && is_digit(s[0]) && is_digit(s[n - 1])) {
        size_t digit_count = 0, separators = 0;
        char sep = 0;
        bool shape = true;
        for (size_t i = 0; i < n && shape; i++) {
            if (is_digit(s[i])) {
                digit_count++;
            } else if (is_telephone_separator(s[i]) && (sep == 0 || s[i] == sep)) {
                sep = s[i];
                separators++;
            } else {
                shape = false;
            }
        }
        if (shape && digit_count > 3 && separators > 1) {
            // Cut at every separator (in one pass): the groups and the
            // separators become tokens.
            qx_status_t st =
                token_cut_at_separators(t, list, sep, IT_CLASS_PHONE_GROUP, IT_CLASS_PHONE_SEPARATOR, nullptr);
            if (st != QX_STATUS_SUCCESS) error_push_step(STEP_RETOKENIZE);
            return st;
        }
    }
    norm_token *p1 = t->prev, *p2 = p1 ? p1->prev : nullptr;
    // After an area or country code, whether directly or two tokens back past a group, the
    // following digit tokens and "-" tokens are tagged until any other token appears.
    if (leads_a_number(token_prev_word(t)) ||
        (class_in(p2, {IT_CLASS_PHONE_GROUP}) && leads_a_number(token_prev_word(p2)))) {
        for (norm_token *p = t; p; p = p->next) {
            if (p->text[0] && is_all_digits(p->text)) p->token_class = IT_CLASS_PHONE_GROUP;
            else if (strcmp(p->text, "-") == 0) p->token_class = IT_CLASS_PHONE_SEPARATOR;
            else break;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_verbalise_telephone(language_renderer *, norm_token *t, uint8_t *handled) {
    const uint32_t cls = t->token_class;
    if (cls == IT_CLASS_PHONE_SEPARATOR) {
        *handled = 1;
        // A separator becomes punctuation rendered as a comma.
        t->token_class = CLASS_PUNCTUATION;
        return set_rendered(t, ",");
    }
    if (cls != IT_CLASS_PHONE_GROUP && cls != IT_CLASS_PHONE_AREA) return QX_STATUS_SUCCESS;
    *handled = 1;
    const qx_string text = t->text;
    // An area code drops its parentheses and is rendered between commas.
    const qx_string digits = cls == IT_CLASS_PHONE_AREA && text.size() == 5 ? text.substr(1, 3) : text;
    qx_string words;
    qx_status_t st = number_words(digits.c_str(), true, &words);
    if (st != QX_STATUS_SUCCESS) return st;
    return set_rendered(t, cls == IT_CLASS_PHONE_AREA ? ", " + words + "," : words);
}

