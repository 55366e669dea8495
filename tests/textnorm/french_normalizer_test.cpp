// French text normalisation: spoken words to written form through the whole
// pipeline and through qx-textnorm, the streaming property, number words,
// the finish and join-state passes, and random input.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/french/french.h"
#include "textnorm/rules.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

struct Row {
    const char *spoken;
    const char *written;
    // Each output word as text:first-last, the 1-based input words it spans.
    std::vector<std::string> spans;
};

const std::vector<Row> ROWS = {
    {"DEUX MILLE VINGT ET UN", "2021", {"2021:1-5"}},
    {"QUATRE-VINGT-DIX-SEPT", "97", {"97:1-1"}},
    {"VINGT DEUX", "20 2", {"20:1-1", "2:2-2"}},
    {"CINQ POUR CENT", "5 %", {"5:1-1", "%:2-2"}},
    {"NUM\xC3\x89RO SEPT", "n\xC2\xBA 7", {"n\xC2\xBA:1-1", "7:2-2"}},
    {"MILLE", "1000", {"1000:1-1"}},
    {"DEUX CENT MILLE TROIS CENT QUATRE", "200304", {"200304:1-6"}},
    // Multipliers of one number descend.
    {"TROIS MILLIONS DEUX MILLE", "3002000", {"3002000:1-4"}},
    {"DEUX CENT TROIS CENT", "203 100", {"203:1-3", "100:4-4"}},
    {"MILLE MILLE", "1000 1000", {"1000:1-1", "1000:2-2"}},
    {"DEUX MILLIARDS BILLION", "2000000000 1000000000000", {"2000000000:1-2", "1000000000000:3-3"}},
    {"Z\xC3\x89RO VIRGULE CINQ", "0,5", {"0,5:1-3"}},
    {"DEUX PLUS TROIS \xC3\x89GALE CINQ", "2 + 3 = 5", {"2:1-1", "+:2-2", "3:3-3", "=:4-4", "5:5-5"}},
    {"SIX MULTIPLI\xC3\x89 PAR SEPT", "6 \xC3\x97 7", {"6:1-1", "\xC3\x97:2-2", "7:3-4"}},
    {"HUIT DIVIS\xC3\x89 PAR DEUX", "8 / 2", {"8:1-1", "/:2-2", "2:3-4"}},
    {"DIX MOINS QUATRE FONT SIX", "10 - 4 = 6", {"10:1-1", "-:2-2", "4:3-3", "=:4-4", "6:5-5"}},
    {"UN SUR DEUX", "1 / 2", {"1:1-1", "/:2-2", "2:3-3"}},
    {"UN CHAT", "UN CHAT", {"UN:1-1", "CHAT:2-2"}},
    {"DEUX ET TROIS", "2 ET 3", {"2:1-1", "ET:2-2", "3:3-3"}},
    // Hyphenated forms that are no number words.
    {"QUATRE-VINGTS", "QUATRE-VINGTS", {"QUATRE-VINGTS:1-1"}},
    {"VINGT-ET-UN", "VINGT-ET-UN", {"VINGT-ET-UN:1-1"}},
    {"SOIXANTE-ET-ONZE", "SOIXANTE-ET-ONZE", {"SOIXANTE-ET-ONZE:1-1"}},
    {"QUATRE-VINGT-UN", "QUATRE-VINGT-UN", {"QUATRE-VINGT-UN:1-1"}},
    {"SOIXANTE-", "SOIXANTE-", {"SOIXANTE-:1-1"}},
    {"SOIXANTE-DOUZE CHATS", "72 CHATS", {"72:1-1", "CHATS:2-2"}},
    // After a tens word only a one continues the number.
    {"SOIXANTE ET ONZE", "60 ET 11", {"60:1-1", "ET:2-2", "11:3-3"}},
    {"QUATRE-VINGT UN", "81", {"81:1-2"}},
    {"VINGT UN", "21", {"21:1-2"}},
    {"DEUX QUATRE-VINGT-DIX-NEUF", "2 99", {"2:1-1", "99:2-2"}},
    {"CENT", "CENT", {"CENT:1-1"}},
    {"UN", "UN", {"UN:1-1"}},
    {"UNE", "UNE", {"UNE:1-1"}},
    {"TROIS", "3", {"3:1-1"}},
    {"Z\xC3\x89RO", "0", {"0:1-1"}},
    {"CENT CENT", "100 100", {"100:1-1", "100:2-2"}},
    {"CENT DEUX CENT", "102 100", {"102:1-2", "100:3-3"}},
    {"MILLE DIX-SEPT CENT", "1017 100", {"1017:1-2", "100:3-3"}},
    {"DIX-SEPT CENT", "1700", {"1700:1-2"}},
    {"POUR CENT", "POUR CENT", {"POUR:1-1", "CENT:2-2"}},
    {"DEUX FOIS", "2 FOIS", {"2:1-1", "FOIS:2-2"}},
    {"DEUX FOIS TROIS", "2 \xC3\x97 3", {"2:1-1", "\xC3\x97:2-2", "3:3-3"}},
    {"DEUX MULTIPLI\xC3\x89 PAR", "2 MULTIPLI\xC3\x89 PAR", {"2:1-1", "MULTIPLI\xC3\x89:2-2", "PAR:3-3"}},
    {"DEUX MULTIPLI\xC3\x89 PAR CHAT", "2 MULTIPLI\xC3\x89 PAR CHAT",
     {"2:1-1", "MULTIPLI\xC3\x89:2-2", "PAR:3-3", "CHAT:4-4"}},
    {"VIRGULE", "VIRGULE", {"VIRGULE:1-1"}},
    {"DEUX VIRGULE CHAT", "2 VIRGULE CHAT", {"2:1-1", "VIRGULE:2-2", "CHAT:3-3"}},
    {"DEUX VIRGULE CINQ SIX", "2,56", {"2,56:1-4"}},
    {"UN VIRGULE CINQ", "1,5", {"1,5:1-3"}},
    {"NUM\xC3\x89RO", "NUM\xC3\x89RO", {"NUM\xC3\x89RO:1-1"}},
    {"NUM\xC3\x89RO CHAT", "NUM\xC3\x89RO CHAT", {"NUM\xC3\x89RO:1-1", "CHAT:2-2"}},
    {"ESPERLUETTE", "&", {"&:1-1"}},
    {"ROCK ESPERLUETTE ROLL", "ROCK & ROLL", {"ROCK:1-1", "&:2-2", "ROLL:3-3"}},
    {"DEUX ET Z\xC3\x89RO", "2 ET 0", {"2:1-1", "ET:2-2", "0:3-3"}},
    {"UN UN", "1 1", {"1:1-1", "1:2-2"}},
    {"LES DEUX", "LES DEUX", {"LES:1-1", "DEUX:2-2"}},
    {"LES DEUX PLUS UN", "LES 2 + 1", {"LES:1-1", "2:2-2", "+:3-3", "1:4-4"}},
    {"UN PLUS UN", "1 + 1", {"1:1-1", "+:2-2", "1:3-3"}},
    // Words are copied as fed; number words of any case are read.
    {"deux mille un chat", "2001 chat", {"2001:1-3", "chat:4-4"}},
    {"Vingt et une", "21", {"21:1-3"}},
    // Neighbours missing at either end of the list.
    {"PAR", "PAR", {"PAR:1-1"}},
    {"DEUX ET", "2 ET", {"2:1-1", "ET:2-2"}},
    {"DEUX POUR", "2 POUR", {"2:1-1", "POUR:2-2"}},
    {"VIRGULE CINQ", ",5", {",5:1-2"}},
    {"PLUS DEUX", "PLUS 2", {"PLUS:1-1", "2:2-2"}},
    {"CAF\xC3\x89 DEUX", "CAF\xC3\x89 2", {"CAF\xC3\x89:1-1", "2:2-2"}},
};

