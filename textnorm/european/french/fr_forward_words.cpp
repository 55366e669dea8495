// French written-to-spoken rules for words (with the noun gender look-up),
// custom pronunciations, punctuation, symbols, letter-and-digit codes, web
// addresses, abbreviations, telephone numbers and initials.
#include <stdlib.h>

#include "base/containers.h"
#include "textnorm/european/french/fr_forward_support.h"
#include "textnorm/language_helpers.h"

namespace {

const uint8_t CAPITAL_ACCENTS[] = {0x81, 0x89, 0x8D, 0x93, 0x9A, 0x9C};  // Á É Í Ó Ú Ü after 0xC3

// Accepts an ASCII capital, or a two-byte sequence led by 0xC3 whose second byte is in
// CAPITAL_ACCENTS. s[1] is read only after s[0] matched 0xC3, and an empty string fails at once.
bool starts_capital(const char *s) {
    if (s[0] >= 'A' && s[0] <= 'Z') return true;
    if ((uint8_t)s[0] != 0xC3) return false;
    for (uint8_t c : CAPITAL_ACCENTS)
        if ((uint8_t)s[1] == c) return true;
    return false;
}

// One of the accented letters of the French letter table.
bool accented_letter(const char *p, int n) {
    // Compared by byte length first, so p need not end at n bytes; n comes from utf8_char_len in
    // fr_tag_alphanumeric.
    static const char *const LETTERS[] = {"À", "à", "Â", "â", "Ä", "ä", "Ç", "ç", "É", "é", "È", "è",
                                          "Ê", "ê", "Ë", "ë", "Î", "î", "Ï", "ï", "Ô", "ô", "Ö", "ö",
                                          "Ù", "ù", "Û", "û", "Ü", "ü", "Ÿ", "ÿ", "Œ", "œ"};
    for (const char *l : LETTERS)
        if ((int)strlen(l) == n && memcmp(l, p, (size_t)n) == 0) return true;
    return false;
}

// Digits and one repeated separator: counts of digits and separators, the
// separator, and whether two separators stand together or another
// character appears.
struct number_shape {
    int digits = 0, separators = 0;
    char separator = 0;
    bool mixed = false;  // two different separators, two in a row, or another character
};

// "01-23-45" gives 6 digits, 2 separators, separator '-', not mixed; "01-23.45" and "01--23" are
// mixed.
number_shape shape_of(const char *s) {
    number_shape sh;
    char last = 0;
    for (const char *p = s; *p; p++) {
        if (is_digit(*p)) sh.digits++;
        else if (is_telephone_separator(*p)) {
            if ((sh.separator && *p != sh.separator) || is_telephone_separator(last)) sh.mixed = true;
            sh.separator = *p;
            sh.separators++;
        } else {
            sh.mixed = true;
        }
        last = *p;
    }
    return sh;
}

// The first row whose symbol equals the whole text, or null, in which case fr_verbalise_symbol
// leaves the token unrendered.
const fr_symbol_word *symbol_row(const char *text) {
    for (const fr_symbol_word &s : FR_SYMBOL_WORDS)
        if (strcmp(s.symbol, text) == 0) return &s;
    return nullptr;
}

}  // namespace

