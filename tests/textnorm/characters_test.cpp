// Character helpers and the unit symbol trie.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/pipeline.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"
#include "textnorm/unit_trie.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/error_stack.h"

namespace {

std::string upper(const char *s) {
    char *c = strdup(s);
    EXPECT_EQ(utf8_upper_in_place(c), QX_STATUS_SUCCESS) << s;
    std::string out = c;
    free(c);
    return out;
}

TEST(Characters, UpperCase) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"straße", "STRASSE"}, {"ÿ", "Ÿ"}, {"÷", "÷"},       {"×", "×"}, {"ĺ", "ĺ"}, {"ạ", "Ạ"},
        {"été", "ÉTÉ"},        {"жук", "ЖУК"}, {"ё", "Ё"}, {"a1-b", "A1-B"},
    };
    for (const auto &c : cases) EXPECT_EQ(upper(c.first), c.second) << c.first;
}

// A lead byte whose sequence is cut short by the end of the string has no
// length: nothing reads past the terminator.
TEST(Characters, TruncatedSequencesAreInvalid) {
    struct Case {
        const char *text;
        int lead;  // offset of the cut sequence's lead byte
    };
    for (const Case &c : std::vector<Case>{{"\xC3", 0}, {"\xE2\x82", 0}, {"\xF0\x9F\x98", 0}, {"a\xE2", 1}}) {
        char *s = strdup(c.text);  // exact size: an over-read shows under AddressSanitizer
        EXPECT_EQ(utf8_char_len(s + c.lead), 0) << c.text;
        EXPECT_EQ(utf8_upper_in_place(s), QX_STATUS_INVALID_ARGUMENT) << c.text;
        int dash = 1;
        EXPECT_EQ(is_dash_char(c.lead, s, &dash), QX_STATUS_INVALID_ARGUMENT);
        int letters = 1;  // "a" first: the walk stops at the letter
        EXPECT_EQ(text_lacks_letters(LANG_EN, s, &letters), c.lead ? QX_STATUS_SUCCESS : QX_STATUS_INVALID_ARGUMENT);
        free(s);
    }
    EXPECT_EQ(utf8_char_len("\xE2\x82\xAC"), 3);
    EXPECT_EQ(utf8_char_len_strict("\xC3\x41"), 0);  // continuation byte missing
    EXPECT_EQ(utf8_char_len_strict("\xC0\x80"), 0);  // overlong
    EXPECT_TRUE(utf8_is_valid("CAFÉ €"));
    EXPECT_FALSE(utf8_is_valid("CAF\xC3"));
}

TEST(Characters, SymbolsPunctuationAndLetters) {
    int m = 0;
    int32_t len = -1;
    ASSERT_EQ(match_symbol_prefix(LANG_EN, "°C today", &m, &len), QX_STATUS_SUCCESS);
    EXPECT_TRUE(m);
    EXPECT_EQ(len, 3);
    ASSERT_EQ(match_symbol_prefix(LANG_EN, "° alone", &m, &len), QX_STATUS_SUCCESS);
    EXPECT_EQ(len, 2);
    ASSERT_EQ(match_symbol_prefix(LANG_IT, "%", &m, &len), QX_STATUS_SUCCESS);
    EXPECT_TRUE(m);
    ASSERT_EQ(match_symbol_prefix(LANG_JA, "\xEF\xBC\x85", &m, &len), QX_STATUS_SUCCESS);  // full-width %
    EXPECT_TRUE(m);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(match_symbol_prefix(9, "%", &m, &len), QX_STATUS_INVALID_ARGUMENT);

    struct P {
        uint32_t lang;
        const char *text;
        int expected;
    };
    for (const P &p : std::vector<P>{{LANG_EN, "!!", 0}, {LANG_EN, ".", 1}, {LANG_ES, "¿", 1}, {LANG_EN, "¿", 0},
                                     {LANG_KO, "'", 1}, {LANG_EN, "'", 0}, {LANG_JA, "。", 1}, {LANG_JA, "\"", 0}}) {
        int out = -1;
        ASSERT_EQ(is_punctuation(p.lang, p.text, &out), QX_STATUS_SUCCESS);
        EXPECT_EQ(out, p.expected) << p.lang << " " << p.text;
    }
    int lacks = -1;
    ASSERT_EQ(text_lacks_letters(LANG_DE, "KM²", &lacks), QX_STATUS_SUCCESS);
    EXPECT_EQ(lacks, 0);
    ASSERT_EQ(text_lacks_letters(LANG_KO, "KM²", &lacks), QX_STATUS_SUCCESS);
    EXPECT_EQ(lacks, 1);

    language_info info = {};
    strcpy(info.code, "en");
    for (const P &p : std::vector<P>{{0, "Abc", 1}, {0, "abc", 0}, {0, "'A", 0}, {0, "", 0}}) {
        int out = -1;
        ASSERT_EQ(is_spellable_letters(&info, p.text, &out), QX_STATUS_SUCCESS);
        EXPECT_EQ(out, p.expected) << p.text;
    }
}

