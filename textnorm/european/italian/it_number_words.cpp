// Italian number words: the tables of 0 to 99, the parsers of compound words
// (DUEMILATRECENTOVENTITRÉ) and the reading of digit strings as words.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

constexpr const char *BELOW_TWENTY[] = {"ZERO",     "UNO",         "DUE",      "TRE",         "QUATTRO",
                                      "CINQUE",   "SEI",         "SETTE",    "OTTO",        "NOVE",
                                      "DIECI",    "UNDICI",      "DODICI",   "TREDICI",     "QUATTORDICI",
                                      "QUINDICI", "SEDICI",      "DICIASSETTE", "DICIOTTO", "DICIANNOVE"};
static_assert(std::size(BELOW_TWENTY) == 20, "a word for every number below twenty");
// From twenty up.
constexpr const char *TENS[] = {"VENTI", "TRENTA", "QUARANTA", "CINQUANTA", "SESSANTA", "SETTANTA", "OTTANTA", "NOVANTA"};
static_assert(std::size(TENS) == 8, "a word for every tens digit from 2 to 9");
constexpr const char *HUNDREDS[] = {"CENTO",      "DUECENTO",   "TRECENTO",  "QUATTROCENTO", "CINQUECENTO",
                                "SEICENTO",   "SETTECENTO", "OTTOCENTO", "NOVECENTO"};
static_assert(std::size(HUNDREDS) == 9, "a word for every hundreds digit from 1 to 9");

// The words of 0 to 99; `accented` writes a final 3 of the tens as TRÉ.
struct word_table {
    qx_string words[100];
    explicit word_table(bool accented) {
        for (int v = 0; v < (int)std::size(BELOW_TWENTY); v++) words[v] = BELOW_TWENTY[v];
        for (int t = 0; t < (int)std::size(TENS); t++) {
            const qx_string tens = TENS[t];
            for (int u = 0; u < 10; u++) {
                qx_string w;
                if (u == 0) w = tens;
                else if (u == 1 || u == 8) w = tens.substr(0, tens.size() - 1) + BELOW_TWENTY[u];
                else if (u == 3) w = tens + (accented ? "TR\xC3\x89" : "TRE");
                else w = tens + BELOW_TWENTY[u];
                words[20 + 10 * t + u] = w;
            }
        }
    }
};

const word_table &accented() {
    static const word_table t(true);
    return t;
}
const word_table &plain() {
    static const word_table t(false);
    return t;
}

// Every word below a hundred is longer than one byte, and the words a reading
// tries share their first byte: the second turns most of them away.
bool starts_with(const char *text, const qx_string &w) {
    return text[1] == w[1] && strncmp(text, w.c_str(), w.size()) == 0;
}

// The words of 1 to 99 in the order a reading tries them (from 99 down, a
// value's accented form before its plain one, a plain form equal to the
// accented one left out), listed by their first byte: a reading tries only
// the words that can start the text.
struct word_entry {
    int value;
    const qx_string *word;
};
struct words_by_first_byte {
    qx_vector<word_entry> lists[256];
    words_by_first_byte() {
        for (int v = 99; v >= 1; v--) {
            const qx_string &a = accented().words[v], &p = plain().words[v];
            lists[(unsigned char)a[0]].push_back({v, &a});
            if (p != a) lists[(unsigned char)p[0]].push_back({v, &p});
        }
    }
};

const qx_vector<word_entry> &words_starting(char c) {
    static const words_by_first_byte index;
    return index.lists[(unsigned char)c];
}

// Appends in the fill pass, counts in the measure pass.
struct sink {
    qx_string text;
    void add(const qx_string &s) { text += s; }
};

void read_digits(const char *digits, sink &out) {
    for (const char *p = digits; *p; p++) {
        if (p != digits) out.add(" ");
        if (*p >= '0' && *p <= '9') out.add(accented().words[*p - '0']);
    }
}

qx_string without_leading_o(const qx_string &w) { return !w.empty() && w[0] == 'O' ? w.substr(1) : w; }

void read_value(int64_t v, sink &out) {
    if (v < 100) {
        out.add(accented().words[v]);
        return;
    }
    // The groups of three digits from 10^12 down to the units: the value of
    // one and its name after one and after more (the last two groups are
    // written on what comes before them).
    static const number_group_name GROUPS[] = {{1000000000000LL, "BILIONE", "BILIONI"},
                                               {1000000000LL, "MILIARDO", "MILIARDI"},
                                               {1000000LL, "MILIONE", "MILIONI"},
                                               {1000LL, "MILLE", "MILA"},
                                               {1LL, "", ""}};
    static_assert(std::size(GROUPS) == 5, "a row for every group from 10^12 down to the units");
    qx_string s;
    for (int g = 0; g < (int)std::size(GROUPS); g++) {
        const int64_t f = (v / GROUPS[g].value) % 1000;
        if (f == 0) continue;
        const int64_t r = f % 100;
        const bool hundreds = f >= 100;
        if (hundreds) {
            if (f >= 200) s += plain().words[f / 100];
            s += "CENTO";
        }
        if (g == 4) {  // units
            if (hundreds) {
                if (r != 0) {
                    qx_string w = without_leading_o(accented().words[r]);
                    if (w == "TRE") w = "TR\xC3\x89";
                    s += w;
                }
            } else {
                s += accented().words[r];
            }
        } else if (g == 3) {  // thousands, written together with what follows
            if (hundreds) {
                if (r != 0) s += without_leading_o(plain().words[r]);
                s += "MILA";
            } else if (f == 1) {
                s += "MILLE";
            } else {
                s += plain().words[r];
                s += "MILA";
            }
        } else {
            if (hundreds) {
                if (r != 0) {
                    qx_string w = without_leading_o(accented().words[r]);
                    if (w == "UNO") w = "UN";
                    if (w == "TRE") w = "TR\xC3\x89";
                    s += w;
                }
                s += " ";
            } else {
                qx_string w = accented().words[r];
                if (w == "UNO") w = "UN";
                s += w + " ";
            }
            s += f == 1 ? GROUPS[g].one : GROUPS[g].many;
            s += " ";
        }
    }
    if (!s.empty() && s.back() == ' ') s.pop_back();
    out.add(s);
}

}  // namespace

