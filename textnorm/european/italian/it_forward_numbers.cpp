// Italian written-to-spoken numbers: cardinals, negative numbers, ranges,
// ordinals, negative ordinals, decimals and fractions, the ordinal readers,
// and the helpers every Italian forward rule shares.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/italian/italian_forward.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace it_forward {

// The weight of the token's current class in the Italian class-weight table. Each tagger below
// returns early unless this weight is under its own bound: 1 for cardinals, negatives and ranges,
// 2 for fractions, 4 for decimals, and 5 for ordinals and negative ordinals.
float weight(const norm_token *t) { return class_weight_in<IT_TAG_CLASS_WEIGHTS>(t); }

// Reads a digit string as Italian words through it_number_to_words. digits_mode passes the option
// value 1 << 32 instead of 0, and only the digits after a decimal comma use it. On failure the
// step is recorded and out is left as it was.
qx_status_t number_words(const char *digits, bool digits_mode, qx_string *out) {
    char *w = nullptr;
    qx_status_t st = number_to_words_run(it_number_to_words, digits, digits_mode ? (int64_t)1 << 32 : 0, &w);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    qx_string_take(out, w);
    return QX_STATUS_SUCCESS;
}

// Turns the number 1 or -1 before t into an indefinite article that agrees with word. Nothing
// happens unless the previous word is tagged IT_CLASS_ONE or IT_CLASS_MINUS_ONE. An elided article
// is prepended to t's own rendering. A full article becomes the rendering of the previous number,
// so for a word the lexicon reports as feminine that starts with a consonant, the 1 is read UNA.
qx_status_t give_article(language_renderer *r, norm_token *t, const char *word) {
    norm_token *p = token_prev_word(t);
    if (!class_in(p, {IT_CLASS_ONE, IT_CLASS_MINUS_ONE})) return QX_STATUS_SUCCESS;
    char *article = nullptr;
    int elided = 0;
    qx_status_t st =
        it_indefinite_article(r ? r->analyser : nullptr, word, p->token_class == IT_CLASS_MINUS_ONE, &article, &elided);
    if (st != QX_STATUS_SUCCESS) {
        mem_free(article);
        error_push_step(STEP_IT_ARTICLE);
        return st;
    }
    // UN' is written against the word it precedes, so it goes onto t rather than standing as the
    // number's own reading.
    if (elided) {
        st = rendered_prepend(t, &article, 1);
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_IT_ARTICLE_PREPEND);
    } else {
        st = rendered_to_previous_unit(t, &article);
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_IT_ARTICLE_HAND_OVER);
    }
    return st;
}

}  // namespace it_forward

using namespace it_forward;