TEST(Characters, FoldingAndDecomposition) {
    char *out = nullptr;
    ASSERT_EQ(hangul_decompose("한", &out), QX_STATUS_SUCCESS);
    EXPECT_STREQ(out, "ㅎㅏㄴ");
    mem_free(out);
    ASSERT_EQ(hangul_decompose("e\xCC\x81", &out), QX_STATUS_SUCCESS);
    EXPECT_STREQ(out, "é");
    mem_free(out);
    ASSERT_EQ(hangul_decompose("\xCC\x81x", &out), QX_STATUS_SUCCESS);
    EXPECT_STREQ(out, "\xCC\x81x");
    mem_free(out);
    ASSERT_EQ(fold_typographic_dup("it’s — ẞ –", &out), QX_STATUS_SUCCESS);
    EXPECT_STREQ(out, "it's — ß -");
    mem_free(out);
    // A span of a longer text folds as a copy of it would; a character the
    // span cuts in two is refused as a text cut short is.
    ASSERT_EQ(fold_typographic_span_dup("it’s — ẞ –", 6, &out), QX_STATUS_SUCCESS);
    EXPECT_STREQ(out, "it's");
    mem_free(out);
    EXPECT_EQ(fold_typographic_span_dup("it’s", 3, &out), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(fold_typographic_dup("it\xE2\x80", &out), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(fold_fullwidth("\xEF\xBC\xA1\xEF\xBD\xA4", &out), QX_STATUS_SUCCESS);  // Ａ､
    EXPECT_STREQ(out, "A,");
    mem_free(out);
}

// The table lookups that look at an entry's first byte before the rest answer
// as a whole comparison does: empty texts and entries, a shared first byte, a
// prefix either way, characters of several bytes.
TEST(Characters, EntryLookupsAnswerAsWholeComparisons) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"", ""},       {"", "A"},      {"A", ""},     {"MIL", "MIL"}, {"MIL", "MILLE"}, {"MILLE", "MIL"},
        {"MIL", "NIL"}, {"MIL", "MIA"}, {"€", "€"},    {"€", "₩"},     {"¥5", "¥"},      {"5", "€"},
    };
    for (const auto &c : cases) {
        const bool equal = strcmp(c.first, c.second) == 0;
        EXPECT_EQ(text_equals(c.first, c.second), equal) << c.first << " | " << c.second;
        EXPECT_EQ(text_equals(qx_string(c.first), c.second), equal) << c.first << " | " << c.second;
        const size_t n = strlen(c.second);
        const bool starts = strncmp(c.first, c.second, n) == 0;
        size_t length = 99;
        EXPECT_EQ(text_starts_with(c.first, c.second, &length), starts) << c.first << " | " << c.second;
        EXPECT_EQ(length, starts ? n : 99) << c.first << " | " << c.second;
    }
}

TEST(UnitTrie, LookupsAreCaseInsensitiveAndWhole) {
    struct Case {
        uint32_t lang;
        const char *text;
        int32_t index;
    };
    const std::vector<Case> cases = {
        {LANG_EN, "°C", 2}, {LANG_EN, "°", 0},   {LANG_EN, "°c", 2},   {LANG_EN, "NM", 97},  {LANG_DE, "km²", 23},
        {LANG_DE, "KM²", 23}, {LANG_DE, "Km²", 23}, {LANG_DE, "KM", 21}, {LANG_DE, "K", -1},   {LANG_DE, "KMH", -1},
        {LANG_DE, "EL", 91},  {LANG_PT, "mah", 91}, {LANG_PT, "ºC", -1}, {LANG_EN, "K€M", -1}, {LANG_FR, "KOPS", 78},
        {LANG_ES, "DL", 54},  {LANG_JA, "CC", 98},
    };
    for (const auto &c : cases) {
        const char *const *symbols = nullptr;
        const int32_t n = language_unit_symbols(c.lang, &symbols);
        unit_symbol_trie *trie = nullptr;
        ASSERT_EQ(unit_symbol_trie_build_n(c.lang, symbols, n, &trie), QX_STATUS_SUCCESS) << c.lang;
        int32_t index = -2;
        EXPECT_EQ(unit_symbol_trie_lookup(trie, c.text, &index), QX_STATUS_SUCCESS);
        EXPECT_EQ(index, c.index) << c.lang << " " << c.text;
        unit_symbol_trie_destroy(trie);
    }
    const char *const *symbols = nullptr;
    EXPECT_EQ(language_unit_symbols(LANG_EN, &symbols), 98);
    EXPECT_EQ(language_unit_symbols(LANG_FR, &symbols), 102);
    EXPECT_EQ(language_unit_symbols(LANG_ES, &symbols), 93);
    EXPECT_EQ(language_unit_symbols(LANG_JA, &symbols), 99);
    EXPECT_EQ(language_unit_symbols(LANG_PT, &symbols), 92);
}

