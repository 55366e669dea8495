// German written-to-spoken rules: plain words, custom pronunciations,
// punctuation and the number classes (cardinals, negative numbers, ranges,
// decimals, ordinals, fractions).
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/german/de_forward_support.h"
#include "textnorm/european/german/german_forward.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

using de_fwd::tag_weight;

// Number words of a digit string into the token's rendered text, after
// `lead` ("MINUS " for a negative).
qx_status_t render_number(norm_token *t, const char *digits, int64_t mode, const char *lead) {
    // The words come back in a buffer that qx_string_taken takes over. On failure the step is
    // pushed and the status is returned unchanged, so the caller adds its own step on top.
    char *words = nullptr;
    qx_status_t st = number_to_words_run(de_number_to_words, digits, mode, &words);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    const qx_string said = qx_string_taken(words);
    // The lead is joined on as written, so it must carry its own trailing space ("MINUS "). An
    // empty lead leaves the number words alone.
    const qx_string s = lead + said;
    // Any failure to store the rendering is reported as out of memory.
    if (token_set_rendered(t, s.c_str()) != QX_STATUS_SUCCESS) return tn_out_of_memory();
    return QX_STATUS_SUCCESS;
}

// The mode that decimal digits after a comma are read in (de_verbalise_decimal).
const int64_t DIGIT_MODE = de_fwd::DIGIT_MODE;

// Nouns whose ordinal form is fixed: seasons, months and weekdays take form 1,
// "FRÜHLING" form 2.
const char *const FORM_ONE_NOUNS[] = {"SOMMER",  "HERBST",   "WINTER",   "JANUAR",    "FEBRUAR", "MÄRZ",
                                      "APRIL",   "MAI",      "JUNI",     "JULI",      "AUGUST",  "SEPTEMBER",
                                      "OKTOBER", "NOVEMBER", "DEZEMBER", "MONTAG",    "DIENSTAG", "MITTWOCH",
                                      "DONNERSTAG", "FREITAG", "SAMSTAG", "SONNTAG"};

// Ordinal form (0, 1, 2) of a noun, -1 when the lexicon does not know it
// (without a lexicon only the calendar words have a form).
qx_status_t noun_form(const language_analyser *a, const char *word, int *form) {
    *form = -1;
    // The upper-case copy makes the calendar list, "FRÜHLING" and the lexicon all match regardless
    // of how the word was written. On failure *form stays -1 and the status goes back with the
    // gender-lexicon step.
    qx_string u;
    qx_status_t st = text_upper_copy(word, &u, nullptr);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_UPPER_COPY_BUFFER);
        return de_fwd::fail(st, STEP_GENDER_LEXICON);
    }
    // The fixed nouns are checked before the lexicon, so they get a form even when the analyser or
    // its lexicon is null.
    for (const char *w : FORM_ONE_NOUNS)
        if (u == w) {
            *form = 1;
            return QX_STATUS_SUCCESS;
        }
    if (u == "FRÜHLING") {
        *form = 2;
        return QX_STATUS_SUCCESS;
    }
    *form = gender_lexicon_list(a ? (const gender_lexicon *)a->lexicon : nullptr, u.c_str());
    return QX_STATUS_SUCCESS;
}

// Digit groups of the written number ending at n (groups of three digits
// between "." tokens back to a first group of at most three digits, or a
// minus and three digits): true when they are well formed; *grouped when
// there is more than one group.
bool digit_groups_well_formed(const norm_token *n, bool *grouped) {
    *grouped = false;
    // Walks back one "." at a time. Each step needs the dot glued to the group after it and a
    // glued token before the dot. The group being left (g) must be exactly three digits. Example:
    // 1 . 234 . 567 at 567 checks 567, then 234, and stops at 1 with *grouped set.
    const norm_token *g = n;
    while (g->prev && de_fwd::text_is(g->prev, ".") && !g->prev->space_after) {
        const norm_token *dot = g->prev;
        const norm_token *before = dot->prev;
        if (!before || before->space_after || de_fwd::is_space(before)) return false;
        if (strlen(g->text) != 3 || !is_all_digits(g->text)) return false;
        *grouped = true;
        g = before;
    }
    // A number with no dot before it puts no condition on its digits here.
    if (!*grouped) return true;
    // Only the first group may carry a leading minus, and it must hold one to three digits after
    // it. So 1234.567 is refused.
    const char *digits = g->text[0] == '-' ? g->text + 1 : g->text;
    const size_t n_digits = strlen(digits);
    if (n_digits < 1 || n_digits > 3 || !is_all_digits(digits)) return false;
    // The first group must start the list or follow a space token. A group glued to a word
    // (a1.234) is not a number.
    return !g->prev || de_fwd::is_space(g->prev);
}

