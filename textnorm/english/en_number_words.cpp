// English number words: cardinals, ordinals and years spoken in words.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/english/english.h"
#include "textnorm/rule_support.h"

namespace {

// The index is the number itself for 1 to 19; entry 0 is empty, and the digit-by-digit path writes
// ZERO itself instead of reading it from here.
const char *const UNITS[] = {"",        "ONE",     "TWO",       "THREE",    "FOUR",     "FIVE",    "SIX",
                               "SEVEN",   "EIGHT",   "NINE",      "TEN",      "ELEVEN",   "TWELVE",  "THIRTEEN",
                               "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN"};
static_assert(std::size(UNITS) == 20, "a word for every number below twenty");
// Indexed by the tens digit; entries 0 and 1 are empty because values below twenty are read from
// UNITS instead.
const char *const TENS[] = {"", "", "TWENTY", "THIRTY", "FORTY", "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY"};
static_assert(std::size(TENS) == 10, "a word for every tens digit");
// Each pair maps a cardinal word to its ordinal; en_ordinal_words compares only the last word of a
// reading, and this table covers each word words_of can end on, from ZERO up to TRILLION.
const char *const ORDINALS[][2] = {
    {"ZERO", "ZEROTH"},         {"ONE", "FIRST"},           {"TWO", "SECOND"},           {"THREE", "THIRD"},
    {"FOUR", "FOURTH"},         {"FIVE", "FIFTH"},          {"SIX", "SIXTH"},            {"SEVEN", "SEVENTH"},
    {"EIGHT", "EIGHTH"},        {"NINE", "NINTH"},          {"TEN", "TENTH"},            {"ELEVEN", "ELEVENTH"},
    {"TWELVE", "TWELFTH"},      {"THIRTEEN", "THIRTEENTH"}, {"FOURTEEN", "FOURTEENTH"},  {"FIFTEEN", "FIFTEENTH"},
    {"SIXTEEN", "SIXTEENTH"},   {"SEVENTEEN", "SEVENTEENTH"}, {"EIGHTEEN", "EIGHTEENTH"}, {"NINETEEN", "NINETEENTH"},
    {"TWENTY", "TWENTIETH"},    {"THIRTY", "THIRTIETH"},    {"FORTY", "FORTIETH"},       {"FIFTY", "FIFTIETH"},
    {"SIXTY", "SIXTIETH"},      {"SEVENTY", "SEVENTIETH"},  {"EIGHTY", "EIGHTIETH"},     {"NINETY", "NINETIETH"},
    {"HUNDRED", "HUNDREDTH"},   {"THOUSAND", "THOUSANDTH"}, {"MILLION", "MILLIONTH"},    {"BILLION", "BILLIONTH"},
    {"TRILLION", "TRILLIONTH"},
};
const char *const LARGEST = "999999999999999";

// The words of a digit string (no trailing space), as qx_string.
qx_string words_of(const char *digits, bool by_digit) {
    // Each word is written with a space after it and the last space is trimmed at the end; a value
    // of 1 to 19 returns its single word directly instead.
    qx_string out;
    // Reads digit by digit when asked, when the string starts with zero (007 becomes ZERO ZERO
    // SEVEN, 0 becomes ZERO), or when it is above 999999999999999, the largest value the five
    // groups below can name.
    if (by_digit || digits[0] == '0' || digits_exceed(digits, 999999999999999ULL)) {
        for (const char *p = digits; *p; p++) {
            // Non-digit bytes are skipped, not read.
            if (*p < '0' || *p > '9') continue;
            out += *p == '0' ? "ZERO" : UNITS[*p - '0'];
            out += ' ';
        }
    } else {
        const long long v = atoll(digits);
        if (v < 0) return out;
        if (v < 20) return UNITS[v];
        // The groups from 10^12 down to the units.
        static const char *const SCALE[] = {"TRILLION", "BILLION", "MILLION", "THOUSAND", ""};
        static_assert(std::size(SCALE) == 5, "a name for every group from 10^12 down to the units");
        // Walks five three-digit groups from the trillions down, with div divided by 1000 each
        // step; for 1002015 the groups are 0, 0, 1, 2, 15, giving ONE MILLION TWO THOUSAND
        // FIFTEEN.
        long long div = 1000000000000LL;
        for (size_t k = 0; k < std::size(SCALE); k++, div /= 1000) {
            const int g = (int)((v / div) % 1000);
            // A zero group writes nothing, not even its scale word.
            if (g == 0) continue;
            if (g > 99) out += qx_string(UNITS[g / 100]) + " HUNDRED ";
            const int r = g % 100;
            // The last two digits take one word for 1 to 19, one tens word for a round ten, and
            // two words otherwise, so 45 becomes FORTY FIVE with no hyphen.
            if (r >= 1 && r <= 19) out += qx_string(UNITS[r]) + " ";
            else if (r > 0 && r % 10 == 0) out += qx_string(TENS[r / 10]) + " ";
            else if (r > 0) out += qx_string(TENS[r / 10]) + " " + UNITS[r % 10] + " ";
            // The units group has an empty scale name and adds no word.
            if (SCALE[k][0]) out += qx_string(SCALE[k]) + " ";
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Copies s and its terminating null into a mem_alloc buffer and stores it in *out; on allocation
// failure *out is left as it was and the out-of-memory status is returned.
qx_status_t hand_out(const qx_string &s, char **out) {
    char *p = (char *)mem_alloc(s.size() + 1);
    if (!p) return tn_out_of_memory();
    memcpy(p, s.c_str(), s.size() + 1);
    *out = p;
    return QX_STATUS_SUCCESS;
}

}  // namespace

qx_status_t en_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out) {
    if (out) *out = nullptr;
    // Bit 32 of mode selects the digit-by-digit reading; no other bit is read here.
    const bool by_digit = ((uint64_t)mode >> 32) & 1;
    return number_words_pass(words_of(digits, by_digit), measure, length, out);
}

qx_status_t en_ordinal_words(const char *text, char **out) {
    *out = nullptr;
    qx_string s = text;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Drops up to two trailing ASCII letters of any kind, so 21st leaves 21; the letters are not
    // checked against the number.
    if (!s.empty() && letter(s.back())) s.pop_back();
    if (!s.empty() && letter(s.back())) s.pop_back();
    // Empty text, a leading zero on more than one digit, a value over the fifteen-digit limit or
    // any non-digit returns success with *out still null, meaning no ordinal reading.
    if (s.empty() || (s[0] == '0' && s.size() > 1) || digits_exceed(s.c_str(), 999999999999999ULL) ||
        !is_all_digits(s.c_str()))
        return QX_STATUS_SUCCESS;
    (void)LARGEST;
    char *words = nullptr;
    // Mode 0 leaves bit 32 clear, so the number is read whole.
    qx_status_t st = number_to_words_run(en_number_to_words, s.c_str(), 0, &words);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NUMBER);
        return st;
    }
    qx_string w = qx_string_taken(words);
    // Only the last word becomes ordinal: TWENTY ONE splits into head TWENTY and tail ONE and
    // becomes TWENTY FIRST; a single word such as ZERO has no space and becomes ZEROTH.
    const size_t cut = w.rfind(' ');
    const qx_string head = cut == qx_string::npos ? "" : w.substr(0, cut + 1);
    const qx_string tail = cut == qx_string::npos ? w : w.substr(cut + 1);
    for (const auto &o : ORDINALS)
        if (tail == o[0]) return hand_out(head + o[1], out);
    return QX_STATUS_SUCCESS;
}

