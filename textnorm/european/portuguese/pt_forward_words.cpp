// Portuguese written-to-spoken words, custom pronunciations, punctuation,
// letters and digits read one by one, symbols, web addresses, abbreviations,
// telephone numbers and a letter before a period.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/european/portuguese/pt_forward_support.h"
#include "textnorm/language_helpers.h"

namespace {

// When punctuation is set, pt_verbalise_symbol also changes the token's class to CLASS_PUNCTUATION
// after rendering it.
struct symbol_word {
    const char *symbol, *spoken;
    bool punctuation;
};

// Each row must match the whole token, either as written or upper-cased, so "kcal" finds the KCAL
// row. Because of the upper-casing, the lower-case "n" row matches only text written exactly that
// way. The first matching row wins.
const symbol_word SYMBOL_WORDS[] = {
    {"@", "ARROBA", false},
    {"%", "POR CENTO", false},
    {"&", "E", false},
    {"\n", ".", true},
    {"_", "SUBLINHADO", false},
    {"(", ",", true},
    {")", ",", true},
    {"°C", "GRAUS CELSIUS", false},
    {"°F", "GRAUS FAHRENHEIT", false},
    {"°", "GRAUS", false},
    {"M²", "METROS QUADRADOS", false},
    {"M³", "METROS CÚBICOS", false},
    {"CM²", "CENTÍMETROS QUADRADOS", false},
    {"CM³", "CENTÍMETROS CÚBICOS", false},
    {"MM²", "MILÍMETROS QUADRADOS", false},
    {"MM³", "MILÍMETROS CÚBICOS", false},
    {"KM²", "QUILÓMETROS QUADRADOS", false},
    {"KM³", "QUILÓMETROS CÚBICOS", false},
    {"DM²", "DECÍMETROS QUADRADOS", false},
    {"DM³", "DECÍMETROS CÚBICOS", false},
    {"FT²", "PÉS QUADRADOS", false},
    {"FT³", "PÉS CÚBICOS", false},
    {"YD²", "JARDAS QUADRADAS", false},
    {"YD³", "JARDAS CÚBICAS", false},
    {"MI²", "MILHAS QUADRADAS", false},
    {"MI³", "MILHAS CÚBICAS", false},
    {"KBPS", "KILOBITS POR SEGUNDO", false},
    {"MBPS", "MEGABITS POR SEGUNDO", false},
    {"MHZ", "MEGAHERTZ", false},
    {"GHZ", "GIGAHERTZ", false},
    {"RPM", "REVOLUÇÕES POR MINUTO", false},
    {"KCAL", "KILO CALORIAS", false},
    {"²", "SOBRESCRITO DOIS", false},
    {"³", "SOBRESCRITO TRÊS", false},
    {"+", "MAIS", false},
    {"=", "IGUAL", false},
    {"/", "BARRA", false},
    {"\xC2\xBA", "Ó", false},
    {"\xC2\xAA", "Á", false},
    {"n\xC2\xBA", "NÚMERO", false},
    {"N\xC2\xBA", "NÚMERO", false},
    {"#", "NÚMERO", false},
    {"[", ",", true},
    {"]", ",", true},
    {"\xE2\x80\x94", ",", true},
    {"\xE2\x80\x95", ",", true},
    {"\xE2\x80\xA6", ".", true},
    {"\xE2\x80\x9D", "\"", true},
    {"\xE2\x80\x9C", "\"", true},
};
// Adding or removing a row means changing this count as well.
static_assert(std::size(SYMBOL_WORDS) == 49, "a row for every symbol");

// Written forms are upper-case and end with their period. A tagged token's table_index is its row
// here, and pt_verbalise_abbreviation reads the spoken form back through that index.
const abbreviation_reading ABBREVIATIONS[] = {
    {"EX.", "POR EXEMPLO"},  {"ETC.", "ET CETERA"},     {"SR.", "SENHOR"},
    {"SRA.", "SENHORA"},     {"SRAS.", "SENHORAS"},     {"DR.", "DOUTOR"},
    {"DRA.", "DOUTORA"},     {"PROF.", "PROFESSOR"},    {"PROFA.", "PROFESSORA"},
    {"REV.", "REVERENDO"},   {"LDA.", "LIMITADA"},      {"S.A.", "SOCIEDADE ANÔNIMA"},
    {"CIA.", "COMPANHIA"},   {"GOV.", "GOVERNO"},       {"UNIV.", "UNIVERSIDADE"},
    {"DEP.", "DEPARTAMENTO"}, {"ADM.", "ADMINISTRAÇÃO"}, {"AV.", "AVENIDA"},
    {"R.", "RUA"},           {"BL.", "BLOCO"},          {"APT.", "APARTAMENTO"},
    {"AND.", "ANDAR"},       {"COND.", "CONDOMÍNIO"},   {"CX.", "CAIXA"},
    {"DIR.", "DIRTA"},       {"ESQ.", "ESQUERDA"},      {"LG.", "LARGO"},
    {"LJ.", "LOJA"},         {"PÇ.", "PRAÇA"},          {"QD.", "QUADRA"},
    {"TRAV.", "TRAVESSA"},   {"PÁG.", "PÁGINA"},        {"PG.", "PÁGINA"},
    {"CAP.", "CAPÍTULO"},    {"VOL.", "VOLUME"},        {"VOLS.", "VOLUMES"},
    {"TEL.", "TELEFONE"},    {"REF.", "REFERÊNCIA"},    {"BLVD.", "BOULEVARD"},
    {"E.G.", "POR EXEMPLO"}, {"ENG.", "ENGENHEIRO"},    {"ENGA.", "ENGENHEIRA"},
};

// The first PT_FIRST_SPELLED_DOMAIN rows are read as words, the others letter
// by letter.
const char *const DOMAINS[] = {
    "COM", "NET", "CO", "PRO", "SITE", "SHOP", "LIVE", "MIL", "ORG", "INFO", "BIZ", "ONLINE", "CLUB",
    "STORE", "APP", "INT", "NEWS", "WIKI", "MOBI", "CAT", "CA", "UK", "EDU", "FR", "BR", "RU", "DE",
    "JP", "IT", "AU", "IN", "PL", "NL", "UA", "IR", "CZ", "ES", "IR", "SI", "TR", "VN", "CN", "GR",
    "TK", "TW", "ID", "IO", "XYZ", "ZA", "US", "EU", "MX", "CH", "ME", "IL", "BY", "NZ", "KR", "CZ",
    "RO", "CF", "AR", "MY", "TV", "AT", "BE", "SE", "AL", "CL", "SK", "LY", "CC", "TO", "NO", "AI", "XXX",
};
// The count must equal PT_DOMAIN_COUNT, which other code uses for this table.
static_assert(std::size(DOMAINS) == PT_DOMAIN_COUNT, "a row for every domain");

// An abbreviation's text upper-cased; STEP_ABBREVIATION_TEXT on failure.
qx_status_t abbreviation_upper(const char *text, qx_string *out) {
    return text_upper_copy(text, out, STEP_ABBREVIATION_TEXT);
}

// site is passed to text_upper_copy as the step named on failure.
qx_status_t render_upper(norm_token *t, const char *site) {
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u, site);
    return st == QX_STATUS_SUCCESS ? set_rendered(t, u) : st;
}

