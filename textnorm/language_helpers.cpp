// Number and word helpers kept by the core for the other languages' rules.
#include "textnorm/language_helpers.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/rule_support.h"

namespace {

bool text_in(const char *text, std::initializer_list<const char *> set) {
    for (const char *s : set)
        if (strcmp(text, s) == 0) return true;
    return false;
}

bool cls(const norm_token *t, const std::vector<uint32_t> &set) {
    if (!t) return false;
    for (uint32_t c : set)
        if (t->token_class == c) return true;
    return false;
}

size_t char_count(const char *s) {
    size_t n = 0;
    for (const char *p = s; *p; n++) {
        const int k = utf8_char_len(p);
        p += k ? k : 1;
    }
    return n;
}

struct group_rules {
    std::vector<const char *> separators;
    std::vector<uint32_t> digit_classes;
    std::vector<uint32_t> short_classes;  // a sign and up to three digits (at most four characters)
    uint32_t currency_first, sign_currency;
};

group_rules rules_of(uint32_t lang) {
    switch (lang) {
    case LANG_DE: return {{"."}, {4, 32}, {5}, 28, 30};
    case LANG_FR: return {{"."}, {4, 29}, {5}, 25, 27};
    case LANG_ES: return {{"."}, {4, 29}, {5}, 25, 27};
    case LANG_IT: return {{"."}, {4, 42}, {5, 43}, 24, 26};
    case LANG_PT: return {{"."}, {4, 28}, {5}, 24, 26};
    case LANG_KO: return {{","}, {4}, {5}, 22, 24};
    default: return {{",", "、"}, {4}, {5}, 23, 25};
    }
}

// `before_last`: the token right before the last group (Korean marks differ there).
bool is_boundary(uint32_t lang, const norm_token *t, bool before_last) {
    if (!t || t->space_after) return true;
    const char *s = t->text;
    switch (lang) {
    case LANG_KO:
        return before_last ? (t->token_class == 37 || text_in(s, {"-", "~"})) : text_in(s, {"-", "~", "/"});
    case LANG_JA:
        return text_in(s, {"-", "~", "/", "("}) || cls(t, {1, 7}) ||
               (t->token_class == 3 && !text_in(s, {",", "、"}));
    default: return text_in(s, {"-", "/", "(", "'"});
    }
}

// A money group: a currency sign (after a sign for the sign-currency class)
// and at most three digits.
qx_status_t money_group_ok(const norm_token *g, bool with_sign, bool *ok) {
    const char *p = g->text;
    *ok = false;
    for (int i = 0; i < (with_sign ? 2 : 1); i++) {
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push(&ERR_INVARIANT);
            error_push_step(STEP_INVALID_CHARACTER);
            return QX_STATUS_INVALID_ARGUMENT;
        }
        p += n;
    }
    *ok = strlen(p) <= 3 && is_all_digits(p);
    return QX_STATUS_SUCCESS;
}

const char *upper_of(const norm_token *t) { return t ? t->original_text : ""; }

// What may follow an operator word: a number word, or the spoken decimal
// comma that starts a number such as ,5.
bool starts_number(uint32_t lang, const norm_token *t) { return cls(t, {4, lang == LANG_PT ? 7u : 11u}); }

struct phrase {
    std::vector<const char *> words;
    const char *symbol;
    int32_t count;
    enum { AFTER, ALWAYS, PERCENT_OR_TIMES, PERCENT_UNLESS_NUMBER } applies;
};

bool match_operator(uint32_t lang, const std::vector<phrase> &phrases,
                    const std::vector<std::pair<const char *, const char *>> &singles, const norm_token *t,
                    const char **symbol, int32_t *count) {
    *symbol = nullptr;
    *count = 0;
    const language_rules *r = language_rules_for(lang);
    auto breaks = [&](const norm_token *n) { return !r || !r->number_word_breaks || r->number_word_breaks(n); };
    const norm_token *next[4] = {t, nullptr, nullptr, nullptr};
    for (int i = 1; i < 4; i++) next[i] = next[i - 1] ? token_next_word(next[i - 1]) : nullptr;
    for (const phrase &p : phrases) {
        bool match = true;
        for (size_t i = 0; i < p.words.size() && match; i++)
            match = next[i] && strcmp(upper_of(next[i]), p.words[i]) == 0;
        if (!match) continue;
        const norm_token *after = p.words.size() < 4 ? next[p.words.size()] : nullptr;
        *symbol = p.symbol;
        *count = p.count;
        switch (p.applies) {
        case phrase::AFTER: return starts_number(lang, after);
        case phrase::ALWAYS: return true;
        case phrase::PERCENT_OR_TIMES:
            if (cls(after, {4}) && !breaks(after)) *symbol = "\xC3\x97";
            return true;
        case phrase::PERCENT_UNLESS_NUMBER: return !(cls(after, {4}) && !breaks(after));
        }
    }
    for (const auto &s : singles)
        if (strcmp(upper_of(t), s.first) == 0) {
            *symbol = s.second;
            *count = 1;
            return starts_number(lang, next[1]);
        }
    return false;
}

