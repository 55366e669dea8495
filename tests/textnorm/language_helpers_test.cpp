// Helpers kept for the other languages' rules: digit groups, operator words,
// Korean number words, times of day, ordinals, years and the Italian article.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/european/french/french.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/language_helpers.h"

namespace {

// Tokens as the rules see them: text, class, followed by a space or not.
struct Spec {
    // Text of the token, given in any case; list_of copies it into a new token and upper-cases
    // only the token's original_text.
    const char *text;
    // One of the CLASS_ constants below, a language class such as DE_CLASS_MONEY, or a bare
    // number.
    uint32_t token_class;
    // Passed to token_new as its space-after flag, which the merge rules treat as a boundary.
    bool space_after;
};

// The classes the cases give their tokens.
const uint32_t NONE = CLASS_NONE, WORD = CLASS_WORD, MARK = CLASS_PUNCTUATION, NUMBER = CLASS_CARDINAL,
               MINUS = CLASS_NEGATIVE;

// Builds a list in the order of the specs. Failures are reported with EXPECT, so the test goes on
// after one; the caller frees the list with token_list_free.
token_list *list_of(const std::vector<Spec> &specs) {
    token_list *l = nullptr;
    EXPECT_EQ(token_list_new(&l), QX_STATUS_SUCCESS);
    for (const Spec &s : specs) {
        norm_token *t = nullptr;
        // The span runs from byte 0 to the last byte index of the text, e.g. 0..2 for "234"; every
        // spec text in this file is non-empty.
        EXPECT_EQ(token_new(0, (int32_t)strlen(s.text) - 1, s.text, 0, 0, s.space_after, &t), QX_STATUS_SUCCESS);
        utf8_upper_in_place(t->original_text);
        t->token_class = s.token_class;
        token_list_push(l, t);
    }
    return l;
}

// Collects each token's text from head along next, so the test sees the list after merges have
// removed or rewritten tokens.
std::vector<std::string> texts(const token_list *l) {
    std::vector<std::string> out;
    for (const norm_token *t = l->head; t; t = t->next) out.push_back(t->text);
    return out;
}

// The merged token keeps the class of its first part; the second class is ignored.
uint32_t first_class(uint32_t first, uint32_t) { return first; }
// Only a lone "." counts as a group separator for these callbacks.
bool period(const char *text) { return strcmp(text, ".") == 0; }
// Class chooser, separator test and a null third callback, handed to join_number_groups_with
// together with DE_NUMBER_GROUPS.
const merge_callbacks GROUPS = {first_class, period, nullptr};

TEST(LanguageHelpers, DigitGroups) {
    struct Case {
        std::vector<Spec> tokens;
        std::vector<std::string> after;
    };
    // Expected results: "1.234.567" becomes "1234567". A group of two digits ("23") or a lead of
    // four ("1234") leaves every token apart. A minus or money token may lead, "-12.345" giving
    // "-12345". After "(" only the digits join: "(", "1345".
    const std::vector<Case> cases = {
        {{{"1", NUMBER, false}, {".", MARK, false}, {"234", NUMBER, false}, {".", MARK, false}, {"567", NUMBER, false}},
         {"1234567"}},
        {{{"1", NUMBER, false}, {".", MARK, false}, {"23", NUMBER, false}, {".", MARK, false}, {"567", NUMBER, false}},
         {"1", ".", "23", ".", "567"}},
        {{{"1234", NUMBER, false}, {".", MARK, false}, {"567", NUMBER, false}}, {"1234", ".", "567"}},
        // A separator right after a boundary starts no number.
        {{{"1", NUMBER, true}, {".", MARK, false}, {"234", NUMBER, false}, {".", MARK, false}, {"567", NUMBER, false}},
         {"1", ".", "234", ".", "567"}},
        {{{"X", WORD, true}, {".", MARK, false}, {"180", NUMBER, false}}, {"X", ".", "180"}},
        {{{"(", MARK, false}, {".", MARK, false}, {"180", NUMBER, false}}, {"(", ".", "180"}},
        {{{"-12", MINUS, false}, {".", MARK, false}, {"345", NUMBER, false}}, {"-12345"}},
        {{{"€12", DE_CLASS_MONEY, false}, {".", MARK, false}, {"345", NUMBER, false}}, {"€12345"}},
        {{{"€1234", DE_CLASS_MONEY, false}, {".", MARK, false}, {"345", NUMBER, false}}, {"€1234", ".", "345"}},
        {{{"(", MARK, false}, {"1", NUMBER, false}, {".", MARK, false}, {"345", NUMBER, false}}, {"(", "1345"}},
    };
    for (const Case &c : cases) {
        token_list *l = list_of(c.tokens);
        // The walk starts from the tail and is given the list, so merges can unlink tokens from
        // it.
        ASSERT_EQ(join_number_groups_with(&DE_NUMBER_GROUPS, &GROUPS, l->tail, l), QX_STATUS_SUCCESS);
        // The first token's text is streamed with any failure to show which case it was.
        EXPECT_EQ(texts(l), c.after) << c.tokens[0].text;
        token_list_free(l);
    }
    // A money group whose currency sign is not valid UTF-8.
    token_list *l = list_of({{"\xE2\x82", DE_CLASS_MONEY, false}, {".", MARK, false}, {"345", NUMBER, false}});
    // The lead's bytes are not valid UTF-8, so the call returns QX_STATUS_INVALID_ARGUMENT instead
    // of merging.
    EXPECT_EQ(join_number_groups_with(&DE_NUMBER_GROUPS, &GROUPS, l->tail, l), QX_STATUS_INVALID_ARGUMENT);
    token_list_free(l);
    // German brings its own merge callbacks.
    l = list_of({{"1", NUMBER, false}, {".", MARK, false}, {"345", NUMBER, false}});
    // The German wrapper needs no callbacks from the caller and joins "1.345" like the generic
    // call above.
    EXPECT_EQ(de_join_number_groups(l->tail, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"1345"}));
    token_list_free(l);
    // Korean: a comma after a word and a blank starts no number (X ,180).
    l = list_of({{"X", WORD, true}, {",", MARK, false}, {"180", NUMBER, false}});
    // The lead "X" has a space after it, so the comma starts no group and all three tokens stay.
    EXPECT_EQ(ko_join_number_groups(l->tail, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"X", ",", "180"}));
    token_list_free(l);
    // Japanese groups are separated by "," or "、".
    l = list_of({{"1", NUMBER, false}, {"、", MARK, false}, {"345", NUMBER, false}});
    // The ideographic comma separates groups like ",", so "1、345" becomes "1345".
    EXPECT_EQ(ja_join_number_groups(l->tail, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"1345"}));
    token_list_free(l);
    // Portuguese groups are separated by ".".
    l = list_of({{"1", NUMBER, false}, {".", MARK, false}, {"345", NUMBER, false}});
    // Portuguese uses "." as its separator, so "1.345" joins to "1345".
    EXPECT_EQ(pt_join_number_groups(l->tail, l), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"1345"}));
    token_list_free(l);
}