std::vector<std::string> spans_of(const Result &r) {
    std::vector<std::string> out;
    for (const Word &w : r.words) {
        char buf[64];
        snprintf(buf, sizeof buf, ":%g-%g", (double)w.start, (double)w.end - 0.5);
        out.push_back(w.text + buf);
    }
    return out;
}

TEST(FrenchInverse, TableThroughThePipeline) {
    Normalizer n("fr");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (const Row &row : ROWS) {
        const std::vector<Word> words = words_of(row.spoken);
        Result r = n.run(words, {});
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.spoken;
        EXPECT_EQ(r.text, row.written) << row.spoken;
        EXPECT_EQ(spans_of(r), row.spans) << row.spoken;
    }
}

// One word per call, all at once, and every split into two steps give the
// same text and the same word spans.
TEST(FrenchInverse, StreamingSplitsGiveTheSameResult) {
    Normalizer n("fr");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (const Row &row : ROWS) {
        const std::vector<Word> words = words_of(row.spoken);
        const Result whole = n.run(words, {});
        ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << row.spoken;
        std::vector<std::vector<size_t>> splits = {std::vector<size_t>(words.size(), 1)};
        for (size_t k = 0; k <= words.size(); k++) splits.push_back({k});
        for (size_t k = 1; k + 1 < words.size(); k++) splits.push_back({k, 1});
        for (const auto &steps : splits) {
            const Result r = n.run(words, steps);
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.spoken;
            EXPECT_EQ(r.text, whole.text) << row.spoken << " split " << steps.size() << "/" << steps[0];
            EXPECT_EQ(r.words, whole.words) << row.spoken << " split " << steps.size() << "/" << steps[0];
        }
    }
}

