// Character and UTF-8 helpers, and the character tables each language's
// record describes (language_characters).
#include "textnorm/chars.h"

#include <stdlib.h>
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"

namespace {

// Symbols tried in order by match_symbol_prefix; "\n" stands for itself.
const char *const AREA_UNITS = "M² M³ CM² CM³ MM² MM³ KM² KM³ DM² DM³ FT² FT³ YD² YD³ MI² MI³";
// make_symbols joins this list and AREA_UNITS, with blanks, between a language's symbols_before
// and symbols_after. match_symbol_prefix takes the first symbol in that order that prefixes the
// text, not the longest one, so an entry that is a prefix of a later entry hides it.
const char *const SPEED_UNITS = "KBPS MBPS MHZ GHZ RPM KCAL";

// Splits at single blanks only and drops empty pieces, so "a  b " gives {"a", "b"}. Tabs and
// newlines stay inside words, which is how a real newline in a list survives as an entry of its
// own.
qx_vector<qx_string> split_words(const qx_string &s) {
    qx_vector<qx_string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == qx_string::npos) j = s.size();
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The full-width forms U+FF01..U+FF5E of a table entry as ASCII.
qx_string fullwidth_folded(const qx_string &s) {
    // The walk goes by whole UTF-8 characters. A byte that is no valid lead (length 0) is copied
    // alone, so the walk always advances.
    qx_string out;
    for (size_t at = 0; at < s.size();) {
        const int n = utf8_char_len(s.c_str() + at);
        const uint32_t cp = n > 0 ? utf8_decode(s.c_str() + at, n) : 0;
        // Subtracting 0xFEE0 maps U+FF01..U+FF5E onto ASCII 0x21..0x7E, so U+FF03 becomes 0x23,
        // '#'. Unlike fold_fullwidth_char, U+FF64 and U+301C are left as they are here.
        if (cp >= 0xFF01 && cp <= 0xFF5E) out += (char)(cp - 0xFEE0);
        else out.append(s, at, n > 0 ? (size_t)n : 1);
        at += n > 0 ? (size_t)n : 1;
    }
    return out;
}

// The characters of a language, or NULL past the list of languages (and for
// a language whose rules are not in this build).
const language_characters *characters_of(uint32_t lang) {
    const language_rules *r = language_rules_for(lang);
    return r ? &r->characters : nullptr;
}

// The characters of a language in range that has a record; otherwise NULL,
// with the invariant record pushed.
const language_characters *characters_or_invariant(uint32_t lang) {
    // The range test comes first, so language_rules_for sees only indices below LANG_COUNT. A
    // non-null result also tells callers that lang can index the arrays of tables().
    const language_characters *c = lang < LANG_COUNT ? characters_of(lang) : nullptr;
    if (!c) error_push(&ERR_INVARIANT);
    return c;
}

// A language without a record gets an empty list, so match_symbol_prefix never matches for it.
// Otherwise the order is the language's leading symbols, the shared units, then its trailing
// symbols, and that order decides which symbol wins.
qx_vector<qx_string> make_symbols(uint32_t lang) {
    const language_characters *c = characters_of(lang);
    if (!c) return {};
    const qx_string s =
        qx_string(c->symbols_before) + " " + AREA_UNITS + " " + SPEED_UNITS + " " + c->symbols_after;
    qx_vector<qx_string> out = split_words(s);
    // Text whose full-width forms are folded (＃ as #) is matched against
    // symbols folded the same way.
    if (c->folds_fullwidth)
        for (auto &w : out) w = fullwidth_folded(w);
    return out;
}

// Builds a shared list in a fixed order: marks, a-z, A-Z, more marks, digits, then currency and
// typographic symbols. A language's record then removes some entries and appends its own, so an
// entry's index is its position in this final list.
qx_vector<qx_string> make_alphabet(uint32_t lang) {
    qx_vector<qx_string> a = split_words(". : , \" ? !");
    for (char c = 'a'; c <= 'z'; c++) a.push_back(qx_string(1, c));
    for (char c = 'A'; c <= 'Z'; c++) a.push_back(qx_string(1, c));
    for (const char *s : {"'", "{", "}", "|", " ", "-", "/"}) a.push_back(s);
    for (const char *s : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}) a.push_back(s);
    // The "\n" in this literal is a real newline character, and it is kept as a word because
    // split_words splits at blanks only.
    for (auto &w : split_words("@ % & \n _ ( ) ° º ² ³ $ € ¥ ₪ £ ₩ ₺ ₱ ₽ ฿ ₴ ₹ ¢ + = # − – ‒ — ― ’ ‘ ” “ ⁄ …"))
        a.push_back(w);
    const language_characters *c = characters_of(lang);
    // A language without a record keeps the shared list unchanged.
    if (!c) return a;
    // Each word of alphabet_without is removed before the language's additions are appended, so a
    // removed character listed again in an addition comes back at the end, at a later index.
    for (const qx_string &w : split_words(c->alphabet_without))
        for (size_t i = 0; i < a.size(); i++)
            if (a[i] == w) a.erase(a.begin() + (long)i);
    // A null part is read as an empty list.
    for (const char *add : {c->alphabet_before, c->letters, c->alphabet_after})
        for (auto &w : split_words(add ? add : "")) a.push_back(w);
    return a;
}