// Gives the noun its gender, then walks back over words and up to `limit` blanks to the nearest
// other token, which takes the gender only if it is a number; any other class ends the walk.
qx_status_t fr_mark_noun_gender(language_analyser *a, norm_token *t, const char *word, int32_t limit) {
    qx_string u;
    qx_status_t st = text_upper_copy(word, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    if (fr_month_index(u.c_str()) >= 0) return QX_STATUS_SUCCESS;
    const int32_t list = gender_lexicon_list((const gender_lexicon *)a->lexicon, u.c_str());
    if (list < 0) return QX_STATUS_SUCCESS;
    // List 0 maps to gender 2 and list 1 to gender 3. Any other list found still marks the word
    // checked but sets no gender.
    const int32_t gender = list == 0 ? 2 : list == 1 ? 3 : 0;
    if (gender) fr_set_gender(t, gender);
    t->gender_checked = 1;
    int32_t spaces = 0;
    // The walk also stops at a token already checked, so a number is not taken over by a later
    // noun.
    for (norm_token *p = t->prev; p && !fr_gender_checked(p); p = p->prev) {
        if (p->token_class == CLASS_WORD) continue;
        if (p->token_class == FR_CLASS_SPACE || p->join_state == JOIN_SPACE) {
            // With limit 2, "3 grandes tables" passes two blanks and reaches "3"; "3 très grandes
            // tables" has a third blank and stops.
            if (++spaces > limit) break;
            continue;
        }
        if (class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, FR_CLASS_ORDINAL, FR_CLASS_NEGATIVE_ORDINAL,
                         FR_CLASS_FRACTION_SLASH})) {
            if (gender) {
                fr_set_gender(p, gender);
                // The first number of a range or fraction agrees as well.
                norm_token *q = p->prev;
                if (class_in(q, {CLASS_RANGE, FR_CLASS_FRACTION_SLASH}) && q->prev) fr_set_gender(q->prev, gender);
            }
        }
        break;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_word(language_analyser *a, norm_token *t, token_list *) {
    if (!below(t, 1)) return QX_STATUS_SUCCESS;
    qx_status_t st = tag_letter_word(a->info, t);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_LETTER_WORD);
    // tag_letter_word may have reclassed the token; only a plain word goes on to the gender
    // look-up.
    if (t->token_class != CLASS_WORD) return QX_STATUS_SUCCESS;
    // A capitalised word inside the text is a name: no gender look-up.
    if (t->prev && starts_capital(t->text)) return QX_STATUS_SUCCESS;
    // A limit of 2 lets up to two blanks stand between a number and its noun.
    st = fr_mark_noun_gender(a, t, t->text, 2);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_NOUN_GENDER);
}

