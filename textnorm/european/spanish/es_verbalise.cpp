// Spanish verbalise rules (written to spoken): each rule writes the spoken
// words of one token class into the token's rendered text.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/european/spanish/spanish_forward.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

// Flag bit added to a number mode to ask es_number_to_words for the short forms. It sits at bit
// 40, above the 32 bits that number_form fills, so the two never overlap.
const int64_t SHORT_FORMS = (int64_t)1 << 40;

// Gender of the token, with the short forms when it stands before a noun.
int64_t mode_of(const norm_token *t) {
    // The cast through uint32_t keeps a negative number_form from sign-extending into the flag
    // bit. For example, number_form 2 with short_forms set gives 2 | 2^40.
    return (int64_t)(uint32_t)t->number_form | (t->short_forms ? SHORT_FORMS : 0);
}

// Words of a digit string through es_number_to_words.
qx_status_t number_words(const qx_string &digits, int64_t mode, qx_string *out) {
    char *w = nullptr;
    // On success, w holds the words and is handed to out through qx_string_take. On failure, the
    // step STEP_READ_NUMBER is recorded with the status.
    qx_status_t st = number_to_words_run(es_number_to_words, digits.c_str(), mode, &w);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_READ_NUMBER);
    qx_string_take(out, w);
    return QX_STATUS_SUCCESS;
}

// Words of each digit of a text, joined by blanks.
qx_status_t digit_words(const qx_string &digits, int64_t mode, qx_string *out) {
    // Cleared first, so earlier contents never lead the result. A text without digits yields an
    // empty string and success.
    out->clear();
    for (char c : digits) {
        // Non-digits such as dashes or spaces are skipped, so "9-1" reads as the words of 9 and of
        // 1.
        if (!is_digit(c)) continue;
        qx_string w;
        qx_status_t st = number_words(qx_string(1, c), mode, &w);
        if (st != QX_STATUS_SUCCESS) return st;
        // A blank goes only between words, never before the first.
        if (!out->empty()) *out += ' ';
        *out += w;
    }
    return QX_STATUS_SUCCESS;
}

// Replaces the token's rendered text with an upper-case copy of its text, freeing the old
// rendering. On failure the rendering is left untouched. The upper-case step is not pushed for
// out-of-memory, and the caller's step is pushed only when one is given.
qx_status_t render_upper(norm_token *t, const char *failure) {
    char *up = nullptr;
    qx_status_t st = utf8_upper_dup(t->text, &up);
    if (st != QX_STATUS_SUCCESS) {
        if (st != QX_STATUS_OUT_OF_MEMORY) error_push_step(STEP_UPPER_CASE);
        if (failure) error_push_step(failure);
        return st;
    }
    mem_free(t->rendered);
    t->rendered = up;
    return QX_STATUS_SUCCESS;
}

// The month of a month token: its table row, or its text read as a month
// number (the row then stored); -1 when it names none.
int32_t month_index(norm_token *m) {
    // A row already stored is used only when it falls inside the month table; otherwise there is
    // no month.
    if (m->table_index >= 0) return m->table_index < ES_MONTH_COUNT ? m->table_index : -1;
    // A written month name that matches stores its row, so later calls return at once.
    for (int32_t i = 0; i < ES_MONTH_COUNT; i++)
        if (text_equals(m->text, ES_MONTHS_WRITTEN[i])) return m->table_index = i;
    // Only one- or two-digit numbers are read. "07" gives atoi 7, which is row 6; "0" gives -1 and
    // is rejected.
    if (!m->text[0] || !is_all_digits(m->text) || strlen(m->text) > 2) return -1;
    const int32_t v = atoi(m->text) - 1;
    if (v < 0 || v >= ES_MONTH_COUNT) return -1;
    return m->table_index = v;
}

// The nth (1-based) token after or before t that is not a space token.
norm_token *word_after(const norm_token *t, int n) {
    // n == 0 returns t itself. The walk stops early, returning null, when it runs out of words.
    norm_token *p = const_cast<norm_token *>(t);
    for (int i = 0; i < n && p; i++) p = token_next_word(p);
    return p;
}
norm_token *word_before(const norm_token *t, int n) {
    norm_token *p = const_cast<norm_token *>(t);
    for (int i = 0; i < n && p; i++) p = token_prev_word(p);
    return p;
}

// Whether the word after t is a noun it stands before: one the gender
// lexicon gives as masculine, or any ordinary word but the prepositions and
// conjunctions that follow a number alone.
qx_status_t before_noun(const norm_token *t, bool *noun) {
    *noun = t->short_forms != 0;
    // When short_forms is already set the token counts as before a noun and the next word is not
    // examined. When the next token is not a word, the result stays false.
    const norm_token *n = token_next_word(t);
    if (*noun || !class_is(n, CLASS_WORD)) return QX_STATUS_SUCCESS;
    char *up = nullptr;
    qx_status_t st = utf8_upper_dup(n->text, &up);
    // Out-of-memory is passed back bare; other failures record the upper-case step.
    if (st != QX_STATUS_SUCCESS) return st == QX_STATUS_OUT_OF_MEMORY ? st : fail(st, STEP_UPPER_CASE);
    *noun = true;
    // The comparison is against an upper-case copy, so "de" and "De" also match. Any listed word
    // makes the result false: "1º DE MAYO" gives false, "21º ANIVERSARIO" gives true.
    for (const char *w : {"DE", "DEL", "Y", "E", "O", "U", "A", "AL", "EN", "CON", "POR", "PARA", "QUE", "SIN"})
        *noun = *noun && strcmp(up, w) != 0;
    mem_free(up);
    return QX_STATUS_SUCCESS;
}