// Up to 8 bytes (no NUL among them) as one number, to look them up by.
uint64_t packed(const char *bytes, size_t n) {
    // Bytes past n stay zero, so "ab" and "ab\0" would give the same key; that is why keys must
    // hold no NUL. The number depends on byte order, but it is only compared with keys built the
    // same way.
    uint64_t key = 0;
    memcpy(&key, bytes, n);
    return key;
}

// Per-language lookups built once for every index below LANG_COUNT, including languages with no
// record, which get the shared alphabet and no symbols. Nothing writes to them after construction;
// they are read through tables().
struct language_tables {
    qx_vector<qx_string> symbols[LANG_COUNT];
    qx_vector<qx_string> alphabet[LANG_COUNT];
    qx_vector<const char *> alphabet_ptrs[LANG_COUNT];
    // Position of each alphabet character (the first when listed twice): the
    // one-byte ones by their byte, those of up to 8 bytes by their bytes as
    // one number (packed), a longer one by a search of the alphabet.
    int32_t alphabet_byte[LANG_COUNT][256];
    qx_unordered_map<uint64_t, int32_t> alphabet_multi[LANG_COUNT];
    // Bounds how many characters match_symbol_prefix folds before comparing.
    size_t longest_symbol[LANG_COUNT] = {};  // in bytes
    // The language's punctuation words, by their first byte.
    qx_vector<qx_string> punctuation[LANG_COUNT][256];
    language_tables() {
        for (uint32_t l = 0; l < LANG_COUNT; l++) {
            symbols[l] = make_symbols(l);
            for (const auto &s : symbols[l])
                longest_symbol[l] = s.size() > longest_symbol[l] ? s.size() : longest_symbol[l];
            alphabet[l] = make_alphabet(l);
            for (auto &s : alphabet[l]) alphabet_ptrs[l].push_back(s.c_str());
            // Empty words cannot reach the buckets, because split_words drops them. The empty-text
            // case is answered from the raw list by in_word_list.
            if (const language_characters *c = characters_of(l))
                for (const qx_string &w : split_words(c->punctuation ? c->punctuation : ""))
                    punctuation[l][(unsigned char)w[0]].push_back(w);
            // -1 marks a byte that starts no one-byte alphabet entry, and alphabet_index returns
            // it as it is.
            for (int32_t &i : alphabet_byte[l]) i = -1;
            for (size_t i = 0; i < alphabet[l].size(); i++) {
                const qx_string &a = alphabet[l][i];
                // The < 0 test keeps the first listing of a one-byte entry. emplace likewise keeps
                // the first multi-byte key, since it does not replace an existing one. Entries
                // over 8 bytes go into neither table and are found by alphabet_index's linear
                // search.
                if (a.size() == 1 && alphabet_byte[l][(unsigned char)a[0]] < 0)
                    alphabet_byte[l][(unsigned char)a[0]] = (int32_t)i;
                else if (a.size() > 1 && a.size() <= 8)
                    alphabet_multi[l].emplace(packed(a.data(), a.size()), (int32_t)i);
            }
        }
    }
};

const language_tables &tables() {
    // The static is built on the first call. character_tables_make calls this early so that an
    // allocation failure during construction becomes a status there.
    static const language_tables t = qx_made_once([] { return language_tables(); });
    return t;
}

// Whether ch[0, len) is one of the blank-separated words of `list` (ch holds
// no NUL in its first len bytes).
bool in_word_list(const char *list, const char *ch, int len) {
    // Example: list "a bc", ch "bc", len 2. At "a bc" the first byte differs, so the walk jumps
    // past the blank to "bc"; strncmp matches and p[2] is the terminator, so the result is true.
    // ch "b" with len 1 fails there because p[1] is 'c'.
    if (len < 0) return false;
    if (len == 0) {
        // Only an empty word matches: a blank where a word starts.
        for (const char *p = list; *p; p++)
            if (*p == ' ' && (p == list || p[-1] == ' ')) return true;
        return false;
    }
    if (memchr(ch, ' ', (size_t)len)) return false;  // no word holds a blank
    for (const char *p = list; *p;) {
        // The test of p[len] keeps a prefix from matching a longer word. Reading p[len] stays
        // inside the list, because strncmp matched len bytes without reaching the list's
        // terminator.
        if (*p == ch[0] && strncmp(p, ch, (size_t)len) == 0 && (p[len] == ' ' || p[len] == '\0')) return true;
        p = strchr(p, ' ');
        if (!p) break;
        p++;
    }
    return false;
}

// Records the lead-byte step and returns invalid argument, so a caller can return the result
// directly.
qx_status_t push_bad_lead() {
    error_push_step(STEP_UTF8_LEAD_BYTE);
    return QX_STATUS_INVALID_ARGUMENT;
}