namespace {

// The ordinals of 0 to 10, then of a thousand, a million, a billion (10^9)
// and 10^12 (ORDINAL_POWERS), masculine and feminine.
const char *const ORDINAL_M[] = {"ZERO",  "PRIMO",   "SECONDO", "TERZO",     "QUARTO",
                                 "QUINTO", "SESTO",  "SETTIMO", "OTTAVO",    "NONO",
                                 "DECIMO", "MILLESIMO", "MILIONESIMO", "MILIARDESIMO", "BILIONESIMO"};
const char *const ORDINAL_F[] = {"ZERO",  "PRIMA",   "SECONDA", "TERZA",     "QUARTA",
                                 "QUINTA", "SESTA",  "SETTIMA", "OTTAVA",    "NONA",
                                 "DECIMA", "MILLESIMA", "MILIONESIMA", "MILIARDESIMA", "BILIONESIMA"};
static_assert(std::size(ORDINAL_M) == 15 && std::size(ORDINAL_F) == std::size(ORDINAL_M),
              "a masculine and a feminine ordinal for 0 to 10 and every power");
// The denominators 1 to 10, after one and after more.
const char *const DENOMINATOR_ONE[] = {"INTERO", "MEZZO",  "TERZO",   "QUARTO", "QUINTO",
                                       "SESTO",  "SETTIMO", "OTTAVO", "NONO",   "DECIMO"};
const char *const DENOMINATOR_MANY[] = {"INTERI", "MEZZI",  "TERZI",   "QUARTI", "QUINTI",
                                        "SESTI",  "SETTIMI", "OTTAVI", "NONI",   "DECIMI"};
static_assert(std::size(DENOMINATOR_ONE) == 10 && std::size(DENOMINATOR_MANY) == std::size(DENOMINATOR_ONE),
              "a denominator for 1 to 10, after one and after more");
// Space-separated alternatives for drop_final_vowel: the plain vowels in both cases, then two-byte
// sequences. Each entry's length is found from the next space, so entries must stay separated by
// exactly one space; two spaces in a row would make an empty entry that matches every string.
const char *const STEM_VOWELS = "A a E e I i O o U u \xC3\x80 \xC3\xA0 \xC3\x88 \xC3\xA8 \xC3\x89 \xC3\xA9 "
                                "\xC3\x8C \xC3\xAC \xC3\x92 \xC3\xB2 \xC3\x99 \xC3\xB9";

// Both marks are two bytes long. has_mark, ordinal_class and ordinal_reading rely on this by
// testing and stripping the last two bytes of a token.
const char *const MASCULINE_MARKS[] = {"\xC2\xB0", "\xC2\xBA"};
static_assert(std::size(MASCULINE_MARKS) == 2, "the degree sign and the masculine ordinal indicator");
const char *const FEMININE_MARK = "\xC2\xAA";
// Fifteen nines, the largest digit string read as an ordinal. Above it, ordinal_reading returns no
// words and ordinal_class gives no masculine class.
const uint64_t LARGEST = 999999999999999ULL;

// Byte-wise suffix test; it is false whenever tail is longer than s.
bool ends_with(const qx_string &s, const char *tail) {
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// True when text ends in the two-byte mark of the asked gender with at least one byte before it.
// The bytes before the mark are not checked here.
bool has_mark(const char *text, bool feminine) {
    const size_t n = strlen(text);
    if (n < 3) return false;
    if (feminine) return strcmp(text + n - 2, FEMININE_MARK) == 0;
    return strcmp(text + n - 2, MASCULINE_MARKS[0]) == 0 || strcmp(text + n - 2, MASCULINE_MARKS[1]) == 0;
}

// Drops a final vowel of the stem (one or two bytes).
void drop_final_vowel(qx_string *s) {
    // The first entry of STEM_VOWELS that ends s is erased and the scan stops, so at most one
    // vowel goes: VENTI becomes VENT. An empty s, or one ending in a consonant, is left unchanged.
    if (s->empty()) return;
    const char *v = STEM_VOWELS;
    while (*v) {
        const char *e = strchr(v, ' ');
        const size_t n = e ? (size_t)(e - v) : strlen(v);
        if (s->size() >= n && s->compare(s->size() - n, n, v, n) == 0) {
            s->erase(s->size() - n);
            return;
        }
        // Steps over the entry and its separating space; the last entry has no space after it.
        v += n + (e ? 1 : 0);
    }
}

// Reads digits followed by one ordinal mark as an ordinal word of the given gender. When the text
// is no ordinal, *out stays null and the status is still success; otherwise it holds a heap copy
// that the caller frees. The values 0 to 10 and the exact powers come from the tables, and any
// other value takes its cardinal words plus ESIMO or ESIMA.
qx_status_t ordinal_reading(const char *text, bool feminine, char **out) {
    *out = nullptr;
    if (!has_mark(text, feminine)) {
        error_push(&ERR_ARG_INVALID, "text");
        return QX_STATUS_SUCCESS;
    }
    // d is the text without its two-byte mark.
    const qx_string d(text, strlen(text) - 2);
    if (d.empty() || !is_all_digits(d.c_str())) return QX_STATUS_SUCCESS;
    // A leading zero is refused unless the number is the single digit 0, which reads ZERO from the
    // table.
    if ((d[0] == '0' && d.size() > 1) || digits_exceed(d.c_str(), LARGEST)) return QX_STATUS_SUCCESS;
    const char *const *list = feminine ? ORDINAL_F : ORDINAL_M;
    qx_string words;
    int listed = -1;
    // Because leading zeros are already refused, a string of at most two digits whose value is at
    // most 10 is one of 0 to 10 and indexes the tables directly. The four exact powers take
    // indexes 11 to 14.
    if (d.size() <= 2 && atoi(d.c_str()) <= 10) listed = atoi(d.c_str());
    else if (d == "1000") listed = 11;
    else if (d == "1000000") listed = 12;
    else if (d == "1000000000") listed = 13;
    else if (d == "1000000000000") listed = 14;
    if (listed >= 0) {
        words = list[listed];
    } else {
        qx_status_t st = number_words(d.c_str(), false, &words);
        if (st != QX_STATUS_SUCCESS) return st;
        // A cardinal ending in that three-byte ending has its last two bytes replaced by E. One
        // ending in SEI is kept whole, so the suffix follows its I. Any other loses one final
        // vowel, so VENTI with the masculine suffix gives VENTESIMO.
        if (ends_with(words, "TR\xC3\x89")) words.replace(words.size() - 2, 2, "E");
        else if (!ends_with(words, "SEI")) drop_final_vowel(&words);
        words += feminine ? "ESIMA" : "ESIMO";
    }
    // The caller receives a heap string it owns, independent of the local words.
    char *made = mem_strdup(words.c_str());
    if (!made) return tn_out_of_memory();
    *out = made;
    return QX_STATUS_SUCCESS;
}

// The rendered reading of an ordinal (after `lead`); no words leave the
// token without rendered text.
qx_status_t render_ordinal(norm_token *t, const char *text, bool feminine, const char *lead) {
    // Reads text through the masculine or feminine ordinal reader and renders lead followed by the
    // words. lead is empty for ordinals and MENO for negative ordinals, whose minus the caller has
    // already stripped.
    char *words = nullptr;
    qx_status_t st = feminine ? it_ordinal_words_feminine(text, &words) : it_ordinal_words(text, &words);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(feminine ? STEP_IT_ORDINAL_FEMININE : STEP_IT_ORDINAL);
        return st;
    }
    // A null reading means the text was no ordinal, so the token gets no rendering.
    if (!words) return QX_STATUS_SUCCESS;
    const qx_string said = qx_string_taken(words);
    const qx_string s = lead + said;
    return set_rendered(t, s);
}

// Tags a token made only of digits. The lone digit 1 becomes IT_CLASS_ONE, so an article or a
// fraction can treat it apart; anything else becomes CLASS_CARDINAL. A three-digit token that ends
// the number may be the last group of a dotted figure such as 2.500, so the groups before it are
// joined back onto it.
qx_status_t tag_digits(norm_token *t, token_list *list) {
    if (!t->text[0] || !is_all_digits(t->text)) return QX_STATUS_SUCCESS;
    if (strcmp(t->text, "1") == 0) {
        t->token_class = IT_CLASS_ONE;
        return QX_STATUS_SUCCESS;
    }
    t->token_class = CLASS_CARDINAL;
    int at_end = 0;
    qx_status_t st = token_at_boundary(LANG_IT, &it_class_roles, IT_BOUNDARIES.number_end, t, ",", &at_end);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NUMBER_BOUNDARY);
        return st;
    }
    // A percent sign written on the last group ends the number too (2.500%).
    if (!t->space_after && text_is(t->next, "%")) at_end = 1;
    // Only a three-digit token can be a group after a separator; a shorter one stays a number of
    // its own.
    if (at_end && strlen(t->text) == 3) {
        st = it_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_JOIN_NUMBER_GROUPS);
    }
    return st;
}