const es_currency *currency_of(const norm_token *t) {
    // Null when the token's row lies outside the currency table.
    return t->table_index >= 0 && t->table_index < ES_CURRENCY_COUNT ? &ES_CURRENCIES[t->table_index] : nullptr;
}

// The name of the currency read after the number n.
const char *currency_after(const norm_token *n, const es_currency *cur) {
    // The singular is used only when the number's text is exactly "1". "01", "1,00" or a null
    // token give the plural.
    return n && strcmp(n->text, "1") == 0 ? cur->name : cur->names;
}

// The cardinals and their ordinals, row by row.
const char *const ES_CARDINALS[] = {
    "CERO",       "UNO",         "DOS",           "TRES",        "CUATRO",      "CINCO",        "SEIS",
    "SIETE",      "OCHO",        "NUEVE",         "DIEZ",        "ONCE",        "DOCE",         "TRECE",
    "CATORCE",    "QUINCE",      "DIECISÉIS",     "DIECISIETE",  "DIECIOCHO",   "DIECINUEVE",   "VEINTE",
    "VEINTIUNO",  "VEINTIDÓS",   "VEINTITRÉS",    "VEINTICUATRO", "VEINTICINCO", "VEINTISÉIS",  "VEINTISIETE",
    "VEINTIOCHO", "VEINTINUEVE", "TREINTA",       "CUARENTA",    "CINCUENTA",   "SESENTA",      "SETENTA",
    "OCHENTA",    "NOVENTA",     "CIEN",          "DOSCIENTOS",  "TRESCIENTOS", "CUATROCIENTOS", "QUINIENTOS",
    "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS",  "NOVECIENTOS", "MIL",         "MILLÓN",       "MILLONES",
    "BILLÓN",     "BILLONES"};
// Masculine ordinal stems: the feminine form ends in A for O (compound
// ordinals change every part).
const char *const ES_ORDINALS[] = {
    "CERO",            "PRIMERO",          "SEGUNDO",          "TERCERO",          "CUARTO",
    "QUINTO",          "SEXTO",            "SÉPTIMO",          "OCTAVO",           "NOVENO",
    "DÉCIMO",          "UNDÉCIMO",         "DUODÉCIMO",        "DECIMOTERCERO",    "DECIMOCUARTO",
    "DECIMOQUINTO",    "DECIMOSEXTO",      "DECIMOSÉPTIMO",    "DECIMOCTAVO",      "DECIMONOVENO",
    "VIGÉSIMO",        "VIGÉSIMO PRIMERO", "VIGÉSIMO SEGUNDO", "VIGÉSIMO TERCERO", "VIGÉSIMO CUARTO",
    "VIGÉSIMO QUINTO", "VIGÉSIMO SEXTO",   "VIGÉSIMO SÉPTIMO", "VIGÉSIMO OCTAVO",  "VIGÉSIMO NOVENO",
    "TRIGÉSIMO",       "CUADRAGÉSIMO",     "QUINCUAGÉSIMO",    "SEXAGÉSIMO",       "SEPTUAGÉSIMO",
    "OCTOGÉSIMO",      "NONAGÉSIMO",       "CENTÉSIMO",        "DUCENTÉSIMO",      "TRICENTÉSIMO",
    "CUADRINGENTÉSIMO", "QUINGENTÉSIMO",   "SEISCENTÉSIMO",    "SEPTINGENTÉSIMO",  "OCTINGENTÉSIMO",
    "NONINGENTÉSIMO",  "MILÉSIMO",         "MILLONÉSIMO",      "MILLONÉSIMO",      "BILLONÉSIMO",
    "BILLONÉSIMO"};
// The two tables are matched by position, row for row, and ES_ORDINAL_RULES takes its count from
// ES_CARDINALS. Adding a cardinal therefore needs its ordinal at the same row.
static_assert(std::size(ES_CARDINALS) == 51 && std::size(ES_ORDINALS) == std::size(ES_CARDINALS),
              "an ordinal for every cardinal");

}  // namespace

// Each rule returns success without touching tokens of other classes, so every rule can be run
// over every token.
qx_status_t es_verbalise_word(norm_token *t) { return t->token_class == CLASS_WORD ? render_upper(t, STEP_RENDER_WORD) : QX_STATUS_SUCCESS; }

qx_status_t es_verbalise_custom_pronunciation(norm_token *t) {
    if (t->token_class != CLASS_CUSTOM || !t->pronunciation) return QX_STATUS_SUCCESS;
    // A custom token without a pronunciation is left as it is; one with a pronunciation reads it
    // inside braces.
    return set_rendered(t, qx_string("{") + t->pronunciation + "}");
}