// Endings by the case word before the ordinal (none; DEM, AM, IM, UM, ZUM or
// DES; DEN; DER, DIE or DAS) and the noun's form.
constexpr const char *ORDINAL_ENDINGS[][3] = {{"R", "", "S"}, {"N", "N", "N"}, {"N", "", ""}, {"", "", ""}};
// A compile-time check that there are four rows of case words and no null ending, so the
// ORDINAL_ENDINGS[row][column] look-up always yields a string.
static_assert(std::size(ORDINAL_ENDINGS) == 4 && [] {
    for (const auto &row : ORDINAL_ENDINGS)
        for (const char *ending : row)
            if (!ending) return false;
    return true;
}(), "an ending for every case word and form");

// A linear search of DE_FRACTIONS for an exact key. Null means the denominator has no fraction
// word, which the fraction rules take as their fallback case.
const de_fraction_row *fraction_row(const char *key) {
    for (const de_fraction_row &r : DE_FRACTIONS)
        if (strcmp(r.key, key) == 0) return &r;
    return nullptr;
}

// [-]digits/[-]digits with exactly one "/": the offset of the "/", else -1.
int32_t fraction_slash(const char *s) {
    // run skips one optional "-" and then digits, and is true only if it found at least one digit.
    // "3/4" gives 1, "-1/-2" gives 2, and "3/4/5" gives -1 because the second run stops on "/".
    // "/4" also gives -1.
    const char *p = s;
    auto run = [&p]() {
        if (*p == '-') p++;
        const char *d = p;
        while (de_fwd::is_digit(*p)) p++;
        return p > d;
    };
    if (!run() || *p != '/') return -1;
    const int32_t at = (int32_t)(p - s);
    p++;
    if (!run() || *p) return -1;
    return at;
}

}  // namespace

