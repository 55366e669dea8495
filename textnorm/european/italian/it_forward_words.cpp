// Italian written-to-spoken words, custom pronunciations, punctuation,
// symbols, letter-and-digit strings, abbreviations and a letter before a
// period.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/italian/italian_forward.h"
#include "textnorm/rule_support.h"

using namespace it_forward;

namespace {

// Letters of a letter-and-digit string besides A-Z and a-z.
const char *const ACCENTED_LETTERS[] = {"\xC3\x80", "\xC3\xA0", "\xC3\x88", "\xC3\xA8", "\xC3\x89", "\xC3\xA9",
                                        "\xC3\x8C", "\xC3\xAC", "\xC3\x92", "\xC3\xB2", "\xC3\x99", "\xC3\xB9"};
// The twelve entries are the only multi-byte characters is_listed_letter accepts.
static_assert(std::size(ACCENTED_LETTERS) == 12, "both cases of the six accented vowels");

// A one-byte character counts as a letter only in A-Z or a-z; a longer one must match an
// ACCENTED_LETTERS entry of the same byte length exactly.
bool is_listed_letter(const char *p, int n) {
    if (n == 1) return (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z');
    for (const char *l : ACCENTED_LETTERS)
        if ((int)strlen(l) == n && strncmp(p, l, (size_t)n) == 0) return true;
    return false;
}

bool is_space_or_newline(const norm_token *t) { return text_is(t, " ") || text_is(t, "\n"); }

}  // namespace

qx_status_t it_tag_word(language_analyser *a, norm_token *t, token_list *) {
    // Written as !(w < 1.0f) so that a NaN weight also skips tagging.
    if (!(weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    qx_status_t st = tag_letter_word(a->info, t);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_TAG_LETTER_WORD);
    return st;
}

qx_status_t it_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    // A token with a pronunciation is tagged only while its weight is below 100.
    if (weight(t) < 100.0f && t->pronunciation) t->token_class = CLASS_CUSTOM;
    return QX_STATUS_SUCCESS;
}

qx_status_t it_tag_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return tag_punctuation_mark(a, t, weight, IT_CLASS_APOSTROPHE);
}

qx_status_t it_tag_symbol(language_analyser *a, norm_token *t, token_list *) {
    // Empty text is skipped before matching.
    if (!(weight(t) < 1.0f) || !t->text[0]) return QX_STATUS_SUCCESS;
    int matched = 0;
    int32_t length = 0;
    qx_status_t st = match_symbol_prefix(a->language, t->text, &matched, &length);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SYMBOL_MATCH);
        return st;
    }
    // Only a whole-token match tags: for text "%a", a one-byte prefix match gives length 1 against
    // strlen 2, so the token stays untagged.
    if (matched && (size_t)length == strlen(t->text)) t->token_class = IT_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t it_tag_alphanumeric(language_analyser *, norm_token *t, token_list *) {
    // Texts of one byte or less are skipped.
    if (!(weight(t) < 0.5f) || strlen(t->text) <= 1) return QX_STATUS_SUCCESS;
    bool letter = false, digit = false;
    // "A4" sets both flags and is tagged; "A-4" returns at '-' untagged, because any character
    // that is neither a digit nor a listed letter ends the scan.
    for (const char *p = t->text; *p;) {
        const int n = utf8_char_len(p);
        // A zero length means an invalid UTF-8 lead byte, reported as an invalid argument.
        if (n == 0) {
            error_push_step(STEP_UTF8_LEAD_BYTE);
            return QX_STATUS_INVALID_ARGUMENT;
        }
        if (n == 1 && *p >= '0' && *p <= '9') digit = true;
        else if (is_listed_letter(p, n)) letter = true;
        else return QX_STATUS_SUCCESS;
        p += n;
    }
    if (letter && digit) t->token_class = IT_CLASS_ALPHANUMERIC;
    return QX_STATUS_SUCCESS;
}

qx_status_t it_tag_abbreviation(language_analyser *, norm_token *t, token_list *list) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    // Only a token followed by a space, or by nothing, can close an abbreviation.
    if (t->next && strcmp(t->next->text, " ") != 0) return QX_STATUS_SUCCESS;
    norm_token *first = t;
    while (first->prev && !is_space_or_newline(first->prev)) first = first->prev;
    // Leading symbol and apostrophe tokens are dropped, but never past t->prev: for "'", "ecc",
    // "." the span starts at "ecc".
    while (first != t && first != t->prev && class_in(first, {IT_CLASS_SYMBOL, IT_CLASS_APOSTROPHE}))
        first = first->next;
    qx_string joined;
    // Assumes t is reachable from first through next; the joined text covers the whole span.
    for (norm_token *p = first;; p = p->next) {
        joined += p->text;
        if (p == t) break;
    }
    qx_string up;
    qx_status_t st = text_upper_copy(joined.c_str(), &up, STEP_ABBREVIATION_TEXT);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t found = -1;
    // The uppercased span is compared with column 0 of each row; the first match wins.
    for (int32_t i = 0; i < IT_ABBREVIATION_COUNT && found < 0; i++)
        if (up == IT_ABBREVIATIONS[i][0]) found = i;
    if (found >= 0) {
        t->token_class = IT_CLASS_ABBREVIATION;
        t->table_index = found;
    } else if (t->token_class != IT_CLASS_ABBREVIATION) {
        return QX_STATUS_SUCCESS;
    }
    // A closing period that came from another word than the span's start
    // carries both words.
    qx_string source = t->source_text ? t->source_text : "";
    // Applies only to a final "." at the end of the list or followed by a space, when the span's
    // first token has a different source text.
    if (strcmp(t->text, ".") == 0 && (!t->next || t->space_after) && first != t && first->source_text &&
        strcmp(first->source_text, source.c_str()) != 0)
        source = qx_string(first->source_text) + source;
    norm_token *kept = nullptr;
    // Tokens first through t are replaced by one token holding the uppercased text.
    st = token_span_replace(list, up.c_str(), source.c_str(), first, t, &kept);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_SPAN_REPLACE);
    return st;
}