qx_status_t fr_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    // The token needs only a pronunciation and a weight below 100.
    if (below(t, 100) && t->pronunciation) t->token_class = CLASS_CUSTOM;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_punctuation(language_analyser *, norm_token *t, token_list *) {
    static const char *const MARKS[] = {".", ":", ",", "\"", "?", "!", "\n"};
    if (below(t, 0.5f))
        for (const char *m : MARKS)
            if (strcmp(t->text, m) == 0) t->token_class = CLASS_PUNCTUATION;
    // The apostrophe gets its own class at a looser threshold; fr_tag_abbreviation's backward walk
    // passes over it.
    if (below(t, 2) && strcmp(t->text, "'") == 0) t->token_class = FR_CLASS_APOSTROPHE;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!below(t, 1) || !t->text[0]) return QX_STATUS_SUCCESS;
    int matched = 0;
    int32_t length = 0;
    qx_status_t st = match_symbol_prefix(LANG_FR, t->text, &matched, &length);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SYMBOL_MATCH);
    // Only a prefix match that covers the whole text tags the token, so a symbol with letters or
    // digits written on it stays untagged.
    if (matched && (size_t)length == strlen(t->text)) t->token_class = FR_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_alphanumeric(language_analyser *, norm_token *t, token_list *) {
    // Texts shorter than two bytes cannot hold both a digit and a letter.
    if (!below(t, 0.5f) || strlen(t->text) < 2) return QX_STATUS_SUCCESS;
    bool digit = false, letter = false;
    for (const char *p = t->text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) break;
        // Any one-byte character other than a digit or an ASCII letter rejects the token.
        if (n == 1) {
            if (is_digit(*p)) digit = true;
            else if (is_ascii_letter(*p)) letter = true;
            else return QX_STATUS_SUCCESS;
        } else if (accented_letter(p, n)) {
            letter = true;
        }
        p += n;
    }
    if (digit && letter) t->token_class = FR_CLASS_ALPHANUMERIC;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_url(language_analyser *, norm_token *t, token_list *) {
    const norm_token *p = t->prev, *n = t->next;
    if (below(t, 1) && strcmp(t->text, ".") == 0) {
        // A dot counts as a web-address dot only with no blank on either side and a following
        // token that is no newline, no attached mark and no apostrophe, as in "exemple.fr".
        if (p && !is_space(p) && !p->space_after && !t->space_after && n && !is_space(n) && !text_is(n, "\n") &&
            n->join_state != JOIN_ATTACHED && !text_is(n, "'"))
            t->token_class = FR_CLASS_URL_DOT;
        return QX_STATUS_SUCCESS;
    }
    if (below(t, 1) && strcmp(t->text, ":") == 0) {
        if (p && !is_space(p) && !p->space_after && !t->space_after && n && !is_space(n) && !text_is(n, "\n"))
            t->token_class = FR_CLASS_URL_COLON;
        return QX_STATUS_SUCCESS;
    }
    if (!below(t, 11) || !t->text[0]) return QX_STATUS_SUCCESS;
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u);
    // This failure is returned without pushing a step record, unlike the other failures here.
    if (st != QX_STATUS_SUCCESS) return st;
    if (below(t, 10) && (u == "HTTP" || u == "HTTPS" || u == "WWW" || u == "HTML")) {
        t->token_class = FR_CLASS_URL_KEYWORD;
        return QX_STATUS_SUCCESS;
    }
    // A domain is recognised only when the dot before it already carries FR_CLASS_URL_DOT and has
    // no space after it. table_index records the row for rendering.
    if (class_is(p, FR_CLASS_URL_DOT) && !p->space_after) {
        for (int32_t i = 0; i < FR_DOMAIN_COUNT; i++)
            if (text_equals(u, FR_DOMAINS[i])) {
                t->token_class = FR_CLASS_URL_DOMAIN;
                t->table_index = i;
                break;
            }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_tag_abbreviation(language_analyser *, norm_token *t, token_list *list) {
    // The rule fires on a "." or "/" token and looks back for the text it ends.
    if (!below(t, 5) || !(text_is(t, ".") || text_is(t, "/"))) return QX_STATUS_SUCCESS;
    // The word's pieces up to the mark, without the marks it starts with; a
    // walk that passes the longest abbreviation matches nothing and stops.
    static const size_t LONGEST = longest_written(FR_ABBREVIATIONS);
    norm_token *s = t;
    size_t length = strlen(t->text);
    // Walks back to the previous blank or newline. Byte length counts every piece, but symbol and
    // apostrophe pieces do not move s, so the span never starts with them.
    for (norm_token *p = t; p->prev && !text_is(p->prev, " ") && !text_is(p->prev, "\n") && !is_space(p->prev);) {
        p = p->prev;
        length += strlen(p->text);
        if (class_in(p, {FR_CLASS_SYMBOL, FR_CLASS_APOSTROPHE})) continue;
        s = p;
        // Once the text is longer than every table entry, no row can match, so the rule gives up
        // early.
        if (length > LONGEST) return QX_STATUS_SUCCESS;
    }
    // A unit after a number, then the sentence's period (1,80 m.): no
    // abbreviation.
    if (s->next == t && class_in(s, {FR_CLASS_UNIT})) return QX_STATUS_SUCCESS;
    qx_string written;
    // Joins the texts from s through t, marks inside included. "M" and "." give "M.", which is
    // then upper-cased for the comparison.
    for (norm_token *p = s;; p = p->next) {
        written += p->text;
        if (p == t) break;
    }
    qx_string u;
    qx_status_t st = text_upper_copy(written.c_str(), &u);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_ABBREVIATION_TEXT);
    // The table's rows upper-cased once, in place (upper-casing keeps the
    // length; the texts are valid UTF-8), without the allocator, whose
    // failure here would leave the table wrong for good.
    static const qx_vector<qx_string> ROWS = qx_made_once([] {
        qx_vector<qx_string> rows(FR_ABBREVIATION_COUNT);
        for (int32_t i = 0; i < FR_ABBREVIATION_COUNT; i++) {
            rows[i] = FR_ABBREVIATIONS[i].written;
            // rows[i] already holds a copy of the right length to upper-case into; on failure it
            // is reset to the table text.
            if (utf8_upper_copy(FR_ABBREVIATIONS[i].written, &rows[i][0]) != QX_STATUS_SUCCESS)
                rows[i] = FR_ABBREVIATIONS[i].written;
        }
        return rows;
    });
    // The first equal row wins, and its index is what fr_verbalise_abbreviation expands.
    for (int32_t i = 0; i < FR_ABBREVIATION_COUNT; i++) {
        if (ROWS[i] != u) continue;
        if (s != t) {
            qx_string source = t->source_text;
            // When t ends the list or is followed by a blank, the source covers the whole span;
            // otherwise t's own source text is kept.
            if (!t->next || t->space_after) source = qx_string(s->source_text) + t->source_text;
            // Pieces of one word share its source text: keep it once.
            if (strcmp(s->source_text, t->source_text) == 0) source = t->source_text;
            st = token_span_replace(list, u.c_str(), source.c_str(), s, t, nullptr);
            if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
        } else if ((st = token_set_text_copy(t, u.c_str())) != QX_STATUS_SUCCESS) {
            return st;
        }
        t->token_class = FR_CLASS_ABBREVIATION;
        t->table_index = i;
        break;
    }
    return QX_STATUS_SUCCESS;
}

