// Portuguese written-to-spoken numbers: cardinals (with the gender their noun
// gives them), negative numbers, ranges, decimals, fractions and ordinals.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/european/portuguese/pt_forward_support.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

// ORD_M and ORD_F are each two bytes in UTF-8. indicator_gender compares exactly the last two
// bytes of a token against them, and the ordinal rules strip two bytes to reach the digits.
const char *const ORD_M = "\xC2\xBA";  // º
const char *const ORD_F = "\xC2\xAA";  // ª

// The denominator field holds the denominator exactly as written. The one field is read when the
// numerator is "1" or "-1", and many is read for any other numerator.
struct denominator {
    const char *digits, *one, *many;
};

// Rows are matched against the whole denominator text with strcmp, so "04" or "11" match no row
// and are read as a cardinal plus " AVOS". For example, 1/4 gives QUARTO, 3/4 gives QUARTOS and
// 5/11 gives the words of 11 followed by AVOS.
const denominator DENOMINATORS[] = {
    {"2", "MEIO", "MEIOS"},
    {"3", "TERÇO", "TERÇOS"},
    {"4", "QUARTO", "QUARTOS"},
    {"5", "QUINTO", "QUINTOS"},
    {"6", "SEXTO", "SEXTOS"},
    {"7", "SÉTIMO", "SÉTIMOS"},
    {"8", "OITAVO", "OITAVOS"},
    {"9", "NONO", "NONOS"},
    {"10", "DÉCIMO", "DÉCIMOS"},
    {"20", "VIGÉSIMO", "VIGÉSIMOS"},
    {"30", "TRIGÉSIMO", "TRIGÉSIMOS"},
    {"40", "QUADRAGÉSIMO", "QUADRAGÉSIMOS"},
    {"50", "QUINQUAGÉSIMO", "QUINQUAGÉSIMOS"},
    {"60", "SEXAGÉSIMO", "SEXAGÉSIMOS"},
    {"70", "SEPTUAGÉSIMO", "SEPTUAGÉSIMOS"},
    {"80", "OCTOGÉSIMO", "OCTOGÉSIMOS"},
    {"90", "NONAGÉSIMO", "NONAGÉSIMOS"},
    {"100", "CENTÉSIMO", "CENTÉSIMOS"},
    {"1000", "MILÉSIMO", "MILÉSIMOS"},
    {"1000000", "MILIONÉSIMO", "MILIONÉSIMOS"},
    {"1000000000", "MILÉSIMO MILIONÉSIMO", "MILÉSIMOS MILIONÉSIMOS"},
    {"1000000000000", "BILLIONÉSIMO", "BILLIONÉSIMOS"},
};
// Adding or removing a row means changing this count as well.
static_assert(std::size(DENOMINATORS) == 22, "a row for every denominator with a word of its own");

// LARGEST is fifteen nines. Ordinal digit strings above it are not tagged or read as ordinals.
const uint64_t LARGEST = 999999999999999ULL;

// Gender of an ordinal indicator at the end of the text (0: none).
int32_t indicator_gender(const char *text, size_t n) {
    // The n < 2 guard stops text + n - 2 from pointing before the start. Because strcmp runs to
    // the terminator, a match means the text ends in exactly those bytes. For example, "3º" has n
    // = 3 and is compared from byte 1.
    if (n < 2) return 0;
    if (strcmp(text + n - 2, ORD_M) == 0) return PT_MASCULINE;
    if (strcmp(text + n - 2, ORD_F) == 0) return PT_FEMININE;
    return 0;
}

// "-" and one or more digits, or digits alone.
bool signed_digits(const qx_string &s) {
    // from skips one leading minus. The size check then rejects "" and "-" before the digits are
    // tested. For example, "-12" gives from = 1 and tests "12".
    const size_t from = !s.empty() && s[0] == '-' ? 1 : 0;
    return s.size() > from && is_all_digits(s.c_str() + from);
}

// The first call to pt_ordinal_words uses flag 1 and no output. Only if it succeeds is the second
// call made, with flag 0, which fills w. The gender is passed by address, so either call may
// change it. On failure both steps are pushed and into is left unchanged.
qx_status_t ordinal_text(const qx_string &digits, int32_t gender, qx_string *into) {
    int32_t length = 0;
    char *w = nullptr;
    qx_status_t st = pt_ordinal_words(digits.c_str(), &gender, &length, 1, nullptr);
    if (st == QX_STATUS_SUCCESS) st = pt_ordinal_words(digits.c_str(), &gender, &length, 0, &w);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PT_ORDINAL_WORDS);
        error_push_step(STEP_ORDINAL_WORDS);
        return st;
    }
    qx_string_append_take(into, w);
    return QX_STATUS_SUCCESS;
}