// Each matcher looks at the head token and following ones and reports a symbol and a count of
// tokens. Both come back even when it returns false: "MAIS casa" yields "+" and 1, yet does not
// apply.
TEST(LanguageHelpers, OperatorWords) {
    struct Case {
        std::vector<Spec> tokens;
        bool (*match)(const norm_token *, const char **, int32_t *);
        const char *symbol;
        int32_t count;
        bool applies;
    };
    const std::vector<Case> cases = {
        {{{"MULTIPLICADO", NONE, true}, {"POR", NONE, true}, {"3", NUMBER, false}},
         pt_match_operator_word, "\xC3\x97", 2, true},
        {{{"MAIS", NONE, true}, {"casa", WORD, false}}, pt_match_operator_word, "+", 1, false},
        {{{"É", NONE, true}, {"IGUAL", NONE, true}, {"A", NONE, true}, {"5", NUMBER, false}},
         pt_match_operator_word, "=", 3, true},
        {{{"POR", NONE, true}, {"CIENTO", NONE, false}}, es_match_operator_word, "%", 1, true},
        {{{"IGUAL", NONE, false}}, es_match_operator_word, nullptr, 0, false},
        {{{"DIVIDIDO", NONE, true}, {"ENTRE", NONE, true}, {"2", NUMBER, false}}, es_match_operator_word, "/", 2, true},
        {{{"DIVISO", NONE, true}, {"2", NUMBER, false}}, it_match_operator_word, "/", 1, true},
        {{{"MOLTIPLICATO", NONE, false}}, it_match_operator_word, nullptr, 0, false},
        {{{"POUR", NONE, true}, {"CENT", NONE, false}}, fr_match_operator_word, "%", 1, true},
        {{{"FOIS", NONE, true}, {"2", NUMBER, false}}, fr_match_operator_word, "\xC3\x97", 1, true},
        {{{"maison", WORD, false}}, fr_match_operator_word, nullptr, 0, false},
    };
    for (const Case &c : cases) {
        token_list *l = list_of(c.tokens);
        // The sentinels differ from every expected value, so each case proves the matcher wrote
        // both outputs, a null symbol included.
        const char *symbol = "unset";
        int32_t count = -1;
        EXPECT_EQ(c.match(l->head, &symbol, &count), c.applies) << c.tokens[0].text;
        if (c.symbol) {
            EXPECT_STREQ(symbol, c.symbol) << c.tokens[0].text;
        } else {
            EXPECT_EQ(symbol, nullptr) << c.tokens[0].text;
        }
        EXPECT_EQ(count, c.count) << c.tokens[0].text;
        token_list_free(l);
    }
}