qx_status_t es_verbalise_punctuation(norm_token *t) {
    // Punctuation keeps its written form as its rendering.
    if (t->token_class == CLASS_PUNCTUATION) return token_render_verbatim(t);
    return QX_STATUS_SUCCESS;
}

// ---- numbers ----

qx_status_t es_verbalise_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    // A denominator is left for es_verbalise_fraction while the slash before it has no rendering.
    // Once the slash reads SOBRE, the number after it is read as a plain cardinal.
    if (class_is(t->prev, ES_CLASS_FRACTION_SLASH) && !t->prev->rendered) return QX_STATUS_SUCCESS;  // a denominator
    qx_string w;
    qx_status_t st = number_words(t->text, mode_of(t), &w);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, w) : st;
}

qx_status_t es_verbalise_negative(norm_token *t) {
    if (t->token_class != CLASS_NEGATIVE) return QX_STATUS_SUCCESS;
    qx_string w;
    // text + 1 skips the leading sign, so "-5" reads NEGATIVO followed by the words of 5, in the
    // same mode as a cardinal.
    qx_status_t st = number_words(t->text + 1, mode_of(t), &w);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, "NEGATIVO " + w) : st;
}

// The measures are the words a number carries across a range dash, and
// amounts with their digits.
constexpr range_reading ES_RANGE_READING = range_reading{}
    .with_point(ES_CLASS_DECIMAL_COMMA)
    .with_measures({ES_CLASS_UNIT, ES_CLASS_TIME_H, ES_CLASS_TIME_AM_PM, ES_CLASS_MONEY, ES_CLASS_CURRENCY,
                    ES_CLASS_NEGATIVE_MONEY})
    .with_range_word("A")
    .with_minus_word("MENOS");

qx_status_t es_verbalise_ordinal(norm_token *t) {
    if (t->token_class != ES_CLASS_ORDINAL) return QX_STATUS_SUCCESS;
    const bool indicated = es_ordinal_indicator(t->text) != 0;
    // The indicator's last two bytes are dropped, the UTF-8 width of º or ª: "21º" becomes "21".
    const qx_string text = indicated ? qx_string(t->text, strlen(t->text) - 2) : qx_string(t->text);
    char *w = nullptr;
    qx_status_t st = es_ordinal_words(text.c_str(), t->number_form, &w);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_ORDINAL_WORDS);
    // A null result means there are no words for the text; the token is then left unrendered
    // without an error.
    if (!w) return QX_STATUS_SUCCESS;
    qx_string words = qx_string_taken(w);
    // Before a noun PRIMERO and TERCERO lose their O: EL 21º ANIVERSARIO reads
    // VIGÉSIMO PRIMER ANIVERSARIO, EL 1º DE MAYO keeps PRIMERO.
    bool noun = false;
    // The noun test runs only for indicated ordinals; a bare number keeps the full form.
    if (indicated && (st = before_noun(t, &noun)) != QX_STATUS_SUCCESS) return st;
    for (const char *full : {"PRIMERO", "TERCERO"}) {
        const size_t n = strlen(full);
        // Only a trailing PRIMERO or TERCERO is shortened: "VIGÉSIMO PRIMERO" becomes "VIGÉSIMO
        // PRIMER". Feminine endings such as PRIMERA do not match and are kept.
        if (noun && words.size() >= n && words.compare(words.size() - n, n, full) == 0) words.pop_back();
    }
    return set_rendered(t, words);
}

qx_status_t es_verbalise_negative_ordinal(norm_token *t) {
    // Only texts starting with '-' are read; the sign is skipped and the words come from
    // es_ordinal_words.
    if (t->token_class != ES_CLASS_NEGATIVE_ORDINAL || t->text[0] != '-') return QX_STATUS_SUCCESS;
    char *w = nullptr;
    qx_status_t st = es_ordinal_words(t->text + 1, t->number_form, &w);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_ORDINAL_WORDS);
    if (!w) return QX_STATUS_SUCCESS;
    // number_form 2 takes the feminine NEGATIVA after the words; every other form takes NEGATIVO.
    const qx_string s = qx_string_taken(w) + (t->number_form == 2 ? " NEGATIVA" : " NEGATIVO");
    return set_rendered(t, s);
}

qx_status_t es_verbalise_decimal(norm_token *t) {
    if (t->token_class == ES_CLASS_DECIMAL_COMMA) return set_rendered(t, "COMA");
    if (t->token_class != ES_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    qx_string w;
    // The decimal digits are read as one number in the token's form, without short forms. The 25
    // of 3,25 reads as twenty-five, not digit by digit.
    qx_status_t st = number_words(t->text, (uint32_t)t->number_form, &w);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, w) : st;
}