qx_status_t it_tag_period_letter(language_analyser *a, norm_token *t, token_list *) {
    // Needs a weight below 2, a text of exactly ".", and a token before it.
    if (!(weight(t) < 2.0f) || strcmp(t->text, ".") != 0 || !t->prev) return QX_STATUS_SUCCESS;
    norm_token *letter = t->prev;
    const int n = utf8_char_len(letter->text);
    // The token before must be exactly one UTF-8 character.
    if (n == 0 || letter->text[n] != '\0') return QX_STATUS_SUCCESS;
    int spellable = 0;
    qx_status_t st = is_spellable_letters(a->info, letter->text, &spellable);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_TAG_PERIOD_LETTER);
        return st;
    }
    // Both tokens are tagged together, so rendering the period depends on the letter being an
    // initial.
    if (spellable) {
        letter->token_class = IT_CLASS_INITIAL;
        t->token_class = IT_CLASS_INITIAL_PERIOD;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_verbalise_word(language_renderer *r, norm_token *t, uint8_t *) {
    // The uppercased text is stored first and then given to give_article.
    if (t->token_class != CLASS_WORD) return QX_STATUS_SUCCESS;
    qx_string up;
    qx_status_t st = text_upper_copy(t->text, &up, STEP_RENDER_WORD);
    if (st == QX_STATUS_SUCCESS) st = set_rendered(t, up);
    if (st == QX_STATUS_SUCCESS) st = give_article(r, t, up.c_str());
    return st;
}

qx_status_t it_verbalise_custom_pronunciation(language_renderer *, norm_token *t, uint8_t *handled) {
    if (t->token_class != CLASS_CUSTOM || !t->pronunciation) return QX_STATUS_SUCCESS;
    *handled = 1;
    // The pronunciation is rendered inside braces.
    return set_rendered(t, qx_string("{") + t->pronunciation + "}");
}

qx_status_t it_verbalise_punctuation(language_renderer *, norm_token *t, uint8_t *handled) {
    if (t->token_class == CLASS_PUNCTUATION) {
        *handled = 1;
        return set_rendered(t, t->text);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_verbalise_symbol(language_renderer *, norm_token *t, uint8_t *handled) {
    if (t->token_class != IT_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    // The times/divide words take priority over the IT_SYMBOLS table.
    if (const char *w = times_divide_words(t, "PER", "DIVISO")) {
        *handled = 1;
        return set_rendered(t, w);
    }
    // The first entry whose symbol equals the text wins; with no match, handled stays unset.
    for (const it_symbol_entry &e : IT_SYMBOLS) {
        if (strcmp(t->text, e.symbol) != 0) continue;
        *handled = 1;
        // Entries marked as punctuation also change the token's class to punctuation.
        if (e.punctuation) t->token_class = CLASS_PUNCTUATION;
        return set_rendered(t, e.spoken);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t it_verbalise_alphanumeric(language_renderer *, norm_token *t, uint8_t *handled) {
    if (t->token_class == IT_CLASS_SPELLED_DIGIT) {
        *handled = 1;
        // Spelled digits are read through it_number_to_words with mode 0.
        qx_status_t st = token_render_digits(it_number_to_words, 0, t);
        if (st != QX_STATUS_SUCCESS) error_push_step(STEP_RENDER_SPELLED_DIGIT);
        return st;
    }
    if (t->token_class != IT_CLASS_SPELLED_LETTER) return QX_STATUS_SUCCESS;
    *handled = 1;
    qx_string up;
    qx_status_t st = text_upper_copy(t->text, &up, STEP_UPPER_CASE);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, up) : st;
}

qx_status_t it_verbalise_abbreviation(language_renderer *, norm_token *t, uint8_t *handled) {
    // The range check keeps an out-of-range index from reading past IT_ABBREVIATIONS; such a token
    // is left unhandled.
    if (t->token_class != IT_CLASS_ABBREVIATION || t->table_index < 0 || t->table_index >= IT_ABBREVIATION_COUNT)
        return QX_STATUS_SUCCESS;
    *handled = 1;
    return set_rendered(t, IT_ABBREVIATIONS[t->table_index][1]);
}

qx_status_t it_verbalise_period_letter(language_renderer *, norm_token *t, uint8_t *handled) {
    // The period after an initial is marked handled without any rendered text being set.
    if (t->token_class == IT_CLASS_INITIAL_PERIOD) *handled = 1;
    return QX_STATUS_SUCCESS;
}