const char *const TIMES = "\xC3\x97";

const char *const ES_CARDINALS[51] = {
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
const char *const ES_ORDINALS[51] = {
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
const char *const FR_CARDINALS[33] = {
    "ZÉRO",  "UN",      "DEUX",      "TROIS",      "QUATRE",     "CINQ",     "SIX",          "SEPT",
    "HUIT",  "NEUF",    "DIX",       "ONZE",       "DOUZE",      "TREIZE",   "QUATORZE",     "QUINZE",
    "SEIZE", "DIX-SEPT", "DIX-HUIT", "DIX-NEUF",   "VINGT",      "TRENTE",   "QUARANTE",     "CINQUANTE",
    "SOIXANTE", "SOIXANTE-DIX", "QUATRE-VINGT", "QUATRE-VINGT-DIX", "CENT", "MILLE", "MILLION", "MILLIARD",
    "BILLION"};
const char *const FR_ORDINALS[33] = {
    "ZÉROIÈME",        "PREMIER",          "DEUXIÈME",      "TROISIÈME",          "QUATRIÈME",   "CINQUIÈME",
    "SIXIÈME",         "SEPTIÈME",         "HUITIÈME",      "NEUVIÈME",           "DIXIÈME",     "ONZIÈME",
    "DOUZIÈME",        "TREIZIÈME",        "QUATORZIÈME",   "QUINZIÈME",          "SEIZIÈME",    "DIX-SEPTIÈME",
    "DIX-HUITIÈME",    "DIX-NEUVIÈME",     "VINGTIÈME",     "TRENTIÈME",          "QUARANTIÈME", "CINQUANTIÈME",
    "SOIXANTIÈME",     "SOIXANTE-DIXIÈME", "QUATRE-VINGTIÈME", "QUATRE-VINGT-DIXIÈME", "CENTIÈME", "MILLIÈME",
    "MILLIONIÈME",     "MILLIARDIÈME",     "BILLIONIÈME"};

// Feminine of a Spanish ordinal: every word's final O becomes A.
std::string es_feminine(const std::string &m) {
    std::string out = m;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] == 'O' && (i + 1 == out.size() || out[i + 1] == ' ')) out[i] = 'A';
    return out;
}

qx_status_t hand_out(const std::string &s, char **out) {
    char *p = mem_strdup(s.c_str());
    if (!p) return tn_out_of_memory();
    *out = p;
    return QX_STATUS_SUCCESS;
}

qx_status_t words_run(number_to_words_fn fn, const std::string &digits, int64_t mode, std::string *into) {
    char *w = nullptr;
    qx_status_t st = number_to_words_run(fn, digits.c_str(), mode, &w);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    *into += w ? w : "";
    mem_free(w);
    return QX_STATUS_SUCCESS;
}

qx_status_t missing_language() {
    error_push(&ERR_INVARIANT);
    return QX_STATUS_INVALID_ARGUMENT;
}

int hour_of(const norm_token *first, int32_t count) {
    const norm_token *t = first;
    for (int32_t i = 0; t && i < count && i < 4; i++, t = token_next_word(t))
        if (cls(t, {4, 17}) && t->text[0] && is_all_digits(t->text) && strlen(t->text) < 9) return atoi(t->text);
    return -1;
}

}  // namespace