qx_status_t es_verbalise_fraction(norm_token *t) {
    if (t->token_class == ES_CLASS_FRACTION_SLASH) {
        const norm_token *n = t->next;
        // A negative denominator (1/-2) or one with decimals (1/2,5) is read as a division, SOBRE,
        // and the cardinal rule then reads the number.
        if (class_is(n, CLASS_NEGATIVE) || (class_is(n, CLASS_CARDINAL) && class_is(n->next, ES_CLASS_DECIMAL_COMMA)))
            return set_rendered(t, "SOBRE");
        // A plain cardinal denominator makes the slash text a blank with no rendering. That leaves
        // the denominator to the branch below.
        if (class_is(n, CLASS_CARDINAL)) {
            // Read as "TRES CUARTOS": the slash stays a blank.
            char *blank = mem_strdup(" ");
            // On a failed copy, the slash keeps its text and rendering.
            if (!blank) return tn_out_of_memory();
            token_set_text(t, blank);
            token_clear_rendered(t);
        }
        return QX_STATUS_SUCCESS;
    }
    if (t->token_class != CLASS_CARDINAL || !class_is(t->prev, ES_CLASS_FRACTION_SLASH) || t->prev->rendered)
        return QX_STATUS_SUCCESS;
    const bool feminine = t->number_form == 2;
    qx_string w;
    for (const es_denominator &d : ES_DENOMINATORS)
        if (strcmp(t->text, d.digits) == 0) w = feminine ? d.feminine : d.masculine;
    if (w.empty()) {
        // Numbers without a row read as the masculine short form plus AVO or AVA. If 11 reads
        // ONCE, it gives ONCEAVO.
        qx_status_t st = number_words(t->text, 3 | SHORT_FORMS, &w);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_FRACTION_SLASH);
        w += feminine ? "AVA" : "AVO";
    }
    // The numerator is the token just before the slash.
    const norm_token *numerator = t->prev->prev;
    // One of a denominator, negative or not: UN MEDIO, NEGATIVO UN MEDIO.
    if (!numerator || (strcmp(numerator->text, "1") != 0 && strcmp(numerator->text, "-1") != 0)) w += "S";
    return set_rendered(t, w);
}

// ---- units and money ----

qx_status_t es_verbalise_unit(norm_token *t) {
    // The per sign between two units, as in km/h, reads POR.
    if (t->token_class == ES_CLASS_UNIT_PER) return set_rendered(t, "POR");
    if (t->token_class != ES_CLASS_UNIT || t->table_index < 0 || t->table_index >= ES_UNIT_COUNT)
        return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    // A unit is singular after the cardinal "1" or right after a per sign, so km/h reads its
    // second unit as singular.
    const bool one = (class_is(p, CLASS_CARDINAL) && strcmp(p->text, "1") == 0) || class_is(p, ES_CLASS_UNIT_PER);
    const es_unit_row &name = ES_UNIT_NAMES[t->table_index];
    qx_status_t st = set_rendered(t, one ? name.singular : name.plural);
    if (st != QX_STATUS_SUCCESS) return st;
    // The first of two units is read in the singular: KILOVATIO HORAS.
    norm_token *first = class_is(p, ES_CLASS_UNIT) ? p : class_is(p, ES_CLASS_URL_DOT) ? token_prev_word(p) : nullptr;
    // The earlier unit's own reading, possibly plural, is rewritten here as singular; so this rule
    // must run on the second unit after the first.
    if (class_is(first, ES_CLASS_UNIT) && first->table_index >= 0 && first->table_index < ES_UNIT_COUNT)
        st = set_rendered(first, ES_UNIT_NAMES[first->table_index].singular);
    return st;
}

// Null-terminated list handed to ES_AMOUNT for currency_before_amount.
const char *const ES_SCALE_WORDS[] = {"mil", "bill", nullptr};

// Scale words written after an amount: MIL, and the nouns that take DE
// before what they count.
constexpr money_scale_words ES_MONEY_SCALE_WORDS = money_scale_words{}
    .with_thousand("MIL")
    .with_nouns({"MILLÓN", "MILLONES", "BILLÓN", "BILLONES"})
    .with_of_words({"de", "DE"})
    .with_money_class(ES_CLASS_MONEY)
    .with_negative_money_class(ES_CLASS_NEGATIVE_MONEY)
    .with_upper_copy(text_upper_copy);

// The last scale word after an amount written with its currency first (€2
// MILLONES, $3,2 MIL MILLONES) reads that currency: DE EUROS after a noun,
// EUROS after MIL; not when DE follows it (€2 MILLONES DE EUROS).
static qx_status_t currency_after_scale(norm_token *t) {
    money_scale kind = MONEY_SCALE_NONE;
    const norm_token *amount = nullptr;
    // Finds the scale word's kind and the amount token it follows; with no kind the word is left
    // as it is.
    qx_status_t st = last_scale_after_amount(&ES_MONEY_SCALE_WORDS, t, &kind, &amount);
    if (st != QX_STATUS_SUCCESS || kind == MONEY_SCALE_NONE) return st;
    const es_currency *cur = currency_of(amount);
    if (!cur) return QX_STATUS_SUCCESS;
    const char *of = kind == MONEY_SCALE_NOUN ? " DE " : " ";
    // Appends to whatever the word already renders (empty if nothing). €3 MIL adds the currency's
    // plural name after a blank; €2 MILLONES adds DE and the plural name.
    return set_rendered(t, qx_string(t->rendered ? t->rendered : "") + of + cur->names);
}