// The latin composition table: (base << 16 | mark) -> composed code point.
struct composition {
    uint32_t key;
    uint32_t composed;
};
// There are two passes: capitals, then small letters. The small base is the capital plus 32, and
// its composed point is 0x20 higher: 'A' with grave gives U+00C0, and 'a' with grave gives U+00E0.
// Y differs between the passes: only the small 'y' also takes a diaeresis, composing to U+00FF.
qx_vector<composition> make_compositions() {
    qx_vector<composition> t;
    auto add = [&](char base, uint32_t mark, uint32_t cp) { t.push_back({(uint32_t)base << 16 | mark, cp}); };
    const uint32_t grave = 0x300, acute = 0x301, circ = 0x302, tilde = 0x303, diaer = 0x308, ring = 0x30A;
    for (int small = 0; small < 2; small++) {
        const uint32_t o = small ? 0x20 : 0;
        auto c = [&](char base) { return (char)(base + (small ? 32 : 0)); };
        add(c('A'), grave, 0xC0 + o), add(c('A'), acute, 0xC1 + o), add(c('A'), circ, 0xC2 + o);
        add(c('A'), tilde, 0xC3 + o), add(c('A'), diaer, 0xC4 + o), add(c('A'), ring, 0xC5 + o);
        add(c('C'), 0x327, 0xC7 + o);
        add(c('E'), grave, 0xC8 + o), add(c('E'), acute, 0xC9 + o), add(c('E'), circ, 0xCA + o);
        add(c('E'), diaer, 0xCB + o);
        add(c('I'), grave, 0xCC + o), add(c('I'), acute, 0xCD + o), add(c('I'), circ, 0xCE + o);
        add(c('I'), diaer, 0xCF + o);
        add(c('N'), tilde, 0xD1 + o);
        add(c('O'), grave, 0xD2 + o), add(c('O'), acute, 0xD3 + o), add(c('O'), circ, 0xD4 + o);
        add(c('O'), tilde, 0xD5 + o), add(c('O'), diaer, 0xD6 + o);
        add(c('U'), grave, 0xD9 + o), add(c('U'), acute, 0xDA + o), add(c('U'), circ, 0xDB + o);
        add(c('U'), diaer, 0xDC + o);
        if (!small) add('Y', acute, 0xDD);
        else add('y', acute, 0xFD), add('y', diaer, 0xFF);
    }
    return t;
}

inline const qx_vector<composition> &compositions() {
    // Built once on the first call and read-only afterwards. hangul_decompose searches it
    // linearly.
    static const qx_vector<composition> table = qx_made_once(make_compositions);
    return table;
}

// The order must follow syllable arithmetic: hangul_decompose picks an entry by (syllable -
// U+AC00) / 588.
const char *const HANGUL_INITIAL[] = {"ㄱ", "ㄲ", "ㄴ", "ㄷ", "ㄸ", "ㄹ", "ㅁ", "ㅂ", "ㅃ", "ㅅ",
                                      "ㅆ", "ㅇ", "ㅈ", "ㅉ", "ㅊ", "ㅋ", "ㅌ", "ㅍ", "ㅎ"};
static_assert(std::size(HANGUL_INITIAL) == 19, "a letter for every initial consonant");
const char *const HANGUL_VOWEL[] = {"ㅏ", "ㅐ", "ㅑ", "ㅒ", "ㅓ", "ㅔ", "ㅕ", "ㅖ", "ㅗ", "ㅘ", "ㅙ",
                                    "ㅚ", "ㅛ", "ㅜ", "ㅝ", "ㅞ", "ㅟ", "ㅠ", "ㅡ", "ㅢ", "ㅣ"};
static_assert(std::size(HANGUL_VOWEL) == 21, "a letter for every vowel");
// Entry 0 is empty, so a syllable whose remainder mod 28 is 0 adds no final letter.
const char *const HANGUL_FINAL[] = {"",   "ㄱ", "ㄲ", "ㄳ", "ㄴ", "ㄵ", "ㄶ", "ㄷ", "ㄹ", "ㄺ",
                                    "ㄻ", "ㄼ", "ㄽ", "ㄾ", "ㄿ", "ㅀ", "ㅁ", "ㅂ", "ㅄ", "ㅅ",
                                    "ㅆ", "ㅇ", "ㅈ", "ㅊ", "ㅋ", "ㅌ", "ㅍ", "ㅎ"};
static_assert(std::size(HANGUL_FINAL) == 28, "a letter for every final consonant, and none");

}  // namespace

// The lead byte alone fixes the length. Continuation bytes 0x80..0xBF and bytes 0xF8..0xFF give 0.
// The only check on the following bytes is that none is a terminator, so the function never reads
// past a NUL; utf8_char_len_strict adds the checks on their form.
int utf8_char_len(const char *p) {
    const unsigned char c = (unsigned char)p[0];
    int n;
    if (c < 0x80) n = 1;
    else if (c >= 0xC0 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF7) n = 4;
    else return 0;
    for (int i = 1; i < n; i++)
        if (p[i] == '\0') return 0;
    return n;
}