// Classes of a telephone number: area code, digit group, separator.
constexpr telephone_classes PT_TELEPHONE = telephone_classes{}
    .with_area(PT_CLASS_PHONE_AREA)
    .with_digits(PT_CLASS_PHONE_GROUP)
    .with_separator(PT_CLASS_PHONE_SEPARATOR);

}  // namespace

qx_status_t pt_tag_word(language_analyser *a, norm_token *t, token_list *) {
    if (!(pt_tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    qx_status_t st = tag_letter_word(a->info, t);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_TAG_LETTER_WORD);
}

qx_status_t pt_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    // A token carrying a pronunciation becomes custom unless its current class weighs 100 or more.
    if (pt_tag_weight(t) < 100.0f && t->pronunciation) t->token_class = CLASS_CUSTOM;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return tag_punctuation_mark(a, t, pt_tag_weight, PT_CLASS_APOSTROPHE);
}

qx_status_t pt_tag_alphanumeric(language_analyser *, norm_token *t, token_list *) {
    if (!(pt_tag_weight(t) < 0.5f)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    bool letter = false, digit = false;
    // Any byte that is neither an ASCII letter nor a digit leaves the token as it is, so accented
    // words and "A-4" are not tagged.
    for (const char *p = s; *p; p++) {
        if (is_ascii_letter(*p)) letter = true;
        else if (is_digit(*p)) digit = true;
        else return QX_STATUS_SUCCESS;
    }
    // The token needs at least two bytes with both letters and digits. For example, "A4" and "3G"
    // are tagged, while "AB" and "12" are not.
    if (strlen(s) >= 2 && letter && digit) t->token_class = PT_CLASS_ALPHANUMERIC;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_symbol(language_analyser *a, norm_token *t, token_list *list) {
    if (!(pt_tag_weight(t) < 1.0f) || !t->text[0]) return QX_STATUS_SUCCESS;
    // An indicator after a point: an ordinal (1.º, 2.ª) reads as 1º, 2ª,
    // and the number sign n.º (N.º) as nº (Nº).
    norm_token *first = word_before_indicator(t);
    const bool masculine = strcmp(t->text, "\xC2\xBA") == 0;
    // The number before the indicator must be all digits and have no more than fifteen digits, the
    // same bound as the ordinal rules use.
    const bool ordinal = class_in(first, {CLASS_CARDINAL}) && pt_digits(first->text) &&
                         !digits_exceed(first->text, 999999999999999ULL);
    // A number sign is "n" or "N" followed only by the masculine indicator.
    const bool number_sign = first && masculine && (strcmp(first->text, "n") == 0 || strcmp(first->text, "N") == 0);
    if (ordinal || number_sign) {
        qx_status_t st = join_indicator(list, first, t, nullptr);
        if (st != QX_STATUS_SUCCESS) return st;
        t->token_class = ordinal ? PT_CLASS_ORDINAL : PT_CLASS_SYMBOL;
        if (ordinal) t->number_form = masculine ? PT_MASCULINE : PT_FEMININE;
        return QX_STATUS_SUCCESS;
    }
    int matched = 0;
    int32_t length = 0;
    qx_status_t st = match_symbol_prefix(a->language, t->text, &matched, &length);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SYMBOL_MATCH);
    // Only a match covering the whole text makes a symbol, so "%" is tagged and "%x" is not.
    if (matched && (size_t)length == strlen(t->text)) t->token_class = PT_CLASS_SYMBOL;
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_url(language_analyser *, norm_token *t, token_list *) {
    const norm_token *p = t->prev, *n = t->next;
    // A period or colon counts as part of an address only when non-blank tokens are joined to it
    // on both sides, with no blank before or after it. For example, the periods in "site.com"
    // qualify.
    if (pt_tag_weight(t) < 1.0f && !t->space_after && p && !pt_is_blank(p) && !p->space_after && n &&
        !pt_is_blank(n) && !text_is(n, "\n")) {
        // A period followed by an apostrophe, or by a token attached to it, stays a plain period.
        if (strcmp(t->text, ".") == 0 && !text_is(n, "'") && n->join_state != JOIN_ATTACHED)
            t->token_class = PT_CLASS_URL_DOT;
        else if (strcmp(t->text, ":") == 0) t->token_class = PT_CLASS_URL_COLON;
    }
    const bool keyword_open = pt_tag_weight(t) < 10.0f;
    // A domain must come directly after an address period. For example, in "site.com.br", "com"
    // and "br" qualify.
    const bool domain_open = pt_tag_weight(t) < 11.0f && class_in(p, {PT_CLASS_URL_DOT}) && !p->space_after;
    if (!keyword_open && !domain_open) return QX_STATUS_SUCCESS;
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    if (keyword_open && (u == "HTTP" || u == "HTTPS" || u == "WWW" || u == "HTML"))
        t->token_class = PT_CLASS_URL_KEYWORD;
    if (pt_tag_weight(t) < 11.0f && domain_open)
        for (int32_t i = 0; i < (int32_t)std::size(DOMAINS); i++)
            if (u == DOMAINS[i]) {
                t->token_class = PT_CLASS_URL_DOMAIN;
                // The row index is stored so later rules can tell the spelled domains from the
                // others.
                t->table_index = i;
                break;
            }
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_abbreviation(language_analyser *, norm_token *t, token_list *list) {
    // Abbreviations are found from their final period, and only a token that is a single period
    // starts the search.
    if (!(pt_tag_weight(t) < 5.0f) || strcmp(t->text, ".") != 0) return QX_STATUS_SUCCESS;
    // Made at the first period a rule reads: the longest row is measured once.
    static const abbreviation_tagging TAGGING = abbreviation_tagging{}
                                                    .with_rows(ABBREVIATIONS)
                                                    .with_count((int32_t)std::size(ABBREVIATIONS))
                                                    .with_longest(longest_written(ABBREVIATIONS))
                                                    .with_symbol_class(PT_CLASS_SYMBOL)
                                                    .with_apostrophe_class(PT_CLASS_APOSTROPHE)
                                                    .with_abbreviation_class(PT_CLASS_ABBREVIATION)
                                                    .with_upper_copy(abbreviation_upper);
    return tag_abbreviation_at_period(&TAGGING, t, list);
}

qx_status_t pt_tag_telephone(language_analyser *analyser, norm_token *t, token_list *list) {
    if (!(pt_tag_weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    // Digits after "+" that carry a measure are a signed number (+12 %).
    if (pt_digits(t->text) && text_is(t->prev, "+")) {
        bool measure = false;
        qx_status_t st = pt_carries_measure(analyser, t, &measure);
        if (st != QX_STATUS_SUCCESS || measure) return st;
    }
    bool taken = false;
    qx_status_t st = tag_telephone_start(&PT_TELEPHONE, t, list, &taken);
    // When tag_telephone_start has taken the token, or has failed, nothing more is tried.
    if (st != QX_STATUS_SUCCESS || taken) return st;
    const char *s = t->text;
    // After an area code every digit group and dash belongs to the number.
    if (class_in(token_prev_word(t), {PT_CLASS_PHONE_AREA})) {
        // The walk goes forward over digit groups and dashes and stops at the first other token.
        for (norm_token *p = t; p; p = p->next) {
            if (pt_digits(p->text)) p->token_class = PT_CLASS_PHONE_GROUP;
            else if (strcmp(p->text, "-") == 0) p->token_class = PT_CLASS_PHONE_SEPARATOR;
            else break;
        }
        return QX_STATUS_SUCCESS;
    }
    // The last of three digit groups joined by two periods.
    norm_token *s2 = t->prev, *b = s2 ? s2->prev : nullptr, *s1 = b ? b->prev : nullptr, *a = s1 ? s1->prev : nullptr;
    // s1 and s2 are the two periods, and a and b are the digit groups before t. The three groups
    // are marked only when dotted_groups_make_number rejects them.
    if (pt_digits(s) && a && text_is(s2, ".") && text_is(s1, ".") && pt_digits(b->text) && pt_digits(a->text) &&
        !dotted_groups_make_number(t)) {
        // Back to the number's start, or to a period marked already: the
        // groups before that one were marked with it (a long number is not
        // walked again at each group).
        for (norm_token *p = t; p && p->token_class != PT_CLASS_PHONE_SEPARATOR; p = p->prev) {
            if (p->token_class == CLASS_CARDINAL || pt_digits(p->text)) p->token_class = PT_CLASS_PHONE_GROUP;
            else if (strcmp(p->text, ".") == 0) p->token_class = PT_CLASS_PHONE_SEPARATOR;
            else break;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_tag_period_letter(language_analyser *a, norm_token *t, token_list *) {
    if (!(pt_tag_weight(t) < 2.0f) || strcmp(t->text, ".") != 0 || !t->prev) return QX_STATUS_SUCCESS;
    norm_token *l = t->prev;
    // Only a one-byte letter is tested, so a two-byte accented letter before a period is not an
    // initial.
    if (strlen(l->text) != 1) return QX_STATUS_SUCCESS;
    int ok = 0;
    qx_status_t st = is_spellable_letters(a->info, l->text, &ok);
    if (st != QX_STATUS_SUCCESS) return fail(st, STEP_TAG_PERIOD_LETTER);
    if (ok) {
        l->token_class = PT_CLASS_INITIAL;
        // The period is tagged as well, so pt_verbalise_period_letter can clear its reading.
        t->token_class = PT_CLASS_INITIAL_PERIOD;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_verbalise_word(norm_token *t) { return t->token_class == CLASS_WORD ? render_upper(t, STEP_RENDER_WORD) : QX_STATUS_SUCCESS; }

// The pronunciation is the spoken form the writer asked for.
qx_status_t pt_verbalise_custom_pronunciation(norm_token *t) {
    if (t->token_class != CLASS_CUSTOM || !t->pronunciation) return QX_STATUS_SUCCESS;
    // The pronunciation is rendered inside braces.
    return set_rendered(t, qx_string("{") + t->pronunciation + "}");
}

qx_status_t pt_verbalise_punctuation(norm_token *t) {
    if (t->token_class == CLASS_PUNCTUATION) return set_rendered(t, t->text);
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_verbalise_alphanumeric(norm_token *t) {
    if (t->token_class == PT_CLASS_SPELLED_LETTER) return render_upper(t, STEP_UPPER_CASE);
    if (t->token_class != PT_CLASS_SPELLED_DIGIT) return QX_STATUS_SUCCESS;
    // Digits read one by one are masculine.
    qx_status_t st = token_render_digits(pt_number_to_words, PT_MASCULINE, t);
    return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_RENDER_SPELLED_DIGIT);
}

// A symbol the table does not read stays as written.
qx_status_t pt_verbalise_symbol(norm_token *t) {
    if (t->token_class != PT_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    // A times or divide symbol is read with the given words, and the table is never consulted for
    // it.
    if (const char *w = times_divide_words(t, "VEZES", "DIVIDIDO POR")) return set_rendered(t, w);
    qx_string u;
    qx_status_t st = text_upper_copy(t->text, &u, nullptr);
    if (st != QX_STATUS_SUCCESS) return st;
    for (const symbol_word &w : SYMBOL_WORDS) {
        if (strcmp(t->text, w.symbol) != 0 && u != w.symbol) continue;
        st = set_rendered(t, w.spoken);
        // Table rows marked as punctuation also change the token's class, so it is then handled as
        // punctuation.
        if (st == QX_STATUS_SUCCESS && w.punctuation) t->token_class = CLASS_PUNCTUATION;
        return st;
    }
    return set_rendered(t, t->text);
}

qx_status_t pt_verbalise_url(norm_token *t) {
    if (t->token_class == PT_CLASS_URL_DOT) {
        // An address period whose previous word is a unit is left unrendered here.
        if (class_in(token_prev_word(t), {PT_CLASS_UNIT})) return QX_STATUS_SUCCESS;
        return set_rendered(t, "PONTO");
    }
    if (t->token_class == PT_CLASS_URL_COLON) return set_rendered(t, "DOIS PONTOS");
    if (t->token_class == PT_CLASS_URL_DOMAIN) return render_upper(t, STEP_URL_DOMAIN);
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_verbalise_abbreviation(norm_token *t) {
    // A table_index outside the table leaves the token unrendered.
    if (t->token_class != PT_CLASS_ABBREVIATION || t->table_index < 0 ||
        t->table_index >= (int32_t)std::size(ABBREVIATIONS))
        return QX_STATUS_SUCCESS;
    return set_rendered(t, ABBREVIATIONS[t->table_index].spoken);
}

qx_status_t pt_verbalise_telephone(norm_token *t) {
    if (t->token_class == PT_CLASS_PHONE_GROUP) {
        if (!pt_digits(t->text)) return QX_STATUS_SUCCESS;
        return pt_say_number(t, t->text, PT_DIGIT_BY_DIGIT | PT_MASCULINE, "");
    }
    if (t->token_class == PT_CLASS_PHONE_AREA) {
        // Only an area code of exactly five bytes is read. Its first and last bytes are dropped,
        // so for example "(213)" reads 213 digit by digit between commas.
        if (strlen(t->text) != 5) return QX_STATUS_SUCCESS;
        return pt_say_number(t, qx_string(t->text + 1, 3), PT_DIGIT_BY_DIGIT | PT_MASCULINE, ", ", " ,");
    }
    if (t->token_class == PT_CLASS_PHONE_SEPARATOR) {
        t->token_class = CLASS_PUNCTUATION;
        // A separator is reclassed as punctuation and read as a comma pause.
        return set_rendered(t, ",");
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_verbalise_period_letter(norm_token *t) {
    // Clearing the period's reading leaves an initial such as "J." spoken as the letter alone.
    return t->token_class == PT_CLASS_INITIAL_PERIOD ? token_clear_rendered(t) : QX_STATUS_SUCCESS;
}