constexpr amount_classes ES_AMOUNT = amount_classes{}
    .with_decimal_comma(ES_CLASS_DECIMAL_COMMA)
    .with_decimal_digits(ES_CLASS_DECIMAL_DIGITS)
    .with_currency(ES_CLASS_CURRENCY)
    .with_scale_words(ES_SCALE_WORDS);

qx_status_t es_verbalise_money(norm_token *t) {
    // A sign before the amount with a blank (€ 12,50) reads after it, as
    // 12,50 € does; the sign itself then reads nothing.
    if (norm_token *sign = currency_before_amount(&ES_AMOUNT, t)) {
        // A sign without a currency row is left as it is.
        const es_currency *cur = currency_of(sign);
        if (!cur) return QX_STATUS_SUCCESS;
        // The number agrees with the currency's name in its short form, as
        // before it: UN DÓLAR, VEINTIUNA LIBRAS.
        qx_status_t st = QX_STATUS_SUCCESS;
        // Assumes the layout units, comma, cents: the cents and the comma are silenced, and the
        // name is appended to the units token two back. That token keeps the rendering it already
        // has.
        if (t->token_class == ES_CLASS_DECIMAL_DIGITS && strcmp(t->text, "00") == 0) {
            // No cents to read (5,00): the name follows the whole units.
            st = set_rendered(t, "");
            if (st == QX_STATUS_SUCCESS) st = set_rendered(t->prev, "");
            t = t->prev->prev;
        } else if (t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE) {
            // Feminine currencies use form 2, others form 3, with short forms. The number is then
            // read again by its own rule. Tokens of other classes keep their existing rendering
            // and only get the name appended.
            t->number_form = cur->feminine ? 2 : 3;
            t->short_forms = 1;
            st = t->token_class == CLASS_CARDINAL ? es_verbalise_cardinal(t) : es_verbalise_negative(t);
        }
        if (st == QX_STATUS_SUCCESS)
            st = set_rendered(t, qx_string(t->rendered ? t->rendered : "") + " " + currency_after(t, cur));
        // The sign itself reads nothing once the amount carries the name.
        return st == QX_STATUS_SUCCESS ? set_rendered(sign, "") : st;
    }
    const uint32_t c = t->token_class;
    // Scale words after a currency-first amount get the currency from currency_after_scale.
    if (c == CLASS_WORD) return currency_after_scale(t);
    if (c != ES_CLASS_MONEY && c != ES_CLASS_CURRENCY && c != ES_CLASS_NEGATIVE_MONEY) return QX_STATUS_SUCCESS;
    const es_currency *cur = currency_of(t);
    if (!cur) return QX_STATUS_SUCCESS;
    if (c == ES_CLASS_CURRENCY) {
        // After a scale noun the currency takes DE: 2 MILLONES DE EUROS.
        money_scale kind = MONEY_SCALE_NONE;
        const norm_token *p = token_prev_word(t);
        // Reads the kind of the word before the currency: a scale noun adds DE. The name is
        // singular only when that word is "1", so 1 € gives the singular and 2 MILLONES € gives DE
        // and the plural.
        qx_status_t st = money_scale_kind(&ES_MONEY_SCALE_WORDS, p, &kind);
        if (st != QX_STATUS_SUCCESS) return st;
        return set_rendered(t, qx_string(kind == MONEY_SCALE_NOUN ? "DE " : "") + currency_after(p, cur));
    }
    const char *s = t->text;
    const char *a = s;
    while (*a && !is_digit(*a)) a++;
    const size_t an = strspn(a, "0123456789");
    if (an == 0) return QX_STATUS_SUCCESS;
    const qx_string amount(a, an);
    qx_string cents;
    // Cents are taken only when a comma is followed directly by a digit: "$3,2" gives amount "3"
    // and cents "2".
    if (a[an] == ',' && is_digit(a[an + 1])) cents.assign(a + an + 1, strspn(a + an + 1, "0123456789"));
    const char *minus = c == ES_CLASS_NEGATIVE_MONEY ? "NEGATIVO " : "";
    // With its currency first before a scale word (€2 MILLONES), or with a
    // decimal part that is no cents ($3,2), the amount reads as a number: the
    // scale word, or the currency after the decimal, follows it. Before MIL
    // the number agrees with the currency (DOSCIENTAS MIL LIBRAS).
    money_scale scale = MONEY_SCALE_NONE, last = MONEY_SCALE_NONE;
    qx_status_t st = scale_words_after_amount(&ES_MONEY_SCALE_WORDS, t, &scale, &last);
    if (st != QX_STATUS_SUCCESS) return st;
    if (scale != MONEY_SCALE_NONE || (!cents.empty() && cents.size() != 2)) {
        qx_string words, decimals;
        // The ternary binds looser than |. A decimal part gives mode 0, with no gender and no
        // short forms. Otherwise the short forms apply, feminine only when MIL is the last scale
        // word and the currency is feminine: £200 MIL gives DOSCIENTAS.
        const int64_t mode =
            !cents.empty() ? 0 : (last == MONEY_SCALE_THOUSAND && cur->feminine ? 2 : 3) | SHORT_FORMS;
        if ((st = number_words(amount, mode, &words)) != QX_STATUS_SUCCESS) return st;
        if (!cents.empty() && (st = number_words(cents, 0, &decimals)) != QX_STATUS_SUCCESS) return st;
        qx_string s_out = minus + words + (cents.empty() ? "" : " COMA " + decimals);
        // With a scale word, the currency is left for that word to read through
        // currency_after_scale. Without one, as for $3,2, the plural name follows the decimals.
        return set_rendered(t, scale != MONEY_SCALE_NONE ? s_out : s_out + " " + cur->names);
    }
    // "00" cents are dropped, so 5,00 € reads the units only.
    if (cents == "00") cents.clear();
    // One leading zero goes, so "05" reads as five and "01" becomes "1", taking the singular
    // subunit.
    if (cents.size() > 1 && cents[0] == '0') cents.erase(0, 1);
    const char *site = c == ES_CLASS_MONEY ? STEP_MONEY_AMOUNT : STEP_NEGATIVE_MONEY_AMOUNT;
    // The amount agrees with the currency's name, the cents with the hundredth's.
    qx_string words;
    st = number_words(amount, (cur->feminine ? 2 : 3) | SHORT_FORMS, &words);
    if (st != QX_STATUS_SUCCESS) return fail(st, site);
    // The singular currency name is used only when the amount is exactly "1".
    qx_string s_out = minus + words + " " + (amount == "1" ? cur->name : cur->names);
    if (!cents.empty()) {
        qx_string cw;
        if ((st = number_words(cents, (cur->subunit_feminine ? 2 : 3) | SHORT_FORMS, &cw)) != QX_STATUS_SUCCESS)
            return fail(st, site);
        const char *sub = cents == "1" ? cur->subunit : cur->subunits;
        // An empty subunit name adds no blank. For 12,50 the result is the amount, the name, CON
        // and the words of 50, then the subunit name.
        s_out += " CON " + cw + (sub[0] ? " " : "") + sub;
    }
    return set_rendered(t, s_out);
}