// The tool next to this test's build tree.
std::string tool_path() {
    char self[PATH_MAX] = {0};
    const ssize_t k = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string p = k > 0 ? std::string(self, (size_t)k) : std::string();
    p = p.substr(0, p.rfind('/'));
    return p + "/../tools/textnorm/qx-textnorm";
}

// Every row through qx-textnorm, one line each in a single run, so a line's
// words can never be charged to the next line.
TEST(FrenchInverse, TableThroughTheTool) {
    const std::string input = testing::TempDir() + "qx_fr_rows.txt";
    FILE *f = fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const Row &row : ROWS) fprintf(f, "%s\n", row.spoken);
    fclose(f);
    const std::string cmd = tool_path() + " --lang fr < " + input;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[4096];
    for (const Row &row : ROWS) {
        ASSERT_NE(fgets(line, sizeof line, p), nullptr) << row.spoken;
        std::string expect = std::string(row.written) + "\t";
        for (size_t i = 0; i < row.spans.size(); i++) {
            std::string s = row.spans[i];
            s[s.rfind(':')] = '@';
            expect += (i ? " " : "") + s;
        }
        EXPECT_EQ(std::string(line), expect + "\n") << row.spoken;
    }
    EXPECT_EQ(fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(pclose(p), 0);
    remove(input.c_str());
}