// Rejects following bytes that are not of the form 10xxxxxx, overlong forms (C0 80 decodes to 0,
// below 0x80), surrogates, and points above 0x10FFFF. A length of 0 or 1 is returned unchanged,
// since a one-byte character needs no further check.
int utf8_char_len_strict(const char *p) {
    const int n = utf8_char_len(p);
    if (n <= 1) return n;
    for (int i = 1; i < n; i++)
        if (((unsigned char)p[i] & 0xC0) != 0x80) return 0;
    const uint32_t cp = utf8_decode(p, n);
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

// len must match the lead byte; the masks drop the length bits. Example: E2 80 99 gives 0x2 << 12
// | 0 << 6 | 0x19 = 0x2019. Any other len gives 0.
uint32_t utf8_decode(const char *p, int len) {
    const unsigned char *u = (const unsigned char *)p;
    switch (len) {
    case 1: return u[0];
    case 2: return (uint32_t)(u[0] & 0x1F) << 6 | (u[1] & 0x3F);
    case 3: return (uint32_t)(u[0] & 0x0F) << 12 | (uint32_t)(u[1] & 0x3F) << 6 | (u[2] & 0x3F);
    case 4:
        return (uint32_t)(u[0] & 0x07) << 18 | (uint32_t)(u[1] & 0x3F) << 12 | (uint32_t)(u[2] & 0x3F) << 6 |
               (u[3] & 0x3F);
    default: return 0;
    }
}

// Writes one to four bytes with no terminator, so o needs room for four. Every code point from
// 0x10000 up takes the four-byte form.
int utf8_encode(uint32_t cp, char *o) {
    if (cp < 0x80) {
        o[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        o[0] = (char)(0xC0 | cp >> 6);
        o[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = (char)(0xE0 | cp >> 12);
        o[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        o[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = (char)(0xF0 | cp >> 18);
    o[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    o[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    o[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

// Returns 1 for an empty string. It stops at the first byte that is not a strict, well-formed
// character.
int utf8_is_valid(const char *s) {
    while (*s) {
        const int n = utf8_char_len_strict(s);
        if (n == 0) return 0;
        s += n;
    }
    return 1;
}

// Steps back over continuation bytes to the lead byte of the previous character, never going
// before begin. It returns nullptr only when p is already begin.
const char *utf8_prev_char(const char *p, const char *begin) {
    if (p == begin) return nullptr;
    do p--;
    while (p > begin && ((unsigned char)*p & 0xC0) == 0x80);
    return p;
}

// Uppercases by fixed code-point offsets rather than a full case table. The character is copied
// first, so one left unchanged comes out as it is. out needs room for n bytes.
qx_status_t utf8_char_upper(const char *ch, char *out, int *out_len) {
    const int n = utf8_char_len(ch);
    if (n == 0) return QX_STATUS_INVALID_ARGUMENT;
    uint32_t cp = utf8_decode(ch, n);
    memcpy(out, ch, (size_t)n);
    *out_len = n;
    if (n == 1) {
        if (cp >= 'a' && cp <= 'z') out[0] = (char)(cp - 32);
        return QX_STATUS_SUCCESS;
    }
    uint32_t up = cp;
    // In the two-byte ranges, U+0101..U+0137 and U+014B..U+0177 have the small letter at the odd
    // point (U+0101 becomes U+0100). In U+0142..U+0148 and U+017A..U+017E the small letter is at
    // the even point. Cyrillic small letters lie 0x20 above the capitals, and U+00FF maps to
    // U+0178, which is still two bytes.
    if (n == 2) {
        // U+00DF (two bytes) becomes "SS", also two bytes, so the byte length is kept.
        if (cp == 0xDF) {
            out[0] = out[1] = 'S';
            return QX_STATUS_SUCCESS;
        }
        // U+00F7 is the division sign, not a letter: its neighbour at
        // U+00D7 is the multiplication sign.
        if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) up = cp - 0x20;
        else if (cp == 0xFF) up = 0x178;
        else if (((cp >= 0x101 && cp <= 0x137) || (cp >= 0x14B && cp <= 0x177)) && (cp & 1)) up = cp - 1;
        else if (cp == 0x1A1 || cp == 0x1B0) up = cp - 1;
        else if (((cp >= 0x142 && cp <= 0x148) || (cp >= 0x17A && cp <= 0x17E)) && !(cp & 1)) up = cp - 1;
        else if (cp >= 0x430 && cp <= 0x44F) up = cp - 0x20;
        else if (cp == 0x451) up = 0x401;
    } else if (n == 3 && cp >= 0x1E80 && cp <= 0x1EFF && (cp & 1)) {
        // In U+1E80..U+1EFF the odd point is the small form: U+1EA1 becomes U+1EA0.
        up = cp - 1;
    }
    // A result that would need a different number of bytes is refused. This keeps the rule that
    // uppercasing never changes the length, which the in-place and copying callers rely on.
    if (up != cp) {
        char buf[4];
        const int m = utf8_encode(up, buf);
        if (m != n) return QX_STATUS_INVALID_ARGUMENT;
        memcpy(out, buf, (size_t)n);
    }
    return QX_STATUS_SUCCESS;
}

// Stops at the first bad lead byte, recording STEP_UTF8_LEAD_BYTE. Characters before that point
// are already uppercased in text.
qx_status_t utf8_upper_in_place(char *text) {
    char *p = text;
    while (*p) {
        const int n = utf8_char_len(p);
        if (n == 0) return push_bad_lead();
        char buf[4];
        int m = 0;
        qx_status_t st = utf8_char_upper(p, buf, &m);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_CHAR_UPPER);
            return st;
        }
        // A mismatch would shift the rest of the text, so it stops here before any bytes are
        // copied.
        if (m != n) return QX_STATUS_INVALID_ARGUMENT;
        memcpy(p, buf, (size_t)n);
        p += n;
    }
    return QX_STATUS_SUCCESS;
}

// Writes as many bytes as text has before its terminator. Unlike the in-place form, it records no
// error step on failure.
qx_status_t utf8_upper_copy(const char *text, char *buffer) {
    const char *p = text;
    while (*p) {
        const int n = utf8_char_len(p);
        if (n == 0) return QX_STATUS_INVALID_ARGUMENT;
        int m = 0;
        if (utf8_char_upper(p, buffer, &m) != QX_STATUS_SUCCESS || m != n) return QX_STATUS_INVALID_ARGUMENT;
        buffer += n;
        p += n;
    }
    return QX_STATUS_SUCCESS;
}

// On failure the copy is freed and *out stays nullptr. On success the caller owns *out.
qx_status_t utf8_upper_dup(const char *text, char **out) {
    *out = nullptr;
    char *c = mem_strdup(text);
    if (!c) return tn_out_of_memory();
    qx_status_t st = utf8_upper_in_place(c);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_UPPER_CASE);
        mem_free(c);
        return st;
    }
    *out = c;
    return QX_STATUS_SUCCESS;
}

// Read in place: a syllable (U+AC00..U+D7A3) decomposes into compatibility
// jamo only, so the text is jamo when every character is a syllable or a
// compatibility jamo (U+3131..U+3163).
bool ko_is_jamo_text(const char *text) {
    // The three-byte test rejects any ASCII at once, so "가a" is not jamo text.
    if (!*text) return false;
    for (const char *p = text; *p;) {
        const int n = utf8_char_len(p);
        if (n != 3) return false;
        const uint32_t cp = utf8_decode(p, n);
        if (!(cp >= 0x3131 && cp <= 0x3163) && !(cp >= 0xAC00 && cp <= 0xD7A3)) return false;
        p += n;
    }
    return true;
}

// In spelled mode only ASCII letters and listed multi-byte letters count. An apostrophe, and a
// hyphen where the language allows it, count only outside spelling, as inside "don't". Multi-byte
// characters are looked up in the language's letters list.
bool latin_letter(const language_characters *c, const char *ch, int len, bool spelled) {
    if (len == 1) {
        if (is_ascii_letter(ch[0])) return true;
        if (!spelled && ch[0] == '\'') return true;
        if (!spelled && c->hyphen_is_letter && ch[0] == '-') return true;
        return false;
    }
    return c->letters && in_word_list(c->letters, ch, len);
}

// An unknown language fails with ERR_INVARIANT, while a bad lead byte succeeds with *out 0. The
// answer comes from the record's own is_letter, with spelled mode off.
qx_status_t is_letter_char(uint32_t lang, const char *ch, int *out) {
    *out = 0;
    const language_characters *c = characters_or_invariant(lang);
    if (!c) return QX_STATUS_INVALID_ARGUMENT;
    const int n = utf8_char_len(ch);
    if (n == 0) return QX_STATUS_SUCCESS;
    *out = c->is_letter(c, ch, n, false);
    return QX_STATUS_SUCCESS;
}

// Stops at the first letter and sets *out 0; an empty text gives 1. Each character is copied into
// a zeroed 5-byte buffer, so is_letter_char sees exactly that character, terminated.
qx_status_t text_lacks_letters(uint32_t lang, const char *text, int *out) {
    *out = 1;
    for (const char *p = text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push(&ERR_ARG_INVALID, "text");
            return QX_STATUS_INVALID_ARGUMENT;
        }
        char ch[5] = {0};
        memcpy(ch, p, (size_t)n);
        int letter = 0;
        qx_status_t st = is_letter_char(lang, ch, &letter);
        if (st != QX_STATUS_SUCCESS) {
            error_push(&ERR_ARG_INVALID, "");
            return st;
        }
        if (letter) {
            *out = 0;
            return QX_STATUS_SUCCESS;
        }
        p += n;
    }
    return QX_STATUS_SUCCESS;
}

// A null info passes a null code on to norm_language_from_code.
static qx_status_t language_of(const language_info *info, uint32_t *lang) {
    return norm_language_from_code(info ? info->code : nullptr, lang);
}

// Sets CLASS_WORD only when every character is a letter. A bad lead byte or a non-letter leaves
// the class unchanged and still succeeds. An empty text skips the loop, including the language
// lookup, and is tagged a word.
qx_status_t tag_letter_word(const language_info *info, norm_token *token) {
    uint32_t lang = 0;
    for (const char *p = token->text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) return QX_STATUS_SUCCESS;
        // The language, found at the first character, holds for the rest.
        qx_status_t st = p == token->text ? language_of(info, &lang) : QX_STATUS_SUCCESS;
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_LANGUAGE_FROM_CODE);
            return st;
        }
        char ch[5] = {0};
        memcpy(ch, p, (size_t)n);
        int letter = 0;
        if ((st = is_letter_char(lang, ch, &letter)) != QX_STATUS_SUCCESS) {
            error_push_step(STEP_LETTER_TEST);
            return st;
        }
        if (!letter) return QX_STATUS_SUCCESS;
        p += n;
    }
    token->token_class = CLASS_WORD;
    return QX_STATUS_SUCCESS;
}

// *out becomes 1 only when every character is a letter, the first is a letter in spelled mode, and
// uppercasing the first leaves it unchanged. Only the first character's case is compared, so
// "Nato" gives 1 and "nato" gives 0.
qx_status_t is_spellable_letters(const language_info *info, const char *text, int *out) {
    *out = 0;
    uint32_t lang = 0;
    qx_status_t st = language_of(info, &lang);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LANGUAGE_FROM_CODE);
        error_push_step(STEP_SPELLABLE_LETTERS);
        return st;
    }
    const language_characters *c = characters_of(lang);
    // Asking this of a language that does not spell letters is an invariant failure, not a plain
    // no.
    if (!c || !c->spells_letters) {
        error_push(&ERR_INVARIANT);
        error_push_step(STEP_SPELLABLE_LETTERS_LANGUAGE);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (!text[0]) return QX_STATUS_SUCCESS;
    for (const char *p = text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push_step(STEP_UTF8_LEAD_BYTE);
            error_push_step(STEP_SPELLABLE_LETTERS);
            return QX_STATUS_INVALID_ARGUMENT;
        }
        char ch[5] = {0};
        memcpy(ch, p, (size_t)n);
        int letter = 0;
        if ((st = is_letter_char(lang, ch, &letter)) != QX_STATUS_SUCCESS) {
            error_push_step(STEP_LETTER_TEST);
            error_push_step(STEP_SPELLABLE_LETTERS);
            return st;
        }
        if (!letter) return QX_STATUS_SUCCESS;
        p += n;
    }
    // The loop above has already checked text's first lead byte, so n is at least 1 here.
    const int n = utf8_char_len(text);
    char ch[5] = {0};
    memcpy(ch, text, (size_t)n);
    if (!c->is_letter(c, ch, n, true)) return QX_STATUS_SUCCESS;
    char up[4];
    int m = 0;
    if ((st = utf8_char_upper(ch, up, &m)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_CHAR_UPPER);
        return st;
    }
    *out = m == n && memcmp(up, ch, (size_t)n) == 0;
    return QX_STATUS_SUCCESS;
}