bool it_number_word_value(const char *text, int64_t *value, int32_t *length) {
    for (const word_entry &e : words_starting(text[0]))
        if (starts_with(text, *e.word)) {
            *value = e.value;
            *length = (int32_t)e.word->size();
            return true;
        }
    if (strncmp(text, "UN", 2) == 0) {
        *value = 1;
        *length = 2;
        return true;
    }
    return false;
}

namespace {

// The number word below one thousand that begins the text (it_hundreds_value).
// After a hundred, and after MILLE or MILA when `after_thousand`, a unit three
// is also written TRÉ, as a tens word writes it (CENTOTRÉ, DUEMILATRÉ,
// TRENTATRÉ).
bool read_hundreds(const char *text, bool after_thousand, int64_t *value, int32_t *length) {
    int64_t v = 0;
    int32_t n = 0;
    bool found = false;
    size_t hundreds = 0;
    for (int h = 0; h < (int)std::size(HUNDREDS); h++)
        if (text_starts_with(text, HUNDREDS[h], &hundreds)) {
            v = 100 * (h + 1);
            n = (int32_t)hundreds;
            found = true;
            break;
        }
    int64_t u = 0;
    int32_t un = 0;
    if (it_number_word_value(text + n, &u, &un)) {
        v += u;
        n += un;
        found = true;
    } else if ((n > 0 || after_thousand) && text[n] == 'T' && strncmp(text + n, "TR\xC3\x89", 4) == 0) {
        v += 3;
        n += 4;
        found = true;
    }
    // Elided stem before a vowel: CENT + OTTO, CENT + UNO.
    for (int h = 0; h < (int)std::size(HUNDREDS); h++) {
        // Every stem is longer than its first byte, which most words differ in.
        if (text[0] != HUNDREDS[h][0]) continue;
        const size_t stem = strlen(HUNDREDS[h]) - 1;
        if (strncmp(text, HUNDREDS[h], stem) != 0 || !text[stem] || !strchr("AEIOU", text[stem])) continue;
        int64_t v2 = 100 * (h + 1);
        int32_t n2 = (int32_t)stem;
        if (it_number_word_value(text + stem, &u, &un)) {
            v2 += u;
            n2 += un;
        }
        if (n2 > n) {
            v = v2;
            n = n2;
        }
        found = true;
        break;
    }
    *value = v;
    *length = n;
    return found;
}

}  // namespace

bool it_hundreds_value(const char *text, int64_t *value, int32_t *length) {
    return read_hundreds(text, false, value, length);
}

int64_t it_thousands_word(const char *word) {
    // The first letters of the number words and of MILA and MILLE: most
    // words are turned away by theirs.
    static constexpr uint32_t INITIALS = [] {
        uint32_t bits = first_letter_bit("MILA");
        for (int i = 1; i < 20; i++) bits |= first_letter_bit(BELOW_TWENTY[i]);
        for (const char *t : TENS) bits |= first_letter_bit(t);
        for (const char *h : HUNDREDS) bits |= first_letter_bit(h);
        return bits;
    }();
    if (!(first_letter_bit(word) & INITIALS)) return -1;
    int64_t v = 0;
    int32_t n = 0;
    const bool found = it_hundreds_value(word, &v, &n);
    if (!found) {
        v = 1;
        n = 0;
    }
    const int32_t len = (int32_t)strlen(word);
    int32_t k = strncmp(word + n, "MILA", 4) == 0 ? 4 : strncmp(word + n, "MILLE", 5) == 0 ? 5 : 0;
    if (k) {
        n += k;
        v *= 1000;
        int64_t h = 0;
        int32_t hn = 0;
        if (read_hundreds(word + n, true, &h, &hn)) {
            v += h;
            n += hn;
        }
        return n == len ? v : -1;
    }
    return found && n == len ? v : -1;
}

qx_status_t it_number_to_words(const char *digits, int64_t mode, int measure, int32_t *length, char **out) {
    // The caller's pointer is never freed here: it may be uninitialised in the
    // measure pass or still owned elsewhere. The fill pass overwrites it.
    sink s;
    const bool digit_mode = ((uint64_t)mode >> 32) & 0xFF;
    const size_t n = strlen(digits);
    bool all_digits = n > 0;
    for (size_t i = 0; i < n; i++) all_digits = all_digits && digits[i] >= '0' && digits[i] <= '9';
    if (digit_mode) {
        read_digits(digits, s);
    } else if (digits[0] == '0') {
        s.add("ZERO");
        for (const char *p = digits + 1; *p; p++) {
            s.add(" ");
            if (*p >= '0' && *p <= '9') s.add(accented().words[*p - '0']);
        }
    } else if (all_digits && (n > 15)) {
        read_digits(digits, s);
    } else if (all_digits) {
        int64_t v = 0;
        for (size_t i = 0; i < n; i++) v = v * 10 + (digits[i] - '0');
        read_value(v, s);
    }  // anything else (a sign, no digits) reads as no words
    return number_words_pass(s.text, measure, length, out);
}