extern "C" {

qx_status_t join_number_groups_with(uint32_t lang, const merge_callbacks *cb, norm_token *last, token_list *list) {
    const group_rules g = rules_of(lang);
    auto is_sep = [&](const norm_token *t) {
        for (const char *s : g.separators)
            if (t && strcmp(t->text, s) == 0) return true;
        return false;
    };
    if (is_boundary(lang, token_prev_word(last), true)) return QX_STATUS_SUCCESS;
    norm_token *cur = last, *first = nullptr;
    while (!first) {
        norm_token *sep = token_prev_word(cur);
        if (!is_sep(sep)) return QX_STATUS_SUCCESS;
        norm_token *group = token_prev_word(sep);
        if (is_boundary(lang, group, false)) {
            first = sep;
            break;
        }
        if (!is_boundary(lang, token_prev_word(group), false)) {
            if (!cls(group, g.digit_classes) || char_count(group->text) != 3) return QX_STATUS_SUCCESS;
            cur = group;
            continue;
        }
        bool ok = (cls(group, g.digit_classes) && char_count(group->text) <= 3) ||
                  (cls(group, g.short_classes) && char_count(group->text) <= 4);
        if (!ok && (group->token_class == g.currency_first || group->token_class == g.sign_currency)) {
            qx_status_t st = money_group_ok(group, group->token_class == g.sign_currency, &ok);
            if (st != QX_STATUS_SUCCESS) return st;
        }
        if (!ok) return QX_STATUS_SUCCESS;
        first = group;
    }
    const bool keep_first_form = lang == LANG_PT && (first->token_class == 24 || first->token_class == 26);
    const int32_t form = keep_first_form ? first->number_form : last->number_form;
    qx_status_t st = token_span_merge(cb, first, last, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SPAN_MERGE);
        return st;
    }
    if (lang == LANG_PT) last->number_form = form;
    return QX_STATUS_SUCCESS;
}

static qx_status_t join_for(uint32_t lang, norm_token *last, token_list *list) {
    const language_rules *r = language_rules_for(lang);
    if (!r || !r->merge) return missing_language();
    return join_number_groups_with(lang, r->merge, last, list);
}

qx_status_t de_join_number_groups(norm_token *l, token_list *list) { return join_for(LANG_DE, l, list); }
qx_status_t fr_join_number_groups(norm_token *l, token_list *list) { return join_for(LANG_FR, l, list); }
qx_status_t es_join_number_groups(norm_token *l, token_list *list) { return join_for(LANG_ES, l, list); }
qx_status_t it_join_number_groups(norm_token *l, token_list *list) { return join_for(LANG_IT, l, list); }
qx_status_t pt_join_number_groups(norm_token *l, token_list *list) { return join_for(LANG_PT, l, list); }
qx_status_t ko_join_number_groups(norm_token *l, token_list *list) { return join_for(LANG_KO, l, list); }
qx_status_t ja_join_number_groups(norm_token *l, token_list *list) { return join_for(LANG_JA, l, list); }

bool ko_parse_number_word(const char *text, int64_t *value, int32_t *power, int32_t *length) {
    *value = 0;
    *length = 0;
    *power = -1;
    if (strncmp(text, "영", 3) == 0) {
        *length = 3;
        return true;
    }
    const language_rules *r = language_rules_for(LANG_KO);
    if (r && r->parse_native_number) {
        int64_t v = 0;
        int32_t n = 0;
        if (r->parse_native_number(text, &v, &n)) {
            *value = v;
            *length = n;
            return true;
        }
    }
    static const char *const DIGITS[9] = {"일", "이", "삼", "사", "오", "육", "칠", "팔", "구"};
    static const char *const MULTIPLIERS[3] = {"십", "백", "천"};
    const char *p = text;
    int last_power = 99;
    bool read = false, after_digit = false;
    for (;;) {
        bool step = false;
        // Two digit words in a row are no number (사이, 이사): the second ends it.
        for (int d = 0; d < 9 && !step && !after_digit; d++)
            if (strncmp(p, DIGITS[d], 3) == 0) {
                *value += d + 1;
                p += 3;
                step = after_digit = true;
            }
        for (int m = 0; m < 3 && !step; m++)
            if (strncmp(p, MULTIPLIERS[m], 3) == 0) {
                const int pw = m + 1;
                if (pw >= last_power) break;
                int64_t x = 1;
                for (int k = 0; k < pw; k++) x *= 10;
                const int64_t rem = *value % x;
                *value = *value - rem + x * (rem ? rem : 1);
                last_power = pw;
                p += 3;
                step = true;
                after_digit = false;
            }
        if (!step) break;
        read = true;
    }
    static const char *const BIG[3] = {"조", "억", "만"};
    static const int32_t BIG_POWER[3] = {12, 8, 4};
    for (int b = 0; b < 3; b++)
        if (strncmp(p, BIG[b], 3) == 0) {
            *power = BIG_POWER[b];
            p += 3;
            read = true;
            break;
        }
    *length = (int32_t)(p - text);
    return read;
}

