// German written-to-spoken rules for numbers with units of measure, amounts
// of money and times of day.
#include <string.h>

#include "base/containers.h"
#include "textnorm/european/german/de_forward_support.h"
#include "textnorm/language_helpers.h"
#include "textnorm/unit_trie.h"

using namespace de_fwd;

namespace {

// Null gives false. A token of any of these three classes counts as the number that a following
// unit can belong to.
bool number_class(const norm_token *t) {
    return t && (t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE ||
                 t->token_class == DE_CLASS_DECIMAL_DIGITS);
}

// A unit written as a symbol or as one of its spoken names.
qx_status_t known_unit_text(const language_analyser *a, const char *text, bool *known) {
    *known = false;
    // No unit symbol or name is longer than this.
    if (!text[0] || strlen(text) > 32) return QX_STATUS_SUCCESS;
    // The symbol lookup comes first. A non-negative index means the text is a known unit symbol,
    // and the name table is then skipped.
    int32_t unit = -1;
    qx_status_t st = unit_of(a, text, &unit);
    if (st != QX_STATUS_SUCCESS) return st;
    if (unit >= 0) {
        *known = true;
        return QX_STATUS_SUCCESS;
    }
    // Every unit name begins with a letter.
    const char c0 = text[0];
    // A first byte that is not an ASCII letter and is below 0x80 rules the text out before the
    // upper-cased copy is made.
    if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z') || (unsigned char)c0 >= 0x80)) return QX_STATUS_SUCCESS;
    qx_string u;
    // The names in DE_UNIT_NAMES are compared against an upper-cased copy, so "Kilometer" and
    // "KILOMETER" both match. The loop sets known on a match against either the singular or the
    // plural of any row.
    st = text_upper_copy(text, &u, nullptr);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_UPPER_CASED_COPY);
    for (const de_unit_row &r : DE_UNIT_NAMES)
        if (u == r.singular || u == r.plural) *known = true;
    return QX_STATUS_SUCCESS;
}
// A null token counts as not a unit and still returns success, so callers can pass t->prev or
// t->next unchecked.
qx_status_t known_unit(const language_analyser *a, const norm_token *t, bool *known) {
    *known = false;
    return t ? known_unit_text(a, t->text, known) : QX_STATUS_SUCCESS;
}