// *length is set only on a match. The first symbol in make_symbols order that prefixes the text
// wins.
qx_status_t match_symbol_prefix(uint32_t lang, const char *text, int *matched, int32_t *length) {
    *matched = 0;
    const language_characters *c = characters_or_invariant(lang);
    if (!c) return QX_STATUS_INVALID_ARGUMENT;
    char *folded = nullptr;
    const char *subject = text;
    if (c->folds_fullwidth) {
        // Only the text's start can match, and folding never lengthens a
        // character: its first characters, as many as the longest symbol has
        // bytes, are folded (not the whole rest of a long text at every
        // position of it).
        const char *end = text;
        // Folding never lengthens a character, so taking as many characters as the longest symbol
        // has bytes gives at least that many folded bytes, unless the text ends first. Example:
        // with a 4-byte longest symbol, four full-width characters (12 bytes) fold to 4 bytes.
        for (size_t k = tables().longest_symbol[lang]; k > 0 && *end; k--) {
            const int n = utf8_char_len(end);
            end += n ? n : 1;  // a bad lead byte goes in: the fold reports it
            if (n == 0) break;
        }
        qx_string start(text, (size_t)(end - text));
        // Malformed text matches no symbol; a failed allocation is a
        // failure, not an answer.
        const qx_status_t st = fold_fullwidth(start.c_str(), &folded);
        if (st == QX_STATUS_OUT_OF_MEMORY) return st;
        if (st != QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
        subject = folded;
    }
    for (const auto &s : tables().symbols[lang]) {
        // The first-byte test is a quick reject. strncmp stops at subject's terminator, so a
        // subject shorter than s fails. No symbol is empty, because split_words drops empty words.
        if (s[0] == subject[0] && strncmp(subject, s.c_str(), s.size()) == 0) {
            *matched = 1;
            *length = (int32_t)s.size();
            break;
        }
    }
    mem_free(folded);
    return QX_STATUS_SUCCESS;
}

namespace {

// One of the language's punctuation words (an empty text only where the
// list has an empty word).
__attribute__((always_inline)) inline bool listed_punctuation(uint32_t lang, const language_characters *c, const char *w,
                                                             size_t n) {
    // An empty text is punctuation only when the raw list holds an empty word.
    if (n == 0) return in_word_list(c->punctuation, w, 0);
    for (const qx_string &p : tables().punctuation[lang][(unsigned char)w[0]])
        if (p.size() == n && memcmp(p.data(), w, n) == 0) return true;
    return false;
}

// is_punctuation of a language that folds full-width forms first: out of
// line, so that the others' test stays short.
__attribute__((noinline)) qx_status_t folded_is_punctuation(uint32_t lang, const language_characters *c,
                                                             const char *text, int *out) {
    // Folding changes only the full-width forms (lead byte 0xEF): a
    // well-formed text that starts with another byte, one no mark starts
    // with, is no mark, and its folded copy is spared (most words).
    const unsigned char lead = (unsigned char)text[0];
    if (lead != 0 && lead != 0xEF && tables().punctuation[lang][lead].empty()) {
        const char *p = text;
        for (int n; *p && (n = utf8_char_len(p)) > 0;) p += n;
        // Reaching the terminator proves the whole text well formed. A bad byte instead falls
        // through, so fold_fullwidth reports it and the text counts as no mark.
        if (!*p) return QX_STATUS_SUCCESS;
    }
    char *folded = nullptr;
    const qx_status_t st = fold_fullwidth(text, &folded);
    // Malformed text is no mark; a failed allocation is a failure, not an
    // answer.
    if (st == QX_STATUS_OUT_OF_MEMORY) return st;
    if (st != QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
    *out = listed_punctuation(lang, c, folded, strlen(folded));
    mem_free(folded);
    return QX_STATUS_SUCCESS;
}

}  // namespace

// For a language that does not fold, a lone newline always counts and an empty text never does. A
// folding language answers both from its list alone.
qx_status_t is_punctuation(uint32_t lang, const char *text, int *out) {
    *out = 0;
    const language_characters *c = characters_or_invariant(lang);
    if (!c) return QX_STATUS_INVALID_ARGUMENT;
    if (c->folds_fullwidth) return folded_is_punctuation(lang, c, text, out);
    const size_t n = strlen(text);
    if (n == 1 && text[0] == '\n') *out = 1;
    else *out = n > 0 && listed_punctuation(lang, c, text, n);
    return QX_STATUS_SUCCESS;
}

// position is a byte offset and must land on a lead byte. Hyphen-minus, U+2212, U+2013 and U+2012
// count; U+2014 does not.
qx_status_t is_dash_char(int32_t position, const char *text, int *out) {
    *out = 0;
    const char *p = text + position;
    const int n = utf8_char_len(p);
    if (n == 0) return push_bad_lead();
    const uint32_t cp = utf8_decode(p, n);
    *out = cp == '-' || cp == 0x2212 || cp == 0x2013 || cp == 0x2012;
    return QX_STATUS_SUCCESS;
}

// Reads up to length bytes, stopping early at a terminator. A character that starts before length
// is decoded whole. The two flags are only ever set, so both can be 1, for example in text mixing
// kana and kanji.
qx_status_t has_kana_or_cjk(const char *text, int32_t length, int *kana, int *ideograph) {
    *kana = *ideograph = 0;
    for (int32_t i = 0; i < length && text[i];) {
        const int n = utf8_char_len(text + i);
        if (n == 0) return push_bad_lead();
        const uint32_t cp = utf8_decode(text + i, n);
        if (cp >= 0x3040 && cp <= 0x30FF) *kana = 1;
        if (cp >= 0x4E00 && cp <= 0x9FFF) *ideograph = 1;
        i += n;
    }
    return QX_STATUS_SUCCESS;
}

namespace {

// fold_typographic over the bytes [text, end): a character running past the
// end is refused as one cut short by a terminator is.
qx_status_t fold_span(const char *text, const char *end, char *buffer, int32_t *out_length, int measure) {
    // With measure set, it only counts the output bytes, and buffer may be null; otherwise it
    // writes them and adds a terminator. No replacement is longer than its source (U+1E9E goes
    // from 3 bytes to 2), so the output never exceeds the input.
    int32_t len = 0;
    for (const char *p = text; p < end;) {
        const int n = utf8_char_len(p);
        if (n == 0 || p + n > end) return push_bad_lead();
        const uint32_t cp = utf8_decode(p, n);
        char rep[4];
        int m = 0;
        // Example: U+2019 is 3 bytes and becomes one '\'', so the 6 bytes of "it’s" fold to 4.
        if (cp == 0x2019 || cp == 0x2018) rep[0] = '\'', m = 1;
        else if (cp == 0x2044) rep[0] = '/', m = 1;
        else if (cp == 0x301C || cp == 0xFF5E) rep[0] = '~', m = 1;
        else if (cp == 0x2013 || cp == 0x2012 || cp == 0x2212) rep[0] = '-', m = 1;
        else if (cp == 0x1E9E) m = utf8_encode(0xDF, rep);
        else memcpy(rep, p, (size_t)n), m = n;
        if (!measure) memcpy(buffer + len, rep, (size_t)m);
        len += m;
        p += n;
    }
    if (!measure) buffer[len] = '\0';
    *out_length = len;
    return QX_STATUS_SUCCESS;
}

}  // namespace

// buffer needs *out_length + 1 bytes, so callers first call with measure set to learn the size.
qx_status_t fold_typographic(const char *text, char *buffer, int32_t *out_length, int measure) {
    return fold_span(text, text + strlen(text), buffer, out_length, measure);
}

// Works on length bytes, which need not end in a terminator. The writing pass cannot fail, because
// the measuring pass already checked the same bytes.
qx_status_t fold_typographic_span_dup(const char *text, size_t length, char **out) {
    *out = nullptr;
    int32_t len = 0;
    qx_status_t st = fold_span(text, text + length, nullptr, &len, 1);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FOLD_TYPOGRAPHIC);
        return st;
    }
    char *buf = (char *)mem_calloc((size_t)len + 1, 1);
    if (!buf) {
        tn_out_of_memory();
        error_push_step(STEP_FOLD_TYPOGRAPHIC);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    fold_span(text, text + length, buf, &len, 0);
    *out = buf;
    return QX_STATUS_SUCCESS;
}

qx_status_t fold_typographic_dup(const char *text, char **out) {
    return fold_typographic_span_dup(text, strlen(text), out);
}

// Besides the full-width block, U+FF64 folds to ',' and U+301C to '~'.
uint32_t fold_fullwidth_char(uint32_t cp) {
    if (cp >= 0xFF01 && cp <= 0xFF5E) return cp - 0xFEE0;
    if (cp == 0xFF64) return ',';
    if (cp == 0x301C) return '~';
    return cp;
}

// The first pass rejects bad lead bytes and sizes the buffer. It counts U+FF64 and U+301C at their
// full width, so the buffer can be larger than the result; the zeros from mem_calloc terminate it
// either way.
qx_status_t fold_fullwidth(const char *text, char **out) {
    *out = nullptr;
    size_t len = 0;
    for (const char *p = text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) return push_bad_lead();
        const uint32_t cp = utf8_decode(p, n);
        len += (cp >= 0xFF01 && cp <= 0xFF5E) ? 1 : (size_t)n;
        p += n;
    }
    char *buf = (char *)mem_calloc(len + 1, 1);
    if (!buf) return tn_out_of_memory();
    size_t at = 0;
    // No lead-byte test is needed here, because the first pass already checked the same text.
    for (const char *p = text; *p;) {
        const int n = utf8_char_len(p);
        const uint32_t cp = utf8_decode(p, n), folded = fold_fullwidth_char(cp);
        if (folded != cp) at += (size_t)utf8_encode(folded, buf + at);
        else memcpy(buf + at, p, (size_t)n), at += (size_t)n;
        p += n;
    }
    *out = buf;
    return QX_STATUS_SUCCESS;
}