// Digits and one ordinal mark: its ordinal class, or CLASS_NONE when the
// text is no ordinal.
uint32_t ordinal_class(const char *text) {
    // At least one digit must precede the two-byte mark. Only masculine ordinals are checked
    // against LARGEST here.
    const size_t n = strlen(text);
    if (n <= 2) return CLASS_NONE;
    const qx_string d(text, n - 2);
    if (!is_all_digits(d.c_str())) return CLASS_NONE;
    if (has_mark(text, false)) {
        if (digits_exceed(d.c_str(), LARGEST)) return CLASS_NONE;
        return IT_CLASS_ORDINAL;
    }
    if (has_mark(text, true)) return IT_CLASS_ORDINAL_FEMININE;
    return CLASS_NONE;
}

// The fraction's two pieces are tagged as numbers or negative numbers.
bool fraction_part(const norm_token *t) {
    return class_in(t, {CLASS_CARDINAL, CLASS_NEGATIVE, IT_CLASS_DECIMAL_DIGITS, IT_CLASS_ONE, IT_CLASS_MINUS_ONE});
}

// Where digit groups cannot go on: as for any language, but a "+" bounds the
// digit 1 alone too, the sign of a number the telephone rule left (+1.500 km).
bool it_number_ends(const norm_token *t, bool) {
    for (const char *mark : {"-", "/", "'"})
        if (text_is(t, mark)) return true;
    if (opens_number(t)) return true;
    return text_is(t, "+") && class_in(t->next, {CLASS_CARDINAL, IT_CLASS_ONE, IT_CLASS_MONEY});
}

