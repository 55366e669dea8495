// French number words: a digit string read aloud in upper-case words.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/european/french/french.h"
#include "textnorm/rule_support.h"

namespace {

const char *const WORDS[] = {"",       "UN",      "DEUX",   "TROIS",    "QUATRE",   "CINQ",     "SIX",
                               "SEPT",   "HUIT",    "NEUF",   "DIX",      "ONZE",     "DOUZE",    "TREIZE",
                               "QUATORZE", "QUINZE", "SEIZE", "DIX-SEPT", "DIX-HUIT", "DIX-NEUF"};
static_assert(std::size(WORDS) == 20, "a word for every number below twenty");
const char *const TENS[] = {"", "", "VINGT", "TRENTE", "QUARANTE", "CINQUANTE", "SOIXANTE", "SOIXANTE-DIX",
                            "QUATRE-VINGT", "QUATRE-VINGT-DIX"};
static_assert(std::size(TENS) == 10, "a word for every tens digit");
// The groups of three digits above the last, from the largest down: each
// one's name and value.
struct group_name {
    const char *name;
    int64_t value;
};
const group_name GROUPS[] = {
    {"BILLION", 1000000000000LL}, {"MILLIARD", 1000000000LL}, {"MILLION", 1000000LL}, {"MILLE", 1000LL}};
const char *const ZERO = "Z\xC3\x89RO";

void add(qx_string &out, const char *word) {
    if (!word[0]) return;
    if (!out.empty()) out += ' ';
    out += word;
}

// One group of three digits (1..999). `units`: the last group, where the
// plural CENTS and the feminine one apply.
void read_group(qx_string &out, int64_t e, bool units, bool feminine, bool no_plural) {
    const int64_t hundreds = e / 100, r = e % 100;
    if (hundreds == 1) add(out, "CENT");
    else if (hundreds > 1) {
        add(out, WORDS[hundreds]);
        add(out, r == 0 && units && !no_plural ? "CENTS" : "CENT");
    }
    const char *one = units && feminine ? "UNE" : "UN";
    if (r == 0) return;
    if (r == 1) add(out, one);
    else if (r < 20) add(out, WORDS[r]);
    else if (r % 10 == 0) add(out, TENS[r / 10]);
    else if (r > 70 && r < 80) {
        // 71..79 and 91..99 count on from SOIXANTE and QUATRE-VINGT with a
        // teen, as French says them: SOIXANTE ET ONZE, SOIXANTE QUINZE.
        add(out, TENS[6]);
        if (r == 71) add(out, "ET");
        add(out, WORDS[r - 60]);
    } else if (r > 80) {
        add(out, TENS[8]);  // no ET after QUATRE-VINGT: QUATRE-VINGT UN
        add(out, r == 81 ? one : WORDS[r - 80]);
    } else {
        add(out, TENS[r / 10]);
        if (r % 10 == 1) {
            add(out, "ET");
            add(out, one);
        } else {
            add(out, WORDS[r % 10]);
        }
    }
}

qx_string read_number(const char *digits, int64_t mode) {
    const bool feminine = (int32_t)(mode & 0xFFFFFFFF) == 2;
    const bool by_digit = ((mode >> 32) & 0xFF) != 0;
    const bool no_plural = ((mode >> 48) & 0xFF) != 0;
    qx_string out;
    const size_t n = strlen(digits);
    if (n == 0) return out;
    for (size_t i = 0; i < n; i++)
        if (digits[i] < '0' || digits[i] > '9') return out;  // not a number: no words
    // Past 15 digits, or with a leading zero, the digits are read one by one.
    if (by_digit || digits[0] == '0' || n > 15) {
        for (size_t i = 0; i < n; i++) {
            const int d = digits[i] - '0';
            add(out, d == 0 ? ZERO : d == 1 && feminine ? "UNE" : WORDS[d]);
        }
        return out;
    }
    const int64_t value = strtoll(digits, nullptr, 10);
    if (value < 20) {
        add(out, value == 1 && feminine ? "UNE" : WORDS[value]);
        return out;
    }
    int64_t rest = value;
    for (const group_name &g : GROUPS) {
        const int64_t e = rest / g.value;
        rest %= g.value;
        if (e == 0) continue;
        // A thousand is MILLE alone; other groups of one read UN before their name.
        if (!(g.value == 1000 && e == 1)) read_group(out, e, false, false, no_plural);
        add(out, g.name);
    }
    if (rest) read_group(out, rest, true, feminine, no_plural);
    return out;
}

}  // namespace

qx_status_t fr_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length,
                                          char **out) {
    return number_words_pass(read_number(digits ? digits : "", mode), measure, length, out);
}