// Digits after "+" followed by a decimal part, a percent sign, a unit or a
// currency (+3,5 %, +12 %, +5 km) are a signed quantity, not the country
// code of a telephone number; so are digits with their groups of three
// written apart or with periods (+5 000 €, +1 234,5 %, +5.000€), where what
// follows the last group decides.
static qx_status_t signed_quantity(language_analyser *a, const norm_token *t, bool *yes) {
    *yes = false;
    // Groups of three written with periods (+5.000 €, +1.000.000€): the shared
    // rule reads what follows the last group.
    const char *glued = nullptr;
    // When the number goes on in period-separated groups, the shared rule decides from what
    // follows the last group.
    if (last_digit_group(t, ".", &glued) != t) return digits_carry_measure(a, t, is_space, fr_measure_text, yes);
    // The groups after a blank each, the last one perhaps with what is
    // written on it, not cut off yet (000€), less the marks that close the
    // word (000€)).
    while (strlen(t->text) <= 3 && is_space(t->next) && t->next->next && is_digits_prefix(t->next->next->text, 3) &&
           !is_digit(t->next->next->text[3])) {
        // "+5 000€" steps from "5" to "000€". Text after the three digits ends the walk and is
        // read as a measure, here "€".
        t = t->next->next;
        if (t->text[3]) return fr_measure_text(a, qx_string(t->text + 3, without_closing_marks(t->text + 3)).c_str(), yes);
    }
    const norm_token *n = t->next;
    const norm_token *d = n ? n->next : nullptr;
    // "+3,5" is a decimal. "+33,1,23" is not, because "1" is followed directly by ",23".
    if (!t->space_after && text_is(n, ",") && !n->space_after && d && digits_only(d->text)) {
        // A decimal part, unless further groups follow (+33,1,23).
        *yes = d->space_after || !text_is(d->next, ",") || !d->next->next || !is_digit(d->next->next->text[0]);
        return QX_STATUS_SUCCESS;
    }
    // A decimal part with a percent sign or a unit written on it, not cut
    // off yet (+3,5%, +3,5km), or with only the marks that close the word
    // ((+3,5)).
    if (!t->space_after && text_is(n, ",") && !n->space_after && d && is_digit(d->text[0])) {
        // rest is what follows the decimal digits. If it holds only closing marks, as in "(+3,5)",
        // this is a quantity; otherwise the stripped rest, such as "%" in "+3,5%", is checked as a
        // measure.
        const char *rest = d->text + strspn(d->text, "0123456789");
        *yes = !rest[strspn(rest, ").,;:!?]")];
        return *yes ? QX_STATUS_SUCCESS : fr_measure_text(a, qx_string(rest, without_closing_marks(rest)).c_str(), yes);
    }
    return fr_measure_after(a, t, yes);
}

