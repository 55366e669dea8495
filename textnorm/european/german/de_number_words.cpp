// German number words: a digit string spelled as German number words, below
// one million as one compound word, larger scales as separate words.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/european/german/german.h"
#include "textnorm/rule_support.h"

namespace {

// Indexed by the value itself, so EINS sits at 1 and ZWÖLF at 12. Index 0 is empty because a zero
// part adds nothing to a compound; the digit-by-digit path writes NULL for zero instead. The same
// table supplies the hundreds multiplier and the units digit inside compounds.
const char *const BELOW_TWENTY[] = {"",
                                      "EINS",
                                      "ZWEI",
                                      "DREI",
                                      "VIER",
                                      "F\xC3\x9CNF",
                                      "SECHS",
                                      "SIEBEN",
                                      "ACHT",
                                      "NEUN",
                                      "ZEHN",
                                      "ELF",
                                      "ZW\xC3\x96LF",
                                      "DREIZEHN",
                                      "VIERZEHN",
                                      "F\xC3\x9CNFZEHN",
                                      "SECHZEHN",
                                      "SIEBZEHN",
                                      "ACHTZEHN",
                                      "NEUNZEHN"};
static_assert(std::size(BELOW_TWENTY) == 20, "a word for every number below twenty");
// Indexed by the tens digit. Rows 0 and 1 are empty because every value below twenty is taken from
// BELOW_TWENTY.
const char *const TENS[] = {"",        "",        "ZWANZIG", "DREISSIG", "VIERZIG", "F\xC3\x9CNFZIG",
                            "SECHZIG", "SIEBZIG", "ACHTZIG", "NEUNZIG"};
static_assert(std::size(TENS) == 10, "a word for every tens digit");
// The names of the groups from 10^12 down to the units, after one and after
// more.
struct scale_name {
    const char *one, *many;
};
// Row k goes with the divisor 10^(12-3k) in words_of. Only rows 0 to 2 are read by name; the
// thousands and units rows are handled inline, so their text here is not used.
const scale_name SCALES[] = {
    {"BILLION", "BILLIONEN"}, {"MILLIARDE", "MILLIARDEN"}, {"MILLION", "MILLIONEN"}, {"TAUSEND", "TAUSEND"}, {"", ""}};
static_assert(std::size(SCALES) == 5, "a row for every group from 10^12 down to the units");

// Returns an empty string for a null or empty input, or when a digit-only input holds any other
// character. Otherwise it reads either digit by digit or as grouped number words.
qx_string words_of(const char *digits, bool by_digit) {
    qx_string out;
    if (!digits || !digits[0]) return out;
    // Digit-by-digit reading is chosen when asked for, when there is a leading zero, or when
    // digits_exceed reports a value above 999 999 999 999 999. Example: "007" gives NULL NULL
    // SIEBEN. Non-digits are skipped on this path.
    if (by_digit || digits[0] == '0' || digits_exceed(digits, 999999999999999ULL)) {
        for (const char *p = digits; *p; p++) {
            if (*p < '0' || *p > '9') continue;
            if (!out.empty()) out += ' ';
            out += *p == '0' ? "NULL" : BELOW_TWENTY[*p - '0'];
        }
        return out;
    }
    for (const char *p = digits; *p; p++)
        if (*p < '0' || *p > '9') return out;
    // Input reaching this line is at most fifteen digits, so atoll cannot overflow. A leading zero
    // was already sent down the digit path, so v is at least 1.
    const long long v = atoll(digits);
    if (v < 20) return BELOW_TWENTY[v];
    // The divisor starts at 10^12 and drops by 1000 each row, so g is the three-digit group for
    // SCALES[k]. For 2 345 678, the row-2 group is 2, the row-3 group is 345 and the row-4 group
    // is 678.
    long long div = 1000000000000LL;
    for (int k = 0; k < (int)std::size(SCALES); k++, div /= 1000) {
        const int g = (int)((v / div) % 1000);
        if (g == 0) continue;
        if (g > 99) {
            out += g / 100 == 1 ? "EIN" : BELOW_TWENTY[g / 100];
            out += "HUNDERT";
        }
        const int r = g % 100;
        // A one changes its form by position: EIN before TAUSEND, EINS at the units (101 gives
        // EINHUNDERTEINS), and EINE before a scale word (EINE MILLION).
        if (r == 1) {
            if (k == 3) out += "EIN";
            else if (k == 4) out += "EINS";
            else out += "EINE";
        } else if (r >= 2 && r <= 19) {
            out += BELOW_TWENTY[r];
        } else if (r >= 20 && r % 10 == 0) {
            out += TENS[r / 10];
        } else if (r > 20) {
            out += r % 10 == 1 ? "EIN" : BELOW_TWENTY[r % 10];
            out += "UND";
            out += TENS[r / 10];
        }
        // Scales from MILLION up are separate words with a blank on each side. The singular is
        // used only when the group's last two digits are 01.
        if (k < 3) {
            out += ' ';
            out += r == 1 ? SCALES[k].one : SCALES[k].many;
            out += ' ';
        } else if (k == 3) {
            out += "TAUSEND";
            // A blank follows TAUSEND only when the thousands group is at least 100. So 123 456
            // gives EINHUNDERTDREIUNDZWANZIGTAUSEND VIERHUNDERTSECHSUNDFÜNFZIG, while 23 456 stays
            // one word.
            if (v % 1000000 > 99999) out += ' ';
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

qx_status_t de_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out) {
    // *out is cleared before anything else, so the caller never sees an old pointer.
    if (out) *out = nullptr;
    // Bit 32 of mode selects digit-by-digit reading. The low word of mode is not read here.
    const bool by_digit = ((uint64_t)mode >> 32) & 1;
    return number_words_pass(words_of(digits, by_digit), measure, length, out);
}