bool pt_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    static const std::vector<phrase> P = {{{"É", "IGUAL", "A"}, "=", 3, phrase::AFTER},
                                          {{"POR", "CENTO"}, "%", 1, phrase::PERCENT_OR_TIMES},
                                          {{"MULTIPLICADO", "POR"}, TIMES, 2, phrase::AFTER},
                                          {{"DIVIDIDO", "POR"}, "/", 2, phrase::AFTER}};
    static const std::vector<std::pair<const char *, const char *>> S = {
        {"MAIS", "+"}, {"MENOS", "-"}, {"POR", TIMES}, {"VEZES", TIMES}, {"SOBRE", "/"},
        {"É", "="},    {"SÃO", "="},   {"DÁ", "="},    {"IGUAL", "="}};
    return match_operator(LANG_PT, P, S, t, symbol, count);
}

bool es_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    static const std::vector<phrase> P = {{{"ES", "IGUAL", "A"}, "=", 3, phrase::AFTER},
                                          {{"POR", "CIENTO"}, "%", 1, phrase::PERCENT_OR_TIMES},
                                          {{"MULTIPLICADO", "POR"}, TIMES, 2, phrase::AFTER},
                                          {{"DIVIDIDO", "ENTRE"}, "/", 2, phrase::AFTER},
                                          {{"DIVIDIDO", "POR"}, "/", 2, phrase::AFTER},
                                          {{"IGUAL", "A"}, "=", 2, phrase::AFTER}};
    static const std::vector<std::pair<const char *, const char *>> S = {
        {"MÁS", "+"}, {"MENOS", "-"}, {"POR", TIMES}, {"VECES", TIMES}, {"SOBRE", "/"}, {"ES", "="}};
    return match_operator(LANG_ES, P, S, t, symbol, count);
}

bool it_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    static const std::vector<phrase> P = {{{"PER", "CENTO"}, "%", 1, phrase::PERCENT_OR_TIMES},
                                          {{"MOLTIPLICATO", "PER"}, TIMES, 2, phrase::AFTER},
                                          {{"DIVISO", "PER"}, "/", 2, phrase::AFTER},
                                          {{"UGUALE", "A"}, "=", 2, phrase::AFTER}};
    static const std::vector<std::pair<const char *, const char *>> S = {
        {"PIÙ", "+"}, {"MENO", "-"}, {"PER", TIMES}, {"DIVISO", "/"},
        {"FRATTO", "/"}, {"FA", "="}, {"È", "="},     {"UGUALE", "="}};
    return match_operator(LANG_IT, P, S, t, symbol, count);
}

bool fr_match_operator_word(const norm_token *t, const char **symbol, int32_t *count) {
    static const std::vector<phrase> P = {{{"POUR", "CENT"}, "%", 1, phrase::PERCENT_UNLESS_NUMBER},
                                          {{"MULTIPLIÉ", "PAR"}, TIMES, 2, phrase::AFTER},
                                          {{"DIVISÉ", "PAR"}, "/", 2, phrase::AFTER}};
    static const std::vector<std::pair<const char *, const char *>> S = {
        {"PLUS", "+"}, {"MOINS", "-"}, {"FOIS", TIMES}, {"SUR", "/"}, {"ÉGALE", "="}, {"FONT", "="}};
    return match_operator(LANG_FR, P, S, t, symbol, count);
}

