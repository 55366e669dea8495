// French text normalisation in both directions: spoken words to written form
// and written text to spoken words, through the whole pipeline and through
// qx-textnorm, the streaming property, number words, the tag rules' token
// classes, the finish and join-state passes, and random input.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/french/french.h"
#include "textnorm/european/french/french_forward.h"
#include "textnorm/rules.h"
#include "textnorm/rule_support.h"
#include "tests/textnorm/normalizer_harness.h"
#include "tests/textnorm/tool_harness.h"
#include "tests/support/allocation_failures.h"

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
    {"CINQ POUR CENT", "5 %", {"5:1-1", "%:2-3"}},
    {"CINQ POUR CENT DE", "5 % DE", {"5:1-1", "%:2-3", "DE:4-4"}},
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
    {"SIX MULTIPLI\xC3\x89 PAR SEPT", "6 \xC3\x97 7", {"6:1-1", "\xC3\x97:2-3", "7:4-4"}},
    {"HUIT DIVIS\xC3\x89 PAR DEUX", "8 / 2", {"8:1-1", "/:2-3", "2:4-4"}},
    {"DIX MOINS QUATRE FONT SIX", "10 - 4 = 6", {"10:1-1", "-:2-2", "4:3-3", "=:4-4", "6:5-5"}},
    {"UN SUR DEUX", "1 / 2", {"1:1-1", "/:2-2", "2:3-3"}},
    {"UN CHAT", "UN CHAT", {"UN:1-1", "CHAT:2-2"}},
    {"DEUX ET TROIS", "2 ET 3", {"2:1-1", "ET:2-2", "3:3-3"}},
    // Hyphenated forms: 70 to 99 as they are written, old spelling and new.
    {"QUATRE-VINGTS", "80", {"80:1-1"}},
    {"SOIXANTE-ET-ONZE", "71", {"71:1-1"}},
    {"QUATRE-VINGT-UN", "81", {"81:1-1"}},
    {"VINGT-ET-UN", "VINGT-ET-UN", {"VINGT-ET-UN:1-1"}},
    {"SOIXANTE-", "SOIXANTE-", {"SOIXANTE-:1-1"}},
    {"SOIXANTE-DOUZE CHATS", "72 CHATS", {"72:1-1", "CHATS:2-2"}},
    // 70 to 99 word by word, as a recogniser gives them, read as one number.
    {"SOIXANTE DIX", "70", {"70:1-2"}},
    {"SOIXANTE ET ONZE", "71", {"71:1-3"}},
    {"SOIXANTE DOUZE", "72", {"72:1-2"}},
    {"SOIXANTE DIX SEPT", "77", {"77:1-3"}},
    {"SOIXANTE DIX-SEPT", "77", {"77:1-2"}},
    {"SOIXANTE-DIX SEPT", "77", {"77:1-2"}},
    {"QUATRE VINGT", "80", {"80:1-2"}},
    {"QUATRE VINGTS CHATS", "80 CHATS", {"80:1-2", "CHATS:3-3"}},
    {"QUATRE VINGT UN", "81", {"81:1-3"}},
    {"QUATRE VINGT DEUX", "82", {"82:1-3"}},
    {"QUATRE VINGT DIX", "90", {"90:1-3"}},
    {"QUATRE VINGT ONZE", "91", {"91:1-3"}},
    {"QUATRE-VINGT DOUZE", "92", {"92:1-2"}},
    {"QUATRE VINGT DIX NEUF", "99", {"99:1-4"}},
    {"MILLE NEUF CENT QUATRE VINGT SEPT", "1987", {"1987:1-6"}},
    {"CENT QUATRE VINGTS", "180", {"180:1-3"}},
    {"QUATRE VINGT MILLE", "80000", {"80000:1-3"}},
    // Only the forms French uses join: ET before ONZE after SOIXANTE, a
    // number before QUATRE VINGT ends there, VINGTS needs its QUATRE.
    {"SOIXANTE ET DOUZE", "60 ET 12", {"60:1-1", "ET:2-2", "12:3-3"}},
    {"TROIS QUATRE VINGT", "3 80", {"3:1-1", "80:2-3"}},
    {"VINGTS", "VINGTS", {"VINGTS:1-1"}},
    {"QUATRE VINGT TRENTE", "80 30", {"80:1-2", "30:3-3"}},
    // After QUATRE VINGT a one continues the number; after a tens word below
    // 70 it does not (21 to 61 are said with ET), and reads as a lone one
    // after a number.
    {"QUATRE-VINGT UN", "81", {"81:1-2"}},
    {"VINGT UN", "20 1", {"20:1-1", "1:2-2"}},
    {"EN DEUX MILLE VINGT UNE ANNÉE DIFFICILE", "EN 2020 1 ANNÉE DIFFICILE",
     {"EN:1-1", "2020:2-4", "1:5-5", "ANNÉE:6-6", "DIFFICILE:7-7"}},
    {"EN DEUX MILLE VINGT UN MILLION DE PERSONNES", "EN 2020 1000000 DE PERSONNES",
     {"EN:1-1", "2020:2-4", "1000000:5-6", "DE:7-7", "PERSONNES:8-8"}},
    {"TRENTE ET UNE ANNÉES", "31 ANNÉES", {"31:1-3", "ANNÉES:4-4"}},
    {"SOIXANTE UN", "60 1", {"60:1-1", "1:2-2"}},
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
    // A number said after VIRGULE is the decimal part, every digit kept; the
    // words of the number read as they do anywhere (VINGT CINQ is 20 and 5).
    {"QUATRE VINGT DIX NEUF VIRGULE QUATRE VINGT DIX NEUF", "99,99", {"99,99:1-9"}},
    {"TROIS VIRGULE QUINZE EUROS", "3,15 EUROS", {"3,15:1-3", "EUROS:4-4"}},
    {"Z\xC3\x89RO VIRGULE Z\xC3\x89RO QUINZE POUR CENT", "0,015 %", {"0,015:1-4", "%:5-6"}},
    {"TROIS VIRGULE VINGT ET UN", "3,21", {"3,21:1-5"}},
    {"TROIS VIRGULE VINGT CINQ", "3,20 5", {"3,20:1-3", "5:4-4"}},
    {"TROIS VIRGULE UN QUINZE", "3,1 15", {"3,1:1-3", "15:4-4"}},
    // A scale word after a decimal or a fraction word stays a word.
    {"DEUX VIRGULE CINQ MILLIONS", "2,5 MILLIONS", {"2,5:1-3", "MILLIONS:4-4"}},
    {"TROIS VIRGULE QUINZE MILLE MILLIARDS", "3,15 MILLE MILLIARDS",
     {"3,15:1-3", "MILLE:4-4", "MILLIARDS:5-5"}},
    {"UN DEMI MILLION", "UN DEMI MILLION", {"UN:1-1", "DEMI:2-2", "MILLION:3-3"}},
    {"DEUX MILLIONS DE PERSONNES", "2000000 DE PERSONNES", {"2000000:1-2", "DE:3-3", "PERSONNES:4-4"}},
    // A plural multiplier with no number before it counts nothing.
    {"DES MILLIONS D'EUROS", "DES MILLIONS D'EUROS", {"DES:1-1", "MILLIONS:2-2", "D'EUROS:3-3"}},
    {"MILLIARDS DE PERSONNES", "MILLIARDS DE PERSONNES", {"MILLIARDS:1-1", "DE:2-2", "PERSONNES:3-3"}},
    {"TROIS MILLIONS D'EUROS", "3000000 D'EUROS", {"3000000:1-2", "D'EUROS:3-3"}},
    // Thousands count a larger multiplier after them.
    {"DEUX MILLE CINQ CENTS MILLIARDS", "2500000000000", {"2500000000000:1-5"}},
    {"MILLE MILLIARDS", "1000000000000", {"1000000000000:1-2"}},
    {"TROIS MILLIONS DEUX MILLE MILLIARDS", "3002000 1000000000", {"3002000:1-4", "1000000000:5-5"}},
    // A multiplier above MILLE at least as large as the last one ends the
    // number there; the count after that one starts the next. A count before
    // a second MILLE stays with the number before (MILLE counts one thousand
    // by itself).
    {"DEUX MILLIONS TROIS MILLIONS", "2000000 3000000", {"2000000:1-2", "3000000:3-4"}},
    {"UN MILLION DEUX MILLIONS", "1000000 2000000", {"1000000:1-2", "2000000:3-4"}},
    {"IL Y A DEUX MILLIONS TROIS CENT MILLIONS", "IL Y A 2000000 300000000",
     {"IL:1-1", "Y:2-2", "A:3-3", "2000000:4-5", "300000000:6-8"}},
    {"DEUX MILLIARDS TROIS MILLIONS QUATRE MILLIARDS D'EUROS", "2003000000 4000000000 D'EUROS",
     {"2003000000:1-4", "4000000000:5-6", "D'EUROS:7-7"}},
    {"MILLE NEUF CENT DEUX MILLE NEUF CENT TRENTE-NEUF", "1902 1939", {"1902:1-4", "1939:5-8"}},
    {"SEPT CENT MILLE TROIS CENT MILLE", "700300 1000", {"700300:1-5", "1000:6-6"}},
    // ET joins a smaller number; before a scale word at least as large as
    // the last one it stays a word between two numbers.
    {"ENTRE MILLE ET DEUX MILLE", "ENTRE 1000 ET 2000", {"ENTRE:1-1", "1000:2-2", "ET:3-3", "2000:4-5"}},
    {"DEUX CENTS ET TROIS CENTS", "200 ET 300", {"200:1-2", "ET:3-3", "300:4-5"}},
    {"ENTRE DEUX MILLIONS ET TROIS MILLIONS D'EUROS", "ENTRE 2000000 ET 3000000 D'EUROS",
     {"ENTRE:1-1", "2000000:2-3", "ET:4-4", "3000000:5-6", "D'EUROS:7-7"}},
    {"DEUX CENTS ET DEUX MILLE", "200 ET 2000", {"200:1-2", "ET:3-3", "2000:4-5"}},
    {"MILLE ET UNE NUITS", "1001 NUITS", {"1001:1-3", "NUITS:4-4"}},
    {"MILLE ET UN DEUX MILLE", "1001 2000", {"1001:1-3", "2000:4-5"}},
    {"CENT ET UN", "101", {"101:1-3"}},
    // After a scale word ET joins no other count.
    {"UN MILLION ET DEUX CENT MILLE", "1000000 ET 200000", {"1000000:1-2", "ET:3-3", "200000:4-6"}},
    {"CENT DEUX MILLIONS ET CINQ CENT DEUX MILLE", "102000000 ET 502000",
     {"102000000:1-3", "ET:4-4", "502000:5-8"}},
    {"ENTRE MILLE ET DEUX CENTS EUROS", "ENTRE 1000 ET 200 EUROS",
     {"ENTRE:1-1", "1000:2-2", "ET:3-3", "200:4-5", "EUROS:6-6"}},
    {"MILLE ET CINQ", "1000 ET 5", {"1000:1-1", "ET:2-2", "5:3-3"}},
    {"DEUX CENTS ET CINQUANTE", "200 ET 50", {"200:1-2", "ET:3-3", "50:4-4"}},
    {"EN DEUX MILLE ET VINGT ET UN .", "EN 2000 ET 21 .", {"EN:1-1", "2000:2-3", "ET:4-4", "21:5-7", ".:8-8"}},
    {"CINQ CENTS MILLIARDS ET TROIS CENT UN MILLIARDS", "500000000000 ET 301000000000",
     {"500000000000:1-3", "ET:4-4", "301000000000:5-8"}},
    // After a count ET joins only UN or UNE to a tens word, and ONZE to
    // SOIXANTE; before any other number it stands between two numbers.
    {"ENTRE CINQUANTE ET CENT PERSONNES", "ENTRE 50 ET 100 PERSONNES",
     {"ENTRE:1-1", "50:2-2", "ET:3-3", "100:4-4", "PERSONNES:5-5"}},
    {"ENTRE TRENTE ET CENT MILLE EUROS", "ENTRE 30 ET 100000 EUROS",
     {"ENTRE:1-1", "30:2-2", "ET:3-3", "100000:4-5", "EUROS:6-6"}},
    {"ENTRE MILLE NEUF CENT QUATRE-VINGTS ET MILLE NEUF CENT QUATRE-VINGT-DIX", "ENTRE 1980 ET 1990",
     {"ENTRE:1-1", "1980:2-5", "ET:6-6", "1990:7-10"}},
    {"CINQUANTE ET CENT", "50 ET 100", {"50:1-1", "ET:2-2", "100:3-3"}},
    {"ENTRE TROIS ET MILLE .", "ENTRE 3 ET 1000 .", {"ENTRE:1-1", "3:2-2", "ET:3-3", "1000:4-4", ".:5-5"}},
    {"QUATRE-VINGT-DIX ET CENT", "90 ET 100", {"90:1-1", "ET:2-2", "100:3-3"}},
    {"QUATRE VINGTS ET MILLE", "80 ET 1000", {"80:1-2", "ET:3-3", "1000:4-4"}},
    {"SOIXANTE ET MILLE EUROS", "60 ET 1000 EUROS", {"60:1-1", "ET:2-2", "1000:3-3", "EUROS:4-4"}},
    {"DIX ET CENT", "10 ET 100", {"10:1-1", "ET:2-2", "100:3-3"}},
    {"VINGT ET UN MILLE", "21000", {"21000:1-4"}},
    {"SOIXANTE ET ONZE MILLE", "71000", {"71000:1-4"}},
    {"ENTRE VINGT ET TRENTE ET UN ANS", "ENTRE 20 ET 31 ANS", {"ENTRE:1-1", "20:2-2", "ET:3-3", "31:4-6", "ANS:7-7"}},
    // An elided number word reads as its number, its decimal and percent as
    // for the bare word.
    {"UNE HAUSSE D'UN VIRGULE CINQ POUR CENT", "UNE HAUSSE D'1,5 %",
     {"UNE:1-1", "HAUSSE:2-2", "D'1,5:3-5", "%:6-7"}},
    {"D'UN VIRGULE Z\xC3\x89RO CINQ POUR CENT", "D'1,05 %", {"D'1,05:1-4", "%:5-6"}},
    {"D'HUIT VIRGULE CINQ", "D'8,5", {"D'8,5:1-3"}},
    {"L'ONZE POUR CENT", "L'11 %", {"L'11:1-1", "%:2-3"}},
    {"D'UN MILLION D'EUROS", "D'1000000 D'EUROS", {"D'1000000:1-2", "D'EUROS:3-3"}},
    {"D'ONZE MILLIONS CINQ CENTS EUROS", "D'11000500 EUROS", {"D'11000500:1-4", "EUROS:5-5"}},
    {"D'UN CHAT", "D'UN CHAT", {"D'UN:1-1", "CHAT:2-2"}},
    {"D'UN", "D'UN", {"D'UN:1-1"}},
    {"AUJOURD'HUI DEUX", "AUJOURD'HUI 2", {"AUJOURD'HUI:1-1", "2:2-2"}},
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
// Every row through qx-textnorm, one line each in a single run, so a line's
// words can never be charged to the next line.
TEST(FrenchInverse, TableThroughTheTool) {
    const std::string input = testing::TempDir() + "qx_fr_rows.txt";
    FILE *f = fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const Row &row : ROWS) fprintf(f, "%s\n", row.spoken);
    fclose(f);
    const std::string cmd = tn_tool::path() + " --lang fr < " + input;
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
        {"71", M, "SOIXANTE ET ONZE"},
        {"75", M, "SOIXANTE QUINZE"},
        {"77", M, "SOIXANTE DIX-SEPT"},
        {"80", M, "QUATRE-VINGT"},
        {"81", M, "QUATRE-VINGT UN"},
        {"81", F, "QUATRE-VINGT UNE"},
        {"85", M, "QUATRE-VINGT CINQ"},
        {"90", M, "QUATRE-VINGT-DIX"},
        {"91", M, "QUATRE-VINGT ONZE"},
        {"99", M, "QUATRE-VINGT DIX-NEUF"},
        {"1971", M, "MILLE NEUF CENT SOIXANTE ET ONZE"},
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
         "NEUF CENT QUATRE-VINGT DIX-NEUF BILLION NEUF CENT QUATRE-VINGT DIX-NEUF MILLIARD NEUF CENT "
         "QUATRE-VINGT DIX-NEUF MILLION NEUF CENT QUATRE-VINGT DIX-NEUF MILLE NEUF CENT QUATRE-VINGT DIX-NEUF"},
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