// ---- symbols, letters, addresses, abbreviations, telephone numbers ----

qx_status_t es_verbalise_symbol(norm_token *t) {
    if (t->token_class != ES_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    // Words chosen by times_divide_words from the token's context take precedence over the symbol
    // table.
    if (const char *w = times_divide_words(t, "POR", "DIVIDIDO ENTRE")) return set_rendered(t, w);
    char *up = nullptr;
    qx_status_t st = utf8_upper_dup(t->text, &up);
    // Out-of-memory is passed back bare; other failures record STEP_UTF8_LEAD_BYTE.
    if (st != QX_STATUS_SUCCESS) return st == QX_STATUS_OUT_OF_MEMORY ? st : fail(st, STEP_UTF8_LEAD_BYTE);
    const es_symbol_word *row = nullptr;
    for (const es_symbol_word &r : ES_SYMBOL_WORDS)
        if (!row && (strcmp(t->text, r.symbol) == 0 || strcmp(up, r.symbol) == 0)) row = &r;
    mem_free(up);
    if (!row) return QX_STATUS_SUCCESS;
    st = set_rendered(t, row->spoken);
    // Rows marked as punctuation change the token's class, and only after the rendering succeeded.
    if (st == QX_STATUS_SUCCESS && row->punctuation) t->token_class = CLASS_PUNCTUATION;
    return st;
}

qx_status_t es_verbalise_alphanumeric(norm_token *t) {
    if (t->token_class == ES_CLASS_SPELLED_DIGIT) {
        // Each digit is read through es_number_to_words in the token's form; failures record
        // STEP_RENDER_SPELLED_DIGIT.
        qx_status_t st = token_render_digits(es_number_to_words, (uint32_t)t->number_form, t);
        return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RENDER_SPELLED_DIGIT);
    }
    if (t->token_class == ES_CLASS_SPELLED_LETTER) return render_upper(t, nullptr);
    return QX_STATUS_SUCCESS;
}

qx_status_t es_verbalise_url(norm_token *t) {
    switch (t->token_class) {
    case ES_CLASS_URL_DOT:
        // A dot after a unit is left unread; es_verbalise_unit treats it as joining two units.
        if (class_is(t->prev, ES_CLASS_UNIT)) return QX_STATUS_SUCCESS;
        return set_rendered(t, "PUNTO");
    case ES_CLASS_URL_COLON: return set_rendered(t, "DOS PUNTOS");
    case ES_CLASS_URL_DOMAIN: return render_upper(t, STEP_URL_DOMAIN);
    default: return QX_STATUS_SUCCESS;
    }
}

qx_status_t es_verbalise_abbreviation(norm_token *t) {
    // Rows outside the abbreviation table leave the token unrendered.
    if (t->token_class != ES_CLASS_ABBREVIATION || t->table_index < 0 || t->table_index >= ES_ABBREVIATION_COUNT)
        return QX_STATUS_SUCCESS;
    return set_rendered(t, ES_ABBREVIATIONS[t->table_index].spoken);
}