// The Italian settings for joining number groups: a dot separates the groups, digit tokens may be
// CARDINAL or ONE, negative and money classes are recognised, and it_number_ends decides where a
// join must stop.
constexpr number_group_rules IT_NUMBER_GROUPS = number_group_rules{}
    .with_separators({"."})
    .with_digit_classes({CLASS_CARDINAL, IT_CLASS_ONE})
    .with_digit_class_count(2)
    .with_short_classes({CLASS_NEGATIVE, IT_CLASS_MINUS_ONE})
    .with_short_class_count(2)
    .with_money_class(IT_CLASS_MONEY)
    .with_negative_money_class(IT_CLASS_NEGATIVE_MONEY)
    .with_money_keeps_form(false)
    .with_ends_number(it_number_ends);

}  // namespace

// Hands a pending rendering to the previous word when that word is the number 1 or -1. In every
// case the pending string is freed and set to null, so the caller never frees it again, and a null
// pending does nothing. A failure while setting the rendering is reported as out of memory.
qx_status_t rendered_to_previous_unit(norm_token *t, char **pending) {
    if (!*pending) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    qx_status_t st = QX_STATUS_SUCCESS;
    if (p && (p->token_class == IT_CLASS_ONE || p->token_class == IT_CLASS_MINUS_ONE)) {
        if (token_set_rendered(p, *pending) != QX_STATUS_SUCCESS) st = tn_out_of_memory();
    }
    mem_free(*pending);
    *pending = nullptr;
    return st;
}

// Both return success with a null *out when the text is no ordinal of that gender.
qx_status_t it_ordinal_words(const char *text, char **out) { return ordinal_reading(text, false, out); }
qx_status_t it_ordinal_words_feminine(const char *text, char **out) { return ordinal_reading(text, true, out); }

qx_status_t it_tag_cardinal(language_analyser *, norm_token *t, token_list *list) {
    if (!(weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    return tag_digits(t, list);
}

qx_status_t it_tag_negative(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 1.0f) || !is_negative_digits(t->text)) return QX_STATUS_SUCCESS;
    // -1 gets its own class, like 1 in tag_digits, so an article can later take its place, for
    // example MENO UNA.
    if (strcmp(t->text, "-1") == 0) t->token_class = IT_CLASS_MINUS_ONE;
    else t->token_class = CLASS_NEGATIVE;
    return QX_STATUS_SUCCESS;
}

qx_status_t it_tag_range(language_analyser *a, norm_token *t, token_list *list) {
    // The pieces of a range are tagged with it_tag_cardinal.
    return weight(t) < 1.0f ? tag_number_range(it_tag_cardinal, a, t, list) : QX_STATUS_SUCCESS;
}

qx_status_t it_tag_ordinal(language_analyser *, norm_token *t, token_list *list) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    const uint32_t c = ordinal_class(t->text);
    if (!c) return QX_STATUS_SUCCESS;
    t->token_class = c;
    // A five-byte ordinal is three digits and a two-byte mark, possibly the last group of a dotted
    // ordinal such as 1.000 with its mark. It is joined back when it is the last token, is
    // followed by an apostrophe, or has a space after it.
    if ((!t->next || text_is(t->next, "'") || t->space_after) && strlen(t->text) == 5) {
        qx_status_t st = it_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_JOIN_NUMBER_GROUPS);
            return st;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_tag_negative_ordinal(language_analyser *, norm_token *t, token_list *list) {
    // The minus must be the first byte. The rest is classed as an ordinal, and that class is
    // swapped for its negative counterpart of the same gender.
    if (!(weight(t) < 5.0f) || t->text[0] != '-') return QX_STATUS_SUCCESS;
    const uint32_t c = ordinal_class(t->text + 1);
    if (!c) return QX_STATUS_SUCCESS;
    t->token_class = c == IT_CLASS_ORDINAL ? IT_CLASS_NEGATIVE_ORDINAL : IT_CLASS_NEGATIVE_ORDINAL_FEMININE;
    // Five bytes after the minus are again three digits and a mark.
    if (strlen(t->text + 1) == 5) {
        qx_status_t st = it_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_JOIN_NUMBER_GROUPS);
            return st;
        }
    }
    return QX_STATUS_SUCCESS;
}