// Each case gives the parsed value, a power (-1 when there is none) and the bytes consumed. Hangul
// syllables take three UTF-8 bytes, so four syllables read whole give length 12.
TEST(LanguageHelpers, KoreanNumberWords) {
    struct Case {
        const char *text;
        bool found;
        int64_t value;
        int32_t power, length;
    };
    for (const Case &c : std::vector<Case>{{"삼천오백", true, 3500, -1, 12},
                                           {"이십삼만", true, 23, 4, 12},
                                           {"만", true, 0, 4, 3},
                                           {"백천", true, 100, -1, 3},
                                           {"영", true, 0, -1, 3},
                                           {"사과", true, 4, -1, 3},
                                           {"abc", false, 0, -1, 0}}) {
        // Sentinels unlike any expected value; even the failing "abc" case must write 0, -1 and 0.
        int64_t v = -1;
        int32_t p = -2, n = -1;
        EXPECT_EQ(ko_parse_number_word(c.text, &v, &p, &n), c.found) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(p, c.power) << c.text;
        EXPECT_EQ(n, c.length) << c.text;
    }
}

// Expected phrases depend on the hour text and the afternoon flag: Spanish "3" gives "DE LA
// MADRUGADA", while "30" with the flag gives "PM"; French non-digit "x" gives "AM".
TEST(LanguageHelpers, TimesOfDay) {
    struct Case {
        qx_status_t (*fn)(const norm_token *, int32_t, int, char **);
        const char *hour;
        int afternoon;
        const char *phrase;
    };
    for (const Case &c : std::vector<Case>{{es_time_of_day, "3", 0, "DE LA MADRUGADA"},
                                           {es_time_of_day, "15", 0, "DE LA TARDE"},
                                           {es_time_of_day, "0", 0, "DE LA NOCHE"},
                                           {es_time_of_day, "9", 0, "DE LA MAÑANA"},
                                           {es_time_of_day, "30", 1, "PM"},
                                           {fr_time_of_day, "9", 0, "DU MATIN"},
                                           {fr_time_of_day, "9", 1, "DE L'APRÈS-MIDI"},
                                           {fr_time_of_day, "x", 0, "AM"}}) {
        // The function gets the head token "a", with the hour token following it.
        token_list *l = list_of({{"a", WORD, true}, {c.hour, 4, false}});
        char *out = nullptr;
        ASSERT_EQ(c.fn(l->head, 2, c.afternoon, &out), QX_STATUS_SUCCESS);
        EXPECT_STREQ(out, c.phrase) << c.hour;
        // Each phrase is heap memory owned by the caller and freed with mem_free.
        mem_free(out);
        token_list_free(l);
    }
}

// Stand-ins for the languages' number words (their own issues bring them).
qx_status_t small_words(const char *const *words, const char *digits, int measure, int32_t *length, char **out) {
    // atoi reads the leading digits. A value outside 0..99 or with a null table entry yields "?".
    const int v = atoi(digits);
    const char *w = v >= 0 && v < 100 && words[v] ? words[v] : "?";
    // Measure pass: adds the word's byte count to *length and allocates nothing.
    if (measure) {
        *length += (int32_t)strlen(w);
        return QX_STATUS_SUCCESS;
    }
    *out = (char *)mem_calloc((size_t)*length + 1, 1);
    if (!*out) return QX_STATUS_OUT_OF_MEMORY;
    memcpy(*out, w, strlen(w));
    return QX_STATUS_SUCCESS;
}
// Only entries 0 to 3, 20, 21 and 30 have words; the rest render "?".
const char *ES[100] = {"CERO", "UNO", "DOS", "TRES", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      "VEINTE", "VEINTIUNO", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      "TREINTA"};
// All null until OrdinalsAndYears fills 5, 19 and 84 before its year cases.
const char *DE[100] = {};
// Adapters matching the number-word callback type; the int64_t argument is dropped.
qx_status_t es_words(const char *d, int64_t, int m, int32_t *l, char **o) { return small_words(ES, d, m, l, o); }
qx_status_t de_words(const char *d, int64_t, int m, int32_t *l, char **o) { return small_words(DE, d, m, l, o); }