// Only tokens still weighted below 1 are tagged as letter words. Anything a stronger rule already
// claimed is left alone.
qx_status_t de_tag_word(language_analyser *a, norm_token *t, token_list *) {
    if (!(tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    qx_status_t st = tag_letter_word(a->info, t);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_TAG_LETTER_WORD);
    return st;
}

qx_status_t de_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    // A pronunciation wins over any class a token of weight below 100 already had.
    if (tag_weight(t) < 100.0f && t->pronunciation) t->token_class = CLASS_CUSTOM;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_tag_punctuation(language_analyser *a, norm_token *t, token_list *) {
    // Weight bands: below 0.5 the shared light-punctuation classifier runs. From 0.5 up to below 2
    // only a lone apostrophe is classed, and heavier tokens are untouched.
    const float w = tag_weight(t);
    if (w < 0.5f) {
        const qx_status_t st = classify_light_punctuation(a, t, w);
        if (st != QX_STATUS_SUCCESS) return st;
    } else if (w < 2.0f && strcmp(t->text, "'") == 0) {
        t->token_class = DE_CLASS_APOSTROPHE;
    }
    return QX_STATUS_SUCCESS;
}

// The rendering is the upper-cased text of the word.
qx_status_t de_verbalise_word(norm_token *t) {
    if (t->token_class != CLASS_WORD) return QX_STATUS_SUCCESS;
    // Upper-casing works on a copy, so t->text is kept. The old rendering is freed only after
    // success, so a failed word keeps what it had.
    char *up = mem_strdup(t->text);
    if (!up) {
        tn_out_of_memory();
        error_push_step(STEP_RENDER_WORD);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    qx_status_t st = utf8_upper_in_place(up);
    if (st != QX_STATUS_SUCCESS) {
        mem_free(up);
        error_push_step(STEP_UPPER_CASE);
        error_push_step(STEP_RENDER_WORD);
        return st;
    }
    // The token now owns the upper-cased buffer.
    mem_free(t->rendered);
    t->rendered = up;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_custom_pronunciation(norm_token *t) {
    if (t->token_class != CLASS_CUSTOM || !t->pronunciation) return QX_STATUS_SUCCESS;
    // The pronunciation goes out wrapped in braces: "abc" renders as "{abc}".
    const qx_string s = qx_string("{") + t->pronunciation + "}";
    return token_set_rendered(t, s.c_str()) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

qx_status_t de_verbalise_punctuation(norm_token *t) {
    // Punctuation is rendered as written.
    if (t->token_class == CLASS_PUNCTUATION) return token_render_verbatim(t);
    return QX_STATUS_SUCCESS;
}

// Only all-digit tokens of weight below 1 become cardinals, and they stay cardinal if no joining
// follows.
qx_status_t de_tag_cardinal(language_analyser *, norm_token *t, token_list *list) {
    if (!(tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    if (!is_all_digits(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = CLASS_CARDINAL;
    int at_end = 0;
    // at_end tells whether the number stops at this token. It is judged by the shared boundary
    // rules, with "," given as the decimal mark.
    qx_status_t st = token_at_boundary(LANG_DE, &de_class_roles, DE_BOUNDARIES.number_end, t, ",", &at_end);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NUMBER_BOUNDARY);
        return st;
    }
    // A percent sign written on the last group ends the number too (2.500%).
    if (!t->space_after && text_is(t->next, "%")) at_end = 1;
    // A three-digit group that ends a number triggers the joining of the dotted groups before it.
    // For 2 . 500, the token 500 is joined with 2. Groups of other lengths, or not at an end, stay
    // separate cardinals.
    if (strlen(t->text) == 3 && at_end) {
        st = de_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_JOIN_DIGIT_GROUPS);
            return st;
        }
    }
    return QX_STATUS_SUCCESS;
}

// A lone dash is a range at once. A glued "3-5" is cut at the dash offset (1), and the dash is
// then cut off the rest, leaving 3, -, 5.
qx_status_t de_tag_range(language_analyser *, norm_token *t, token_list *list) {
    if (!(tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    if (is_lone_dash(t)) {
        t->token_class = CLASS_RANGE;
        return QX_STATUS_SUCCESS;
    }
    int found = 0;
    int32_t at = 0;
    is_digits_sep_digits(t->text, '-', &found, &at);
    // An offset of 0 means the text starts with the dash, which is a negative number rather than a
    // range.
    if (!found || at <= 0) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at(at, t, list);
    if (st == QX_STATUS_SUCCESS && t->next) st = token_split_first_byte(t->next, list);
    // If either cut fails, the step is pushed. If the cuts did not leave two tokens after t,
    // nothing is tagged and success is returned.
    if (st != QX_STATUS_SUCCESS || !t->next || !t->next->next) {
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_SPLIT_TOKEN);
        return st;
    }
    norm_token *dash = t->next, *second = dash->next;
    // Each side is made cardinal only if it is all digits.
    if (is_all_digits(t->text)) t->token_class = CLASS_CARDINAL;
    if (is_all_digits(second->text)) second->token_class = CLASS_CARDINAL;
    dash->token_class = CLASS_RANGE;
    return QX_STATUS_SUCCESS;
}

// The digits after a comma become a decimal only if all of these hold. The comma is glued to them.
// The token before the comma is glued to it and is a cardinal, a negative number or a space token,
// or there is no token before the comma. Example: 3 , 5 with 3 cardinal.
qx_status_t de_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(tag_weight(t) < 4.0f)) return QX_STATUS_SUCCESS;
    norm_token *comma = t->prev;
    if (!comma || strcmp(comma->text, ",") != 0 || comma->space_after) return QX_STATUS_SUCCESS;
    const norm_token *before = comma->prev;
    if (before &&
        (before->space_after || !(before->token_class == CLASS_CARDINAL || before->token_class == CLASS_NEGATIVE ||
                                  before->token_class == DE_CLASS_SPACE)))
        return QX_STATUS_SUCCESS;
    // Empty text is refused before the digit test.
    if (!t->text[0] || !is_all_digits(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = DE_CLASS_DECIMAL_DIGITS;
    comma->token_class = DE_CLASS_DECIMAL_COMMA;
    return QX_STATUS_SUCCESS;
}

// A cardinal right after a fraction slash is skipped while the slash has no rendering; the
// fraction rule reads that denominator from its table. Once the slash reads DURCH, the denominator
// is read here as a plain number.
qx_status_t de_verbalise_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    const norm_token *p = t->prev;
    if (p && p->token_class == DE_CLASS_FRACTION_SLASH && !p->rendered) return QX_STATUS_SUCCESS;
    qx_status_t st = render_number(t, t->text, 0, "");
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NUMBER_TO_WORDS);
    return st;
}

// Only one leading "-" is dropped, and MINUS replaces it. "-12" reads "MINUS " plus the words for
// 12.
qx_status_t de_verbalise_negative(norm_token *t) {
    if (t->token_class != CLASS_NEGATIVE) return QX_STATUS_SUCCESS;
    // Only a leading "-" is skipped: an empty text has no byte to skip.
    qx_status_t st = render_number(t, t->text[0] == '-' ? t->text + 1 : t->text, 0, "MINUS ");
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NUMBER_TO_WORDS);
    return st;
}

// The measures are the words a number carries across a range dash, and
// amounts with their digits.
constexpr range_reading DE_RANGE_READING = range_reading{}
    .with_point(DE_CLASS_DECIMAL_COMMA)
    .with_measures({DE_CLASS_UNIT, DE_CLASS_TIME_UHR, DE_CLASS_MONEY, DE_CLASS_CURRENCY, DE_CLASS_NEGATIVE_MONEY})
    .with_range_word("BIS")
    .with_minus_word("MINUS");

// The comma always reads KOMMA. The digits after it are read in DIGIT_MODE, not as one whole
// number.
qx_status_t de_verbalise_decimal(norm_token *t) {
    if (t->token_class == DE_CLASS_DECIMAL_COMMA) return token_set_rendered(t, "KOMMA");
    if (t->token_class != DE_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    qx_status_t st = render_number(t, t->text, DIGIT_MODE, "");
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NUMBER_TO_WORDS);
    return st;
}

// The number is read as a cardinal and only its last word is changed. The first DE_ORDINALS row
// matching the last word wins: a whole-word match on the cardinal or plural, or else a cardinal
// suffix that is then replaced. So the order of the table decides compound words.
qx_status_t de_ordinal_words(const norm_token *t, const char *digits, char **out, uint32_t ordinal_class) {
    *out = nullptr;
    qx_string words;
    qx_status_t st = de_fwd::number_words(digits, 0, &words);
    if (st != QX_STATUS_SUCCESS) return st;
    // head keeps its trailing space, so head + last rejoins the words as they were.
    const size_t cut = words.rfind(' ');
    const qx_string head = cut == qx_string::npos ? "" : words.substr(0, cut + 1);
    qx_string last = cut == qx_string::npos ? words : words.substr(cut + 1);
    for (const de_ordinal_row &r : DE_ORDINALS) {
        const size_t n = strlen(r.cardinal);
        if (last == r.cardinal || last == r.plural) {
            last = r.ordinal;
            break;
        }
        if (last.size() > n && last.compare(last.size() - n, n, r.cardinal) == 0) {
            last = last.substr(0, last.size() - n) + r.ordinal;
            break;
        }
    }
    // The case word before the token (one space skipped) picks the ending row.
    int row = 0;
    // A null token, or no word before it, leaves row 0 (no case word).
    const norm_token *p = t ? t->prev : nullptr;
    if (de_fwd::is_space(p)) p = p->prev;
    if (p) {
        qx_string u;
        st = text_upper_copy(p->text, &u, nullptr);
        if (st != QX_STATUS_SUCCESS) return st;
        if (u == "DEM" || u == "AM" || u == "IM" || u == "UM" || u == "ZUM" || u == "DES") row = 1;
        else if (u == "DEN") row = 2;
        else if (u == "DER" || u == "DIE" || u == "DAS") row = 3;
    }
    // The columns are not in form order. Column 0 is form 1, and date days also use it, since
    // months are form-1 nouns. Column 1 is form 0. Column 2 is form 2 and any other class. With no
    // case word, form 1 adds R and form 2 adds S; after DEN only form 1 adds N; after DER, DIE or
    // DAS nothing is added.
    int column = 2;
    if (ordinal_class == DE_CLASS_ORDINAL_1 || ordinal_class == DE_CLASS_NEGATIVE_ORDINAL_1 ||
        ordinal_class == DE_CLASS_DATE_DAY)
        column = 0;
    else if (ordinal_class == DE_CLASS_ORDINAL_0 || ordinal_class == DE_CLASS_NEGATIVE_ORDINAL_0)
        column = 1;
    const qx_string result = head + last + ORDINAL_ENDINGS[row][column];
    *out = mem_strdup(result.c_str());
    // The caller owns *out. A failed copy is reported as out of memory.
    return *out ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

// The rule runs on the noun w, not on the number. It looks back for: number, ".", space token, w.
qx_status_t de_tag_ordinal(language_analyser *a, norm_token *w, token_list *list) {
    using namespace de_fwd;
    if (!w->text[0] || !(w->token_class == CLASS_WORD || w->token_class == DE_CLASS_DATE_MONTH))
        return QX_STATUS_SUCCESS;
    // The written pattern comes first, so a word that cannot follow an
    // ordinal never needs the noun lexicon.
    const norm_token *space = w->prev;
    if (!space || !is_space(space)) return QX_STATUS_SUCCESS;
    norm_token *dot = space->prev;
    // The dot must weigh at most 1 and the number at most 2.5, so tokens already claimed more
    // strongly are never made ordinals.
    if (!dot || !text_is(dot, ".") || tag_weight(dot) > 1.0f) return QX_STATUS_SUCCESS;
    norm_token *n = dot->prev;
    if (!n || !n->text[0] || tag_weight(n) > 2.5f || is_space(n)) return QX_STATUS_SUCCESS;
    bool negative = false;
    // A negative may be the token itself ("-3"), or the first group of a dotted number. The loop
    // walks back over glued "." and digit tokens up to a space token, and stops at any other
    // token.
    if (n->text[0] == '-' && digits_only(n->text + 1)) {
        negative = true;
    } else {
        if (!is_digit(n->text[0]) || !is_all_digits(n->text + 1)) return QX_STATUS_SUCCESS;
        for (const norm_token *b = n->prev; b && !is_space(b); b = b->prev) {
            if (text_is(b, ".") || digits_only(b->text)) continue;
            if (b->text[0] == '-' && digits_only(b->text + 1)) negative = true;
            break;
        }
    }
    bool grouped = false;
    // Malformed groups mean no ordinal. Well-formed groups are joined, so n then holds the whole
    // number and its digits are read again from n.
    if (!digit_groups_well_formed(n, &grouped)) return QX_STATUS_SUCCESS;
    if (grouped) {
        qx_status_t st = de_join_number_groups(n, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_DIGIT_GROUPS);
    }
    const char *digits = n->text[0] == '-' ? n->text + 1 : n->text;
    // Numbers past 999999999999999 (more than fifteen digits) are not made ordinals.
    if (!digits_only(digits) || digits_exceed(digits, 999999999999999ULL)) return QX_STATUS_SUCCESS;
    if (n->text[0] == '-') negative = true;
    int form = -1;
    // The lexicon is consulted last, only once the written pattern fits. An unknown noun (form -1)
    // leaves every token untagged.
    qx_status_t st = noun_form(a, w->text, &form);
    if (st != QX_STATUS_SUCCESS || form < 0) return st;
    dot->token_class = DE_CLASS_ORDINAL_PERIOD;
    // The class is 7 + 2 × form, plus 1 if negative. Form 1 negative gives 10
    // (DE_CLASS_NEGATIVE_ORDINAL_1); form 2 positive gives 11.
    n->token_class = DE_CLASS_ORDINAL_0 + 2 * (uint32_t)form + (negative ? 1 : 0);
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_ordinal(norm_token *t) {
    const uint32_t c = t->token_class;
    if (c < DE_CLASS_ORDINAL_0 || c > DE_CLASS_NEGATIVE_ORDINAL_2) return QX_STATUS_SUCCESS;
    // The negative classes are 8, 10 and 12, the even ones in this range.
    const bool negative = c % 2 == 0;
    const char *digits = negative && t->text[0] == '-' ? t->text + 1 : t->text;
    // A leading zero ("03") or a number over the fifteen-digit limit is left unrendered.
    if (!digits_only(digits) || (digits[0] == '0' && digits[1]) ||
        digits_exceed(digits, 999999999999999ULL))
        return QX_STATUS_SUCCESS;
    char *words = nullptr;
    qx_status_t st = de_ordinal_words(t, digits, &words, c);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_ORDINAL_WORDS);
        return de_fwd::fail(st, negative ? STEP_DE_NEGATIVE_ORDINAL : STEP_DE_ORDINAL);
    }
    const qx_string said = qx_string_taken(words);
    // Negatives put "MINUS " before the ordinal words.
    st = de_fwd::set_rendered(t, (negative ? "MINUS " : "") + said);
    return st;
}

// A glued "3/4" is cut into 3, "/", 4. Each number piece is re-tagged through the full rule set
// before the next cut. The slash becomes a fraction slash only if both pieces end up as numbers;
// otherwise the pieces stay cut with their own classes.
qx_status_t de_tag_fraction(language_analyser *a, norm_token *t, token_list *list) {
    if (!de_fwd::below(t, 2.0f)) return QX_STATUS_SUCCESS;
    const int32_t at = fraction_slash(t->text);
    if (at <= 0) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at(at, t, list);
    if (st != QX_STATUS_SUCCESS) return de_fwd::fail(st, STEP_SPLIT_TOKEN);
    norm_token *slash = t->next;
    st = dispatch_tag(a, t, list);
    if (st != QX_STATUS_SUCCESS) return de_fwd::fail(st, STEP_DE_RETAG_PIECE);
    st = token_split_first_byte(slash, list);
    if (st != QX_STATUS_SUCCESS) return de_fwd::fail(st, STEP_SPLIT_TOKEN);
    norm_token *second = slash->next;
    st = dispatch_tag(a, second, list);
    if (st != QX_STATUS_SUCCESS) return de_fwd::fail(st, STEP_DE_RETAG_PIECE);
    auto number = [](const norm_token *x) {
        return x->token_class == CLASS_CARDINAL || x->token_class == CLASS_NEGATIVE ||
               x->token_class == DE_CLASS_DECIMAL_DIGITS;
    };
    if (number(t) && number(second)) slash->token_class = DE_CLASS_FRACTION_SLASH;
    return QX_STATUS_SUCCESS;
}

// A cardinal or negative denominator found in DE_FRACTIONS, and not followed by a decimal comma,
// makes the slash read nothing. The rendering is cleared and the text becomes " ", leaving the
// denominator to its table word. Any other denominator makes the slash read DURCH: "3/4,5" has a
// comma after 4, so it reads DURCH.
qx_status_t de_verbalise_fraction(norm_token *t) {
    if (t->token_class == DE_CLASS_FRACTION_SLASH) {
        const norm_token *n = t->next;
        if (n && (n->token_class == CLASS_CARDINAL || n->token_class == CLASS_NEGATIVE) && fraction_row(n->text) &&
            !(n->next && n->next->token_class == DE_CLASS_DECIMAL_COMMA)) {
            token_clear_rendered(t);
            qx_status_t st = token_set_text_copy(t, " ");
            return st == QX_STATUS_SUCCESS ? st : de_fwd::fail(st, STEP_FRACTION_SLASH);
        }
        qx_status_t st = de_fwd::set_rendered(t, "DURCH");
        return st == QX_STATUS_SUCCESS ? st : de_fwd::fail(st, STEP_FRACTION_SLASH);
    }
    // The denominator branch works only when the slash has no rendering, that is, the table case
    // above.
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    norm_token *slash = t->prev;
    if (!slash || slash->token_class != DE_CLASS_FRACTION_SLASH || slash->rendered) return QX_STATUS_SUCCESS;
    const de_fraction_row *row = fraction_row(t->text);
    if (!row) return QX_STATUS_SUCCESS;
    norm_token *numerator = slash->prev;
    // A numerator of 1 or -1 takes the after_one word, and the numerator is rewritten to EIN or
    // MINUS EIN. Other numerators keep their cardinal reading before after_other.
    const bool one = numerator && (strcmp(numerator->text, "1") == 0 || strcmp(numerator->text, "-1") == 0);
    qx_status_t st = de_fwd::set_rendered(t, one ? row->after_one : row->after_other);
    if (st == QX_STATUS_SUCCESS && one)
        st = de_fwd::set_rendered(numerator, numerator->text[0] == '-' ? "MINUS EIN" : "EIN");
    return st == QX_STATUS_SUCCESS ? st : de_fwd::fail(st, STEP_FRACTION_DENOMINATOR);
}

// The settings de_join_number_groups hands to the shared joiner: groups split by ".", cardinals
// and telephone groups as digit classes, negatives as the short class, and the German money
// classes.
constexpr number_group_rules DE_NUMBER_GROUPS = number_group_rules{}
    .with_separators({"."})
    .with_digit_classes({CLASS_CARDINAL, DE_CLASS_PHONE_GROUP})
    .with_digit_class_count(2)
    .with_short_classes({CLASS_NEGATIVE})
    .with_short_class_count(1)
    .with_money_class(DE_CLASS_MONEY)
    .with_negative_money_class(DE_CLASS_NEGATIVE_MONEY)
    .with_money_keeps_form(false)
    .with_ends_number(nullptr);

// The groups are joined back from the last group given.
qx_status_t de_join_number_groups(norm_token *last, token_list *list) {
    return join_number_groups_with(&DE_NUMBER_GROUPS, &DE_MERGE_CALLBACKS, last, list);
}

