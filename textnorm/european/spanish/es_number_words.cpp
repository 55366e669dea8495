// Spanish number words: a digit string read aloud, with gender agreement and
// the short forms used before nouns.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/language_helpers.h"

namespace {

const char *const UNITS[] = {"",           "UNO",         "DOS",        "TRES",         "CUATRO",
                               "CINCO",      "SEIS",        "SIETE",      "OCHO",         "NUEVE",
                               "DIEZ",       "ONCE",        "DOCE",       "TRECE",        "CATORCE",
                               "QUINCE",     "DIECISÉIS",   "DIECISIETE", "DIECIOCHO",    "DIECINUEVE",
                               "VEINTE",     "VEINTIUNO",   "VEINTIDÓS",  "VEINTITRÉS",   "VEINTICUATRO",
                               "VEINTICINCO", "VEINTISÉIS", "VEINTISIETE", "VEINTIOCHO", "VEINTINUEVE"};
static_assert(std::size(UNITS) == 30, "a word for every number below thirty");
const char *const TENS[] = {"", "", "VEINTE", "TREINTA", "CUARENTA", "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA",
                            "NOVENTA"};
const char *const HUNDREDS_M[] = {"",           "",           "DOSCIENTOS",  "TRESCIENTOS", "CUATROCIENTOS",
                                  "QUINIENTOS", "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};
const char *const HUNDREDS_F[] = {"",           "",           "DOSCIENTAS",  "TRESCIENTAS", "CUATROCIENTAS",
                                  "QUINIENTAS", "SEISCIENTAS", "SETECIENTAS", "OCHOCIENTAS", "NOVECIENTAS"};
const char *const DIGITS[] = {"CERO", "UNO", "DOS", "TRES", "CUATRO", "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE"};
static_assert(std::size(TENS) == 10 && std::size(HUNDREDS_M) == 10 && std::size(HUNDREDS_F) == 10 &&
                  std::size(DIGITS) == 10,
              "a word for every digit, tens and hundreds digit");

// One and twenty-one agree: UNA, VEINTIUNA with a feminine noun; UN,
// VEINTIÚN in their short form before a noun or a group word; UNO,
// VEINTIUNO standing alone.
const char *unit_word(int64_t u, bool feminine, bool short_form) {
    if (u == 1) return feminine ? "UNA" : short_form ? "UN" : "UNO";
    if (u == 21) return feminine ? "VEINTIUNA" : short_form ? "VEINTIÚN" : "VEINTIUNO";
    return UNITS[u];
}

void add(qx_string &s, const char *w) {
    s += w;
    s += ' ';
}

// The words of a number, or false when the digits are no number. `spaced`:
// the words were written each followed by a blank, the last one then removed.
bool words_of(const char *digits, int64_t mode, qx_string &s, bool &spaced) {
    spaced = true;
    if (!digits || !digits[0]) return false;
    for (const char *p = digits; *p; p++)
        if (*p < '0' || *p > '9') return false;
    const bool feminine = (int32_t)(mode & 0xffffffff) == 2;
    const bool by_digit = ((mode >> 32) & 0xff) != 0;
    const bool short_forms = ((mode >> 40) & 0xff) != 0;
    if (by_digit || digits[0] == '0' || strlen(digits) > 15) {
        for (const char *p = digits; *p; p++) add(s, DIGITS[*p - '0']);
        s.pop_back();
        return true;
    }
    int64_t v = 0;
    for (const char *p = digits; *p; p++) v = v * 10 + (*p - '0');
    if (v < 30) {
        spaced = false;
        s = unit_word(v, feminine, short_forms);
        return true;
    }
    // The groups of three digits from 10^12 down to the units: the value of
    // one and the group's word after one and after more.
    static const number_group_name GROUPS[] = {{1000000000000LL, "BILLÓN", "BILLONES"},
                                               {1000000000LL, "MIL", "MIL"},
                                               {1000000LL, "MILLÓN", "MILLONES"},
                                               {1000LL, "MIL", "MIL"},
                                               {1LL, "", ""}};
    static_assert(std::size(GROUPS) == 5, "a row for every group from 10^12 down to the units");
    int64_t rest = v;
    for (int g = 0; g < (int)std::size(GROUPS); g++) {
        const int64_t d = GROUPS[g].value;
        const int64_t group = rest / d;
        rest %= d;
        if (group == 0) continue;
        if (group == 100) add(s, "CIEN");
        else if (group > 100 && group < 200) add(s, "CIENTO");
        else if (group >= 200) add(s, (feminine && v % d < 100) ? HUNDREDS_F[group / 100] : HUNDREDS_M[group / 100]);
        const int64_t r = group == 100 ? 0 : group % 100;
        // A group word follows every group but the last: the units before it
        // take their short form (VEINTIÚN MIL, TREINTA Y UN MILLONES). Only
        // the thousands agree with a feminine noun; MILLÓN and BILLÓN are
        // masculine nouns themselves.
        const bool group_feminine = feminine && g >= 3;
        const bool group_short = g < 4 || short_forms;
        if (r >= 1 && r <= 29) {
            if (!(g == 3 && group == 1)) add(s, unit_word(r, group_feminine, group_short));
        } else if (r >= 30) {
            add(s, TENS[r / 10]);
            if (r % 10) {
                add(s, "Y");
                add(s, unit_word(r % 10, group_feminine, group_short));
            }
        }
        if (g < 4) {
            add(s, group == 1 ? GROUPS[g].one : GROUPS[g].many);
            if (g == 1 && v % 1000000000LL < 1000000) add(s, "MILLONES");
        }
    }
    if (!s.empty()) s.pop_back();
    return true;
}

}  // namespace

// Two passes: measure adds the byte length to *length (counting the blank
// after the last word, which the fill pass removes, when there are several
// words); fill allocates *length + 1 bytes and hands them out. Whatever *out held stays the
// caller's: it is overwritten, never freed here.
qx_status_t es_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out) {
    qx_string s;
    bool spaced = false;
    if (!words_of(digits, mode, s, spaced)) {
        error_push(&ERR_ARG_INVALID, "digits");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (measure) {
        *length += (int32_t)s.size() + (spaced ? 1 : 0);
        return QX_STATUS_SUCCESS;
    }
    const size_t size = (*length > (int32_t)s.size() ? (size_t)*length : s.size()) + 1;
    char *buf = (char *)mem_calloc(1, size);
    if (!buf) return tn_out_of_memory();
    memcpy(buf, s.data(), s.size());
    *out = buf;
    return QX_STATUS_SUCCESS;
}