qx_status_t fr_tag_telephone(language_analyser *a, norm_token *t, token_list *list) {
    if (!below(t, 2)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    // Exactly "(" plus three digits plus ")", five bytes in all.
    if (strlen(s) == 5 && s[0] == '(' && s[4] == ')' && is_digits_prefix(s + 1, 3)) {
        t->token_class = FR_CLASS_PHONE_AREA;
        return QX_STATUS_SUCCESS;
    }
    if (digits_only(s) && text_is(t->prev, "+")) {
        bool signed_number = false;
        qx_status_t st = signed_quantity(a, t, &signed_number);
        // A failing check leaves the token untagged and returns its status.
        if (st == QX_STATUS_SUCCESS && !signed_number) t->token_class = FR_CLASS_PHONE_GROUP;
        return st;
    }
    const number_shape sh = shape_of(s);
    if (is_digit(s[0]) && sh.digits > 3 && sh.separators >= 2 && !sh.mixed) {
        norm_token *after = t->next;
        qx_status_t st = token_cut_at_byte(t, list, sh.separator);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_RETOKENIZE);
        for (norm_token *p = t; p && p != after; p = p->next)
            p->token_class = strlen(p->text) == 1 && is_telephone_separator(p->text[0]) ? FR_CLASS_PHONE_SEPARATOR
                                                                                        : FR_CLASS_PHONE_GROUP;
        return QX_STATUS_SUCCESS;
    }
    if (sh.mixed || !s[0]) return QX_STATUS_SUCCESS;
    const norm_token *p1 = token_prev_word(t);
    const norm_token *two = t->prev ? t->prev->prev : nullptr;
    const norm_token *four = two && two->prev ? two->prev->prev : nullptr;
    // A run is continued after an area code, either directly or when the group two tokens back
    // itself follows one four tokens back, as with "(555) 123 4567".
    if (!class_is(p1, FR_CLASS_PHONE_AREA) &&
        !(class_is(two, FR_CLASS_PHONE_GROUP) && class_is(four, FR_CLASS_PHONE_AREA)))
        return QX_STATUS_SUCCESS;
    // Tags forward from t. A blank or any other token ends the run, so longer numbers are extended
    // one call at a time.
    for (norm_token *p = t; p; p = p->next) {
        if (digits_only(p->text)) p->token_class = FR_CLASS_PHONE_GROUP;
        else if (text_is(p, "-")) p->token_class = FR_CLASS_PHONE_SEPARATOR;
        else if (p == t) continue;
        else break;
    }
    return QX_STATUS_SUCCESS;
}