qx_status_t en_year_words(const norm_token *t, char **out) { return en_year_text_words(t->text, out); }

qx_status_t en_year_text_words(const char *text, char **out) {
    *out = nullptr;
    // Eighteen digits at most keeps the atoll result inside the long long range.
    if (!text[0] || !is_all_digits(text) || strlen(text) > 18) return QX_STATUS_SUCCESS;
    const long long y = atoll(text);
    // Appends the whole-number reading of digits to into, which takes over the returned buffer; on
    // failure the step is recorded and into is left unchanged.
    auto words = [](const qx_string &digits, qx_string &into) -> qx_status_t {
        char *w = nullptr;
        qx_status_t st = number_to_words_run(en_number_to_words, digits.c_str(), 0, &w);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_READ_NUMBER);
            return st;
        }
        qx_string_append_take(&into, w);
        return QX_STATUS_SUCCESS;
    };
    qx_string result;
    qx_status_t st;
    // Years below 1112 and 2000 to 2009 are read as one number: 1111 gives ONE THOUSAND ONE
    // HUNDRED ELEVEN and 2005 gives TWO THOUSAND FIVE.
    if (y < 1112 || (y >= 2000 && y <= 2009)) {
        st = words(qx_to_string(y), result);
    } else {
        const qx_string s = text;
        // Other years read the first two digits as one number, then for exactly four digits the
        // last two: 1900 gives NINETEEN HUNDRED, 1905 NINETEEN OH FIVE, 1984 NINETEEN EIGHTY FOUR.
        st = words(s.substr(0, 2), result);
        if (st == QX_STATUS_SUCCESS && s.size() == 4) {
            const qx_string last = s.substr(2);
            if (last == "00") result += " HUNDRED";
            else if (last[0] == '0') result += qx_string(" OH ") + UNITS[last[1] - '0'];
            else {
                result += " ";
                st = words(last, result);
            }
        }
    }
    if (st != QX_STATUS_SUCCESS) return st;
    return hand_out(result, out);
}