qx_status_t es_verbalise_telephone(norm_token *t) {
    // The token's form without short forms, shared by every phone part.
    const int64_t mode = (uint32_t)t->number_form;
    qx_string w;
    qx_status_t st;
    switch (t->token_class) {
    case ES_CLASS_PHONE_AREA:
        if ((st = digit_words(t->text, mode, &w)) != QX_STATUS_SUCCESS) return st;
        // An area code is read digit by digit between commas: "91" gives a comma, the words of 9
        // and 1, and a comma.
        return set_rendered(t, ", " + w + ",");
    case ES_CLASS_PHONE_GROUP:
        if ((st = digit_words(t->text, mode, &w)) != QX_STATUS_SUCCESS) return st;
        return set_rendered(t, w);
    case ES_CLASS_PHONE_SEPARATOR:
        // Separators become punctuation reading a comma, so they pause like one.
        t->token_class = CLASS_PUNCTUATION;
        return set_rendered(t, ",");
    default: return QX_STATUS_SUCCESS;
    }
}

qx_status_t es_verbalise_period_letter(norm_token *t) {
    // The period after an initial reads nothing.
    if (t->token_class == ES_CLASS_INITIAL_PERIOD) token_clear_rendered(t);
    return QX_STATUS_SUCCESS;
}

// ---- times and dates ----

qx_status_t es_verbalise_time(norm_token *t) {
    qx_string w;
    qx_status_t st;
    switch (t->token_class) {
    case ES_CLASS_TIME_HOUR: {
        qx_string h = t->text;
        // One leading zero goes: "09" reads as nine.
        if (h.size() > 1 && h[0] == '0') h.erase(0, 1);
        if ((st = number_words(h, (uint32_t)t->number_form, &w)) != QX_STATUS_SUCCESS) return st;
        return set_rendered(t, w);
    }
    case ES_CLASS_TIME_MINUTES: {
        // Only the digits: a joined apostrophe (9h30') is not read.
        const qx_string m(t->text, strspn(t->text, "0123456789"));
        // "00" or no digits reads nothing, leaving the hour alone.
        if (m.empty() || m == "00") return QX_STATUS_SUCCESS;
        if (m[0] != '0') {
            if ((st = number_words(m, (uint32_t)t->number_form, &w)) != QX_STATUS_SUCCESS)
                return st;
            // Minutes not starting with zero read as one number: "30" gives Y and the words of 30.
            return set_rendered(t, "Y " + w);
        }
        // Minutes with a leading zero are read digit by digit: '0' gives Y, '1' gives UN MINUTO,
        // and others the masculine word. "05" gives Y and the word of 5.
        for (char c : m) {
            qx_string d;
            if (c == '0') d = "Y";
            else if (c == '1') d = "UN MINUTO";
            else if ((st = number_words(qx_string(1, c), 3, &d)) != QX_STATUS_SUCCESS) return st;
            w += (w.empty() ? "" : " ") + d;
        }
        return set_rendered(t, w);
    }
    case ES_CLASS_TIME_COLON:
    // The colon and the h marker read nothing; the hour and minutes carry the time.
    case ES_CLASS_TIME_H: token_clear_rendered(t); return QX_STATUS_SUCCESS;
    case ES_CLASS_TIME_AM_PM: {
        // The hour: the token before the marker (past one space) when it is
        // a number, else the nearest hour up to four tokens back.
        const norm_token *start = t->prev;
        // One space token before the marker is skipped.
        if (start && start->join_state == JOIN_SPACE) start = start->prev;
        const norm_token *hour = nullptr;
        // A cardinal right before the marker is the only candidate; otherwise up to four tokens
        // are searched.
        const int count = class_is(start, CLASS_CARDINAL) ? 1 : 4;
        const norm_token *p = start;
        // Stops at the first all-digit cardinal or hour. For 9:30 PM, the search passes the
        // minutes and the colon and stops at 9.
        for (int i = 0; i < count && p && !hour; i++, p = p->prev)
            if ((p->token_class == CLASS_CARDINAL || p->token_class == ES_CLASS_TIME_HOUR) && p->text[0] &&
                is_all_digits(p->text))
                hour = p;
        char *phrase = nullptr;
        const int pm = t->text[0] == 'P' || t->text[0] == 'p';
        // With no hour found, the marker itself goes in with count 0.
        st = es_time_of_day(hour ? hour : t, hour ? 1 : 0, pm, &phrase);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TIME_OF_DAY_WORDS);
        mem_free(t->rendered);
        t->rendered = phrase;
        return QX_STATUS_SUCCESS;
    }
    default: return QX_STATUS_SUCCESS;
    }
}