TEST(FrenchNumberWords, DigitsReadAloud) {
    struct Case {
        const char *digits;
        int64_t mode;
        const char *words;
    };
    const int64_t F = 2, M = 3, BY_DIGIT = (int64_t)1 << 32, NO_PLURAL = (int64_t)1 << 48;
    const std::vector<Case> cases = {
        {"0", M, "Z\xC3\x89RO"},
        {"00", M, "Z\xC3\x89RO Z\xC3\x89RO"},
        {"007", M, "Z\xC3\x89RO Z\xC3\x89RO SEPT"},
        {"1", M, "UN"},
        {"1", F, "UNE"},
        {"10", M, "DIX"},
        {"19", M, "DIX-NEUF"},
        {"20", M, "VINGT"},
        {"21", M, "VINGT ET UN"},
        {"21", F, "VINGT ET UNE"},
        {"22", M, "VINGT DEUX"},
        {"70", M, "SOIXANTE-DIX"},
        {"75", M, "SOIXANTE-DIX CINQ"},
        {"99", M, "QUATRE-VINGT-DIX NEUF"},
        {"101", M, "CENT UN"},
        {"200", M, "DEUX CENTS"},
        {"200", M | NO_PLURAL, "DEUX CENT"},
        {"1001", M, "MILLE UN"},
        {"2021", M, "DEUX MILLE VINGT ET UN"},
        {"2200", M, "DEUX MILLE DEUX CENTS"},
        {"21000", F, "VINGT ET UN MILLE"},
        {"200000", M, "DEUX CENT MILLE"},
        {"300000", M, "TROIS CENT MILLE"},
        {"1000000", M, "UN MILLION"},
        {"3000000", M, "TROIS MILLION"},
        {"999999999999999", M,
         "NEUF CENT QUATRE-VINGT-DIX NEUF BILLION NEUF CENT QUATRE-VINGT-DIX NEUF MILLIARD NEUF CENT "
         "QUATRE-VINGT-DIX NEUF MILLION NEUF CENT QUATRE-VINGT-DIX NEUF MILLE NEUF CENT QUATRE-VINGT-DIX NEUF"},
        {"1000000000000000", M, "UN Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO "
                                "Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO "
                                "Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO"},
        {"21", M | BY_DIGIT, "DEUX UN"},
        {"12", F | BY_DIGIT, "UNE DEUX"},
        {"", M, ""},
        {"-5", M, ""},
        {"1a", M, ""},
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        ASSERT_EQ(number_to_words_run(fr_number_to_words, c.digits, c.mode, &out), QX_STATUS_SUCCESS) << c.digits;
        ASSERT_NE(out, nullptr) << c.digits;
        EXPECT_STREQ(out, c.words) << c.digits << " mode " << c.mode;
        mem_free(out);
    }
    // A fill call given less room than the words need writes no further.
    int32_t length = 4;
    char *out = nullptr;
    ASSERT_EQ(fr_number_to_words("2021", 3, 0, &length, &out), QX_STATUS_SUCCESS);
    EXPECT_STREQ(out, "DEUX");
    mem_free(out);
}

