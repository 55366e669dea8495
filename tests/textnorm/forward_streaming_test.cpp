// Written-to-spoken normalisation streams in every language: written words
// fed one at a time come out while they are fed, and what comes out is what
// the same words give when they all arrive before anything is rendered (the
// same text, the same output words), alone and in random combinations. And a
// dash written alone is read in every language.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::all_at_once;
using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

struct Language {
    const char *code;
    std::vector<const char *> lines;
};

const std::vector<Language> LANGUAGES = {
    {"en",
     {"Profits +12 %.", "Shares rose +3.5 %.", "$3.2 billion", "\xE2\x82\xAC" "450 million.", "A 5,000mAh battery",
      "Call 555-0134 now.", "I have 3 dogs.", "5 January 2020", "$1,000 and $1.01", "-1,000TH", "12:05 PM", "5 KM/H", "7 p.m. today",
      "Dr. Smith lives at 12 Main St.", "call (555) 123-4567 now", "1/2 or 10-20", "see www.example.com",
      "e.g. 1,234,567", "21ST", "3.5 KG", "5 - 3 = 2", "pages 10 - 20", "- 5", "It costs 10-20€.", "the '90s", "He is 6'2\".",
      "+5,000 \xE2\x82\xAC today.", "Shares +1,234.5 % higher.", "(+12 \xE2\x82\xAC)", "+2,500%", "+49 30 1234567", "+1,000 visitors", "(+5,000\xE2\x82\xAC)", "(+3.5)",
      "There were [1,234,567] people.", "He said \"5,000\"."}},
    {"de",
     {"+3,5 %", "+12 \xC2\xB0" "C heute", "Ein 5.000mAh Akku", "3,2 Mrd. \xE2\x82\xAC", "\xE2\x82\xAC" "3,2 Mrd. heute", "am 3. Mai", "3 Mai 2020", "1.234.567", "14:30 Uhr", "5 km", "€5,50", "z. B. geht", "am 13.12.1999",
      "030-123-4567", "Es sind 12 Hunde", "5°C heute", "2 + 2 = 4", "Fr. Müller", "3,14", "1/2", "10 - 20 = 5 - 3", "Hallo ' Welt",
      "7.000.000.000 Menschen", "Die 1990er", "in den 80ern", "€ 12,50 pro Person", "X .180",
      "+5.000 € heute", "Aktien +1.234,5 % höher.", "5.000.000kg", "(+12 €)", "+2.500%", "+49 30 1234567", "+1.000 Besucher", "(+5.000€)", "(+3,5)",
      "Es sind (5.000) Leute.", "[1.234.567]", "Er sagte „5.000“."}},
    {"fr",
     {"+3,5 %", "\xC3\x87" "a co\xC3\xBBte \xE2\x82\xAC 12.", "+5 km/h", "\xE2\x82\xAC" "3,2 milliards", "5 janvier 2020", "14h30", "1 maison", "5,50 €", "1ER 1ERE 2ÈME 2E", "(514) 555-1234", "90 km/h", "7:30pm",
      "3/4", "www.exemple.fr", "Le chat de Paris", "-5", "10-20", "1,5", "2020-12-25", "- 5", "les années '90",
      "Payez 3 500€ avant", "le 000e", "£ 21 la", "X ,180",
      "+5 000 € hier", "+1 234 567 $ de plus", "+1 234,5 % de plus.", "(+12 €)", "+33 1 23 45 67 89", "+1 000 visiteurs", "+1 000", "(+5 000€)", "(+3,5)",
      "Il a dit \"5.000\"."}},
    {"es",
     {"5 Enero 2020", "1 casa", "21 perros", "$3,50", "10:30 pm", "1RO 1RA 3ER 2DO", "(555) 123-4567", "Sr. Pérez",
      "5 KM/H", "3/4", "1.234.567", "hola, mundo", "c/ Mayor", "1%", "9h30", "21000 casas", "10 - 20", "10-20€ por persona", "1.º puesto", "la 21.ª edición", "N.º 5",
      "€ 1", "€ 12,50 por persona", "X .180", "+12 % y +3,5 %", "+5 kg", "+34 91 123 45 67", "€2 millones y $3,2 mil millones",
      "+5.000 € hoy", "Acciones +1.234,5 % más.", "(+12 €)", "+1.500 km/h", "+49 30 1234567",
      "Dijo \"5.000\"."}},
    {"it",
     {"GENNAIO 5 2020", "1 casa", "1 amica", "1.000 gatti", "€1,01", "10:30", "(061) 333-4567", "DOTT. Rossi",
      "5 KM/H", "3/4", "2.000.005", "ciao mondo", "l'uomo", "15/03/2020", "3,14", "5 - 3 = 2", "Gli anni '90",
      "€ 1", "$ 1.000", "+12 % e +3,5 %", "+5 kg", "+39 06 1234-5678", "€2 milioni e $3,2 miliardi",
      "+5.000 € oggi", "Azioni +1.234,5 % in più.", "(+12 €)", "+1.500 km/h", "+2.500%", "+49 30 1234567",
      "Sono (5.000) persone.", "[1.234.567]", "Disse \"5.000\"."}},
    {"pt",
     {"12 maio 2020", "1 casa", "21 pessoas", "5,50€", "10h30", "1º 1ª 123º", "(011) 555-1234", "Sr. Silva",
      "2 KM / H", "3/4", "1.234.567", "Olá, mundo!", "3,5 KG", "5 m²", "1-2 pessoas", "a - b", "10-20€", "O 1.º lugar", "n.º 5",
      "7.000.000.000 pessoas", "£ 2", "X .180", "+12 % e +3,5 %", "+5 kg", "+351 21 123 4567", "N.º 5", "€2 milhões e $3,2 mil milhões",
      "+5.000 € hoje", "Ações +1.234,5 % mais.", "(+12 €)", "+1.500 km/h", "+2.500%", "+49 30 1234567",
      "São [5.000] pessoas.", "Disse \"1.234.567\"."}},
    {"ko",
     {"3 명", "21 살", "(031) 123-4567", "10:30 PM", "5 kg", "2024-05-01", "1,234,567", "₩1,000", "50%", "3~5",
      "100km/h", "안녕 세계", "$3.50", "3.14", "3/4", "5 - 3 = 2", "$1,000.50", "20:00", "5-10km", "10명-20명", "1,000원-2,000원", "3~5kg",
      "₩ 15,000", "1,000₩", "X ,180", "기온은 -5~10도입니다.", "-5~-10°C", "거리는 10km다.", "수익 +12 %.", "+3.5%",
      "5,000mAh", "이익은 +5,000원 늘었다.", "+1,234.5 %", "기온은 5 ~ 10도입니다.", "(+12 €)", "+82 10-1234-5678",
      "그는 \"5,000\"이라고 말했다."}},
    {"ja",
     {"5月", "2024年", "1日", "090-1234-5678", "10:30", "5 kg", "2024-05-01", "1,234,567", "$5.25", "1~3", "5km/h",
      "こんにちは 世界", "3.14", "3/4", "7 p.m.", "5 - 3 = 2", "~5", "￥1000", "2024- 05- 01", "5-10km", "5kg-10kg", "5 - 10 km",
      "¥ 15,000", "1,000₩", "X ,180", "気温は-5~10度です。", "-5~-10°C", "+3.5%", "+12 %", "3.5t", "5,000mAh",
      "利益は+5,000円増えた。", "+1,234.5 %", "5 ~ 10度", "(+12 €)",
      "人口は[1,234,567]人です。", "「5,000」"}},
};