// Tags t as the digits after a decimal comma, which requires t to be digits placed right after a
// comma with no space between them. A whole part written against the comma must have a number
// class. A whole part separated by a space, or no whole part at all, does not block the tagging.
qx_status_t it_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 4.0f)) return QX_STATUS_SUCCESS;
    norm_token *comma = t->prev;
    if (!text_is(comma, ",") || comma->space_after || !t->text[0] || !is_all_digits(t->text))
        return QX_STATUS_SUCCESS;
    norm_token *whole = comma->prev;
    if (whole && !whole->space_after &&
        !class_in(whole, {IT_CLASS_ONE, IT_CLASS_MINUS_ONE, CLASS_CARDINAL, CLASS_NEGATIVE, IT_CLASS_SPACE}))
        return QX_STATUS_SUCCESS;
    t->token_class = IT_CLASS_DECIMAL_DIGITS;
    comma->token_class = IT_CLASS_DECIMAL_COMMA;
    // An attached 1 or -1 is a whole part here, not an article trigger. Demoting it makes
    // it_verbalise_cardinal read the 1 of 1,5 as a number before VIRGOLA.
    if (whole && !whole->space_after) {
        if (whole->token_class == IT_CLASS_ONE) whole->token_class = CLASS_CARDINAL;
        else if (whole->token_class == IT_CLASS_MINUS_ONE) whole->token_class = CLASS_NEGATIVE;
    }
    return QX_STATUS_SUCCESS;
}