TEST(LanguageHelpers, OrdinalsAndYears) {
    struct Case {
        const char *text;
        int32_t gender;
        const char *words;
    };
    // "2º" and "01" return success with no output, which must stay null. Gender 2 gives feminine
    // words, and "21" gives two of them.
    for (const Case &c : std::vector<Case>{{"1ER", 0, "PRIMER"},
                                           {"3er", 0, "TERCER"},
                                           {"2º", 0, nullptr},
                                           {"20", 0, "VIGÉSIMO"},
                                           {"21", 2, "VIGÉSIMA PRIMERA"},
                                           {"30", 2, "TRIGÉSIMA"},
                                           {"01", 0, nullptr}}) {
        char *out = nullptr;
        ASSERT_EQ(ordinal_words_with(&ES_ORDINAL_RULES, es_words, c.text, c.gender, &out), QX_STATUS_SUCCESS);
        if (c.words) {
            EXPECT_STREQ(out, c.words) << c.text;
        } else {
            EXPECT_EQ(out, nullptr) << c.text;
        }
        mem_free(out);
    }
    // The expected years join the words for the first two digits, HUNDERT and, unless they are 00,
    // the last two: 19 and 84 for "1984", 19 and 5 for "1905".
    DE[19] = "NEUNZEHN";
    DE[84] = "VIERUNDACHTZIG";
    DE[5] = "FÜNF";
    for (const auto &c : std::vector<std::pair<const char *, const char *>>{
             {"1984", "NEUNZEHNHUNDERTVIERUNDACHTZIG"}, {"1900", "NEUNZEHNHUNDERT"}, {"1905", "NEUNZEHNHUNDERTFÜNF"}}) {
        token_list *l = list_of({{c.first, 4, false}});
        char *out = nullptr;
        ASSERT_EQ(year_words_with(de_words, l->head, &out), QX_STATUS_SUCCESS);
        EXPECT_STREQ(out, c.second) << c.first;
        mem_free(out);
        token_list_free(l);
    }
}

TEST(LanguageHelpers, ItalianArticle) {
    static const char *const FEMININE[] = {"AMICA", "CASA"};
    static const char *const OTHERS[] = {"LIBRO", "STUDENTE"};
    // Two feminine words, two others and an empty third list; the test words are lower-case while
    // the lists are upper-case.
    gender_lexicon lexicon = {{2, 2, 0}, {FEMININE, OTHERS, nullptr}};
    language_analyser italian = {};
    italian.lexicon = &lexicon;
    struct Case {
        const char *word;
        int negative;
        const char *article;
        int elided;
    };
    // "zaino", in no list, gets "UNO"; "amica" gets the elided "UN'" with elided set to 1, and
    // "casa" the full "UNA".
    for (const Case &c : std::vector<Case>{{"studente", 0, "UNO", 0},
                                           {"amica", 0, "UN'", 1},
                                           {"casa", 0, "UNA", 0},
                                           {"libro", 1, "MENO UN", 0},
                                           {"zaino", 0, "UNO", 0}}) {
        // The article starts as a heap string and must come back replaced, freed afterwards by
        // mem_free.
        char *article = mem_strdup("old");
        int elided = -1;
        ASSERT_EQ(it_indefinite_article(&italian, c.word, c.negative, &article, &elided), QX_STATUS_SUCCESS);
        EXPECT_STREQ(article, c.article) << c.word;
        EXPECT_EQ(elided, c.elided) << c.word;
        mem_free(article);
    }
    // No lexicon knows no word: the article of an unknown one.
    language_analyser without = {};
    for (const Case &c : std::vector<Case>{{"casa", 0, "UN", 0}, {"studente", 1, "MENO UNO", 0}}) {
        char *article = nullptr;
        int elided = -1;
        ASSERT_EQ(it_indefinite_article(&without, c.word, c.negative, &article, &elided), QX_STATUS_SUCCESS);
        EXPECT_STREQ(article, c.article) << c.word;
        EXPECT_EQ(elided, c.elided) << c.word;
        mem_free(article);
    }
}

}  // namespace