// The forward rules of some languages read a lexicon; the test attaches an
// empty one (as a caller without one would attach its own).
const gender_lexicon EMPTY_LEXICON = {};

class ForwardStreaming : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override {
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        n.forward((void *)&EMPTY_LEXICON);
    }
    // Fed one word per engine step as the engine feeds words, against all at
    // once.
    void check(const std::string &line) {
        error_stack_begin_call();
        const std::vector<Word> words = words_of(line);
        const Result streamed = n.run(words, std::vector<size_t>(words.size(), 1));
        const Result whole = all_at_once(n, words);
        ASSERT_EQ(streamed.status, QX_STATUS_SUCCESS) << line;
        ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << line;
        EXPECT_EQ(streamed.text, whole.text) << line;
        EXPECT_EQ(streamed.words, whole.words) << line;
    }
    Normalizer n{GetParam().code};
};

TEST_P(ForwardStreaming, OutputDoesNotDependOnHowWordsArrive) {
    for (const char *line : GetParam().lines) check(line);
    std::mt19937 rng(20260412);
    const std::vector<const char *> &lines = GetParam().lines;
    for (int i = 0; i < 150; i++) {
        std::string line = lines[rng() % lines.size()];
        for (int k = 1 + (int)(rng() % 4); k > 0; k--) line += std::string(" ") + lines[rng() % lines.size()];
        check(line);
    }
}