// Number and unit in one token (5KM, -5KM): splits after the digits.
qx_status_t tag_number_with_unit(language_analyser *a, norm_token *t, token_list *list, bool *done) {
    *done = false;
    const char *s = t->text;
    // A leading minus is skipped only for the digit scan. The split offset is measured from s, so
    // the minus stays with the number: for "-5KM", d ends at "KM", the offset is 2, and the pieces
    // are "-5" and "KM".
    const char *d = s[0] == '-' ? s + 1 : s;
    if (!is_digit(d[0])) return QX_STATUS_SUCCESS;
    while (is_digit(*d)) d++;
    // A text of digits only has no unit text to split off.
    if (!*d) return QX_STATUS_SUCCESS;
    int32_t unit = -1;
    qx_status_t st = unit_of(a, d, &unit);
    // An unknown unit returns st, which is success here, and the token is left unsplit.
    if (st != QX_STATUS_SUCCESS || unit < 0) return st;
    if ((st = token_split_at((int32_t)(d - s), t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    // The unit piece is taken from t->next right after the split, before the number piece is
    // retagged.
    norm_token *unit_token = t->next;
    // The digit piece is tagged again as a token of its own.
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_DE_RETAG_PIECE);
    // A cardinal piece of exactly three characters is handed to de_join_number_groups before its
    // class is checked.
    if (t->token_class == CLASS_CARDINAL && strlen(t->text) == 3) {
        if ((st = de_join_number_groups(t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_DIGIT_GROUPS);
    }
    // A piece tagged as a phone group still counts as a cardinal here.
    if (t->token_class == DE_CLASS_PHONE_GROUP) t->token_class = CLASS_CARDINAL;
    // Only a number piece makes the rest a unit and sets done. Otherwise the split stays, done
    // stays false, and de_tag_unit goes on to try tag_unit_ratio on t.
    if (number_class(t)) {
        unit_token->token_class = DE_CLASS_UNIT;
        unit_token->table_index = unit;
        *done = true;
    }
    return QX_STATUS_SUCCESS;
}

// A unit ratio in one token (KM/H): splits before and after the "/".
qx_status_t tag_unit_ratio(language_analyser *a, norm_token *t, token_list *list) {
    // The text needs more than two bytes and a slash that is not its first byte. "KM/H" has the
    // slash at offset 2.
    const char *slash = strchr(t->text, '/');
    if (strlen(t->text) <= 2 || !slash || slash == t->text) return QX_STATUS_SUCCESS;
    int32_t second_unit = -1;
    // Nothing is split unless the text after the slash is a known unit.
    qx_status_t st = unit_of(a, slash + 1, &second_unit);
    if (st != QX_STATUS_SUCCESS || second_unit < 0) return st;
    // For "KM/H", t keeps "KM" and rest is "/H".
    if ((st = token_split_at((int32_t)(slash - t->text), t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *rest = t->next;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_DE_RETAG_PIECE);
    // This separates "/" from "H", so rest is the slash and rest->next is the second unit.
    if ((st = token_split_first_byte(rest, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    int32_t first_unit = -1;
    // An unknown first piece keeps the class dispatch_tag gave it. The slash and the second unit
    // are tagged anyway.
    if ((st = unit_of(a, t->text, &first_unit)) != QX_STATUS_SUCCESS) return st;
    if (first_unit >= 0) {
        t->token_class = DE_CLASS_UNIT;
        t->table_index = first_unit;
    }
    rest->token_class = DE_CLASS_UNIT_PER;
    rest->next->token_class = DE_CLASS_UNIT;
    rest->next->table_index = second_unit;
    return QX_STATUS_SUCCESS;
}

// Null for an index outside the table, including the -1 of an untagged token.
const de_unit_row *unit_row(const norm_token *t) {
    return t->table_index >= 0 && t->table_index < DE_UNIT_COUNT ? &DE_UNIT_NAMES[t->table_index] : nullptr;
}

// A currency key followed by digits only (or nothing, when `alone_ok`).
int32_t currency_then_digits(const char *s, bool alone_ok) {
    // n receives the byte length of the matched key. For "€5" the row is returned. For "€5,50" the
    // comma fails is_all_digits and gives -1. For "€" alone the row is returned only if alone_ok
    // is set.
    size_t n = 0;
    const int32_t row = currency_prefix(DE_CURRENCY_KEYS, s, &n);
    if (row < 0) return -1;
    if (!s[n]) return alone_ok ? row : -1;
    return is_all_digits(s + n) ? row : -1;
}

// Digits followed by a currency key that ends the text: the key's row and
// offset; a key found before the end rules it out. Characters are walked as
// UTF-8; a bad lead byte is an error.
qx_status_t digits_then_currency(const char *s, int32_t *row, size_t *at) {
    *row = -1;
    *at = 0;
    // The walk starts at the second character. The bytes in between are not checked here;
    // de_tag_money checks them with is_digits_prefix.
    if (!is_digit(s[0])) return QX_STATUS_SUCCESS;
    for (const char *p = s + 1; *p;) {
        size_t n = 0;
        const int32_t r = currency_prefix(DE_CURRENCY_KEYS, p, &n);
        // For "12€", the key matches at p = s + 2 and ends the text, so row is set and at = 2. For
        // "12€x", the function returns with row still -1.
        if (r >= 0) {
            if (!p[n]) {
                *row = r;
                *at = (size_t)(p - s);
            }
            return QX_STATUS_SUCCESS;
        }
        // A non-positive length stops the walk with an invalid-argument error rather than looping.
        const int len = utf8_char_len(p);
        if (len <= 0) {
            error_push(&ERR_ARG_INVALID, "text");
            return fail(QX_STATUS_INVALID_ARGUMENT, STEP_INVALID_CHARACTER);
        }
        p += len;
    }
    return QX_STATUS_SUCCESS;
}

// Counts characters in the first `bytes` bytes. A bad lead byte counts as one character and
// advances one byte, so the loop always ends. For the ASCII "50", the count is 2.
size_t utf8_length(const char *s, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes;) {
        const int len = utf8_char_len(s + i);
        i += len > 0 ? (size_t)len : 1;
        n++;
    }
    return n;
}

// Replaces first..t by t carrying the joined texts.
qx_status_t join_span(token_list *list, norm_token *first, norm_token *t) {
    // t must be reachable from first through next links. The texts are concatenated in list order,
    // so "5", "," and "50€" give "5,50€".
    qx_string text;
    for (const norm_token *p = first;; p = p->next) {
        text += p->text;
        if (p == t) break;
    }
    norm_token *kept = nullptr;
    qx_status_t st = token_span_replace_join_source(list, text.c_str(), first, t, &kept);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_SPAN_REPLACE);
}

// Only a comma glued to the next token qualifies. Null gives false.
bool lone_comma(const norm_token *t) { return t && strcmp(t->text, ",") == 0 && !t->space_after; }

// Words of an amount: "EIN" for exactly "1".
qx_status_t amount_words(const qx_string &digits, qx_string *out) {
    if (digits == "1") {
        *out = "EIN";
        return QX_STATUS_SUCCESS;
    }
    return number_words(digits.c_str(), 0, out);
}

// The spoken amount of a money text (first digit run whole units, then
// "," and hundredths); `as_written` reads the hundredths without dropping
// zeros.
qx_status_t money_words(const char *text, const de_currency_row &cur, bool as_written, qx_string *out) {
    // Leading non-digits such as a currency sign or a minus are skipped. For "€12,05", p points at
    // "12" and q stops at the comma.
    const char *p = text;
    while (*p && !is_digit(*p)) p++;
    const char *q = p;
    while (is_digit(*q)) q++;
    qx_string words;
    qx_status_t st = amount_words(qx_string(p, (size_t)(q - p)), &words);
    if (st != QX_STATUS_SUCCESS) return st;
    *out = words + (words.empty() ? "" : " ") + cur.name;
    // Hundredths are read only when a comma is directly followed by a digit. "€12," reads the
    // whole units and the name only.
    if (*q != ',' || !is_digit(q[1])) return QX_STATUS_SUCCESS;
    const char *h = q + 1;
    const char *e = h;
    while (is_digit(*e)) e++;
    qx_string cents(h, (size_t)(e - h));
    // For a plain amount, "00" drops the hundredths entirely and "05" is read as "5". For negative
    // money (as_written), "05" is passed on unchanged.
    if (!as_written) {
        if (cents == "00") return QX_STATUS_SUCCESS;
        if (cents.size() > 1 && cents[0] == '0') cents = cents.substr(1);
    }
    st = amount_words(cents, &words);
    if (st != QX_STATUS_SUCCESS) return st;
    *out += " UND " + words;
    // The name of the fraction is appended only when the row has a non-empty one.
    if (cur.part[0]) *out += qx_string(" ") + cur.part;
    return QX_STATUS_SUCCESS;
}

// An hour of at most 24 standing at the start or after a space.
bool free_hour(const norm_token *t) {
    // An hour token must be a cardinal accepted by small_number with 2 and 24, and must be first
    // in the list or follow a space token.
    return t && t->token_class == CLASS_CARDINAL && small_number(t->text, 2, 24) && (!t->prev || is_space(t->prev));
}

// uhr_word accepts only these three spellings. uhr_any_case accepts any mix of letter cases,
// because OR with 0x20 lower-cases an ASCII capital.
bool uhr_word(const char *s) { return strcmp(s, "uhr") == 0 || strcmp(s, "UHR") == 0 || strcmp(s, "Uhr") == 0; }
bool uhr_any_case(const char *s) {
    return strlen(s) == 3 && (s[0] | 0x20) == 'u' && (s[1] | 0x20) == 'h' && (s[2] | 0x20) == 'r';
}

// One leading zero is dropped only when more digits follow: "05" reads as "5", while "0" stays
// "0".
qx_status_t words_without_zero(const char *digits, qx_string *out) {
    const char *d = digits[0] == '0' && digits[1] ? digits + 1 : digits;
    return number_words(d, 0, out);
}

// A unit whose German noun is feminine: one of it reads EINE.
bool feminine_unit(const char *singular) {
    // Only the first word of the singular name is checked, up to its first space. It is matched by
    // suffix, so a compound ending in one of these nouns, such as one ending in MEILE, counts as
    // feminine.
    const char *end = strchr(singular, ' ');
    const size_t n = end ? (size_t)(end - singular) : strlen(singular);
    for (const char *noun : {"MEILE", "UNZE", "GALLONE", "QUARTE", "SEKUNDE", "MINUTE", "STUNDE", "KALORIE",
                             "UMDREHUNG"}) {
        const size_t k = strlen(noun);
        if (n >= k && strncmp(singular + n - k, noun, k) == 0) return true;
    }
    return false;
}

// The number one (1 or -1) standing before a unit or the word UHR, read as
// the article before a noun: EIN, EINE before a feminine one.
bool number_one(const norm_token *n) {
    // Only the exact texts "1" and "-1" qualify; "01" or "1,0" do not.
    return n && ((n->token_class == CLASS_CARDINAL && strcmp(n->text, "1") == 0) ||
                 (n->token_class == CLASS_NEGATIVE && strcmp(n->text, "-1") == 0));
}
qx_status_t read_one_before_noun(norm_token *n, bool feminine) {
    // A negative one keeps its sign as MINUS before the article.
    return set_rendered(n, qx_string(n->text[0] == '-' ? "MINUS " : "") + (feminine ? "EINE" : "EIN"));
}

}  // namespace

// The tests run in order: a unit after a number, a unit after a word that is itself a unit (both
// are tagged), a unit after an already tagged unit, and a unit after a URL dot that follows a
// unit. Only then are the glued forms tried.
qx_status_t de_tag_unit(language_analyser *a, norm_token *t, token_list *list) {
    qx_status_t st;
    if (below(t, 4.0f)) {
        norm_token *p = prev_word(t);
        int32_t unit = -1;
        if ((st = unit_of(a, t->text, &unit)) != QX_STATUS_SUCCESS) return st;
        if (unit >= 0 && number_class(p)) {
            t->token_class = DE_CLASS_UNIT;
            t->table_index = unit;
            return QX_STATUS_SUCCESS;
        }
        if (unit >= 0 && p && p->token_class == CLASS_WORD) {
            int32_t before = -1;
            if ((st = unit_of(a, p->text, &before)) != QX_STATUS_SUCCESS) return st;
            if (before >= 0) {
                p->token_class = DE_CLASS_UNIT;
                p->table_index = before;
                t->token_class = DE_CLASS_UNIT;
                t->table_index = unit;
                return QX_STATUS_SUCCESS;
            }
        }
        if (unit >= 0 && p && p->token_class == DE_CLASS_UNIT) {
            t->token_class = DE_CLASS_UNIT;
            t->table_index = unit;
            return QX_STATUS_SUCCESS;
        }
        if (unit >= 0 && p && p->token_class == DE_CLASS_URL_DOT) {
            const norm_token *q = prev_word(p);
            if (q && q->token_class == DE_CLASS_UNIT) {
                t->token_class = DE_CLASS_UNIT;
                t->table_index = unit;
                return QX_STATUS_SUCCESS;
            }
        }
        bool done = false;
        // A number with a glued unit that succeeded ends the call. Otherwise the ratio form is
        // tried on the same token.
        if ((st = tag_number_with_unit(a, t, list, &done)) != QX_STATUS_SUCCESS || done) return st;
        if ((st = tag_unit_ratio(a, t, list)) != QX_STATUS_SUCCESS) return st;
    }
    // The neighbours are the direct prev and next tokens. A "/" with spaces around it sees space
    // tokens, which are not units, so it is not marked.
    if (below(t, 2.0f) && text_is(t, "/") && t->prev && t->next) {
        bool before = false, after = false;
        if ((st = known_unit(a, t->prev, &before)) != QX_STATUS_SUCCESS) return st;
        if ((st = known_unit(a, t->next, &after)) != QX_STATUS_SUCCESS) return st;
        if (before && after) t->token_class = DE_CLASS_UNIT_PER;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_measure_text(const language_analyser *a, const char *x, bool *yes) {
    *yes = false;
    // Percent, texts starting with either of the two two-byte sequences, and exact currency keys
    // count as measures without a unit lookup.
    if (strcmp(x, "%") == 0 || strncmp(x, "\xC2\xB0", 2) == 0 || strncmp(x, "\xC2\xBA", 2) == 0 ||
        currency_exact(DE_CURRENCY_KEYS, x) >= 0) {
        *yes = true;
        return QX_STATUS_SUCCESS;
    }
    const char *slash = strchr(x, '/');
    // Only the part before a slash is looked up, so "KM/H" is judged by "KM".
    return known_unit_text(a, slash ? qx_string(x, (size_t)(slash - x)).c_str() : x, yes);
}

qx_status_t de_measure_after(const language_analyser *a, const norm_token *t, bool *yes) {
    *yes = false;
    // One single-space token between t and the candidate is skipped.
    const norm_token *n = t->next;
    if (n && text_is(n, " ")) n = n->next;
    if (!n || !n->text[0]) return QX_STATUS_SUCCESS;
    // A word not cut yet: the marks that close it (€), %.) are not part of
    // the measure.
    const qx_string x(n->text, without_closing_marks(n->text));
    return de_measure_text(a, x.c_str(), yes);
}

// The slash of a ratio reads PRO. Unit tokens without a valid row are left unrendered.
qx_status_t de_verbalise_unit(norm_token *t) {
    if (t->token_class == DE_CLASS_UNIT_PER) return set_rendered(t, "PRO");
    if (t->token_class != DE_CLASS_UNIT) return QX_STATUS_SUCCESS;
    const de_unit_row *row = unit_row(t);
    if (!row) return QX_STATUS_SUCCESS;
    // A unit after the number one or after a PRO marker reads singular ("KILOMETER PRO STUNDE").
    // The one is re-read as EIN or EINE to agree with the gender of the unit.
    norm_token *one = number_one(prev_word(t)) ? prev_word(t) : nullptr;
    const bool singular = one || class_is(t->prev, DE_CLASS_UNIT_PER);
    qx_status_t st = set_rendered(t, singular ? row->singular : row->plural);
    if (st == QX_STATUS_SUCCESS && one) st = read_one_before_noun(one, feminine_unit(row->singular));
    if (st != QX_STATUS_SUCCESS) return st;
    // A unit before this one reads as a singular (KILOMETER STUNDE).
    norm_token *q = prev_word(t);
    // A URL dot between two units is stepped over. Any other previous word that is not a unit
    // clears q, so only a directly chained unit is made singular.
    if (q && q->token_class == DE_CLASS_URL_DOT) q = prev_word(q);
    else if (q && q->token_class != DE_CLASS_UNIT) q = nullptr;
    // This overwrites the plural the earlier unit gave itself when it was verbalised.
    if (q && q->token_class == DE_CLASS_UNIT && unit_row(q)) st = set_rendered(q, unit_row(q)->singular);
    return st;
}

qx_status_t de_tag_money(language_analyser *, norm_token *t, token_list *list) {
    // Empty texts are never money.
    if (!below(t, 5.0f) || !t->text[0]) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    // A currency before digits, as in "€5", is money.
    int32_t row = currency_then_digits(s, false);
    if (row >= 0) {
        t->token_class = DE_CLASS_MONEY;
        t->table_index = row;
        return QX_STATUS_SUCCESS;
    }
    size_t at = 0;
    qx_status_t st = digits_then_currency(s, &row, &at);
    if (st != QX_STATUS_SUCCESS) return st;
    // For "50€", at = 2, and is_digits_prefix confirms that both bytes before the key are digits.
    if (row >= 0 && is_digits_prefix(s, (int32_t)at)) {
        norm_token *comma = t->prev;
        // After a comma token, only a two-character amount is accepted, so that it can be the
        // cents of a split amount.
        if (text_is(comma, ",") && utf8_length(s, at) != 2) return QX_STATUS_SUCCESS;
        t->token_class = DE_CLASS_MONEY;
        t->table_index = row;
        int at_end = 0;
        st = token_at_boundary(LANG_DE, &de_class_roles, DE_BOUNDARIES.amount_end, t, ",", &at_end);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_BOUNDARY);
        // An amount of exactly three digits with a one-character key that lies at an amount
        // boundary is passed to de_join_number_groups instead of the comma join below.
        if (at == 3 && utf8_length(s + at, strlen(s + at)) == 1 && at_end) {
            st = de_join_number_groups(t, list);
            return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_JOIN_DIGIT_GROUPS);
        }
        // "5", ",", "50€" becomes one token, "5,50€". A cardinal gives money and a negative number
        // gives negative money, so "-5,50€" is negative money. The number must be glued to the
        // comma.
        norm_token *number = lone_comma(comma) ? comma->prev : nullptr;
        if (number && !number->space_after &&
            (number->token_class == CLASS_CARDINAL || number->token_class == CLASS_NEGATIVE)) {
            const uint32_t c = number->token_class == CLASS_CARDINAL ? DE_CLASS_MONEY : DE_CLASS_NEGATIVE_MONEY;
            if ((st = join_span(list, number, t)) != QX_STATUS_SUCCESS) return st;
            t->token_class = c;
            t->table_index = row;
        }
        return QX_STATUS_SUCCESS;
    }
    // Cents after an amount: €5 , 50.
    norm_token *comma = t->prev;
    // The cents form: "€5", ",", "50" joins into "€5,50" and keeps the class and row of the
    // amount.
    if (utf8_length(s, strlen(s)) == 2 && lone_comma(comma) && comma->prev && !comma->prev->space_after &&
        (comma->prev->token_class == DE_CLASS_MONEY || comma->prev->token_class == DE_CLASS_NEGATIVE_MONEY)) {
        norm_token *amount = comma->prev;
        const uint32_t c = amount->token_class;
        const int32_t r = amount->table_index;
        if ((st = join_span(list, amount, t)) != QX_STATUS_SUCCESS) return st;
        t->token_class = c;
        t->table_index = r;
        return QX_STATUS_SUCCESS;
    }
    // Accepts "-€5", "-€" (alone_ok) and "-5€".
    if (s[0] == '-') {
        row = currency_then_digits(s + 1, true);
        if (row < 0 && (st = digits_then_currency(s + 1, &row, &at)) != QX_STATUS_SUCCESS) return st;
        // If currency_then_digits matched, at is still 0 and s[1] is not a digit, so no prefix
        // check applies.
        if (row >= 0 && (is_digit(s[1]) ? is_digits_prefix(s + 1, (int32_t)at) : true)) {
            t->token_class = DE_CLASS_NEGATIVE_MONEY;
            t->table_index = row;
            return QX_STATUS_SUCCESS;
        }
    }
    // A key standing alone becomes a currency token. Its reading is chosen in de_verbalise_money
    // from its neighbours.
    row = currency_exact(DE_CURRENCY_KEYS, s);
    if (row >= 0) {
        t->token_class = DE_CLASS_CURRENCY;
        t->table_index = row;
    }
    return QX_STATUS_SUCCESS;
}

// A null-terminated list of lower-case scale stems handed to the amount helpers through
// with_scale_words.
const char *const DE_SCALE_WORDS[] = {"tsd", "mio", "mrd", "million", "milliard", "billion", nullptr};
// Bundles the German class ids and scale words for shared amount helpers such as
// currency_before_amount.
constexpr amount_classes DE_AMOUNT = amount_classes{}
    .with_decimal_comma(DE_CLASS_DECIMAL_COMMA)
    .with_decimal_digits(DE_CLASS_DECIMAL_DIGITS)
    .with_currency(DE_CLASS_CURRENCY)
    .with_scale_words(DE_SCALE_WORDS);

namespace {

// The spoken form of a scale word written after an amount, by its text in
// any letter case (MRD. and the scale words themselves), plural or after
// exactly one; NULL for any other.
const char *amount_scale_words(const norm_token *t, bool one = false) {
    // Each row gives the written form in capitals, the plural reading, and the reading after
    // exactly one.
    static const char *const WRITTEN[][3] = {
        {"MRD.", "MILLIARDEN", "MILLIARDE"},      {"MILLION", "MILLIONEN", "MILLION"},
        {"MILLIONEN", "MILLIONEN", "MILLION"},    {"MILLIARDE", "MILLIARDEN", "MILLIARDE"},
        {"MILLIARDEN", "MILLIARDEN", "MILLIARDE"}, {"BILLION", "BILLIONEN", "BILLION"},
        {"BILLIONEN", "BILLIONEN", "BILLION"}};
    for (const auto &w : WRITTEN) {
        size_t i = 0;
        while (w[0][i] && (t->text[i] == w[0][i] || t->text[i] == (char)(w[0][i] | 0x20))) i++;
        if (!w[0][i] && !t->text[i]) return w[one ? 2 : 1];
    }
    return nullptr;
}

// The amount before a scale word that took its currency (€3,2 Mrd.): the
// scale token after the amount, past a decimal part written apart.
const norm_token *scale_after_amount(const norm_token *t) {
    // With a blank after the amount, the next word is taken; without one, the directly following
    // token.
    const norm_token *n = t->space_after ? next_word(t) : t->next;
    // A decimal part written as separate comma and digit tokens is stepped over. Without one, a
    // token glued to the amount is rejected.
    if (class_is(n, DE_CLASS_DECIMAL_COMMA) && class_is(n->next, DE_CLASS_DECIMAL_DIGITS)) n = next_word(n->next);
    else if (n && !t->space_after) return nullptr;
    // The scale word must already carry the currency class.
    return class_is(n, DE_CLASS_CURRENCY) && amount_scale_words(n) ? n : nullptr;
}

// A scale word as written: MRD. is read as one word by the abbreviation rule.
bool written_scale_word(const norm_token *t) {
    // "Mrd." may have been tagged an abbreviation rather than a word, so both classes are
    // accepted.
    return (t->token_class == CLASS_WORD || t->token_class == DE_CLASS_ABBREVIATION) && amount_scale_words(t);
}

}  // namespace

// Only a currency written before the amount moves after the scale word; the
// decimal part of €3,2 is the amount's.
constexpr amount_before_scale DE_AMOUNT_BEFORE_SCALE = amount_before_scale{}
    .with_scale_word(written_scale_word)
    .with_prev_word(prev_word)
    .with_decimal_mark(",")
    .with_money_class(DE_CLASS_MONEY)
    .with_negative_money_class(DE_CLASS_NEGATIVE_MONEY)
    .with_decimal_mark_class(DE_CLASS_DECIMAL_COMMA)
    .with_decimal_digits_class(DE_CLASS_DECIMAL_DIGITS)
    .with_currency_class(DE_CLASS_CURRENCY)
    .with_currency_count(DE_CURRENCY_COUNT)
    .with_digits_first(false);

// The name of the currency read after the number n (one before it reads EIN).
static qx_status_t currency_after(norm_token *n, const de_currency_row &cur, qx_string *name) {
    *name = cur.name;
    // The name never changes. A preceding one is re-read as EIN, never EINE.
    return number_one(n) ? read_one_before_noun(n, false) : QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_money(norm_token *t) {
    // A sign before the amount with a blank (€ 12,50) reads after it, as
    // 12,50 € does; the sign itself then reads nothing.
    // (A scale word that took an amount's currency is no such sign.)
    norm_token *sign = currency_before_amount(&DE_AMOUNT, t);
    if (sign && !amount_scale_words(sign)) {
        // A sign with a row outside the table leaves both tokens unrendered.
        if (sign->table_index < 0 || sign->table_index >= DE_CURRENCY_COUNT) return QX_STATUS_SUCCESS;
        qx_string name;
        qx_status_t st = currency_after(t, DE_CURRENCIES[sign->table_index], &name);
        // The name is appended to what t already reads: "€ 12,50" reads the amount, then the
        // currency name, and the sign then reads empty.
        if (st == QX_STATUS_SUCCESS) st = set_rendered(t, qx_string(t->rendered ? t->rendered : "") + " " + name);
        return st == QX_STATUS_SUCCESS ? set_rendered(sign, "") : st;
    }
    const uint32_t c = t->token_class;
    // Only the three money classes with a valid row are read here.
    if ((c != DE_CLASS_MONEY && c != DE_CLASS_CURRENCY && c != DE_CLASS_NEGATIVE_MONEY) || t->table_index < 0 ||
        t->table_index >= DE_CURRENCY_COUNT)
        return QX_STATUS_SUCCESS;
    const de_currency_row &cur = DE_CURRENCIES[t->table_index];
    // A scale word that took the currency of the amount before it reads the
    // name after itself: DREI KOMMA ZWEI MILLIARDEN EURO.
    if (c == DE_CLASS_CURRENCY && amount_scale_words(t)) {
        const norm_token *amount = prev_word(t);
        // One holds when the text of the amount from its first digit on is exactly "1": "€1 Mrd."
        // reads MILLIARDE and the name.
        const bool one = amount && (amount->token_class == DE_CLASS_MONEY || amount->token_class == DE_CLASS_NEGATIVE_MONEY) &&
                         strcmp(amount->text + strcspn(amount->text, "0123456789"), "1") == 0;
        return set_rendered(t, qx_string(amount_scale_words(t, one)) + " " + cur.name);
    }
    // A currency alone reads its name, also first in the text; one before it
    // reads EIN, as in an amount.
    if (c == DE_CLASS_CURRENCY) {
        qx_string name;
        // A currency after "1 " makes that number read EIN. The currency token then reads the name
        // alone.
        qx_status_t st = currency_after(prev_word(t), cur, &name);
        return st == QX_STATUS_SUCCESS ? set_rendered(t, name) : st;
    }
    qx_string words;
    qx_status_t st;
    if (scale_after_amount(t)) {
        // The amount of a scale word that took its currency: the number, its
        // hundredths the decimal part (EINE before a scale word's name).
        const char *d = t->text;
        while (*d && !is_digit(*d)) d++;
        const char *e = d;
        while (is_digit(*e)) e++;
        const qx_string whole(d, (size_t)(e - d));
        // The decimal part may be glued (",2") or lie in a separate decimal comma token.
        const bool decimal = *e == ',' || class_is(t->next, DE_CLASS_DECIMAL_COMMA);
        // "1" with no decimal part reads EINE, which agrees with MILLION and MILLIARDE.
        if (whole == "1" && !decimal) words = "EINE";
        else if ((st = number_words(whole.c_str(), 0, &words)) != QX_STATUS_SUCCESS) return st;
        // Glued decimals are read in DIGIT_MODE after KOMMA. For "€3,2", the whole part is 3 and
        // the digits are "2".
        if (*e == ',' && is_digit(e[1])) {
            qx_string digits;
            if ((st = number_words(e + 1, DIGIT_MODE, &digits)) != QX_STATUS_SUCCESS) return st;
            words += " KOMMA " + digits;
        }
        return set_rendered(t, (c == DE_CLASS_NEGATIVE_MONEY ? "MINUS " : "") + words);
    }
    // Negative money keeps its hundredths as written, including a leading zero.
    st = money_words(t->text, cur, c == DE_CLASS_NEGATIVE_MONEY, &words);
    if (st != QX_STATUS_SUCCESS) {
        // Both the conversion step and the money step are recorded.
        error_push_step(STEP_NUMBER_TO_WORDS);
        return fail(st, c == DE_CLASS_MONEY ? STEP_MONEY_AMOUNT : STEP_NEGATIVE_MONEY_AMOUNT);
    }
    st = set_rendered(t, (c == DE_CLASS_NEGATIVE_MONEY ? "MINUS " : "") + words);
    return st == QX_STATUS_SUCCESS ? st
                                   : fail(st, c == DE_CLASS_MONEY ? STEP_MONEY_AMOUNT : STEP_NEGATIVE_MONEY_AMOUNT);
}

qx_status_t de_tag_time(language_analyser *, norm_token *t, token_list *list) {
    if (!below(t, 3.0f)) return QX_STATUS_SUCCESS;
    // The minute pattern expects three adjacent tokens: hour, colon, t.
    norm_token *colon = t->prev;
    norm_token *hour = colon ? colon->prev : nullptr;
    const bool after_hour = colon && text_is(colon, ":") && hour && hour->token_class == CLASS_CARDINAL &&
                            small_number(hour->text, 2, 24);
    // 14:30
    if (after_hour && strlen(t->text) == 2 && small_number(t->text, 2, 60)) {
        hour->token_class = DE_CLASS_TIME_HOUR;
        colon->token_class = DE_CLASS_TIME_COLON;
        t->token_class = DE_CLASS_TIME_MINUTES;
        return QX_STATUS_SUCCESS;
    }
    // 5 Uhr, 14:30 Uhr
    if (uhr_word(t->text) && is_space(t->prev) && t->prev->prev) {
        const norm_token *n = t->prev->prev;
        if (free_hour(n) || n->token_class == DE_CLASS_TIME_MINUTES || n->token_class == DE_CLASS_TIME_HOUR) {
            t->token_class = DE_CLASS_TIME_UHR;
            // The text is upper-cased in place.
            qx_status_t st = utf8_upper_in_place(t->text);
            return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_UPPER_CASE);
        }
    }
    const size_t n = strlen(t->text);
    // 14:30Uhr
    if (after_hour && n == 5 && is_digits_prefix(t->text, 2) && uhr_any_case(t->text + 2) &&
        small_number(qx_string(t->text, 2).c_str(), 2, 59)) {
        qx_status_t st = token_split_at(2, t, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        hour->token_class = DE_CLASS_TIME_HOUR;
        colon->token_class = DE_CLASS_TIME_COLON;
        t->token_class = DE_CLASS_TIME_MINUTES;
        t->next->token_class = DE_CLASS_TIME_UHR;
        return token_set_text_copy(t->next, "UHR");
    }
    // 5Uhr, 14Uhr at the start of a written word
    const bool word_start = !t->prev || is_space(t->prev);
    // A four-byte text has a one-digit hour ("5Uhr") and a five-byte text a two-digit hour
    // ("14Uhr"). Only the two-digit hour is range-checked, with 24.
    const size_t digits = n == 4 ? 1 : n == 5 ? 2 : 0;
    if (word_start && digits && is_digits_prefix(t->text, (int32_t)digits) && uhr_any_case(t->text + digits) &&
        (digits == 1 || small_number(qx_string(t->text, 2).c_str(), 2, 24))) {
        qx_status_t st = token_split_at((int32_t)digits, t, list);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
        t->token_class = DE_CLASS_TIME_HOUR;
        t->next->token_class = DE_CLASS_TIME_UHR;
        return token_set_text_copy(t->next, "UHR");
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_time(norm_token *t) {
    qx_string words;
    qx_status_t st = QX_STATUS_SUCCESS;
    switch (t->token_class) {
    case DE_CLASS_TIME_HOUR:
        // "09" reads as the words for 9. If the words come out as EINS they become EIN, and the
        // hour token carries " UHR" itself.
        if ((st = words_without_zero(t->text, &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, (words == "EINS" ? "EIN" : words) + " UHR");
    case DE_CLASS_TIME_MINUTES:
        // "00" minutes get no rendering, so "14:00" renders only the hour token.
        if (strcmp(t->text, "00") == 0) return QX_STATUS_SUCCESS;
        if ((st = words_without_zero(t->text, &words)) != QX_STATUS_SUCCESS) return fail(st, STEP_NUMBER_TO_WORDS);
        return set_rendered(t, words);
    case DE_CLASS_TIME_UHR:
        // After minutes, the UHR token gets no rendering here, because the hour token already
        // carries UHR. Only "5 Uhr" renders it, and "1 Uhr" re-reads the one as EIN.
        if (!is_space(t->prev) || !free_hour(t->prev->prev)) return QX_STATUS_SUCCESS;
        if (number_one(t->prev->prev) && (st = read_one_before_noun(t->prev->prev, false)) != QX_STATUS_SUCCESS)
            return st;
        return set_rendered(t, "UHR");
    default: return QX_STATUS_SUCCESS;
    }
}