// The last rule in the class order: a scale word after an amount with its
// currency before it also takes that currency here, once every other rule
// has read the words before it.
qx_status_t fr_tag_period_letter(language_analyser *a, norm_token *t, token_list *) {
    bool scale = false;
    // A scale word tagged here ends the rule, so the same token is not also read as an initial.
    tag_scale_after_amount(&FR_AMOUNT_BEFORE_SCALE, t, &scale);
    if (scale) return QX_STATUS_SUCCESS;
    if (!below(t, 2) || !text_is(t, ".")) return QX_STATUS_SUCCESS;
    norm_token *p = t->prev;
    // strlen 1 limits initials to one-byte letters; accented capitals are two bytes and are never
    // tagged here.
    if (!class_is(p, CLASS_WORD) || strlen(p->text) != 1) return QX_STATUS_SUCCESS;
    int spellable = 0;
    qx_status_t st = is_spellable_letters(a->info, p->text, &spellable);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_PERIOD_LETTER);
    if (spellable) {
        p->token_class = FR_CLASS_INITIAL;
        t->token_class = FR_CLASS_INITIAL_PERIOD;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_word(norm_token *t) {
    if (t->token_class != CLASS_WORD) return QX_STATUS_SUCCESS;
    char *up = nullptr;
    qx_status_t st = utf8_upper_dup(t->text, &up);
    if (st != QX_STATUS_SUCCESS) {
        // Failures other than out of memory push the upper-case step before the render step.
        if (st != QX_STATUS_OUT_OF_MEMORY) error_push_step(STEP_UPPER_CASE);
        return fail(st, STEP_RENDER_WORD);
    }
    // The old rendering is freed only after the copy succeeded, so a failure keeps it.
    mem_free(t->rendered);
    t->rendered = up;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_custom_pronunciation(norm_token *t) {
    if (t->token_class != CLASS_CUSTOM || !t->pronunciation) return QX_STATUS_SUCCESS;
    // The custom pronunciation is rendered inside braces.
    return set_rendered(t, qx_string("{") + t->pronunciation + "}");
}

qx_status_t fr_verbalise_punctuation(norm_token *t) {
    if (t->token_class == CLASS_PUNCTUATION) return token_render_verbatim(t);
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_symbol(norm_token *t) {
    if (t->token_class != FR_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    // A word from times_divide_words takes precedence over the symbol table.
    if (const char *w = times_divide_words(t, "FOIS", "DIVISÉ PAR")) return set_rendered(t, w);
    const fr_symbol_word *row = symbol_row(t->text);
    if (!row) return QX_STATUS_SUCCESS;
    qx_status_t st = set_rendered(t, row->words);
    // Rows flagged as punctuation are reclassed after a successful rendering, so later stages
    // treat them as punctuation.
    if (st == QX_STATUS_SUCCESS && row->punctuation) t->token_class = CLASS_PUNCTUATION;
    return st;
}

qx_status_t fr_verbalise_alphanumeric(norm_token *t) {
    // None of the tag rules here sets these two classes; digits are read with the token's gender
    // and FR_NO_PLURAL.
    if (t->token_class == FR_CLASS_SPELLED_DIGIT) {
        qx_status_t st = token_render_digits(fr_number_to_words, fr_gender(t) | FR_NO_PLURAL, t);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RENDER_SPELLED_DIGIT);
    }
    if (t->token_class != FR_CLASS_SPELLED_LETTER) return QX_STATUS_SUCCESS;
    char *up = nullptr;
    qx_status_t st = utf8_upper_dup(t->text, &up);
    if (st != QX_STATUS_SUCCESS) return st == QX_STATUS_OUT_OF_MEMORY ? st : fail(st, STEP_UPPER_CASE);
    mem_free(t->rendered);
    t->rendered = up;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_url(norm_token *t) {
    if (t->token_class == FR_CLASS_URL_DOT)
        return class_is(token_prev_word(t), FR_CLASS_UNIT) ? QX_STATUS_SUCCESS : set_rendered(t, "POINT");
    if (t->token_class == FR_CLASS_URL_COLON) return set_rendered(t, "DEUX-POINTS");
    if (t->token_class != FR_CLASS_URL_DOMAIN) return QX_STATUS_SUCCESS;
    char *up = nullptr;
    qx_status_t st = utf8_upper_dup(t->text, &up);
    if (st != QX_STATUS_SUCCESS) {
        if (st != QX_STATUS_OUT_OF_MEMORY) error_push_step(STEP_UPPER_CASE);
        return fail(st, STEP_URL_DOMAIN);
    }
    mem_free(t->rendered);
    t->rendered = up;
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_abbreviation(norm_token *t) {
    // The bounds check keeps a stale or unset table_index from indexing the table.
    if (t->token_class != FR_CLASS_ABBREVIATION || t->table_index < 0 || t->table_index >= FR_ABBREVIATION_COUNT)
        return QX_STATUS_SUCCESS;
    return set_rendered(t, FR_ABBREVIATIONS[t->table_index].expansion);
}

qx_status_t fr_verbalise_telephone(norm_token *t) {
    // Telephone digits are read one by one, with the token's gender bits.
    const int64_t mode = fr_gender(t) | FR_DIGIT_BY_DIGIT;
    if (t->token_class == FR_CLASS_PHONE_AREA) {
        // "(123)" reads bytes 1 to 3, and the commas around the words set the area code apart.
        qx_string digits(t->text + 1, 3), words;
        qx_status_t st = number_words(digits.c_str(), mode, &words);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, ", " + words + ",");
    }
    if (t->token_class == FR_CLASS_PHONE_GROUP) {
        qx_string words;
        qx_status_t st = number_words(t->text, mode, &words);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, words);
    }
    if (t->token_class == FR_CLASS_PHONE_SEPARATOR) {
        // A separator is spoken as a comma pause and then treated as punctuation.
        qx_status_t st = set_rendered(t, ",");
        if (st == QX_STATUS_SUCCESS) t->token_class = CLASS_PUNCTUATION;
        return st;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t fr_verbalise_period_letter(norm_token *) { return QX_STATUS_SUCCESS; }