// Besides splitting Hangul syllables into compatibility jamo, it composes an ASCII letter followed
// by a combining mark. A 3-byte syllable can become three 3-byte jamo, so 9 bytes per input byte
// bounds every case.
qx_status_t hangul_decompose(const char *text, char **out) {
    *out = nullptr;
    const qx_vector<composition> &table = compositions();
    const size_t in_len = strlen(text);
    char *buf = (char *)mem_alloc(in_len * 9 + 1);
    if (!buf) return QX_STATUS_OUT_OF_MEMORY;
    size_t at = 0;
    uint32_t prev = 0;
    for (const char *p = text; *p;) {
        int n = utf8_char_len(p);
        if (n == 0) {  // an invalid byte is copied so the walk always advances
            buf[at++] = *p++;
            prev = 0;
            continue;
        }
        const uint32_t cp = utf8_decode(p, n);
        // A mark in U+0300..U+036F right after an ASCII letter replaces that letter. at-- drops
        // the base byte, and the composed point is written in its place. Example: "e" then U+0301
        // gives key 0x650301, which composes to U+00E9.
        if (cp >= 0x300 && cp <= 0x36F && p != text && prev >= 'A' && prev <= 'z') {
            const uint32_t key = prev << 16 | cp;
            bool hit = false;
            for (const auto &c : table)
                if (c.key == key) {
                    at--;
                    at += (size_t)utf8_encode(c.composed, buf + at);
                    hit = true;
                    break;
                }
            if (hit) {
                p += n;
                // Resetting prev keeps a second mark from composing onto the character just
                // composed.
                prev = 0;
                continue;
            }
        }
        if (n == 3 && cp >= 0xAC00 && cp <= 0xD7A3) {
            // 588 is 21 vowels times 28 finals. s / 588 picks the initial, (s % 588) / 28 the
            // vowel, and s % 28 the final. Example: U+AC01 gives s = 1, so initial 0, vowel 0,
            // final 1.
            const uint32_t s = cp - 0xAC00;
            for (const char *part : {HANGUL_INITIAL[s / 588], HANGUL_VOWEL[(s % 588) / 28], HANGUL_FINAL[s % 28]}) {
                memcpy(buf + at, part, strlen(part));
                at += strlen(part);
            }
        } else {
            memcpy(buf + at, p, (size_t)n);
            at += (size_t)n;
        }
        // A syllable also sets prev, but as a point above 'z', so a mark after it is copied as it
        // is.
        prev = cp;
        p += n;
    }
    buf[at] = '\0';
    // On a failed shrink the larger buffer is kept; it still holds the terminated result.
    char *shrunk = (char *)mem_realloc(buf, at + 1);
    *out = shrunk ? shrunk : buf;
    return QX_STATUS_SUCCESS;
}