qx_status_t es_verbalise_date(norm_token *t) {
    qx_string w;
    qx_status_t st;
    switch (t->token_class) {
    case ES_CLASS_DATE_SEPARATOR: token_clear_rendered(t); return QX_STATUS_SUCCESS;
    case ES_CLASS_DATE_YEAR:
        // Year first (2020-01-05): the day reads the whole date.
        if (class_pattern_match(&es_class_roles, t, 0)) return QX_STATUS_SUCCESS;
        if ((st = number_words(t->text, (uint32_t)t->number_form, &w)) != QX_STATUS_SUCCESS)
            return st;
        return set_rendered(t, w);
    case ES_CLASS_DATE_MONTH: {
        const int32_t m = month_index(t);
        if (m < 0) return QX_STATUS_SUCCESS;
        const norm_token *n1 = word_after(t, 1), *n2 = word_after(t, 2);
        // A year within the next two words makes the month read its name followed by DE.
        if (class_is(n1, ES_CLASS_DATE_YEAR) || class_is(n2, ES_CLASS_DATE_YEAR))
            return set_rendered(t, qx_string(ES_MONTHS_SPOKEN[m]) + " DE");
        // A month followed by a separator and a day is left for the day, which reads the month's
        // name itself.
        if (class_is(n1, ES_CLASS_DATE_SEPARATOR) && class_is(n2, ES_CLASS_DATE_DAY)) return QX_STATUS_SUCCESS;
        return set_rendered(t, ES_MONTHS_SPOKEN[m]);
    }
    case ES_CLASS_DATE_DAY: {
        qx_string d = t->text;
        if (d.size() > 1 && d[0] == '0') d.erase(0, 1);
        // The first of a month reads PRIMERO; other days read as numbers with one leading zero
        // dropped.
        if (d == "1") w = "PRIMERO";
        else if ((st = number_words(d, (uint32_t)t->number_form, &w)) != QX_STATUS_SUCCESS)
            return st;
        norm_token *p1 = word_before(t, 1), *p2 = word_before(t, 2);
        norm_token *month = class_is(p1, ES_CLASS_DATE_MONTH) ? p1 : class_is(p2, ES_CLASS_DATE_MONTH) ? p2 : nullptr;
        // With no month in the two words before, the day reads its words followed by DE, to lead
        // into the month.
        if (!month) return set_rendered(t, w + " DE");
        const int32_t m = month_index(month);
        if (m < 0) return QX_STATUS_SUCCESS;
        const qx_string name = ES_MONTHS_SPOKEN[m];
        // In a year-first date such as 2020-01-05, the year sits four words back: year, separator,
        // month, separator, day.
        norm_token *year = word_before(t, 4);
        if (class_pattern_match(&es_class_roles, t, 1) && class_is(year, ES_CLASS_DATE_YEAR)) {
            qx_string y;
            // The year is read in the day's form, and the day reads the whole date.
            if ((st = number_words(year->text, (uint32_t)t->number_form, &y)) != QX_STATUS_SUCCESS)
                return st;
            return set_rendered(t, w + " DE " + name + " DE " + y);
        }
        // A year after the day makes it read the day, DE, the month, DE, with the year's own token
        // reading the number. Without a year nearby the day is left unrendered.
        if (class_is(word_after(t, 1), ES_CLASS_DATE_YEAR) || class_is(word_after(t, 2), ES_CLASS_DATE_YEAR))
            return set_rendered(t, w + " DE " + name + " DE");
        return QX_STATUS_SUCCESS;
    }
    default: return QX_STATUS_SUCCESS;
    }
}

// Ordinal words built from the two tables by position. PRIMER and TERCER are given as the short
// forms, and feminine forms end in A.
constexpr ordinal_rules ES_ORDINAL_RULES = ordinal_rules{}
    .with_cardinals(ES_CARDINALS)
    .with_ordinals(ES_ORDINALS)
    .with_count((int32_t)std::size(ES_CARDINALS))
    .with_mode(0)
    .with_first_er("PRIMER")
    .with_third_er("TERCER")
    .with_one_after_words(nullptr)
    .with_first_feminine(nullptr)
    .with_feminine_final_a(true);

qx_status_t es_ordinal_words(const char *text, int32_t gender, char **out) {
    // Builds ordinal words from a digit text and a gender, with es_number_to_words as the number
    // reader.
    return ordinal_words_with(&ES_ORDINAL_RULES, es_number_to_words, text, gender, out);
}

qx_status_t es_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out) {
    *out = nullptr;
    int h = time_hour(first, count, ES_CLASS_TIME_HOUR);
    // An hour outside 0 to 24 reads only AM or PM.
    if (h < 0 || h > 24) return hand_out_text(afternoon ? "PM" : "AM", out);
    // A 24-hour clock hour becomes afternoon: 15 becomes 3 with afternoon set, and 22 becomes 10.
    if (h >= 13) {
        h -= 12;
        afternoon = 1;
    }
    const char *phrase;
    // Afternoon hours 1 to 6 and 12 read DE LA TARDE, the rest DE LA NOCHE. So 3 PM reads TARDE
    // and 10 PM reads NOCHE.
    if (afternoon) phrase = (h >= 1 && h <= 6) || h == 12 ? "DE LA TARDE" : "DE LA NOCHE";
    else phrase = h >= 1 && h <= 5 ? "DE LA MADRUGADA" : h >= 6 && h <= 11 ? "DE LA MAÑANA" : "DE LA NOCHE";
    return hand_out_text(phrase, out);
}