TEST(FrenchNumberWords, WordValues) {
    struct Case {
        const char *word;
        int value;
    };
    const std::vector<Case> cases = {
        {"UN", 1},           {"UNE", 1},          {"DIX-NEUF", 19},          {"VINGT", 20},
        {"VINGT-DEUX", 22},  {"TRENTE-NEUF", 39}, {"CINQUANTE-CINQ", 55},    {"SOIXANTE", 60},
        {"SOIXANTE-DEUX", 62}, {"SOIXANTE-DIX", 70}, {"SOIXANTE-QUINZE", 75}, {"SOIXANTE-DIX-NEUF", 79},
        {"QUATRE-VINGT", 80}, {"QUATRE-VINGT-TROIS", 83}, {"QUATRE-VINGT-DIX", 90}, {"QUATRE-VINGT-ONZE", 91},
        {"QUATRE-VINGT-DIX-SEPT", 97}, {"VINGT-UN", 0}, {"VINGT-ET-UN", 0},
        {"QUATRE-VINGTS", 0}, {"QUATRE-VINGT-UN", 0}, {"SOIXANTE-", 0}, {"SOIXANTE-DEUX-DIX", 0},
        {"TRENTE-DIX", 0},   {"CENT", 0},         {"", 0},                   {"VINGTAINE", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(fr_small_number_value(c.word), c.value) << c.word;
}

TEST(FrenchRuleSet, MergeCallbacks) {
    EXPECT_TRUE(fr_is_group_separator("."));
    EXPECT_FALSE(fr_is_group_separator(","));
    EXPECT_FALSE(fr_is_group_separator(".5"));
    EXPECT_EQ(fr_merged_class(4, 7), 7u);
    EXPECT_EQ(fr_merged_class(5, 7), 8u);
    EXPECT_EQ(fr_merged_class(4, 25), 25u);
    EXPECT_EQ(fr_merged_class(9, 25), 27u);
    EXPECT_EQ(fr_merged_class(9, 4), 9u);
    EXPECT_TRUE(fr_classes_joinable(1, 4));
    EXPECT_TRUE(fr_classes_joinable(40, 4));
    EXPECT_TRUE(fr_classes_joinable(34, 40));
    EXPECT_FALSE(fr_classes_joinable(34, 4));
}

// Spelled-out tokens become one token per character (a two-byte letter whole,
// digits apart), and the join-state pass follows the class alone.
TEST(FrenchRuleSet, FinishPassSpellsOutAndJoinStatesFollowTheClass) {
    struct Case {
        const char *text;
        uint32_t token_class;
        int32_t table_index;
        std::vector<std::string> pieces;
        std::vector<uint32_t> classes;
    };
    const std::vector<Case> cases = {
        {"AB1", 10, 0, {"A", "B", "1"}, {38, 38, 39}},
        {"B\xC3\x89", 36, 0, {"B", "\xC3\x89"}, {38, 38}},
        {"7", 23, 0, {"7"}, {39}},
        {"AB", 24, 19, {"AB"}, {24}},
        {"AB", 24, 20, {"A", "B"}, {38, 38}},
        {"AB", 24, 75, {"A", "B"}, {38, 38}},
        {"AB", 24, 76, {"AB"}, {24}},
        {"A\xFF" "B", 10, 0, {"A", "\xFF" "B"}, {38, 38}},
        {"A\xE2\x82", 10, 0, {"A", "\xE2\x82"}, {38, 38}},
    };
    for (const Case &c : cases) {
        token_list *list = nullptr;
        ASSERT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
        norm_token *t = nullptr;
        ASSERT_EQ(token_new(0, (int32_t)strlen(c.text) - 1, c.text, 0, 0, 0, &t), QX_STATUS_SUCCESS);
        t->token_class = c.token_class;
        t->table_index = c.table_index;
        token_list_push(list, t);
        ASSERT_EQ(fr_finish_tokens(list), QX_STATUS_SUCCESS) << c.text;
        std::vector<std::string> pieces;
        std::vector<uint32_t> classes;
        for (norm_token *p = list->head; p; p = p->next) {
            pieces.push_back(p->text);
            classes.push_back(p->token_class);
        }
        EXPECT_EQ(pieces, c.pieces) << c.text;
        EXPECT_EQ(classes, c.classes) << c.text;
        token_list_free(list);
    }

    const std::vector<std::pair<uint32_t, int32_t>> states = {
        {41, JOIN_SPACE}, {3, JOIN_ATTACHED}, {40, JOIN_ATTACHED}, {2, JOIN_CUSTOM},
        {38, JOIN_SPELLED}, {1, JOIN_PLAIN}, {4, JOIN_PLAIN}, {39, JOIN_PLAIN}};
    token_list *list = nullptr;
    ASSERT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
    for (const auto &s : states) {
        norm_token *t = nullptr;
        ASSERT_EQ(token_new(0, 0, "x", 0, 0, 0, &t), QX_STATUS_SUCCESS);
        t->token_class = s.first;
        t->join_state = JOIN_SPACE;  // the class decides, not the state before
        token_list_push(list, t);
    }
    fr_set_join_states(list);
    size_t i = 0;
    for (norm_token *t = list->head; t; t = t->next, i++) EXPECT_EQ(t->join_state, states[i].second) << i;
    token_list_free(list);
}

// Random words, French number and operator words among them, through the
// pipeline (run under AddressSanitizer in the sanitizer build): every call
// succeeds or refuses malformed text, and the output is valid UTF-8.
TEST(FrenchInverse, RandomInput) {
    static const char *const VOCABULARY[] = {
        "UN", "UNE", "DEUX", "TROIS", "DIX-SEPT", "VINGT", "VINGT-DEUX", "SOIXANTE-DIX", "QUATRE-VINGT",
        "QUATRE-VINGT-DIX-NEUF", "CENT", "CENTS", "MILLE", "MILLION", "MILLIARDS", "BILLION", "ET",
        "Z\xC3\x89RO", "VIRGULE", "POUR", "PLUS", "MOINS", "FOIS", "SUR", "\xC3\x89GALE", "FONT",
        "MULTIPLI\xC3\x89", "DIVIS\xC3\x89", "PAR", "NUM\xC3\x89RO", "ESPERLUETTE", "LES", "chat", "-", ",",
        ".", "?", "'", "{a|b}", "\xE2\x80\xA6", "SOIXANTE-", "QUATRE-VINGTS", "\xC3\xA9t\xC3\xA9", "1.234"};
    const size_t V = sizeof VOCABULARY / sizeof *VOCABULARY;
    std::mt19937 rng(24);
    Normalizer n("fr");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    int succeeded = 0;
    for (int utterance = 0; utterance < 400; utterance++) {
        const bool malformed = utterance % 4 == 0;
        const size_t length = utterance % 100 == 0 ? 400 : 1 + rng() % 30;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++) {
            std::string w;
            const int kind = (int)(rng() % 10);
            if (kind < 7) w = VOCABULARY[rng() % V];
            else if (kind == 7 && malformed)
                for (int k = 0, m = 1 + (int)(rng() % 5); k < m; k++) w += (char)(1 + rng() % 255);
            else if (kind == 8) w = std::string(VOCABULARY[rng() % V]) + "-" + VOCABULARY[rng() % V];
            else w = std::string(1 + rng() % 500, (char)('A' + rng() % 26));
            std::string clean;
            for (char c : w)
                if (c != ' ') clean += c;
            words.push_back({clean.empty() ? "x" : clean, (float)i, (float)i + 0.5f, 1.0f});
        }
        const std::vector<size_t> steps = tn_harness::random_steps(rng, length, 4);
        error_stack_begin_call();
        const Result r = n.run(words, steps);
        if (r.status != QX_STATUS_SUCCESS) {
            EXPECT_TRUE(malformed) << "utterance " << utterance;
            EXPECT_EQ(r.status, QX_STATUS_INVALID_ARGUMENT) << "utterance " << utterance;
            continue;
        }
        succeeded++;
        EXPECT_TRUE(utf8_is_valid(r.text.c_str())) << "utterance " << utterance;
        for (const Word &w : r.words) EXPECT_TRUE(utf8_is_valid(w.text.c_str())) << "utterance " << utterance;
    }
    EXPECT_GE(succeeded, 300);
}

// Out of memory at every allocation of an utterance that runs every rule:
// the call fails with status 1 and the next utterance works.
TEST(FrenchInverse, EveryAllocationFailure) {
    Normalizer n("fr");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    const std::vector<Word> words = words_of(
        "LES DEUX MILLE VINGT ET UN PLUS CINQ POUR CENT \xC3\x89GALE Z\xC3\x89RO VIRGULE CINQ SIX , "
        "NUM\xC3\x89RO SEPT ESPERLUETTE DEUX MULTIPLI\xC3\x89 PAR DEUX ET Z\xC3\x89RO UN CHAT");
    int64_t k = 0;
    for (;; k++) {
        mem_fail_after(k);
        Result r;
        n.step(words, true, &r);
        const bool fired = mem_failure_fired();
        mem_fail_after(-1);
        if (!fired) {
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
            break;
        }
        EXPECT_EQ(r.status, QX_STATUS_OUT_OF_MEMORY) << "allocation " << k;
        Result next;
        ASSERT_EQ(n.step(words_of("DEUX MILLE UN"), true, &next), QX_STATUS_SUCCESS) << "allocation " << k;
        EXPECT_EQ(next.text, "2001") << "allocation " << k;
    }
    EXPECT_GT(k, 50);
}

}  // namespace