// Japanese marks are folded before they are looked up: a failed allocation
// there is reported, not read as "no mark".
TEST(Characters, PunctuationTestReportsAFailedFold) {
    for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
        int out = -1;
        error_stack_begin_call();
        const qx_status_t st = f.run([&] { return is_punctuation(LANG_JA, "\xEF\xBC\x81", &out); });  // full-width !
        if (!f.fired()) {
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            EXPECT_EQ(out, 1);
            break;
        }
        EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << f.k();
    }
}

// A Korean syllable is in the inventory when every jamo it decomposes into
// is: a failed decomposition is reported (record 200), not read as a
// character outside it.
TEST(Characters, InventoryTestReportsAFailedDecomposition) {
    const language_rules *rules = language_rules_for(LANG_KO);
    ASSERT_NE(rules, nullptr);
    ASSERT_NE(rules->characters.in_inventory, nullptr);
    int failures = 0;
    for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
        bool known = false;
        error_stack_begin_call();
        const qx_status_t st =
            f.run([&] { return rules->characters.in_inventory(LANG_KO, "\xEC\x82\xBC", 3, &known); });  // 삼
        if (!f.fired()) {
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            EXPECT_TRUE(known);
            break;
        }
        // The decomposition's shrink may fail: the answer stands.
        if (st == QX_STATUS_SUCCESS) {
            EXPECT_TRUE(known) << f.k();
            EXPECT_TRUE(error_stack_messages().empty()) << f.k();
            continue;
        }
        failures++;
        EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << f.k();
        EXPECT_EQ(error_stack_messages().size(), 1u) << f.k();
    }
    EXPECT_GT(failures, 0);
}

TEST(UnitTrie, EveryAllocationFailureUnwinds) {
    const char *const *symbols = nullptr;
    const int32_t n = language_unit_symbols(LANG_EN, &symbols);
    for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
        unit_symbol_trie *trie = (unit_symbol_trie *)0x1;
        const qx_status_t st = f.run([&] { return unit_symbol_trie_build_n(LANG_EN, symbols, n, &trie); });
        if (!f.fired()) {
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            unit_symbol_trie_destroy(trie);
            break;
        }
        ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << f.k();
        EXPECT_EQ(trie, nullptr);
    }
}

// When the unit trie cannot be built, English, French, Spanish and Japanese,
// which build theirs in place, add the in-place step "22f5b00" to the stack;
// German, Italian, Portuguese and Korean, built by the 92-symbol builder, do
// not. Every allocation of the build fails once in turn.
TEST(UnitTrie, OnlyTheInPlaceBuildsAddTheirStep) {
    struct Case {
        const char *code;
        bool in_place;
    };
    const std::vector<Case> cases = {{"en", true}, {"de", false}, {"fr", true}, {"es", true},
                                     {"it", false}, {"pt", false}, {"ko", false}, {"ja", true}};
    for (const Case &c : cases) {
        language_extra extra = {};
        language_info info = {};
        snprintf(info.code, sizeof info.code, "%s", c.code);
        info.extra = &extra;
        int trie_failures = 0;
        for (int64_t k = 0;; k++) {
            error_stack_begin_call();
            language_binding *binding = nullptr;
            text_normalizer *tn = nullptr;
            mem_fail_after(k);
            const qx_status_t st = text_normalizer_build(&info, &binding, &tn);
            const bool fired = mem_failure_fired();
            mem_fail_after(-1);
            if (!fired) {
                ASSERT_EQ(st, QX_STATUS_SUCCESS) << c.code;
                text_normalizer_destroy(tn);
                language_binding_destroy(binding);
                break;
            }
            ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << c.code << " allocation " << k;
            char **stack = nullptr;
            int32_t depth = 0;
            ASSERT_EQ(qx_get_error_stack(&stack, &depth), QX_STATUS_SUCCESS);
            std::string messages;
            for (int32_t i = 0; i < depth; i++) messages += std::string(stack[i]) + "\n";
            qx_free_error_stack(stack);
            if (messages.find("71d6220") == std::string::npos) continue;
            trie_failures++;
            EXPECT_EQ(messages.find("22f5b00") != std::string::npos, c.in_place) << c.code << "\n" << messages;
            EXPECT_NE(messages.find("9ef2f13"), std::string::npos) << c.code << "\n" << messages;
        }
        EXPECT_GT(trie_failures, 0) << c.code;
    }
}

}  // namespace