// 70 to 99, where French counts on from SOIXANTE and QUATRE-VINGT with a
// teen (and 81 takes no ET), are read aloud in words the spoken-to-written
// rules read back as one number, alone and after a hundred.
TEST(FrenchNumberWords, SeventyToNinetyNineReadBack) {
    Normalizer inverse("fr");
    ASSERT_EQ(inverse.status(), QX_STATUS_SUCCESS);
    for (int v : {70, 71, 72, 75, 77, 79, 80, 81, 90, 91, 92, 95, 97, 99, 171, 199}) {
        const std::string digits = std::to_string(v);
        char *out = nullptr;
        ASSERT_EQ(number_to_words_run(fr_number_to_words, digits.c_str(), 3, &out), QX_STATUS_SUCCESS);
        const std::string spoken = out ? out : "";
        mem_free(out);
        Result r = inverse.run(words_of(spoken.c_str()), {});
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << spoken;
        EXPECT_EQ(r.text, digits) << spoken;
    }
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
        {"QUATRE-VINGTS", 80}, {"QUATRE-VINGT-UN", 81}, {"SOIXANTE-ET-ONZE", 71}, {"SOIXANTE-ET-UN", 0},
        {"VINGT-ET-ONZE", 0}, {"QUATRE-VINGT-ET-UN", 0}, {"SOIXANTE-", 0}, {"SOIXANTE-DEUX-DIX", 0},
        {"TRENTE-DIX", 0},   {"CENT", 0},         {"", 0},                   {"VINGTAINE", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(fr_small_number_value(c.word), c.value) << c.word;
}

TEST(FrenchRuleSet, MergeCallbacks) {
    EXPECT_TRUE(fr_is_group_separator("."));
    EXPECT_FALSE(fr_is_group_separator(","));
    EXPECT_FALSE(fr_is_group_separator(".5"));
    EXPECT_EQ(fr_merged_class(CLASS_CARDINAL, FR_CLASS_ORDINAL), FR_CLASS_ORDINAL);
    EXPECT_EQ(fr_merged_class(CLASS_NEGATIVE, FR_CLASS_ORDINAL), FR_CLASS_NEGATIVE_ORDINAL);
    EXPECT_EQ(fr_merged_class(CLASS_CARDINAL, FR_CLASS_MONEY), FR_CLASS_MONEY);
    EXPECT_EQ(fr_merged_class(FR_CLASS_SYMBOL, FR_CLASS_MONEY), FR_CLASS_NEGATIVE_MONEY);
    EXPECT_EQ(fr_merged_class(FR_CLASS_SYMBOL, CLASS_CARDINAL), FR_CLASS_SYMBOL);
    EXPECT_TRUE(fr_classes_joinable(CLASS_WORD, CLASS_CARDINAL));
    EXPECT_TRUE(fr_classes_joinable(FR_CLASS_APOSTROPHE, CLASS_CARDINAL));
    EXPECT_TRUE(fr_classes_joinable(FR_CLASS_DATE_MONTH, FR_CLASS_APOSTROPHE));
    EXPECT_FALSE(fr_classes_joinable(FR_CLASS_DATE_MONTH, CLASS_CARDINAL));
}

// Spelled-out tokens become one token per character (a two-byte letter whole,
// digits apart), and the join-state pass follows the class alone.
TEST(FrenchRuleSet, FinishPassSpellsOutAndJoinStatesFollowTheClass) {
    const uint32_t LETTER = FR_CLASS_SPELLED_LETTER, DIGIT = FR_CLASS_SPELLED_DIGIT;
    struct Case {
        const char *text;
        uint32_t token_class;
        int32_t table_index;
        std::vector<std::string> pieces;
        std::vector<uint32_t> classes;
    };
    const std::vector<Case> cases = {
        {"AB1", FR_CLASS_ALPHANUMERIC, 0, {"A", "B", "1"}, {LETTER, LETTER, DIGIT}},
        {"B\xC3\x89", FR_CLASS_INITIAL, 0, {"B", "\xC3\x89"}, {LETTER, LETTER}},
        {"7", FR_CLASS_URL_KEYWORD, 0, {"7"}, {DIGIT}},
        // Domain rows from the first spelled one to the last are spelled.
        {"AB", FR_CLASS_URL_DOMAIN, FR_FIRST_SPELLED_DOMAIN - 1, {"AB"}, {FR_CLASS_URL_DOMAIN}},
        {"AB", FR_CLASS_URL_DOMAIN, FR_FIRST_SPELLED_DOMAIN, {"A", "B"}, {LETTER, LETTER}},
        {"AB", FR_CLASS_URL_DOMAIN, FR_DOMAIN_COUNT - 1, {"A", "B"}, {LETTER, LETTER}},
        {"AB", FR_CLASS_URL_DOMAIN, FR_DOMAIN_COUNT, {"AB"}, {FR_CLASS_URL_DOMAIN}},
        {"A\xFF" "B", FR_CLASS_ALPHANUMERIC, 0, {"A", "\xFF" "B"}, {LETTER, LETTER}},
        {"A\xE2\x82", FR_CLASS_ALPHANUMERIC, 0, {"A", "\xE2\x82"}, {LETTER, LETTER}},
    };
    for (const Case &c : cases) {
        token_list *list = nullptr;
        ASSERT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
        norm_token *t = nullptr;
        ASSERT_EQ(token_new(0, (int32_t)strlen(c.text) - 1, c.text, 0, 0, 0, &t), QX_STATUS_SUCCESS);
        t->token_class = c.token_class;
        t->table_index = c.table_index;
        token_list_push(list, t);
        ASSERT_EQ(merge_and_cut_spelled(&FR_RULES, list), QX_STATUS_SUCCESS) << c.text;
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
        {FR_CLASS_SPACE, JOIN_SPACE},    {CLASS_PUNCTUATION, JOIN_ATTACHED}, {FR_CLASS_APOSTROPHE, JOIN_ATTACHED},
        {CLASS_CUSTOM, JOIN_CUSTOM},     {LETTER, JOIN_SPELLED},             {CLASS_WORD, JOIN_PLAIN},
        {CLASS_CARDINAL, JOIN_PLAIN},    {DIGIT, JOIN_PLAIN}};
    token_list *list = nullptr;
    ASSERT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
    for (const auto &s : states) {
        norm_token *t = nullptr;
        ASSERT_EQ(token_new(0, 0, "x", 0, 0, 0, &t), QX_STATUS_SUCCESS);
        t->token_class = s.first;
        t->join_state = JOIN_SPACE;  // the class decides, not the state before
        token_list_push(list, t);
    }
    set_join_states(FR_RULES.roles, true, list);
    size_t i = 0;
    for (norm_token *t = list->head; t; t = t->next, i++) EXPECT_EQ(t->join_state, states[i].second) << i;
    token_list_free(list);
}

// Random utterances through a normaliser (run under AddressSanitizer in the
// sanitizer build): every fourth may hold random bytes; every call succeeds
// or refuses malformed text, and the output is valid UTF-8.
struct RandomWords {
    const char *const *vocabulary;
    size_t count;
    unsigned seed;
    size_t long_length;  // the length of every hundredth utterance
    size_t max_length;   // the others have 1 to max_length words
    int from_vocabulary;  // of ten word kinds, those below this take a vocabulary word
    int joined_from;      // kinds from this to 8 join two vocabulary words with `joiner`
    const char *joiner;
    std::string (*other)(std::mt19937 &rng);  // the remaining kinds
};

// The same words cut into pieces as the decoder writes them (a piece without
// a blank continues its word), with and without word spacing: fed in any
// steps the output is the same and its words are its text.
void check_random_input(Normalizer &n, const RandomWords &p) {
    std::mt19937 rng(p.seed);
    auto random_word = [&](bool malformed) {
        std::string w;
        const int kind = (int)(rng() % 10);
        if (kind < p.from_vocabulary) w = p.vocabulary[rng() % p.count];
        else if (kind == p.from_vocabulary && malformed)
            w += tn_harness::random_bytes(rng, 5);
        else if (kind >= p.joined_from && kind <= 8)
            w = std::string(p.vocabulary[rng() % p.count]) + p.joiner + p.vocabulary[rng() % p.count];
        else w = p.other(rng);
        return tn_harness::fed_word(w);
    };
    int succeeded = 0;
    for (int utterance = 0; utterance < 400; utterance++) {
        const bool malformed = utterance % 4 == 0;
        const size_t length = utterance % 100 == 0 ? p.long_length : 1 + rng() % p.max_length;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++) words.push_back({random_word(malformed), (float)i, (float)i + 0.5f, 1.0f});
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
    tn_harness::check_random_pieces("fr", n.pipeline()->mode == 0, rng, [&] { return random_word(rng() % 4 == 0); },
                                    50, 12);
}

// Random words, French number and operator words among them, through the
// spoken-to-written pipeline.
TEST(FrenchInverse, RandomInput) {
    static const char *const VOCABULARY[] = {
        "UN", "UNE", "DEUX", "TROIS", "DIX-SEPT", "VINGT", "VINGT-DEUX", "SOIXANTE-DIX", "QUATRE-VINGT",
        "QUATRE-VINGT-DIX-NEUF", "CENT", "CENTS", "MILLE", "MILLION", "MILLIARDS", "BILLION", "ET",
        "Z\xC3\x89RO", "VIRGULE", "POUR", "PLUS", "MOINS", "FOIS", "SUR", "\xC3\x89GALE", "FONT",
        "MULTIPLI\xC3\x89", "DIVIS\xC3\x89", "PAR", "NUM\xC3\x89RO", "ESPERLUETTE", "LES", "chat", "-", ",",
        ".", "?", "'", "{a|b}", "\xE2\x80\xA6", "SOIXANTE-", "QUATRE-VINGTS", "\xC3\xA9t\xC3\xA9", "1.234", "DEMI",
        "QUINZE", "QUATRE", "MILLIONS", "D'UN", "L'ONZE", "D'HUIT"};
    Normalizer n("fr");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    const RandomWords p = {VOCABULARY, sizeof VOCABULARY / sizeof *VOCABULARY, 24, 400, 30, 7, 8, "-",
                           [](std::mt19937 &rng) { return std::string(1 + rng() % 500, (char)('A' + rng() % 26)); }};
    check_random_input(n, p);
}

// Out of memory at every allocation of an utterance that runs every rule:
// the call fails with status 1 and the next utterance works.
TEST(FrenchInverse, EveryAllocationFailure) {
    Normalizer n("fr");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    const std::vector<Word> words = words_of(
        "LES DEUX MILLE VINGT ET UN PLUS CINQ POUR CENT \xC3\x89GALE Z\xC3\x89RO VIRGULE CINQ SIX , "
        "NUM\xC3\x89RO SEPT ESPERLUETTE DEUX MULTIPLI\xC3\x89 PAR DEUX ET Z\xC3\x89RO UN CHAT");
    qx_test::allocation_failures sweep;
    for (qx_test::allocation_failures &f : sweep) {
        Result r;
        f.run([&] { n.step(words, true, &r); });
        if (!f.fired()) {
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
            break;
        }
        EXPECT_EQ(r.status, QX_STATUS_OUT_OF_MEMORY) << "allocation " << f.k();
        Result next;
        ASSERT_EQ(n.step(words_of("DEUX MILLE UN"), true, &next), QX_STATUS_SUCCESS) << "allocation " << f.k();
        EXPECT_EQ(next.text, "2001") << "allocation " << f.k();
    }
    EXPECT_GT(sweep.failures(), 50);
}

// ---- Written to spoken ----

// The noun genders the forward rules look up; the engine never supplies
// these lists, so the tests attach their own.
const char *const FEMININE[] = {"HEURE", "HEURES", "MAISON", "MINUTE"};
const char *const MASCULINE[] = {"CHAT", "JOUR", "KILOM\xC3\x88TRE", "M\xC3\x88TRE"};
const char *const UNMARKED[] = {"GRANDE", "PARIS", "PETITE"};
const gender_lexicon LEXICON = {{4, 4, 3}, {FEMININE, MASCULINE, UNMARKED}};

language_analyser *analyser_of(Normalizer &n) { return n.pipeline()->binding->analyser->analyser; }

// A written-to-spoken normaliser, with or without the gender lexicon.
void forward(Normalizer &n, bool lexicon = true) {
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    analyser_of(n)->lexicon = lexicon ? (void *)&LEXICON : nullptr;
}

struct ForwardRow {
    const char *written;
    const char *spoken;
    // The reading without a gender lexicon, where a noun takes the masculine
    // (nullptr: the same reading).
    const char *spoken_without_lexicon = nullptr;
};

const std::vector<ForwardRow> FORWARD_ROWS = {
    // Number words.
    {"2021", "DEUX MILLE VINGT ET UN"},
    {"200", "DEUX CENTS"},
    {"200000", "DEUX CENT MILLE"},
    {"300000", "TROIS CENT MILLE"},
    {"2200", "DEUX MILLE DEUX CENTS"},
    {"3000000", "TROIS MILLION"},
    {"70", "SOIXANTE-DIX"},
    {"007", "Z\xC3\x89RO Z\xC3\x89RO SEPT"},
    {"0 00 10 19 20", "Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO DIX DIX-NEUF VINGT"},
    {"1000000000000000", "UN Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO "
                         "Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO "
                         "Z\xC3\x89RO"},
    {"1.234", "MILLE DEUX CENT TRENTE QUATRE"},
    // Thousands apart: a blank or a no-break space between the groups.
    {"1 000", "MILLE"},
    {"10 000 habitants", "DIX MILLE HABITANTS"},
    {"12 345 678", "DOUZE MILLION TROIS CENT QUARANTE CINQ MILLE SIX CENT SOIXANTE DIX-HUIT"},
    {"Il a gagn\xC3\xA9 1 000 000.", "IL A GAGN\xC3\x89 UN MILLION."},
    {"1 000,50", "MILLE VIRGULE CINQUANTE"},
    {"-1 000", "MOINS MILLE"},
    {"1\xC2\xA0" "000", "MILLE"},
    {"1\xE2\x80\xAF" "000\xE2\x80\xAF" "000", "UN MILLION"},
    // Groups that make no number: two digits, or after digits that cannot
    // start one.
    {"01 23 45 67 89", "Z\xC3\x89RO UN VINGT TROIS QUARANTE CINQ SOIXANTE SEPT QUATRE-VINGT NEUF"},
    {"06 123 456", "Z\xC3\x89RO SIX CENT VINGT TROIS QUATRE CENT CINQUANTE SIX"},
    {"2020 100", "DEUX MILLE VINGT CENT"},
    {"1 000 - 2 000", "MILLE \xC3\x80 DEUX MILLE"},
    {"-5", "MOINS CINQ"},
    {"10-20", "DIX \xC3\x80 VINGT"},
    // Ordinals: 1ÈRE and 2EME are no ordinals and are spelled out.
    {"1ER 1ERE 2\xC3\x88ME 2E", "PREMIER PREMI\xC3\x88RE DEUXI\xC3\x88ME DEUXI\xC3\x88ME"},
    {"100E 3E", "CENTI\xC3\x88ME TROISI\xC3\x88ME"},
    // A one after other words is UNIÈME, in both genders.
    {"21E 31E 101E", "VINGT ET UNI\xC3\x88ME TRENTE ET UNI\xC3\x88ME CENT UNI\xC3\x88ME"},
    {"41E 1001ERE -21E", "QUARANTE ET UNI\xC3\x88ME MILLE UNI\xC3\x88ME MOINS VINGT ET UNI\xC3\x88ME"},
    {"19E 30E", "DIX-NEUVI\xC3\x88ME TRENTI\xC3\x88ME"},
    {"1\xC3\x88RE 2EME", "UN \xC3\x88 R E DEUX E M E"},
    {"-3E", "MOINS TROISI\xC3\x88ME"},
    // Ordinals of thousands written apart.
    {"le 1000e anniversaire", "LE MILLI\xC3\x88ME ANNIVERSAIRE"},
    {"le 1 000e anniversaire", "LE MILLI\xC3\x88ME ANNIVERSAIRE"},
    {"le 10 000e jour", "LE DIX MILLI\xC3\x88ME JOUR"},
    {"le 1 001e", "LE MILLE UNI\xC3\x88ME"},
    {"1 000 000e.", "MILLIONI\xC3\x88ME."},
    {"le 1 000\xC3\xA8me", "LE MILLI\xC3\x88ME"},
    {"-1 000e", "MOINS MILLI\xC3\x88ME"},
    {"le 1\xC2\xA0" "000e jour", "LE MILLI\xC3\x88ME JOUR"},
    {"1\xE2\x80\xAF" "000\xE2\x80\xAF" "000e", "MILLIONI\xC3\x88ME"},
    {"1 000e 000", "MILLI\xC3\x88ME Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO"},
    // Zeros before an ordinal's value change nothing.
    {"le 000e", "LE Z\xC3\x89ROI\xC3\x88ME"},
    {"le 05e rang", "LE CINQUI\xC3\x88ME RANG"},
    {"le 0e", "LE Z\xC3\x89ROI\xC3\x88ME"},
    {"007E", "SEPTI\xC3\x88ME"},
    {"-01e", "MOINS PREMIER"},
    // A comma or period right after a blank starts no number.
    {"X ,180", "X VIRGULE CENT QUATRE-VINGT"},
    {"X .180", "X . CENT QUATRE-VINGT"},
    {"( .5", ", . CINQ"},
    // Decimals and fractions.
    {"3,14", "TROIS VIRGULE QUATORZE"},
    {"3,05", "TROIS VIRGULE Z\xC3\x89RO CINQ"},
    {"1,5", "UN VIRGULE CINQ"},
    {"3/4", "TROIS QUART"},
    {"1/2", "UN MOITI\xC3\x89"},
    {"3/-4", "TROIS SUR MOINS QUATRE"},
    {"3/25", "TROIS VINGT CINQ"},
    {"2/19 1/30", "DEUX DIX-NEUVI\xC3\x88ME UN TRENTI\xC3\x88ME"},
    // Gender agreement through the lexicon; a capitalised word inside the
    // text takes no look-up.
    {"1 maison", "UNE MAISON", "UN MAISON"},
    {"21 heures", "VINGT ET UNE HEURES", "VINGT ET UN HEURES"},
    {"1 chat", "UN CHAT"},
    {"1 Maison", "UN MAISON"},
    {"1 petite maison", "UN PETITE MAISON"},
    {"Le chat de Paris", "LE CHAT DE PARIS"},
    // Units.
    {"5 km", "CINQ KILOM\xC3\x88TRES"},
    {"1 km", "UN KILOM\xC3\x88TRE"},
    {"5km", "CINQ KILOM\xC3\x88TRES"},
    {"5-10km", "CINQ \xC3\x80 DIX KILOM\xC3\x88TRES"},
    {"90 km/h", "QUATRE-VINGT-DIX KILOM\xC3\x88TRES PAR HEURE"},
    {"1 h", "UNE HEURE", "UN HEURE"},
    {"2 h", "DEUX HEURES"},
    // A unit before the sentence's period is no abbreviation.
    {"1,80 m.", "UN VIRGULE QUATRE-VINGT M\xC3\x88TRES."},
    {"Il mesure 2 m.", "IL MESURE DEUX M\xC3\x88TRES."},
    {"5 min.", "CINQ MINUTES."},
    {"M. Dupont", "MONSIEUR DUPONT"},
    // Money.
    {"5,50\xE2\x82\xAC", "CINQ EUROS AVEC CINQUANTE CENTS"},
    {"$1", "UN DOLLAR"},
    {"$5,50", "CINQ DOLLARS AVEC CINQUANTE CENTS"},
    {"1,01\xE2\x82\xAC", "UN EURO AVEC UN CENT"},
    {"5,50 \xE2\x82\xAC", "CINQ VIRGULE CINQUANTE EUROS"},
    {"$5,00", "CINQ DOLLARS"},
    {"-5,05\xE2\x82\xAC", "MOINS CINQ EUROS AVEC Z\xC3\x89RO CINQ CENTS"},
    {"5,00 \xE2\x82\xAC", "CINQ EUROS"},
    {"200\xE2\x82\xAC", "DEUX CENT EUROS"},
    {"5 USD", "CINQ DOLLARS AM\xC3\x89RICAIN"},
    {"1 USD", "UN DOLLAR AM\xC3\x89RICAIN"},
    {"-3 USD", "MOINS TROIS DOLLARS AM\xC3\x89RICAIN"},
    {"-$5", "MOINS CINQ DOLLARS"},
    {"x 1.000\xE2\x82\xAC.", "X MILLE EUROS."},
    {"1 000 \xE2\x82\xAC", "MILLE EUROS"},
    {"1 000 000 \xE2\x82\xAC", "UN MILLION EUROS"},
    {"1\xC2\xA0" "000 \xE2\x82\xAC", "MILLE EUROS"},
    // A currency glued to the last group of thousands written apart, and a
    // currency written before the amount with a blank, read as when written after it.
    {"Payez 3 500\xE2\x82\xAC avant vendredi.", "PAYEZ TROIS MILLE CINQ CENTS EUROS AVANT VENDREDI."},
    {"3 500$", "TROIS MILLE CINQ CENTS DOLLARS"},
    {"-3 500\xE2\x82\xAC", "MOINS TROIS MILLE CINQ CENTS EUROS"},
    {"3 500,50\xE2\x82\xAC", "TROIS MILLE CINQ CENTS VIRGULE CINQUANTE EUROS"},
    {"1 000 000\xE2\x82\xAC", "UN MILLION EUROS"},
    {"4 000\xE2\x82\xAC et 500\xE2\x82\xAC", "QUATRE MILLE EUROS ET CINQ CENT EUROS"},
    {"12 3 500\xE2\x82\xAC", "DOUZE TROIS CINQ CENT EUROS"},
    {"1 249 \xE2\x82\xAC", "MILLE DEUX CENT QUARANTE NEUF EUROS"},
    {"\xE2\x82\xAC 12,50", "DOUZE VIRGULE CINQUANTE EUROS"},
    {"\xE2\x82\xAC 1", "UN EURO"},
    {"\xC2\xA3 1", "UNE LIVRE"},
    {"\xC2\xA3 21", "VINGT ET UNE LIVRES"},
    {"\xE2\x82\xAC 5,00", "CINQ EUROS"},
    {"\xE2\x82\xAC 5 millions", "EUROS CINQ MILLIONS"},
    // Times of day: hours above 24 or minutes above 60 are no time.
    {"10:05", "DIX HEURES CINQ"},
    {"14:30", "QUATORZE HEURES TRENTE"},
    {"1:01", "UNE HEURE ET UNE"},
    {"12:00", "DOUZE HEURES"},
    {"14h30", "QUATORZE HEURES TRENTE"},
    {"2PM", "DEUX HEURES DE L'APR\xC3\x88S-MIDI"},
    {"9am", "NEUF HEURES DU MATIN"},
    {"14:30 PM", "QUATORZE HEURES TRENTE DE L'APR\xC3\x88S-MIDI"},
    {"7:30pm", "SEPT HEURES TRENTE DE L'APR\xC3\x88S-MIDI"},
    {"7 p.m.", "SEPT DE L'APR\xC3\x88S-MIDI"},
    {"25:00", "VINGT CINQ DEUX-POINTS Z\xC3\x89RO Z\xC3\x89RO"},
    {"12:61", "DOUZE DEUX-POINTS SOIXANTE ET UN"},
    // Dates.
    {"05/01/2020", "CINQ JANVIER DEUX MILLE VINGT"},
    {"2020-01-01", "PREMIER JANVIER DEUX MILLE VINGT"},
    {"01.02.2020", "PREMIER F\xC3\x89VRIER DEUX MILLE VINGT"},
    {"12/25/2020", "VINGT CINQ D\xC3\x89""CEMBRE DEUX MILLE VINGT"},
    {"2020-12-25", "VINGT CINQ D\xC3\x89""CEMBRE DEUX MILLE VINGT"},
    {"5 janvier 2020", "CINQ JANVIER DEUX MILLE VINGT"},
    {"1 mai", "PREMIER MAI"},
    {"31/12/99", "TROIS UN, UN DEUX, NEUF NEUF"},
    // Symbols, codes, addresses, abbreviations, telephone numbers, initials.
    {"@ & _ # + =", "AROBASE ET TIRET BAS DI\xC3\x88SE PLUS \xC3\x89GAL"},
    {"5 %", "CINQ POUR CENT"},
    {"A4 B2B 123", "A QUATRE B DEUX B CENT VINGT TROIS"},
    {"ABC", "ABC"},
    {"www.exemple.fr", "W W W POINT EXEMPLE POINT F R"},
    {"site.com", "SITE POINT COM"},
    {"M.", "MONSIEUR"},
    {"E.G.", "PAR EXEMPLE"},
    {"(514) 555-1234", ", CINQ UN QUATRE, CINQ CINQ CINQ, UN DEUX TROIS QUATRE"},
    {"555-12-34", "CINQ CINQ CINQ, UN DEUX, TROIS QUATRE"},
    {"+33", "PLUS TROIS TROIS"},
    // A plus sign before a decimal, a percent, a unit or a currency is a sign.
    {"+3,5 %", "PLUS TROIS VIRGULE CINQ POUR CENT"},
    {"Hausse de +12 %.", "HAUSSE DE PLUS DOUZE POUR CENT."},
    {"-3,5 %", "MOINS TROIS VIRGULE CINQ POUR CENT"},
    {"+5 km/h", "PLUS CINQ KILOM\xC3\x88TRES PAR HEURE"},
    {"+12 \xC2\xB0" "C", "PLUS DOUZE DEGR\xC3\x89S CELSIUS"},
    {"+5 \xE2\x82\xAC", "PLUS CINQ EUROS"},
    {"+3,5% et +3,5km", "PLUS TROIS VIRGULE CINQ POUR CENT ET PLUS TROIS VIRGULE CINQ KILOM\xC3\x88TRES"},
    {"(+12 \xE2\x82\xAC)", ", PLUS DOUZE EUROS,"},
    // The same with the groups of the number written apart: what follows the
    // last group decides; telephone numbers keep their reading.
    {"Le b\xC3\xA9n\xC3\xA9" "fice a augment\xC3\xA9 de +5 000 \xE2\x82\xAC hier.",
     "LE B\xC3\x89N\xC3\x89" "FICE A AUGMENT\xC3\x89 DE PLUS CINQ MILLE EUROS HIER."},
    {"+5 000\xE2\x82\xAC et -5 000 \xE2\x82\xAC", "PLUS CINQ MILLE EUROS ET MOINS CINQ MILLE EUROS"},
    {"+1 234 567 $", "PLUS UN MILLION DEUX CENT TRENTE QUATRE MILLE CINQ CENT SOIXANTE SEPT DOLLARS"},
    {"+1 500 km/h", "PLUS MILLE CINQ CENTS KILOM\xC3\x88TRES PAR HEURE"},
    {"+2 500%", "PLUS DEUX MILLE CINQ CENTS POUR CENT"},
    {"+1 234,5 % de plus.", "PLUS MILLE DEUX CENT TRENTE QUATRE VIRGULE CINQ POUR CENT DE PLUS."},
    {"+1 000\xC2\xB0" "C", "PLUS MILLE DEGR\xC3\x89S CELSIUS"},
    {"(+5 000 \xE2\x82\xAC)", ", PLUS CINQ MILLE EUROS,"},
    {"+1\xC2\xA0" "234,5%", "PLUS MILLE DEUX CENT TRENTE QUATRE VIRGULE CINQ POUR CENT"},
    {"(+5\xE2\x80\xAF" "000 \xE2\x82\xAC)", ", PLUS CINQ MILLE EUROS,"},
    {"(+5 000\xE2\x82\xAC)", ", PLUS CINQ MILLE EUROS,"},
    {"(+1 234,5%)", ", PLUS MILLE DEUX CENT TRENTE QUATRE VIRGULE CINQ POUR CENT,"},
    {"(+3,5)", ", PLUS TROIS VIRGULE CINQ,"},
    {"1+2 000 km", "UN PLUS DEUX MILLE KILOM\xC3\x88TRES"},
    {"+33 1 23 45 67 89", "PLUS TROIS TROIS UN VINGT TROIS QUARANTE CINQ SOIXANTE SEPT QUATRE-VINGT NEUF"},
    {"+1 555 123 4567", "PLUS UN CINQ CENT CINQUANTE CINQ CENT VINGT TROIS QUATRE MILLE CINQ CENT SOIXANTE SEPT"},
    {"+1 000 visiteurs", "PLUS UN Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO VISITEURS"},
    {"+1 000", "PLUS UN Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO"},
    // Groups of three written with periods: the same, and the sign stays a
    // plus (it was read as a country code, then as a minus before money).
    {"Le b\xC3\xA9n\xC3\xA9" "fice a augment\xC3\xA9 de +5.000\xE2\x82\xAC hier.",
     "LE B\xC3\x89N\xC3\x89" "FICE A AUGMENT\xC3\x89 DE PLUS CINQ MILLE EUROS HIER."},
    {"+1.000.000\xE2\x82\xAC", "PLUS UN MILLION EUROS"},
    {"+5.000 \xE2\x82\xAC", "PLUS CINQ MILLE EUROS"},
    {"+5.000\xE2\x82\xAC et -5.000 \xE2\x82\xAC", "PLUS CINQ MILLE EUROS ET MOINS CINQ MILLE EUROS"},
    {"(+5.000 \xE2\x82\xAC)", ", PLUS CINQ MILLE EUROS,"},
    {"(+5.000\xE2\x82\xAC)", ", PLUS CINQ MILLE EUROS,"},
    {"(5.000\xE2\x82\xAC)", ", CINQ MILLE EUROS,"},
    {"(-5.000\xE2\x82\xAC)", ", MOINS CINQ MILLE EUROS,"},
    // A number in digit groups reads whole in brackets, and in quotation
    // marks whatever follows the closing mark.
    {"(5.000)", ", CINQ MILLE,"},
    {"(1.234.567)", ", UN MILLION DEUX CENT TRENTE QUATRE MILLE CINQ CENT SOIXANTE SEPT,"},
    {"[5.000]", "CROCHET OUVRANT CINQ MILLE CROCHET FERMANT"},
    {"\xC2\xAB" "5.000" "\xC2\xBB", ", CINQ MILLE,"},
    {"\"5.000\"", "\" CINQ MILLE\""},
    {"Il a dit \"5.000\".", "IL A DIT \" CINQ MILLE\"."},
    {"\"1.234.567\",", "\" UN MILLION DEUX CENT TRENTE QUATRE MILLE CINQ CENT SOIXANTE SEPT\","},
    {"\"5.000\xE2\x82\xAC\".", "\" CINQ MILLE EUROS\"."},
    {"(\"5.000\")", ",\" CINQ MILLE\","},
    {"+1.234,5 % de plus.", "PLUS MILLE DEUX CENT TRENTE QUATRE VIRGULE CINQ POUR CENT DE PLUS."},
    {"+1.500km", "PLUS MILLE CINQ CENTS KILOM\xC3\x88TRES"},
    {"1+2.000 km", "UN PLUS DEUX MILLE KILOM\xC3\x88TRES"},
    {"+1.000 visiteurs", "PLUS UN Z\xC3\x89RO Z\xC3\x89RO Z\xC3\x89RO VISITEURS"},
    {"+33.1.23.45.67", "PLUS TROIS TROIS POINT UN POINT VINGT TROIS POINT QUARANTE CINQ POINT SOIXANTE SEPT"},
    // A currency sign before the amount reads after it, also after a word.
    {"\xC3\x87" "a co\xC3\xBBte \xE2\x82\xAC 12.", "\xC3\x87" "A CO\xC3\x9BTE DOUZE EUROS."},
    {"\xC3\x87" "a co\xC3\xBBte \xE2\x82\xAC 12,50.", "\xC3\x87" "A CO\xC3\x9BTE DOUZE VIRGULE CINQUANTE EUROS."},
    {"le signe \xE2\x82\xAC seul", "LE SIGNE \xE2\x82\xAC SEUL"},
    {"3 millions $ 12", "TROIS MILLIONS $ DOUZE"},
    {"2 millions d'euros", "DEUX MILLIONS D'EUROS"},
    // A currency written before an amount and a scale word reads after the
    // scale word; the amount reads as a number.
    {"\xE2\x82\xAC" "3,2 milliards", "TROIS VIRGULE DEUX MILLIARDS D'EUROS"},
    {"$2 millions de personnes", "DEUX MILLIONS DE DOLLARS DE PERSONNES"},
    {"-\xE2\x82\xAC" "1 million", "MOINS UN MILLION D'EUROS"},
    {"\xE2\x82\xAC" "5 et 2 milliards", "CINQ EUROS ET DEUX MILLIARDS"},
    {"\xE2\x82\xAC" "3 millions 5", "TROIS MILLIONS D'EUROS CINQ"},
    {"A.", "A"},
    // Marks and neighbours missing at either end of the list.
    {"/", "BARRE OBLIQUE"},
    {"-", "-"},  // a dash alone is kept as written
    // A dash standing alone between numbers or before one.
    {"10 - 20", "DIX \xC3\x80 VINGT"},
    {"5 - 3 = 2", "CINQ MOINS TROIS \xC3\x89GAL DEUX"},
    {"9h - 17h", "NEUF HEURES \xC3\x80 DIX-SEPT HEURES"},
    {"20% - 30%", "VINGT POUR CENT \xC3\x80 TRENTE POUR CENT"},
    // Glued to the numbers with their signs and units.
    {"10\xE2\x82\xAC-20\xE2\x82\xAC", "DIX EUROS \xC3\x80 VINGT EUROS"},
    {"20%-30%", "VINGT POUR CENT \xC3\x80 TRENTE POUR CENT"},
    {"5kg-10kg", "CINQ KILOGRAMMES \xC3\x80 DIX KILOGRAMMES"},
    {"-5%", "MOINS CINQ POUR CENT"},
    {"10-20\xE2\x82\xAC", "DIX \xC3\x80 VINGT EUROS"},
    {"10 \xE2\x82\xAC - 20 \xE2\x82\xAC", "DIX EUROS \xC3\x80 VINGT EUROS"},
    // An apostrophe standing apart from a word goes.
    {"les ann\xC3\xA9" "es '90", "LES ANN\xC3\x89" "ES QUATRE-VINGT-DIX"},
    // Multiplication and division signs between numbers.
    {"8 \xC3\xB7 2 = 4", "HUIT DIVIS\xC3\x89 PAR DEUX \xC3\x89GAL QUATRE"},
    {"5 \xC3\x97 3", "CINQ FOIS TROIS"},
    {"5\xC3\x97" "3", "CINQ FOIS TROIS"},
    {"- 5", "MOINS CINQ"},
    {":", ":"},
    {"PM", "PM"},
    {"\xE2\x82\xAC", "EUROS"},
    {"janvier", "JANVIER"},
    {"h", "H"},
    {",", ","},
};

std::string speak(Normalizer &n, const char *written, std::vector<Word> *words = nullptr,
                  const std::vector<size_t> &steps = {}) {
    error_stack_begin_call();
    const Result r = n.run(words_of(written), steps);
    EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << written;
    if (words) *words = r.words;
    return r.text;
}

TEST(FrenchForward, TableThroughThePipeline) {
    Normalizer n("fr");
    forward(n);
    for (const ForwardRow &row : FORWARD_ROWS) EXPECT_EQ(speak(n, row.written), row.spoken) << row.written;
}

// Written text is rendered when the utterance ends: however the words
// arrive, the text and the word spans are the same.
TEST(FrenchForward, StreamingSplitsGiveTheSameResult) {
    Normalizer n("fr");
    forward(n);
    for (const ForwardRow &row : FORWARD_ROWS) {
        const size_t count = words_of(row.written).size();
        std::vector<Word> whole_words;
        const std::string whole = speak(n, row.written, &whole_words);
        std::vector<std::vector<size_t>> splits = {std::vector<size_t>(count, 1)};
        for (size_t k = 0; k <= count; k++) splits.push_back({k});
        for (const auto &steps : splits) {
            std::vector<Word> words;
            EXPECT_EQ(speak(n, row.written, &words, steps), whole) << row.written;
            EXPECT_EQ(words, whole_words) << row.written;
        }
    }
}

// The tool has no gender lexicon: every row reads, nouns in the masculine.
TEST(FrenchForward, TableThroughTheTool) {
    std::vector<std::string> inputs;
    for (const ForwardRow &row : FORWARD_ROWS) inputs.push_back(row.written);
    const std::vector<std::string> got = tn_tool::texts(inputs, "--lang fr --forward");
    ASSERT_EQ(got.size(), FORWARD_ROWS.size());
    for (size_t i = 0; i < got.size(); i++) {
        const ForwardRow &row = FORWARD_ROWS[i];
        EXPECT_EQ(got[i], row.spoken_without_lexicon ? row.spoken_without_lexicon : row.spoken) << row.written;
    }
}

// Without a lexicon an ordinary word is one the lexicon does not know: it
// reads, and a number before it stays masculine. With one, it agrees.
TEST(FrenchForward, WithoutAGenderLexiconNounsAreMasculine) {
    Normalizer n("fr");
    forward(n, false);
    EXPECT_EQ(speak(n, "1 maison"), "UN MAISON");
    EXPECT_EQ(speak(n, "BONJOUR"), "BONJOUR");
    EXPECT_EQ(speak(n, "5 janvier"), "CINQ JANVIER");
    analyser_of(n)->lexicon = (void *)&LEXICON;
    EXPECT_EQ(speak(n, "1 maison"), "UNE MAISON");
}

// The tag dispatcher over a hand-made token list (one token per text, a space
// after those that end with a blank), as the forward pipeline runs it.
struct Tagged {
    std::vector<std::string> texts;
    std::vector<uint32_t> classes;
    std::vector<int32_t> genders;
};

Tagged tag_tokens(language_analyser *a, const std::vector<std::string> &texts) {
    Tagged out;
    token_list *list = nullptr;
    EXPECT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
    for (const std::string &s : texts) {
        const bool space = s.size() > 1 && s.back() == ' ';
        const std::string text = space ? s.substr(0, s.size() - 1) : s;
        norm_token *t = nullptr;
        EXPECT_EQ(token_new(0, (int32_t)text.size() - 1, text.c_str(), 0, 0, space, &t), QX_STATUS_SUCCESS);
        if (text == " ") t->join_state = JOIN_SPACE;
        token_list_push(list, t);
    }
    for (norm_token *t = list->head; t; t = t->next) EXPECT_EQ(dispatch_tag(a, t, list), QX_STATUS_SUCCESS);
    for (norm_token *t = list->head; t; t = t->next) {
        out.texts.push_back(t->text);
        out.classes.push_back(t->token_class);
        out.genders.push_back(t->number_form);
    }
    token_list_free(list);
    return out;
}

TEST(FrenchForward, TagRulesGiveTheirClasses) {
    Normalizer n("fr");
    forward(n);
    struct Case {
        std::vector<std::string> tokens;
        std::vector<std::string> texts;
        std::vector<uint32_t> classes;
    };
    const std::vector<Case> cases = {
        // 1,234,567: the first comma is punctuation, no decimal at the last.
        {{"1", ",", "234", ",", "567"}, {"1", ",", "234", ",", "567"}, {4, 3, 12, 3, 4}},
        {{"1", ",", "5"}, {"1", ",", "5"}, {4, 11, 12}},
        // Ordinals and their gender.
        {{"1ER"}, {"1ER"}, {7}},
        {{"1\xC3\x88RE"}, {"1\xC3\x88RE"}, {10}},
        // A range is cut into three tokens.
        {{"10-20"}, {"10", "-", "20"}, {4, 6, 4}},
        // Units: after a number, written against it, per unit.
        {{"5km"}, {"5", "km"}, {4, 13}},
        {{"5-10km"}, {"5", "-", "10", "km"}, {4, 6, 4, 13}},
        {{"km/h"}, {"km", "/", "h"}, {13, 14, 13}},
        // Times: hours above 24 and minutes above 60 are not times.
        {{"14", ":", "30"}, {"14", ":", "30"}, {17, 15, 16}},
        {{"25", ":", "00"}, {"25", ":", "00"}, {4, 22, 4}},
        {{"12", ":", "61"}, {"12", ":", "61"}, {4, 22, 4}},
        // A day above 31 is no day; a date with a two-digit year is cut but
        // not classified by the five-token rule.
        {{"5 ", " ", "janvier"}, {"5", " ", "janvier"}, {33, 41, 34}},
        {{"32 ", " ", "janvier"}, {"32", " ", "janvier"}, {4, 41, 1}},
        {{"31/12/99"}, {"31", "/", "12", "/", "99"}, {29, 31, 29, 31, 29}},
        // Money: cents "00" after a decimal comma lose their classes.
        {{"5", ",", "00 ", " ", "\xE2\x82\xAC"}, {"5", ",", "00", " ", "\xE2\x82\xAC"}, {4, 0, 0, 41, 26}},
        // Addresses: the scheme word and country domains are spelled out later.
        {{"www", ".", "exemple", ".", "fr"}, {"www", ".", "exemple", ".", "fr"}, {23, 21, 1, 21, 24}},
        {{"site", ".", "com"}, {"site", ".", "com"}, {1, 21, 24}},
        // Abbreviations become one token; a lone first "." of E.G. matches none.
        {{"E", ".", "G", "."}, {"E.G."}, {28}},
        {{"M", "."}, {"M."}, {28}},
        {{"A", "."}, {"A", "."}, {36, 37}},
        // Telephone numbers.
        {{"(514) ", " ", "555-1234"}, {"(514)", " ", "555", "-", "1234"}, {30, 41, 29, 31, 29}},
        {{"+", "33"}, {"+", "33"}, {9, 29}},
        // Letters and digits; letters alone or digits alone are not codes.
        {{"A4"}, {"A4"}, {10}},
        {{"B2B"}, {"B2B"}, {10}},
        {{"ABC"}, {"ABC"}, {1}},
        {{"123"}, {"123"}, {4}},
    };
    for (const Case &c : cases) {
        const Tagged t = tag_tokens(analyser_of(n), c.tokens);
        EXPECT_EQ(t.texts, c.texts) << c.tokens[0];
        EXPECT_EQ(t.classes, c.classes) << c.tokens[0];
    }
}

// The gender look-up marks the noun and the number before it (and the first
// number of a range), stops at a word already looked up, and leaves a
// capitalised word after the first token alone.
TEST(FrenchForward, NounGenderReachesTheNumber) {
    Normalizer n("fr");
    forward(n);
    struct Case {
        std::vector<std::string> tokens;
        std::vector<int32_t> genders;
    };
    const std::vector<Case> cases = {
        {{"1 ", " ", "maison"}, {2, 0, 2}},
        {{"1 ", " ", "chat"}, {3, 0, 3}},
        {{"1-2 ", " ", "heures"}, {2, 0, 2, 0, 2}},
        {{"1 ", " ", "Maison"}, {0, 0, 0}},
        {{"Maison"}, {2}},
        // Three spaces are too many; a word already looked up stops the walk.
        {{"1 ", " ", "petite ", " ", "maison"}, {0, 0, 0, 0, 2}},
        {{"1 ", " ", "chose ", " ", "maison"}, {2, 0, 0, 0, 2}},
        {{"1 ", " ", "janvier"}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        const Tagged t = tag_tokens(analyser_of(n), c.tokens);
        EXPECT_EQ(t.genders, c.genders) << c.tokens.back();
    }
}

// Verbalise rules on tokens the tag rules could not make from typed text.
TEST(FrenchForward, VerbaliseRulesOnSingleTokens) {
    Normalizer n("fr");
    forward(n);
    language_renderer *renderer = n.pipeline()->binding->renderer->renderer;
    struct Case {
        const char *text;
        uint32_t token_class;
        int32_t table_index;
        const char *rendered;
    };
    // Table rows by their written form, as the tag rules find them.
    auto domain = [](const char *written) {
        for (int32_t i = 0; i < FR_DOMAIN_COUNT; i++)
            if (strcmp(FR_DOMAINS[i], written) == 0) return i;
        return -1;
    };
    auto abbreviation = [](const char *written) {
        for (int32_t i = 0; i < FR_ABBREVIATION_COUNT; i++)
            if (strcmp(FR_ABBREVIATIONS[i].written, written) == 0) return i;
        return -1;
    };
    auto currency = [](const char *key) {
        for (int32_t i = 0; i < FR_CURRENCY_COUNT; i++)
            if (strcmp(FR_CURRENCIES[i].key, key) == 0) return i;
        return -1;
    };
    const std::vector<Case> cases = {
        {"1", FR_CLASS_SPELLED_DIGIT, 0, "UN"},
        {"\xC3\xA9", FR_CLASS_SPELLED_LETTER, 0, "\xC3\x89"},
        {"fr", FR_CLASS_URL_DOMAIN, domain("FR"), "FR"},
        {".", FR_CLASS_URL_DOT, 0, "POINT"},
        {":", FR_CLASS_URL_COLON, 0, "DEUX-POINTS"},
        {"'", FR_CLASS_APOSTROPHE, 0, ""},  // an apostrophe apart from a word goes
        {"x", FR_CLASS_ABBREVIATION, abbreviation("No."), "NUM\xC3\x89RO"},
        {"\xE2\x80\xA6", FR_CLASS_SYMBOL, 0, "."},
        {"\xC2\xBA", FR_CLASS_SYMBOL, 0, "SYMBOLE DE DEGR\xC3\x89"},
        {"5", FR_CLASS_NEGATIVE_MONEY, currency("\xE2\x82\xAC"), "MOINS CINQ EUROS"},
        {"1", FR_CLASS_CURRENCY, currency("$"), "DOLLARS"},
        {"3", FR_CLASS_DATE_YEAR, 0, "TROIS"},
        {"04", FR_CLASS_DATE_MONTH, 0, "AVRIL"},
        {"00", FR_CLASS_DATE_MONTH, 0, ""},
        {"05", FR_CLASS_TIME_MINUTES, 0, "CINQ"},
        {"00", FR_CLASS_TIME_MINUTES, 0, ""},
    };
    for (const Case &c : cases) {
        norm_token *t = nullptr;
        ASSERT_EQ(token_new(0, (int32_t)strlen(c.text) - 1, c.text, 0, 0, 0, &t), QX_STATUS_SUCCESS);
        t->token_class = c.token_class;
        t->table_index = c.table_index;
        EXPECT_EQ(dispatch_verbalise(renderer, t, nullptr), QX_STATUS_SUCCESS) << c.text;
        EXPECT_STREQ(t->rendered ? t->rendered : "", c.rendered) << c.text << " class " << c.token_class;
        token_free(t);
    }
    // A custom pronunciation reads its braces.
    norm_token *t = nullptr;
    ASSERT_EQ(token_new(0, 0, "x", 0, 0, 0, &t), QX_STATUS_SUCCESS);
    t->pronunciation = mem_strdup("a b");
    t->token_class = CLASS_CUSTOM;
    ASSERT_EQ(fr_verbalise_custom_pronunciation(t), QX_STATUS_SUCCESS);
    EXPECT_STREQ(t->rendered, "{a b}");
    token_free(t);
}

// Random written text through the forward pipeline.
TEST(FrenchForward, RandomInput) {
    static const char *const VOCABULARY[] = {
        "5", "1", "21", "007", "1000000000000000", "-5", "10-20", "1ER", "1ERE", "2\xC3\x88ME", "-3E", "3,14",
        ",", ".", ":", "/", "-", "'", "(", ")", "+", "3/4", "1/2", "3/-4", "km", "5km", "5-10km", "km/h", "h",
        "maison", "Maison", "heures", "\xE2\x82\xAC", "$", "$5", "5,50\xE2\x82\xAC", "-5,05\xE2\x82\xAC", "USD",
        "14:30", "14h30", "14h30'", "2PM", "PM", "am", "a", "m", "p", "05/01/2020", "2020-01-01", "31/12/99",
        "janvier", "5-janvier-2020", "www", "exemple", "fr", "com", "http", "E", "G", "M", "No", "(514)",
        "555-1234", "1.234", "A4", "B2B", "\xC3\xA9t\xC3\xA9", "@", "%", "\xC2\xB0" "C", "M\xC2\xB2",
        "\xE2\x80\xA6", "\xE2\x80\x9C", "{a|b}", "1,234,567", "00", "12:61", "9am", "7:30pm", "000", "123",
        "1\xC2\xA0" "000", "1\xE2\x80\xAF" "000\xE2\x80\xAF", "\xC2\xA0", "m.", "min.", "\xC3\x97", "\xC3\xB7",
        "000e", "000\xC3\xA8me", "1\xC2\xA0" "000e", "1\xC2\xA0" "000x", "500\xE2\x82\xAC", "05e",
        "50\xE2\x82\xAC", "\xC2\xA3", "+3", "milliards", "\xE2\x82\xAC" "3",
        "+5", "+1\xC2\xA0" "234,5%", "(+12", "\xE2\x82\xAC)", "000\xE2\x82\xAC", "3,5%",
        "(+5 000\xE2\x82\xAC)", "+3,5)"};
    Normalizer n("fr");
    forward(n);
    const RandomWords p = {VOCABULARY, sizeof VOCABULARY / sizeof *VOCABULARY, 124, 150, 20, 6, 6, "",
                           [](std::mt19937 &rng) {
                               return std::string(1 + rng() % 40, "0123456789.,-/:hkm"[rng() % 18]);
                           }};
    check_random_input(n, p);
}

// Out of memory at every allocation of a forward utterance that runs most
// rules: the call fails with status 1 and the next utterance works.
TEST(FrenchForward, EveryAllocationFailure) {
    Normalizer n("fr");
    forward(n);
    const std::vector<Word> words = words_of(
        "1 maison 5km 90 km/h 5,50\xE2\x82\xAC 14:30 PM 05/01/2020 3/4 1ER 10-20 www.exemple.fr M. (514) 555-1234 "
        "A4 @ 3,14");
    qx_test::allocation_failures sweep;
    for (qx_test::allocation_failures &f : sweep) {
        Result r;
        f.run([&] { n.step(words, true, &r); });
        if (!f.fired()) {
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
            break;
        }
        EXPECT_EQ(r.status, QX_STATUS_OUT_OF_MEMORY) << "allocation " << f.k();
        Result next;
        ASSERT_EQ(n.step(words_of("1 maison"), true, &next), QX_STATUS_SUCCESS) << "allocation " << f.k();
        EXPECT_EQ(next.text, "UNE MAISON") << "allocation " << f.k();
    }
    EXPECT_GT(sweep.failures(), 100);
}

}  // namespace

