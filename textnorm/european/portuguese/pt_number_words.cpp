// Portuguese number words: a digit string read aloud with gender agreement,
// and the ordinal of a digit string.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/european/portuguese/portuguese.h"

namespace {

// Turns a digit string into uppercase Portuguese words: cardinals with masculine or feminine
// agreement, or one word per digit on request, and ordinals in either gender. Both builders walk
// GROUPS from 10^12 down to the units, split the value into three-digit counts and name each count
// from the hundreds, tens and unit tables, with every word followed by a blank. hand_out then
// serves two passes: a measure call only adds the text's length to *length, and a fill call
// allocates a zeroed buffer and copies the text without its trailing blank. Input above LARGEST is
// read digit by digit as a cardinal and refused as an ordinal.
const char *const UNITS[] = {"ZERO",    "UM",     "DOIS",      "TRÊS",      "QUATRO",  "CINCO",   "SEIS",
                               "SETE",    "OITO",   "NOVE",      "DEZ",       "ONZE",    "DOZE",    "TREZE",
                               "CATORZE", "QUINZE", "DEZASSEIS", "DEZASSETE", "DEZOITO", "DEZANOVE"};
static_assert(std::size(UNITS) == 20, "a word for every number below twenty");
// Rows 0 and 1 are empty because numbers below twenty come from UNITS; only indices 2 to 9 are
// read.
const char *const TENS[] = {"", "", "VINTE", "TRINTA", "QUARENTA", "CINQUENTA", "SESSENTA", "SETENTA", "OITENTA",
                            "NOVENTA"};
// Index 1 is empty because one hundred is written CEM or CENTO by cardinal_words; the _F row is
// chosen only for feminine thousands and units.
const char *const HUNDREDS_M[] = {"",           "",           "DUZENTOS",   "TREZENTOS",  "QUATROCENTOS",
                                  "QUINHENTOS", "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS"};
const char *const HUNDREDS_F[] = {"",           "",           "DUZENTAS",   "TREZENTAS",  "QUATROCENTAS",
                                  "QUINHENTAS", "SEISCENTAS", "SETECENTAS", "OITOCENTAS", "NOVECENTAS"};
static_assert(std::size(TENS) == 10 && std::size(HUNDREDS_M) == 10 && std::size(HUNDREDS_F) == 10,
              "a word for every tens and hundreds digit");

// The groups 10^12, 10^9, 10^6, 10^3 and the units: the value of one, the
// group's name after one and after more, and its ordinal (masculine,
// feminine); the units have none.
struct group_name {
    int64_t value;
    const char *one, *many, *ordinal_m, *ordinal_f;
};
// The 10^9 row also reads MIL; together with the MILHÕES that cardinal_words adds, 2 000 000 000
// reads DOIS MIL MILHÕES.
const group_name GROUPS[] = {{1000000000000LL, "BILHÃO", "BILHÕES", "BILIONÉSIMO", "BILIONÉSIMA"},
                             {1000000000LL, "MIL", "MIL", "MILÉSIMO", "MILÉSIMA"},
                             {1000000LL, "MILHÃO", "MILHÕES", "MILIONÉSIMO", "MILIONÉSIMA"},
                             {1000LL, "MIL", "MIL", "MILÉSIMO", "MILÉSIMA"},
                             {1LL, nullptr, nullptr, nullptr, nullptr}};
static_assert(std::size(GROUPS) == 5, "a row for every group from 10^12 down to the units");

const char *const ORD_UNITS_M[] = {"ZERÉSIMO", "PRIMEIRO", "SEGUNDO", "TERCEIRO", "QUARTO",
                                     "QUINTO",   "SEXTO",    "SÉTIMO",  "OITAVO",   "NONO"};
const char *const ORD_UNITS_F[] = {"ZERÉSIMA", "PRIMEIRA", "SEGUNDA", "TERCEIRA", "QUARTA",
                                     "QUINTA",   "SEXTA",    "SÉTIMA",  "OITAVA",   "NONA"};
// Index 1 also builds 11 to 19 as two words: 13 gives DÉCIMO TERCEIRO.
const char *const ORD_TENS_M[] = {"",           "DÉCIMO",     "VIGÉSIMO",   "TRIGÉSIMO",  "QUADRAGÉSIMO",
                                  "QUINQUAGÉSIMO", "SEXAGÉSIMO", "SEPTUAGÉSIMO", "OCTOGÉSIMO", "NONAGÉSIMO"};
const char *const ORD_TENS_F[] = {"",           "DÉCIMA",     "VIGÉSIMA",   "TRIGÉSIMA",  "QUADRAGÉSIMA",
                                  "QUINQUAGÉSIMA", "SEXAGÉSIMA", "SEPTUAGÉSIMA", "OCTOGÉSIMA", "NONAGÉSIMA"};
const char *const ORD_HUNDREDS_M[] = {"",
                                        "CENTÉSIMO",
                                        "DUCENTÉSIMO",
                                        "TRICENTÉSIMO",
                                        "QUADRINGENTÉSIMO",
                                        "QUINGENTÉSIMO",
                                        "SEXCENTÉSIMO",
                                        "SEPTINGENTÉSIMO",
                                        "OCTINGENTÉSIMO",
                                        "NONINGENTÉSIMO"};
const char *const ORD_HUNDREDS_F[] = {"",
                                        "CENTÉSIMA",
                                        "DUCENTÉSIMA",
                                        "TRICENTÉSIMA",
                                        "QUADRINGENTÉSIMA",
                                        "QUINGENTÉSIMA",
                                        "SEXCENTÉSIMA",
                                        "SEPTINGENTÉSIMA",
                                        "OCTINGENTÉSIMA",
                                        "NONINGENTÉSIMA"};
static_assert(std::size(ORD_UNITS_M) == 10 && std::size(ORD_UNITS_F) == 10 && std::size(ORD_TENS_M) == 10 &&
                  std::size(ORD_TENS_F) == 10 && std::size(ORD_HUNDREDS_M) == 10 && std::size(ORD_HUNDREDS_F) == 10,
              "an ordinal for every digit of the units, tens and hundreds");

// Fifteen nines, so the 10^12 count stays below 1000 and value_of stays within int64_t for inputs
// checked against it.
const uint64_t LARGEST = 999999999999999ULL;

// Every word is followed by one blank; the fill pass drops the last one.
void add(qx_string &s, const char *w) {
    s += w;
    s += ' ';
}

// Has no sign or overflow check: both callers check digits against LARGEST first.
int64_t value_of(const char *d) {
    int64_t v = 0;
    for (; *d; d++) v = v * 10 + (*d - '0');
    return v;
}

// Only 1 and 2 change with gender; r must be 0 to 19 to index UNITS.
const char *gendered(int64_t r, bool feminine) {
    if (r == 1) return feminine ? "UMA" : "UM";
    if (r == 2) return feminine ? "DUAS" : "DOIS";
    return UNITS[r];
}

// The words of the digits, each followed by a blank; `single` when the result
// is one word written without its blank.
void cardinal_words(const char *digits, int64_t mode, qx_string &s, bool &single) {
    single = false;
    // The low 32 bits of mode carry the gender, and bits 32 to 39 the by-digit flag.
    const bool feminine = (int32_t)(mode & 0xffffffff) == PT_FEMININE;
    const bool by_digit = ((mode >> 32) & 0xff) != 0;
    // Leading zeros and oversized values fall back to one masculine word per digit, so 007 gives
    // ZERO ZERO SETE; single stays false, so hand_out drops the last blank.
    if (by_digit || digits[0] == '0' || digits_exceed(digits, LARGEST)) {
        for (const char *p = digits; *p; p++) add(s, UNITS[*p - '0']);
        return;
    }
    const int64_t v = value_of(digits);
    // 1 to 19 is one word with no blank; 0 never gets here because of the leading-zero test.
    if (v >= 1 && v <= 19) {
        s = gendered(v, feminine);
        single = true;
        return;
    }
    bool written = false;
    int64_t rest = v;
    for (int g = 0; g < (int)std::size(GROUPS); g++) {
        // G is the count for this group: 1 250 gives G = 1 at the thousands and G = 250 at the
        // units.
        const int64_t G = rest / GROUPS[g].value;
        rest %= GROUPS[g].value;
        if (G == 0) continue;
        // Only the thousands agree with a feminine noun (VINTE E UMA MIL
        // CASAS); MILHÃO and BILHÃO are masculine nouns themselves (VINTE E UM
        // MILHÕES DE CASAS).
        const bool group_feminine = feminine && g >= 3;
        // E joins a group to earlier words only when the group is below 100 or a whole number of
        // hundreds: 1 100 gives MIL E CEM, but 1 250 gives MIL DUZENTOS E CINQUENTA.
        if (written && (G <= 99 || G % 100 == 0)) add(s, "E");
        // 100 alone is CEM, while 101 to 199 start with CENTO E, so 121 gives CENTO E VINTE E UM.
        if (G == 100) {
            add(s, "CEM");
        } else if (G > 100 && G < 200) {
            add(s, "CENTO");
            add(s, "E");
        } else if (G >= 200) {
            add(s, (group_feminine ? HUNDREDS_F : HUNDREDS_M)[G / 100]);
            if (G % 100) add(s, "E");
        }
        const int64_t r = G >= 100 ? G % 100 : G;
        // A bare 1 before a MIL row is left out, so 1 000 reads MIL; at the millions and billions
        // UM stays.
        if (r == 1 && G == 1 && (g == 1 || g == 3)) {
        } else if (r >= 1 && r <= 19) {
            add(s, gendered(r, group_feminine));
        } else if (r >= 20 && r % 10 == 0) {
            add(s, TENS[r / 10]);
        } else if (r > 20) {
            add(s, TENS[r / 10]);
            add(s, "E");
            add(s, gendered(r % 10, group_feminine));
        }
        // Uses the singular name only when G is exactly 1; the units row has no name.
        if (GROUPS[g].one) add(s, G == 1 ? GROUPS[g].one : GROUPS[g].many);
        // Thousand millions read as MIL MILHÕES when no millions follow.
        if (g == 1 && rest / GROUPS[2].value == 0) add(s, "MILHÕES");
        written = true;
    }
}

// Unlike cardinals, gender applies to every group; values 0 to 9 return one word with no blank.
void ordinal_words(const char *digits, bool feminine, qx_string &s, bool &single) {
    single = false;
    const char *const *units = feminine ? ORD_UNITS_F : ORD_UNITS_M;
    const char *const *tens = feminine ? ORD_TENS_F : ORD_TENS_M;
    const char *const *hundreds = feminine ? ORD_HUNDREDS_F : ORD_HUNDREDS_M;
    const int64_t v = value_of(digits);
    if (v <= 9) {
        s = units[v];
        single = true;
        return;
    }
    int64_t rest = v;
    for (int g = 0; g < (int)std::size(GROUPS); g++) {
        const int64_t G = rest / GROUPS[g].value;
        rest %= GROUPS[g].value;
        if (G == 0) continue;
        // A zero remainder adds nothing after the hundreds, so 200 reads DUCENTÉSIMO.
        if (G >= 100) add(s, hundreds[G / 100]);
        const int64_t r = G % 100;
        if (r >= 1 && r <= 9) {
            // As with cardinals, a bare 1 before a MIL row is omitted: 1 000 reads MILÉSIMO, 2 000
            // reads SEGUNDO MILÉSIMO.
            if (!(G == 1 && (g == 1 || g == 3))) add(s, units[r]);
        } else if (r % 10 == 0) {
            if (r) add(s, tens[r / 10]);
        } else {
            add(s, tens[r / 10]);
            add(s, units[r % 10]);
        }
        if (GROUPS[g].one) add(s, feminine ? GROUPS[g].ordinal_f : GROUPS[g].ordinal_m);
    }
}

// Measure adds the length (with the last word's blank when the text has
// one); fill allocates *length + 1 bytes, writes the text and hands it out.
// Whatever *out held stays the caller's: it is overwritten, never freed.
qx_status_t hand_out(const qx_string &s, bool single, int measure, int32_t *length, char **out) {
    if (measure) {
        *length += (int32_t)s.size();
        return QX_STATUS_SUCCESS;
    }
    // Drops the trailing blank except for single words, which have none: "DOIS MIL " measures 9
    // bytes and copies 8.
    const size_t text = single || s.empty() ? s.size() : s.size() - 1;
    // At least *length + 1 bytes, so a measured length longer than the text still fits, and the
    // zeroed allocation leaves the text NUL-terminated.
    const size_t size = ((size_t)*length > text ? (size_t)*length : text) + 1;
    char *buf = (char *)mem_calloc(1, size);
    // On allocation failure *out is left as it was.
    if (!buf) return tn_out_of_memory();
    memcpy(buf, s.data(), text);
    *out = buf;
    return QX_STATUS_SUCCESS;
}

}  // namespace

// An empty digit string reads as no words.
qx_status_t pt_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out) {
    // Null or non-digit input pushes an error and returns before *length or *out is touched.
    if (!digits || !is_all_digits(digits)) {
        error_push(&ERR_ARG_INVALID, "digits");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    qx_string s;
    bool single = false;
    if (digits[0]) cardinal_words(digits, mode, s, single);
    return hand_out(s, single, measure, length, out);
}

qx_status_t pt_ordinal_words(const char *digits, const int32_t *gender, int32_t *length, int measure, char **out) {
    // Unlike cardinals, ordinals refuse the empty string and values above LARGEST instead of
    // reading them digit by digit.
    if (!digits || !digits[0] || !is_all_digits(digits) || digits_exceed(digits, LARGEST)) {
        error_push(&ERR_ARG_INVALID, "digits");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    qx_string s;
    bool single = false;
    // A null gender pointer means masculine.
    ordinal_words(digits, gender && *gender == PT_FEMININE, s, single);
    return hand_out(s, single, measure, length, out);
}