// Splits a token such as 3/4 or -1/2 into numerator, slash and denominator. It needs exactly one
// slash with an optional minus and at least one digit on each side, and it retags each number
// through dispatch_tag. Only when both pieces have number classes is the slash marked as a
// fraction bar.
qx_status_t it_tag_fraction(language_analyser *a, norm_token *t, token_list *list) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const char *slash = strchr(s, '/');
    if (!slash || strchr(slash + 1, '/')) return QX_STATUS_SUCCESS;
    auto group_ok = [](const char *from, const char *to) {
        if (from < to && *from == '-') from++;
        if (from >= to) return false;
        for (const char *p = from; p < to; p++)
            if (*p < '0' || *p > '9') return false;
        return true;
    };
    if (!group_ok(s, slash) || !group_ok(slash + 1, s + strlen(s))) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)(slash - s), t, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPLIT_TOKEN);
        return st;
    }
    norm_token *bar = t->next;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_IT_RETAG_PIECE);
        return st;
    }
    // t->next is read again because the numerator's retagging is given the list and may change
    // what follows t.
    bar = t->next;
    if ((st = token_split_first_byte(bar, list)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPLIT_TOKEN);
        return st;
    }
    norm_token *denominator = bar->next;
    if ((st = dispatch_tag(a, denominator, list)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_IT_RETAG_PIECE);
        return st;
    }
    if (fraction_part(t) && fraction_part(denominator)) {
        bar->token_class = IT_CLASS_FRACTION_SLASH;
        // A denominator of 1 or -1 is a plain number, not an article trigger.
        if (denominator->token_class == IT_CLASS_ONE) denominator->token_class = CLASS_CARDINAL;
        else if (denominator->token_class == IT_CLASS_MINUS_ONE) denominator->token_class = CLASS_NEGATIVE;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_verbalise_cardinal(language_renderer *, norm_token *t, uint8_t *handled) {
    // A 1 with no following word is read as a number, while a 1 before a word is left for
    // give_article. A cardinal right after an unrendered fraction bar is a denominator and is left
    // to it_verbalise_fraction.
    if (t->token_class == IT_CLASS_ONE && !token_next_word(t)) t->token_class = CLASS_CARDINAL;
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    if (t->prev && t->prev->token_class == IT_CLASS_FRACTION_SLASH && !t->prev->rendered) return QX_STATUS_SUCCESS;
    qx_string words;
    qx_status_t st = number_words(t->text, false, &words);
    if (st == QX_STATUS_SUCCESS) st = set_rendered(t, words);
    if (st == QX_STATUS_SUCCESS) *handled = 1;
    return st;
}

qx_status_t it_verbalise_negative(language_renderer *, norm_token *t, uint8_t *handled) {
    if (t->token_class == IT_CLASS_MINUS_ONE && !token_next_word(t)) t->token_class = CLASS_NEGATIVE;
    // Reads the digits after the minus and puts MENO before them.
    if (t->token_class != CLASS_NEGATIVE || t->text[0] != '-') return QX_STATUS_SUCCESS;
    qx_string words;
    qx_status_t st = number_words(t->text + 1, false, &words);
    if (st == QX_STATUS_SUCCESS) st = set_rendered(t, "MENO " + words);
    if (st == QX_STATUS_SUCCESS) *handled = 1;
    return st;
}

// The measures are the words a number carries across a range dash, and
// amounts with their digits.
constexpr range_reading IT_RANGE_READING = range_reading{}
    .with_point(IT_CLASS_DECIMAL_COMMA)
    .with_measures({IT_CLASS_UNIT, IT_CLASS_MONEY, IT_CLASS_CURRENCY, IT_CLASS_NEGATIVE_MONEY})
    .with_range_word("A")
    .with_minus_word("MENO");

qx_status_t it_verbalise_range(language_renderer *, norm_token *t, uint8_t *handled) {
    // verbalise_range runs for every token, but handled is raised only for CLASS_RANGE.
    if (t->token_class == CLASS_RANGE) *handled = 1;
    return verbalise_range<IT_RANGE_READING>(t);
}

qx_status_t it_verbalise_ordinal(language_renderer *, norm_token *t, uint8_t *handled) {
    if (t->token_class != IT_CLASS_ORDINAL && t->token_class != IT_CLASS_ORDINAL_FEMININE) return QX_STATUS_SUCCESS;
    *handled = 1;
    return render_ordinal(t, t->text, t->token_class == IT_CLASS_ORDINAL_FEMININE, "");
}

qx_status_t it_verbalise_negative_ordinal(language_renderer *, norm_token *t, uint8_t *handled) {
    if ((t->token_class != IT_CLASS_NEGATIVE_ORDINAL && t->token_class != IT_CLASS_NEGATIVE_ORDINAL_FEMININE) ||
        t->text[0] != '-')
        return QX_STATUS_SUCCESS;
    *handled = 1;
    return render_ordinal(t, t->text + 1, t->token_class == IT_CLASS_NEGATIVE_ORDINAL_FEMININE, "MENO ");
}

qx_status_t it_verbalise_decimal(language_renderer *, norm_token *t, uint8_t *handled) {
    // The comma reads VIRGOLA; the digits after it are read in digits mode by number_words.
    if (t->token_class == IT_CLASS_DECIMAL_COMMA) {
        *handled = 1;
        return set_rendered(t, "VIRGOLA");
    }
    if (t->token_class != IT_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    qx_string words;
    qx_status_t st = number_words(t->text, true, &words);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, words) : st;
}

qx_status_t it_verbalise_fraction(language_renderer *, norm_token *t, uint8_t *handled) {
    // A negative denominator, or one followed by a decimal comma, cannot be read as an ordinal, so
    // the bar is read FRATTO: 3/-4 gives the numerator, FRATTO, then MENO and the denominator.
    // Otherwise the bar's text is emptied and the denominator carries the fraction.
    if (t->token_class == IT_CLASS_FRACTION_SLASH) {
        norm_token *d = t->next;
        if (!class_in(d, {CLASS_CARDINAL, CLASS_NEGATIVE})) return QX_STATUS_SUCCESS;
        if (d->token_class == CLASS_NEGATIVE || class_in(d->next, {IT_CLASS_DECIMAL_COMMA})) {
            *handled = 1;
            return set_rendered(t, "FRATTO");
        }
        // The denominator reads the whole fraction; the slash is silent.
        t->text[0] = '\0';
        return QX_STATUS_SUCCESS;
    }
    if (t->token_class != CLASS_CARDINAL || !t->prev || t->prev->token_class != IT_CLASS_FRACTION_SLASH ||
        t->prev->rendered)
        return QX_STATUS_SUCCESS;
    const norm_token *n = t->prev->prev;
    // The numerator keeps IT_CLASS_ONE or IT_CLASS_MINUS_ONE, because it_tag_fraction demotes only
    // the denominator. Its reading is carried here as the prefix UN or MENO UN, and the singular
    // forms follow it, so -1/2 gives MENO UN MEZZO and 2/3 ends in TERZI.
    const char *prefix = class_in(n, {IT_CLASS_ONE}) ? "UN" : class_in(n, {IT_CLASS_MINUS_ONE}) ? "MENO UN" : "";
    const bool single = n && (text_is(n, "1") || text_is(n, "-1"));
    qx_string word;
    const size_t len = strlen(t->text);
    const int value = len <= 2 ? atoi(t->text) : 0;
    // A leading zero, as in 07, sends the denominator to the ordinal reader, which refuses it.
    if (value >= 1 && value <= 10 && t->text[0] != '0') {
        word = single ? DENOMINATOR_ONE[value - 1] : DENOMINATOR_MANY[value - 1];
    } else {
        char *ordinal = nullptr;
        // Appending the masculine mark makes the denominator a masculine ordinal for
        // it_ordinal_words. A null result leaves the denominator unrendered.
        const qx_string marked = qx_string(t->text) + MASCULINE_MARKS[1];
        qx_status_t st = it_ordinal_words(marked.c_str(), &ordinal);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_IT_ORDINAL);
            error_push_step(STEP_FRACTION_DENOMINATOR);
            return st;
        }
        if (!ordinal) return QX_STATUS_SUCCESS;
        qx_string_take(&word, ordinal);
        // The plural turns the final O of the ordinal into I, so VENTESIMO becomes VENTESIMI.
        if (!single && !word.empty() && word.back() == 'O') word.back() = 'I';
    }
    const qx_string s = prefix[0] ? qx_string(prefix) + " " + word : word;
    qx_status_t st = set_rendered(t, s);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_FRACTION_DENOMINATOR);
    return st;
}