qx_status_t ordinal_words_with(uint32_t lang, number_to_words_fn fn, const char *text, int32_t gender, char **out) {
    *out = nullptr;
    std::string s = text;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (int i = 0; i < 2 && !s.empty() && letter(s.back()); i++) s.pop_back();
    if (lang == LANG_ES && strlen(text) == 3 && (text[1] == 'E' || text[1] == 'e') && (text[2] == 'R' || text[2] == 'r')) {
        if (text[0] == '1') return hand_out("PRIMER", out);
        if (text[0] == '3') return hand_out("TERCER", out);
    }
    if (s.empty() || !is_all_digits(s.c_str()) || (s[0] == '0' && s.size() > 1) ||
        digits_exceed(s.c_str(), 999999999999999ULL))
        return QX_STATUS_SUCCESS;
    std::string words;
    qx_status_t st = words_run(fn, s, lang == LANG_FR ? 0x1000000000000LL : 0, &words);
    if (st != QX_STATUS_SUCCESS) return st;
    const size_t cut = words.rfind(' ');
    std::string head = cut == std::string::npos ? "" : words.substr(0, cut + 1);
    const std::string tail = cut == std::string::npos ? words : words.substr(cut + 1);
    if (head == "UN ") head.clear();
    const char *const *cardinals = lang == LANG_FR ? FR_CARDINALS : ES_CARDINALS;
    const int n = lang == LANG_FR ? 33 : 51;
    for (int i = 0; i < n; i++) {
        if (tail != cardinals[i]) continue;
        std::string ord = lang == LANG_FR ? FR_ORDINALS[i] : ES_ORDINALS[i];
        // French says PREMIER only for 1 itself: 21e is VINGT ET UNIÈME.
        if (lang == LANG_FR && i == 1 && !head.empty()) ord = "UNIÈME";
        else if (gender == 2) ord = lang == LANG_FR ? (i == 1 ? "PREMIÈRE" : ord) : es_feminine(ord);
        return hand_out(head + ord, out);
    }
    return QX_STATUS_SUCCESS;
}

static qx_status_t ordinal_for(uint32_t lang, const char *text, int32_t gender, char **out) {
    *out = nullptr;
    const language_rules *r = language_rules_for(lang);
    if (!r || !r->number_to_words) return missing_language();
    return ordinal_words_with(lang, r->number_to_words, text, gender, out);
}

qx_status_t es_ordinal_words(const char *text, int32_t gender, char **out) {
    return ordinal_for(LANG_ES, text, gender, out);
}
qx_status_t fr_ordinal_words(const char *text, int32_t gender, char **out) {
    return ordinal_for(LANG_FR, text, gender, out);
}

qx_status_t es_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out) {
    *out = nullptr;
    int h = hour_of(first, count);
    if (h < 0 || h > 24) return hand_out(afternoon ? "PM" : "AM", out);
    if (h >= 13) {
        h -= 12;
        afternoon = 1;
    }
    const char *phrase;
    if (afternoon) phrase = (h >= 1 && h <= 6) || h == 12 ? "DE LA TARDE" : "DE LA NOCHE";
    else phrase = h >= 1 && h <= 5 ? "DE LA MADRUGADA" : h >= 6 && h <= 11 ? "DE LA MAÑANA" : "DE LA NOCHE";
    return hand_out(phrase, out);
}

qx_status_t fr_time_of_day(const norm_token *first, int32_t count, int afternoon, char **out) {
    *out = nullptr;
    const int h = hour_of(first, count);
    if (h < 0 || h > 24) return hand_out(afternoon ? "PM" : "AM", out);
    return hand_out(h > 12 || afternoon ? "DE L'APRÈS-MIDI" : "DU MATIN", out);
}

qx_status_t year_words_with(number_to_words_fn fn, const norm_token *t, char **out) {
    *out = nullptr;
    const char *text = t->text;
    if (!text[0] || !is_all_digits(text) || strlen(text) > 18) return QX_STATUS_SUCCESS;
    const long long y = atoll(text);
    std::string words;
    qx_status_t st;
    if (y >= 1001 && y <= 1999) {
        // In hundreds, one word as German writes numbers below a million:
        // NEUNZEHNHUNDERTVIERUNDACHTZIG.
        const std::string s = std::to_string(y);
        st = words_run(fn, s.substr(0, 2), 0, &words);
        if (st == QX_STATUS_SUCCESS) words += "HUNDERT";
        const std::string rest = s.substr(2);
        if (st == QX_STATUS_SUCCESS && rest != "00")
            st = words_run(fn, rest[0] == '0' ? rest.substr(1) : rest, 0, &words);
    } else {
        st = words_run(fn, std::to_string(y), 0, &words);
    }
    if (st != QX_STATUS_SUCCESS) return st;
    return hand_out(words, out);
}

qx_status_t de_year_words(const norm_token *t, char **out) {
    *out = nullptr;
    const language_rules *r = language_rules_for(LANG_DE);
    if (!r || !r->number_to_words) return missing_language();
    return year_words_with(r->number_to_words, t, out);
}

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
    const char first = word[0];
    const char second = first ? word[1] : '\0';
    std::string a;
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
    mem_free(up);
    if (negative) a = "MENO " + a;
    char *made = mem_strdup(a.c_str());
    if (!made) return tn_out_of_memory();
    mem_free(*article);
    *article = made;
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
