// Korean number words of digit strings: Sino-Korean readings with the units
// 경, 조, 억, 만, 천, 백, 십, native readings up to 99, and digit-by-digit
// reading.
#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/rule_support.h"

namespace {

const char *const SINO[] = {"영", "일", "이", "삼", "사", "오", "육", "칠", "팔", "구"};
const char *const NATIVE_TENS[] = {"", "열", "스물", "서른", "마흔", "쉰", "예순", "일흔", "여든", "아흔"};
const char *const NATIVE_UNITS[] = {"", "한", "두", "세", "네", "다섯", "여섯", "일곱", "여덟", "아홉"};
static_assert(std::size(SINO) == 10 && std::size(NATIVE_TENS) == 10 && std::size(NATIVE_UNITS) == 10,
              "a word for every digit");

// A place's unit word and the value of one of it.
struct place_unit {
    const char *word;
    int64_t value;
};

// Below ten thousand, each place with its unit ("천이백" for 1200).
void below_ten_thousand(int64_t q, qx_string *out) {
    static const place_unit PLACES[] = {{"천", 1000}, {"백", 100}, {"십", 10}};
    for (const place_unit &place : PLACES) {
        const int64_t d = q / place.value;
        q %= place.value;
        if (d == 0) continue;
        if (d > 1) *out += SINO[d];
        *out += place.word;
    }
    if (q > 0) *out += SINO[q];
}

// A value up to 99 in native words, in the counting form: 세, 스무 (not 셋,
// 스물).
qx_string native_words(int64_t value) {
    if (value == 20) return "스무";
    return qx_string(NATIVE_TENS[value / 10]) + NATIVE_UNITS[value % 10];
}

qx_string words_of(const char *digits, int64_t mode) {
    qx_string out;
    const bool digit_by_digit =
        (mode & KO_DIGIT_BY_DIGIT) != 0 || digits[0] == '0' || digits_exceed(digits, 999999999999999999ULL);
    if (digit_by_digit) {
        for (const char *p = digits; *p; p++) {
            if (*p < '0' || *p > '9') continue;
            if (!out.empty()) out += ' ';
            out += SINO[*p - '0'];
        }
        return out;
    }
    int64_t value = strtoll(digits, nullptr, 10);
    if (value < 0) return out;
    // Native numbers stand before a counter; above 99 the hundreds and up
    // are Sino-Korean and what is below a hundred native (백한 명).
    if ((mode & KO_NATIVE) != 0 && value <= 99) return native_words(value);
    if ((mode & KO_NATIVE) != 0 && value % 100 != 0) {
        const qx_string hundreds = qx_to_string(value - value % 100);
        return words_of(hundreds.c_str(), 0) + native_words(value % 100);
    }
    if (value < 10) return value == 0 ? out : SINO[value];
    // From the largest unit down; before the first three (경, 조, 억) a
    // count of one is said too.
    static const place_unit UNITS[] = {{"경", 10000000000000000LL}, {"조", 1000000000000LL}, {"억", 100000000LL},
                                       {"만", 10000},                {"천", 1000},            {"백", 100},
                                       {"십", 10}};
    for (const place_unit &unit : UNITS) {
        const int64_t q = value / unit.value;
        value %= unit.value;
        if (q == 0) continue;
        if (q >= 10) {
            below_ten_thousand(q, &out);
        } else if (q > 1 || unit.value > 10000) {
            out += SINO[q];
        }
        out += unit.word;
    }
    if (value > 0) out += SINO[value];
    return out;
}

}  // namespace

qx_status_t ko_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out) {
    return number_words_pass(words_of(digits ? digits : "", mode), measure, length, out);
}