qx_status_t it_join_number_groups(norm_token *last, token_list *list) {
    return join_number_groups_with(&IT_NUMBER_GROUPS, &IT_MERGE_CALLBACKS, last, list);
}

// Chooses UN, UNO, UNA or the elided UN' for word. The word is upper-cased for the gender lexicon,
// and a result of 0 counts as feminine. Feminine words starting with an ASCII consonant take UNA,
// and any other feminine word takes UN' with *elided set. Masculine words take UNO before Z or
// before S plus a consonant, and UN otherwise. The old *article is freed before the new one is
// stored, so it must be null or heap memory.
qx_status_t it_indefinite_article(const language_analyser *italian, const char *word, int negative, char **article,
                                  int *elided) {
    *elided = 0;
    char *up = nullptr;
    qx_status_t st = utf8_upper_dup(word, &up);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_UPPER_CASED_COPY);
        return st;
    }
    const char *const consonants = "BbCcDdFfGgHhJjKkLlMmNnPpQqRrSsTtVvWwXxYyZz";
    const bool feminine = gender_lexicon_list(italian ? (const gender_lexicon *)italian->lexicon : nullptr, up) == 0;
    mem_free(up);
    const char first = word[0];
    // word[1] is read only when word is not empty, so an empty word never reads past its
    // terminator.
    const char second = first ? word[1] : '\0';
    qx_string a;
    if (feminine) {
        if (first && strchr(consonants, first)) {
            a = "UNA";
        } else {
            a = "UN'";
            *elided = 1;
        }
    } else {
        const bool s_cons = (first == 'S' || first == 's') && second && strchr(consonants, second);
        a = first == 'Z' || first == 'z' || s_cons ? "UNO" : "UN";
    }
    if (negative) a = "MENO " + a;
    char *made = mem_strdup(a.c_str());
    if (!made) return tn_out_of_memory();
    mem_free(*article);
    *article = made;
    return QX_STATUS_SUCCESS;
}