// A long written utterance comes out while it is fed, in several pieces:
// most of it is out before the end of the utterance.
TEST_P(ForwardStreaming, WrittenWordsComeOutWhileFed) {
    std::string line;
    for (const char *l : GetParam().lines) line += std::string(line.empty() ? "" : " ") + l;
    const std::vector<Word> words = words_of(line);
    Result r;
    int steps_with_output = 0;
    for (const Word &w : words) {
        const size_t before = r.text.size();
        ASSERT_EQ(n.step({w}, false, &r), QX_STATUS_SUCCESS);
        if (r.text.size() > before) steps_with_output++;
    }
    const size_t streamed = r.text.size();
    ASSERT_EQ(n.step({}, true, &r), QX_STATUS_SUCCESS);
    EXPECT_GT(streamed, r.text.size() / 2) << r.text;
    EXPECT_GE(steps_with_output, 3);
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, ForwardStreaming, ::testing::ValuesIn(LANGUAGES),
                         [](const ::testing::TestParamInfo<Language> &info) { return std::string(info.param.code); });

// A dash written as a word of its own is read, in an output word of its own,
// in every language: the range word between numbers, the minus word beside an
// equals sign or before a number, the dash as written elsewhere.
TEST(ForwardLoneDash, ReadInAWordOfItsOwn) {
    struct Row {
        const char *code, *written, *spans;
    };
    const Row rows[] = {
        {"en", "5 - 3 = 2", "FIVE@1-1 MINUS@2-2 THREE@3-3 EQUALS@4-4 TWO@5-5"},
        {"en", "pages 10 \xE2\x80\x93 20", "PAGES@1-1 TEN@2-2 TO@3-3 TWENTY@4-4"},
        {"de", "10 - 20", "ZEHN@1-1 BIS@2-2 ZWANZIG@3-3"},
        {"fr", "- 5", "MOINS@1-1 CINQ@2-2"},
        {"es", "a - b", "A@1-1 -@2-2 B@3-3"},
        {"it", "2 + 3 - 1", "DUE@1-1 PI\xC3\x99@2-2 TRE@3-3 MENO@4-4 UNO@5-5"},
        {"pt", "10 - 20", "DEZ@1-1 A@2-2 VINTE@3-3"},
        {"ko", "5 - 3", "\xEC\x98\xA4@1-1 \xEC\x97\x90\xEC\x84\x9C@2-2 \xEC\x82\xBC@3-3"},
        {"ja", "- 5", "\xE3\x83\x9E\xE3\x82\xA4\xE3\x83\x8A\xE3\x82\xB9@1-1 \xE3\x82\xB4@2-2"},
        // The other word of each language, and decimals beside the dash.
        {"es", "10 - 20", "DIEZ@1-1 A@2-2 VEINTE@3-3"},
        {"es", "- 5", "MENOS@1-1 CINCO@2-2"},
        {"fr", "1,5 - 2,5", "UN VIRGULE CINQ@1-1 \xC3\x80@2-2 DEUX VIRGULE CINQ@3-3"},
        {"de", "2,5 - 3,5 = -1",
         "ZWEI KOMMA F\xC3\x9CNF@1-1 MINUS@2-2 DREI KOMMA F\xC3\x9CNF@3-3 GLEICH@4-4 MINUS EINS@5-5"},
        {"it", "10 - 20", "DIECI@1-1 A@2-2 VENTI@3-3"},
        {"pt", "- 5", "MENOS@1-1 CINCO@2-2"},
        {"ko", "- 5", "\xEB\xA7\x88\xEC\x9D\xB4\xEB\x84\x88\xEC\x8A\xA4@1-1 \xEC\x98\xA4@2-2"},
        {"ja", "5 - 3", "\xE3\x82\xB4@1-1 \xE3\x82\xAB\xE3\x83\xA9@2-2 \xE3\x82\xB5\xE3\x83\xB3@3-3"},
    };
    for (const Row &row : rows) {
        Normalizer n(row.code);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS) << row.code;
        n.forward((void *)&EMPTY_LEXICON);
        const Result r = n.run(words_of(row.written), {});
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.written;
        EXPECT_EQ(tn_harness::word_spans(r), row.spans) << row.code << ": " << row.written;
    }
}

}  // namespace