// Joins the digit groups written before a token that may end a number.
qx_status_t join_groups_before(norm_token *t, token_list *list) {
    // On failure STEP_JOIN_DIGIT_GROUPS is pushed on top of whatever the join itself pushed.
    qx_status_t st = pt_join_number_groups(t, list);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_JOIN_DIGIT_GROUPS);
    return st;
}

// pt_join_number_groups uses these settings. Groups are separated by a period (2.500), the group
// tokens may be cardinals or telephone groups, a negative token counts as a short class, and money
// tokens keep their form.
constexpr number_group_rules PT_NUMBER_GROUPS = number_group_rules{}
    .with_separators({"."})
    .with_digit_classes({CLASS_CARDINAL, PT_CLASS_PHONE_GROUP})
    .with_digit_class_count(2)
    .with_short_classes({CLASS_NEGATIVE})
    .with_short_class_count(1)
    .with_money_class(PT_CLASS_MONEY)
    .with_negative_money_class(PT_CLASS_NEGATIVE_MONEY)
    .with_money_keeps_form(true)
    .with_ends_number(nullptr);

}  // namespace

// The function has two roles. A digit token becomes a masculine cardinal and may trigger group
// joining. Any other non-empty token that is not a number is looked up as a noun, and its gender
// is passed to the number before it.
qx_status_t pt_tag_cardinal(language_analyser *a, norm_token *t, token_list *list) {
    // The token is tagged only while its current class weighs less than 1. This lets heavier
    // classes from earlier rules stand.
    if (pt_tag_weight(t) < 1.0f && is_all_digits(t->text)) {
        t->token_class = CLASS_CARDINAL;
        // Masculine is the default until a noun after the number gives it another gender.
        t->number_form = PT_MASCULINE;
        int may_end = 0;
        qx_status_t st = token_at_boundary(LANG_PT, &pt_class_roles, PT_BOUNDARIES.number_end, t, ",", &may_end);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_NUMBER_BOUNDARY);
            return st;
        }
        // A percent sign written on the last group ends the number too
        // (2.500%).
        if (!t->space_after && text_is(t->next, "%")) may_end = 1;
        // Only a three-digit token can be the last group after a thousands period. For example, in
        // "2.500 casas" the join happens at "500", once the number is known to end there.
        if (may_end && strlen(t->text) == 3) return join_groups_before(t, list);
        return QX_STATUS_SUCCESS;
    }
    if (!t->text[0] || t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE) return QX_STATUS_SUCCESS;
    // A noun after a number gives the number its gender.
    qx_string up;
    qx_status_t st = text_upper_copy(t->text, &up, STEP_GENDER_LEXICON);
    if (st != QX_STATUS_SUCCESS) return st;
    // A negative result means the word is not in the lexicon. A result of 0 means feminine, and
    // any other non-negative result means masculine.
    const int32_t found = gender_lexicon_list((const gender_lexicon *)a->lexicon, up.c_str());
    if (found < 0) {
        // This clears the noun's own number_form, not the form of the number before it.
        t->number_form = 0;
        return QX_STATUS_SUCCESS;
    }
    const int32_t gender = found == 0 ? PT_FEMININE : PT_MASCULINE;
    norm_token *p = token_prev_word(t);
    if (!class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE})) return QX_STATUS_SUCCESS;
    p->number_form = gender;
    norm_token *dash = p->prev;
    // In a range such as "2-3 casas" both ends take the noun's gender. The dash must be the token
    // directly before the second number.
    if (class_in(dash, {CLASS_RANGE}) && class_in(dash->prev, {CLASS_CARDINAL})) dash->prev->number_form = gender;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_negative(language_analyser *, norm_token *t, token_list *) {
    if (!(pt_tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    if (is_negative_digits(t->text)) {
        t->token_class = CLASS_NEGATIVE;
        t->number_form = PT_MASCULINE;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_range(language_analyser *a, norm_token *t, token_list *list) {
    // pt_tag_cardinal is passed as the rule that tags the pieces of the range.
    return pt_tag_weight(t) < 1.0f ? tag_number_range(pt_tag_cardinal, a, t, list) : QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(pt_tag_weight(t) < 4.0f)) return QX_STATUS_SUCCESS;
    norm_token *q = t->prev;
    // The comma must come directly before the digits, with no blank between them.
    if (!q || strcmp(q->text, ",") != 0 || q->space_after) return QX_STATUS_SUCCESS;
    const norm_token *r = q->prev;
    // The token before the comma passes if it is missing, if a blank follows it, or if it is a
    // number or a space token. For example, "3,5" passes, while "abc,5" is left alone.
    if (r && !r->space_after && !class_in(r, {CLASS_CARDINAL, CLASS_NEGATIVE, PT_CLASS_SPACE}))
        return QX_STATUS_SUCCESS;
    if (!pt_digits(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = PT_CLASS_DECIMAL_DIGITS;
    // Zero adds no gender bit when pt_verbalise_decimal ORs this value into the reading mode.
    t->number_form = 0;
    q->token_class = PT_CLASS_DECIMAL_COMMA;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_fraction(language_analyser *a, norm_token *t, token_list *list) {
    if (!(pt_tag_weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    const qx_string s = t->text;
    const size_t slash = s.find('/');
    // Text with no slash, or with a second slash such as "1/2/3", is not a fraction.
    if (slash == qx_string::npos || s.find('/', slash + 1) != qx_string::npos) return QX_STATUS_SUCCESS;
    // Each side may carry its own minus sign, so "-1/-2" is accepted while "1/" and "a/2" are not.
    if (!signed_digits(s.substr(0, slash)) || !signed_digits(s.substr(slash + 1))) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at((int32_t)slash, t, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPLIT_TOKEN);
        return st;
    }
    // bar is taken before retagging, because dispatch_tag may merge or split t.
    norm_token *bar = t->next;
    st = dispatch_tag(a, t, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PT_RETAG_PIECE);
        return st;
    }
    // Splitting off the first byte leaves the slash alone in bar, and the denominator digits
    // become bar->next.
    st = token_split_first_byte(bar, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPLIT_TOKEN);
        return st;
    }
    norm_token *second = bar->next;
    st = dispatch_tag(a, second, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_PT_RETAG_PIECE);
        return st;
    }
    // The tag rules may have merged or split the pieces: look again.
    if (class_in(bar->prev, {CLASS_CARDINAL, CLASS_NEGATIVE, PT_CLASS_DECIMAL_DIGITS}) &&
        class_in(bar->next, {CLASS_CARDINAL, CLASS_NEGATIVE, PT_CLASS_DECIMAL_DIGITS}))
        bar->token_class = PT_CLASS_FRACTION_SLASH;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_ordinal(language_analyser *, norm_token *t, token_list *list) {
    const size_t n = strlen(t->text);
    if (pt_tag_weight(t) < 1.0f) {
        const int32_t gender = indicator_gender(t->text, n);
        // Requiring n >= 3 ensures there is at least one digit before the two-byte indicator. All
        // bytes before the indicator must be digits, so "1º" passes and "aº" does not.
        if (n < 3 || !gender || !is_digits_prefix(t->text, (int32_t)(n - 2))) return QX_STATUS_SUCCESS;
        const qx_string digits(t->text, n - 2);
        if (digits_exceed(digits.c_str(), LARGEST)) return QX_STATUS_SUCCESS;
        t->token_class = PT_CLASS_ORDINAL;
        t->number_form = gender;
        // The ordinal ends the number when nothing follows it, when an apostrophe follows it, or
        // when a blank follows it.
        const bool ends = !t->next || text_is(t->next, "'") || t->space_after;
        // An n of 5 means three digits plus the indicator. Such a token can be the last thousands
        // group, as in "2.500º".
        if (ends && n == 5) return join_groups_before(t, list);
        return QX_STATUS_SUCCESS;
    }
    // 1 . o written as three tokens.
    if (!text_is(t, "o") && !text_is(t, "a")) return QX_STATUS_SUCCESS;
    norm_token *q = t->prev;
    if (!text_is(q, ".")) return QX_STATUS_SUCCESS;
    norm_token *r = q->prev;
    if (!class_in(r, {CLASS_CARDINAL, CLASS_NEGATIVE})) return QX_STATUS_SUCCESS;
    if (!(!t->next || text_is(t->next, "'") || t->space_after)) return QX_STATUS_SUCCESS;
    // A three-digit cardinal may be the last thousands group, so the groups before it are joined
    // first, as in the single-token case.
    if (r->token_class == CLASS_CARDINAL && strlen(r->text) == 3) {
        qx_status_t st = join_groups_before(r, list);
        if (st != QX_STATUS_SUCCESS) return st;
    }
    const bool negative = r->token_class == CLASS_NEGATIVE;
    const char *digits = r->text + (r->text[0] == '-' ? 1 : 0);
    // When the number is too large, the letter is tagged to be read as a spelled letter, which
    // pt_verbalise_alphanumeric renders upper-cased.
    if (digits_exceed(digits, LARGEST)) {
        t->token_class = PT_CLASS_SPELLED_LETTER;
        return QX_STATUS_SUCCESS;
    }
    const int32_t gender = t->text[0] == 'o' ? PT_MASCULINE : PT_FEMININE;
    const qx_string text = qx_string(r->text) + "." + t->text;
    // The copy of the source text is freed after token_span_replace, whatever status that call
    // returns.
    char *source = mem_strdup(t->source_text);
    if (!source) return tn_out_of_memory();
    norm_token *kept = nullptr;
    // The tokens from r through t are replaced by one token with text such as "12.o", and kept
    // receives that token.
    qx_status_t st = token_span_replace(list, text.c_str(), source, r, t, &kept);
    mem_free(source);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPAN_REPLACE);
        return st;
    }
    kept->token_class = negative ? PT_CLASS_NEGATIVE_ORDINAL : PT_CLASS_ORDINAL;
    kept->number_form = gender;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_negative_ordinal(language_analyser *, norm_token *t, token_list *) {
    if (!(pt_tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    const size_t n = strlen(t->text);
    const int32_t gender = indicator_gender(t->text, n);
    // The check n > 3 requires a minus, at least one digit and the two-byte indicator. The digits
    // are the n - 3 bytes after the minus, so "-3º" yields "3".
    if (n <= 3 || !gender || t->text[0] != '-' || !is_digits_prefix(t->text + 1, (int32_t)(n - 3))) return QX_STATUS_SUCCESS;
    const qx_string digits(t->text + 1, n - 3);
    if (digits_exceed(digits.c_str(), LARGEST)) return QX_STATUS_SUCCESS;
    t->token_class = PT_CLASS_NEGATIVE_ORDINAL;
    t->number_form = gender;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_verbalise_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    const norm_token *p = t->prev;
    if (p && p->token_class == PT_CLASS_FRACTION_SLASH && !p->rendered) return QX_STATUS_SUCCESS;  // a denominator
    if (!is_all_digits(t->text)) return set_rendered(t, t->text);  // no number to read: kept as written
    // The gender comes from a following noun. If no noun set it, the tag rule's masculine default
    // is used.
    qx_status_t st = pt_say_number(t, t->text, t->number_form, "");
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NUMBER_TO_WORDS);
    return st;
}

qx_status_t pt_verbalise_negative(norm_token *t) {
    if (t->token_class != CLASS_NEGATIVE) return QX_STATUS_SUCCESS;
    // A minus that is not followed by digits is rendered as written.
    if (t->text[0] != '-' || !pt_digits(t->text + 1)) return set_rendered(t, t->text);
    // The minus becomes the lead word MENOS. For example, "-12" is read as MENOS followed by the
    // words of 12 in the token's gender.
    qx_status_t st = pt_say_number(t, t->text + 1, t->number_form, "MENOS ");
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NUMBER_TO_WORDS);
    return st;
}

// The measures are the words a number carries across a range dash, and
// amounts with their digits.
constexpr range_reading PT_RANGE_READING = range_reading{}
    .with_point(PT_CLASS_DECIMAL_COMMA)
    .with_measures({PT_CLASS_UNIT, PT_CLASS_TIME_H, PT_CLASS_MONEY, PT_CLASS_CURRENCY, PT_CLASS_NEGATIVE_MONEY})
    .with_range_word("A")
    .with_minus_word("MENOS");

qx_status_t pt_verbalise_decimal(norm_token *t) {
    // The comma is read as VÍRGULA, and the digits after it are read one by one. For example,
    // "3,25" gives VÍRGULA and then the words for 2 and 5.
    if (t->token_class == PT_CLASS_DECIMAL_COMMA) return set_rendered(t, "VÍRGULA");
    if (t->token_class != PT_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    // The cast to uint32_t stops a negative number_form from sign-extending into bit 32, which is
    // where PT_DIGIT_BY_DIGIT sits.
    qx_status_t st = pt_say_number(t, t->text, PT_DIGIT_BY_DIGIT | (uint32_t)t->number_form, "");
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NUMBER_TO_WORDS);
    return st;
}

qx_status_t pt_verbalise_fraction(norm_token *t) {
    if (t->token_class == PT_CLASS_FRACTION_SLASH) {
        const norm_token *n = t->next;
        // The slash is read as SOBRE when the denominator is negative or is followed by a decimal
        // comma, as in "1/2,5".
        if (class_in(n, {CLASS_NEGATIVE}) ||
            (class_in(n, {CLASS_CARDINAL}) && class_in(n->next, {PT_CLASS_DECIMAL_COMMA})))
            return set_rendered(t, "SOBRE");
        // Otherwise the slash stays unrendered with its text set to a blank. pt_verbalise_cardinal
        // and the code below treat a cardinal after an unrendered slash as a denominator.
        if (class_in(n, {CLASS_CARDINAL})) {
            // Numerator and denominator are read as two words: the slash is a space.
            char *space = mem_strdup(" ");
            if (!space) return tn_out_of_memory();
            token_set_text(t, space);
        }
        return QX_STATUS_SUCCESS;
    }
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    const norm_token *bar = t->prev;
    // Only a cardinal right after a slash that was not rendered is a denominator. After SOBRE it
    // is read as an ordinary cardinal.
    if (!bar || bar->token_class != PT_CLASS_FRACTION_SLASH || bar->rendered) return QX_STATUS_SUCCESS;
    // A denominator followed by a decimal comma skips the table and is read as a number with AVOS.
    if (!class_in(t->next, {PT_CLASS_DECIMAL_COMMA}))
        for (const denominator &d : DENOMINATORS)
            if (strcmp(t->text, d.digits) == 0)
                return set_rendered(t, text_is(bar->prev, "1") || text_is(bar->prev, "-1") ? d.one : d.many);
    // Denominators without a word of their own are read masculine with " AVOS". For example, 2/15
    // ends with the words of 15 followed by AVOS.
    qx_status_t st = pt_say_number(t, t->text, PT_MASCULINE, "", " AVOS");
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FRACTION_SLASH);
        error_push_step(STEP_FRACTION_DENOMINATOR);
    }
    return st;
}

qx_status_t pt_verbalise_ordinal(norm_token *t) {
    if (t->token_class != PT_CLASS_ORDINAL) return QX_STATUS_SUCCESS;
    const size_t n = strlen(t->text);
    // The two-byte indicator is dropped. Text shorter than 3 bytes gives "", which pt_digits
    // rejects, so the token stays unrendered.
    const qx_string digits = n < 3 ? "" : qx_string(t->text, n - 2);
    if (!pt_digits(digits.c_str()) || digits_exceed(digits.c_str(), LARGEST)) return QX_STATUS_SUCCESS;
    qx_string s;
    qx_status_t st = ordinal_text(digits, t->number_form, &s);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, s) : st;
}

qx_status_t pt_verbalise_negative_ordinal(norm_token *t) {
    if (t->token_class != PT_CLASS_NEGATIVE_ORDINAL) return QX_STATUS_SUCCESS;
    const size_t n = strlen(t->text);
    // The minus and the indicator are dropped. For example, "-3º" gives "3", which is read as
    // MENOS followed by the ordinal words.
    const qx_string digits = n < 4 ? "" : qx_string(t->text + 1, n - 3);
    if (!pt_digits(digits.c_str()) || digits_exceed(digits.c_str(), LARGEST)) return QX_STATUS_SUCCESS;
    qx_string s = "MENOS ";
    qx_status_t st = ordinal_text(digits, t->number_form, &s);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, s) : st;
}

qx_status_t pt_join_number_groups(norm_token *last, token_list *list) {
    return join_number_groups_with(&PT_NUMBER_GROUPS, &PT_MERGE_CALLBACKS, last, list);
}