// Builds both tables up front, turning an allocation failure during construction into a status
// rather than leaving it to the first lookup.
qx_status_t character_tables_make(void) {
    return tn_catch_out_of_memory([] {
        tables();
        compositions();
        return QX_STATUS_SUCCESS;
    });
}

// A language out of range falls back to LANG_EN. The pointers stay valid while the static tables
// live.
int32_t language_alphabet(uint32_t lang, const char *const **out) {
    if (lang >= LANG_COUNT) lang = LANG_EN;
    *out = tables().alphabet_ptrs[lang].data();
    return (int32_t)tables().alphabet_ptrs[lang].size();
}

// One byte goes by direct index, up to 8 bytes by packed key, and longer by a linear search; -1
// means absent. An out-of-range language falls back to LANG_EN.
int32_t alphabet_index(uint32_t lang, const char *ch, int len) {
    if (lang >= LANG_COUNT) lang = LANG_EN;
    const language_tables &t = tables();
    if (len == 1) return t.alphabet_byte[lang][(unsigned char)ch[0]];
    if (len < 1) return -1;
    if (len > 8) {
        // Matches only an entry equal to exactly those len bytes.
        for (size_t i = 0; i < t.alphabet[lang].size(); i++)
            if (t.alphabet[lang][i].compare(0, qx_string::npos, ch, (size_t)len) == 0) return (int32_t)i;
        return -1;
    }
    const auto found = t.alphabet_multi[lang].find(packed(ch, (size_t)len));
    return found == t.alphabet_multi[lang].end() ? -1 : found->second;
}

// When the pointer and size are one language's table, from language_alphabet, it takes the indexed
// lookup. Any other alphabet is searched linearly for the first exact byte match.
int32_t alphabet_position(const char *const *alphabet, int32_t size, const char *ch, int len) {
    const language_tables &t = tables();
    for (uint32_t l = 0; l < LANG_COUNT; l++)
        if (alphabet == t.alphabet_ptrs[l].data() && size == (int32_t)t.alphabet_ptrs[l].size())
            return alphabet_index(l, ch, len);
    for (int32_t i = 0; i < size; i++)
        if (strlen(alphabet[i]) == (size_t)len && memcmp(alphabet[i], ch, (size_t)len) == 0) return i;
    return -1;
}

