// Italian: spoken number words, decimals and operator words to written form
// through the pipeline and through qx-textnorm, fed in every way; the reading
// of digit strings; and the token-level rules at the ends of a list.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/rule_support.h"
#include "tests/textnorm/normalizer_harness.h"
#include "tests/textnorm/tool_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

struct Case {
    const char *spoken;
    const char *written;
};

// Spoken words in, written text out.
const Case SPOKEN_TO_WRITTEN[] = {
    {"DUEMILATRECENTOVENTITRÉ", "2323"},
    {"DUEMILATRECENTOVENTITRE", "2323"},
    {"TRE VIRGOLA UNO QUATTRO", "3,14"},
    {"CINQUE PER CENTO", "5%"},
    {"CENTOTTANTA", "180"},
    {"SEICENTOSESSANTASEI", "666"},
    {"NOVECENTONOVANTANOVEMILANOVECENTONOVANTANOVE", "999999"},
    {"CENTOTTO", "108"},
    {"CENTUNO", "101"},
    {"CENTOUNO", "101"},
    {"DUECENTOTRENTATRÉ", "233"},
    {"TRECENTO", "300"},
    {"MILLEDUECENTO", "1200"},
    {"UNMILA", "1000"},
    // After CENTO, MILLE or MILA a unit three is written TRÉ, as in TRENTATRÉ.
    {"NEL DUEMILATRÉ", "NEL 2003"},
    {"CENTOTRÉ", "103"},
    {"MILLETRÉ", "1003"},
    {"MILLEDUECENTOTRÉ EURO", "1203 EURO"},
    {"HA CENTOTRÉ ANNI.", "HA 103 ANNI."},
    {"NEL DUEMILATRÉ , POI", "NEL 2003 , POI"},
    {"VENTIMILACENTOTRÉ PERSONE", "20103 PERSONE"},
    {"CENTOTRÉMILA", "103000"},
    {"TRE MILIONI DUECENTOTRÉMILA", "3203000"},
    {"UN MILIONE E CENTOTRÉ", "1000103"},
    {"CENTOTRÉ VIRGOLA CINQUE PER CENTO", "103,5%"},
    {"TRÉ", "TRÉ"},
    {"TRÉMILA", "TRÉMILA"},
    {"CENTO TRÉ", "CENTO TRÉ"},
    {"CENTOMILA", "100000"},
    {"DUE MILIONI TRECENTOMILA", "2300000"},
    {"UN MILIONE E DUE", "1000002"},
    {"TRE MILIARDI E CINQUECENTO MILIONI", "3500000000"},
    {"MILIONE", "1000000"},
    {"DUE BILIONI", "2000000000000"},
    // A scale word not below the one before it starts a new number, the count
    // said before it going with it; a compound of thousands before a smaller
    // scale word is its count.
    {"DUE MILIONI TRE MILIONI", "2000000 3000000"},
    {"MILLE MILIONI", "1000000000"},
    {"DUEMILACENTO MILIARDI", "2100000000000"},
    {"DUEMILACENTO MILIARDI E CINQUECENTO MILIONI DI EURO", "2100500000000 DI EURO"},
    {"TREMILA MILIARDI DI LIRE", "3000000000000 DI LIRE"},
    {"UN MILIONE DUEMILA", "1002000"},
    {"DUEMILA CINQUE", "2000 5"},
    // A plural scale word with no number before it counts nothing.
    {"MILIONI DI EURO", "MILIONI DI EURO"},
    {"I MILIARDI DI PERSONE", "I MILIARDI DI PERSONE"},
    {"MIGLIAIA DI MILIARDI", "MIGLIAIA DI MILIARDI"},
    {"TRE MILIONI DI PERSONE", "3000000 DI PERSONE"},
    // E between two numbers that each take a scale word stays a word.
    {"TRA DUE MILIONI E TRE MILIONI", "TRA 2000000 E 3000000"},
    {"TRA DUEMILA E TREMILA EURO", "TRA 2000 E 3000 EURO"},
    {"UN MILIARDO E DUE MILIARDI", "1000000000 E 2000000000"},
    {"DUE MILIONI E TRECENTOMILA", "2300000"},
    // The number after E ends where a word starts another one.
    {"UN MILIONE E DUE UN MILIONE E TRE", "1000002 1000003"},
    {"SONO UN MILIARDO E DUE TRE MILIARDI DI EURO", "SONO 1000000002 3000000000 DI EURO"},
    {"NEL DUEMILAVENTI UN MILIONE DI PERSONE", "NEL 2020 1000000 DI PERSONE"},
    // UN after E before a number word it does not join is the article.
    {"TRA UN CINQUE E UN SETTE PER CENTO", "TRA UN 5 E UN 7%"},
    {"DUE E UN TRE", "2 E UN 3"},
    {"DUE E UN MILIONE", "2 E 1000000"},
    {"CINQUE PER CENTO E UN TRE PER CENTO", "5% E UN 3%"},
    // UN after a one-word operator, before a word that is no number: the
    // article; it and the operator stay words.
    {"IL SETTE È UN NUMERO PRIMO", "IL 7 È UN NUMERO PRIMO"},
    {"IL DUEMILAVENTI È UN ANNO BISESTILE", "IL 2020 È UN ANNO BISESTILE"},
    {"DUE È UNO", "2 = 1"},
    {"DUE È UN", "2 = 1"},
    // An elided number word reads as the number, with its decimal and sign.
    {"UN AUMENTO DELL'OTTO VIRGOLA CINQUE PER CENTO", "UN AUMENTO DELL'8,5%"},
    {"DELL'UNO VIRGOLA ZERO CINQUE PER CENTO", "DELL'1,05%"},
    {"DALL'UNO VIRGOLA CINQUE", "DALL'1,5"},
    {"DELL'UNDICI PER CENTO", "DELL'11%"},
    {"L'OTTO PER CENTO DEI VOTI", "L'8% DEI VOTI"},
    {"ALL'OTTO VIRGOLA DUE", "ALL'8,2"},
    {"SULL'UNDICI VIRGOLA QUINDICI", "SULL'11,15"},
    {"NELL'OTTANTA PER CENTO DEI CASI", "NELL'80% DEI CASI"},
    {"DELL'OTTO MILIONI DI EURO", "DELL'8000000 DI EURO"},
    {"L'UNO PIÙ DUE", "L'1 + 2"},
    {"DELL\xE2\x80\x99OTTO PER CENTO", "DELL'8%"},
    {"DELL'OTTO", "DELL'8"},
    {"L'UNO E L'ALTRO", "L'UNO E L'ALTRO"},
    {"DELL'ANNO", "DELL'ANNO"},
    {"DUE MILIONI TRECENTOMILA CINQUE", "2300000 5"},
    {"VENTI TRE", "20 3"},
    {"DUE MILA", "2 1000"},
    {"MILLE E UNO", "1000 E 1"},
    {"ZERO ZERO", "0 0"},
    {"DUE E TRE", "2 E 3"},
    {"un gatto", "un gatto"},
    {"UNO", "UNO"},
    {"CENTO", "CENTO"},
    {"UNO PIÙ DUE", "1 + 2"},
    {"UNO VIRGOLA CINQUE", "1,5"},
    {"UN CENTO", "UN 100"},
    // UN right before a number word it does not join is the article.
    {"I PREZZI SONO SALITI DI UN DODICI PER CENTO", "I PREZZI SONO SALITI DI UN 12%"},
    {"UN DUE", "UN 2"},
    {"UNO DODICI", "1 12"},
    {"UN MILIONE DI EURO", "1000000 DI EURO"},
    {"UN VIRGOLA CINQUE", "1,5"},
    {"CENTO PER CENTO", "100%"},
    {"CINQUE PER CENTO MILIONI", "5× 100000000"},
    {"DUE MOLTIPLICATO PER TRE", "2 × 3"},
    {"DIECI DIVISO PER DUE", "10 / 2"},
    {"DIECI DIVISO DUE", "10 / 2"},
    {"DIECI FRATTO TRE", "10 / 3"},
    {"DUE PIÙ DUE UGUALE A QUATTRO", "2 + 2 = 4"},
    {"DUE PIÙ DUE FA QUATTRO", "2 + 2 = 4"},
    {"due più due fa quattro", "2 + 2 = 4"},
    {"SETTE È SETTE", "7 = 7"},
    {"DUE MENO UNO", "2 - 1"},
    {"DUE PER gatti", "2 PER gatti"},
    {"PIÙ DUE", "PIÙ 2"},
    {"DIECI MOLTIPLICATO gatti", "10 MOLTIPLICATO gatti"},
    {"NUMERO CINQUE", "nº 5"},
    {"NUMERO", "NUMERO"},
    {"TRE VIRGOLA QUATTORDICI", "3,14"},
    // A number said after VIRGOLA is the decimal part, every digit kept.
    {"TRE VIRGOLA QUINDICI CHILOMETRI", "3,15 CHILOMETRI"},
    {"ZERO VIRGOLA VENTICINQUE PER CENTO", "0,25%"},
    {"TRE VIRGOLA ZERO QUINDICI", "3,015"},
    {"TRE VIRGOLA UNO QUINDICI", "3,1 15"},
    // A scale word after a decimal or a fraction word stays a word.
    {"DUE VIRGOLA CINQUE MILIONI DI EURO", "2,5 MILIONI DI EURO"},
    {"TRE VIRGOLA QUINDICI MILA", "3,15 MILA"},
    {"MEZZO MILIONE", "MEZZO MILIONE"},
    {"DUE MILIONI DI EURO", "2000000 DI EURO"},
    {"parola VIRGOLA DUE", "parola ,2"},
    {"DUEMILIONI", "DUEMILIONI"},
    {"UNA", "UNA"},
    {"CENTOE", "CENTOE"},
    {"OTTOBRE", "OTTOBRE"},
    {"ciao mondo", "ciao mondo"},
};

TEST(ItalianSpokenToWritten, TableThroughThePipelineFedEveryWay) {
    Normalizer n("it");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (const Case &c : SPOKEN_TO_WRITTEN) {
        tn_harness::check_fed_every_way(n, c.spoken, c.written);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// A number of several words is carried by one output word whose span runs
// from the first word's start to the last word's end.
TEST(ItalianSpokenToWritten, OutputWordsCarryTheSpansOfTheirWords) {
    Normalizer n("it");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    const Result r = n.run(words_of("ho UN MILIONE E DUE gatti e CINQUE PER CENTO"), {2, 3});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "ho 1000002 gatti e 5%");
    ASSERT_EQ(r.words.size(), 5u);
    EXPECT_EQ(r.words[1].text, "1000002");
    EXPECT_FLOAT_EQ(r.words[1].start, 2.0f);
    EXPECT_FLOAT_EQ(r.words[1].end, 5.5f);
    EXPECT_EQ(r.words[2].text, "gatti");
    EXPECT_FLOAT_EQ(r.words[2].start, 6.0f);
    EXPECT_EQ(r.words[4].text, "5%");
    EXPECT_FLOAT_EQ(r.words[4].start, 8.0f);
    EXPECT_FLOAT_EQ(r.words[4].end, 10.5f);  // the sign spans PER and CENTO
}

// "E" is held until the next word decides it: fed alone after a number, it
// must not go out before the number it may join.
TEST(ItalianSpokenToWritten, EAfterANumberWaitsForTheNextWord) {
    Normalizer n("it");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    Result r;
    ASSERT_EQ(n.step(words_of("UN MILIONE E"), false, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "");
    ASSERT_EQ(n.step(words_of("DUE"), true, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "1000002");
}

// The same table through the command-line tool, one utterance per line.
TEST(ItalianSpokenToWritten, TableThroughTheTool) {
    std::vector<std::string> inputs;
    for (const Case &c : SPOKEN_TO_WRITTEN) inputs.push_back(c.spoken);
    const std::vector<std::string> out = tn_tool::texts(inputs, "--lang it");
    const size_t count = sizeof SPOKEN_TO_WRITTEN / sizeof *SPOKEN_TO_WRITTEN;
    ASSERT_EQ(out.size(), count);
    for (size_t i = 0; i < count; i++) EXPECT_EQ(out[i], SPOKEN_TO_WRITTEN[i].written) << SPOKEN_TO_WRITTEN[i].spoken;
}

// ---- number words ----

std::string read_number(const char *digits, int64_t mode = 0) {
    int32_t length = 0;
    char *out = nullptr;
    EXPECT_EQ(number_to_words_run(it_number_to_words, digits, mode, &out), QX_STATUS_SUCCESS);
    (void)length;
    std::string s = out ? out : "<none>";
    mem_free(out);
    return s;
}

TEST(ItalianNumberWords, DigitStringsReadAsWords) {
    const Case cases[] = {
        {"0", "ZERO"},
        {"007", "ZERO ZERO SETTE"},
        {"23", "VENTITRÉ"},
        {"99", "NOVANTANOVE"},
        {"100", "CENTO"},
        {"101", "CENTOUNO"},
        {"103", "CENTOTRÉ"},
        {"108", "CENTOTTO"},
        {"180", "CENTOTTANTA"},
        {"1000", "MILLE"},
        {"1001", "MILLEUNO"},
        {"1003", "MILLETRE"},
        {"1023", "MILLEVENTITRÉ"},
        {"2000", "DUEMILA"},
        {"2023", "DUEMILAVENTITRÉ"},
        {"8000", "OTTOMILA"},
        {"21000", "VENTUNOMILA"},
        {"23000", "VENTITREMILA"},
        {"100000", "CENTOMILA"},
        {"101000", "CENTOUNOMILA"},
        {"123000", "CENTOVENTITREMILA"},
        {"201000", "DUECENTOUNOMILA"},
        {"1000000", "UN MILIONE"},
        {"1001000", "UN MILIONE MILLE"},
        {"2000005", "DUE MILIONI CINQUE"},
        {"21000000", "VENTUNO MILIONI"},
        {"101000000", "CENTOUN MILIONI"},
        {"123456789", "CENTOVENTITRÉ MILIONI QUATTROCENTOCINQUANTASEIMILASETTECENTOTTANTANOVE"},
        {"1000000000000", "UN BILIONE"},
        {"999999999999999",
         "NOVECENTONOVANTANOVE BILIONI NOVECENTONOVANTANOVE MILIARDI NOVECENTONOVANTANOVE MILIONI "
         "NOVECENTONOVANTANOVEMILANOVECENTONOVANTANOVE"},
        {"1000000000000000", "UNO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO"},
    };
    for (const Case &c : cases) EXPECT_EQ(read_number(c.spoken), c.written) << c.spoken;
    EXPECT_EQ(read_number("14", (int64_t)1 << 32), "UNO QUATTRO");
    EXPECT_EQ(read_number("", (int64_t)1 << 32), "");
}

// The fill pass writes a fresh buffer over the pointer it is handed and
// never frees it: the caller may still own it (AddressSanitizer reports a
// double free otherwise).
TEST(ItalianNumberWords, TheHandedPointerIsNotFreed) {
    char *mine = (char *)mem_calloc(8, 1);
    char *out = mine;
    int32_t length = 0;
    ASSERT_EQ(it_number_to_words("42", 0, 1, &length, &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(out, mine);
    ASSERT_EQ(it_number_to_words("42", 0, 0, &length, &out), QX_STATUS_SUCCESS);
    EXPECT_STREQ(out, "QUARANTADUE");
    mem_free(out);
    mem_free(mine);
}

TEST(ItalianNumberWords, CompoundWordValues) {
    struct V {
        const char *word;
        int64_t value;
    };
    const V cases[] = {{"DUEMILA", 2000}, {"CENTOMILA", 100000}, {"MILLEDUECENTO", 1200}, {"MILA", 1000},
                       {"MILLE", 1000},   {"UNMILA", 1000},      {"VENTUNO", 21},         {"VENTOTTO", 28},
                       {"SEI", 6},        {"UN", 1},             {"ZERO", -1},            {"MILIONE", -1},
                       {"UNA", -1},       {"E", -1},             {"DUEMILIONI", -1},      {"CENTOE", -1},
                       {"", -1},          {"CENTOTRÉ", 103},     {"DUEMILATRÉ", 2003},    {"TRÉ", -1},
                       {"TRÉMILA", -1},   {"CENTOTRÉE", -1}};
    for (const V &c : cases) EXPECT_EQ(it_thousands_word(c.word), c.value) << c.word;
}

// Every number below a million is written as one word, and that word reads
// back as the number.
TEST(ItalianNumberWords, WrittenWordsReadBack) {
    for (int64_t v = 1; v < 1000000; v += v < 3000 ? 1 : 97) {
        const std::string digits = std::to_string(v);
        EXPECT_EQ(it_thousands_word(read_number(digits.c_str()).c_str()), v) << digits;
    }
}

// ---- token rules at the ends of a list ----

using List = tn_harness::TokenList;

// Every convert rule on a lone token, and on the first and last of two: the
// missing neighbours are NULL and must be treated as absent.
TEST(ItalianRules, ConvertRulesAtTheEndsOfAList) {
    struct One {
        const char *text;
        uint32_t cls;
        const char *rendered;  // nullptr: nothing rendered
    };
    // Number words, operator words, the decimal comma and digit words.
    const uint32_t NUMBER = CLASS_CARDINAL, OPERATOR = IT_CLASS_SYMBOL;
    const One cases[] = {
        {"CENTO", NUMBER, "CENTO"}, {"DUE", NUMBER, "2"},  {"MILIONI", NUMBER, "1000000"}, {"E", NUMBER, "E"},
        {"PER", OPERATOR, nullptr}, {"NUMERO", OPERATOR, "NUMERO"}, {"VIRGOLA", IT_CLASS_DECIMAL_COMMA, ","},
        {"UNO", IT_CLASS_DECIMAL_DIGITS, "1"}, {"PIÙ", CLASS_WORD, "PIÙ"}, {",", CLASS_PUNCTUATION, ","},
    };
    for (const One &c : cases) {
        List l({{c.text, c.cls}});
        norm_token *t = l.list->head;
        EXPECT_EQ(convert_word(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(convert_punctuation(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(it_convert_cardinal(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(it_convert_symbol(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(it_convert_decimal(t), QX_STATUS_SUCCESS);
        if (c.rendered) {
            ASSERT_NE(t->rendered, nullptr) << c.text;
            EXPECT_STREQ(t->rendered, c.rendered) << c.text;
        } else {
            EXPECT_EQ(t->rendered, nullptr) << c.text;
        }
        EXPECT_FALSE(it_number_word_breaks(t)) << c.text;
    }
    // An operator phrase cut off at the end of the list stays in words.
    List l({{"DUE", NUMBER}, {"UGUALE", OPERATOR}});
    EXPECT_EQ(it_convert_symbol(l.list->tail), QX_STATUS_SUCCESS);
    ASSERT_NE(l.list->tail->rendered, nullptr);
    EXPECT_STREQ(l.list->tail->rendered, "UGUALE");
    // "E" last: the break test looks past it and finds nothing.
    List e({{"DUE", NUMBER}, {"E", NUMBER}});
    EXPECT_TRUE(it_number_word_breaks(e.list->tail));
}

// The finish pass spells letter-and-digit tokens one character per token,
// so a multi-byte letter stays whole and every piece is valid UTF-8.
TEST(ItalianRules, SpellingOutCutsByCharacters) {
    List l({{"É1ß", IT_CLASS_ALPHANUMERIC}, {"X", CLASS_WORD}});
    ASSERT_EQ(merge_and_cut_spelled(&IT_RULES, l.list), QX_STATUS_SUCCESS);
    std::vector<std::string> texts;
    std::vector<uint32_t> classes;
    for (norm_token *t = l.list->head; t; t = t->next) {
        texts.push_back(t->text);
        classes.push_back(t->token_class);
        EXPECT_TRUE(utf8_is_valid(t->text));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"É", "1", "ß", "X"}));
    const uint32_t LETTER = IT_CLASS_SPELLED_LETTER;
    EXPECT_EQ(classes, (std::vector<uint32_t>{LETTER, IT_CLASS_SPELLED_DIGIT, LETTER, CLASS_WORD}));
    EXPECT_EQ(l.list->head->join_state, JOIN_SPELLED);
    EXPECT_EQ(l.list->head->next->join_state, JOIN_PLAIN);
}

TEST(ItalianRules, MergeCallbacks) {
    EXPECT_TRUE(it_is_group_separator("."));
    EXPECT_FALSE(it_is_group_separator(","));
    EXPECT_FALSE(it_is_group_separator(".."));
    EXPECT_FALSE(it_is_group_separator(""));
    struct M {
        uint32_t first, last, merged;
    };
    const uint32_t NUMBER = CLASS_CARDINAL, MINUS = CLASS_NEGATIVE, ONE = IT_CLASS_ONE, MINUS_ONE = IT_CLASS_MINUS_ONE,
                   ORDINAL = IT_CLASS_ORDINAL, FEMININE = IT_CLASS_ORDINAL_FEMININE, MONEY = IT_CLASS_MONEY;
    const M cases[] = {{NUMBER, ORDINAL, ORDINAL},
                       {ONE, FEMININE, FEMININE},
                       {NUMBER, MONEY, MONEY},
                       {ONE, NUMBER, NUMBER},
                       {NUMBER, CLASS_WORD, NUMBER},
                       {MINUS, ORDINAL, IT_CLASS_NEGATIVE_ORDINAL},
                       {MINUS_ONE, FEMININE, IT_CLASS_NEGATIVE_ORDINAL_FEMININE},
                       {MINUS, MONEY, IT_CLASS_NEGATIVE_MONEY},
                       {MINUS_ONE, NUMBER, MINUS},
                       {MINUS, CLASS_WORD, MINUS},
                       {MONEY, CLASS_PUNCTUATION, MONEY}};
    for (const M &c : cases) EXPECT_EQ(it_merged_class(c.first, c.last), c.merged) << c.first << " " << c.last;
    EXPECT_TRUE(it_classes_joinable(CLASS_WORD, CLASS_NONE));
    EXPECT_TRUE(it_classes_joinable(IT_CLASS_APOSTROPHE, CLASS_WORD));
    EXPECT_TRUE(it_classes_joinable(IT_CLASS_DATE_MONTH, IT_CLASS_APOSTROPHE));
    EXPECT_FALSE(it_classes_joinable(IT_CLASS_DATE_MONTH, CLASS_WORD));
    EXPECT_FALSE(it_classes_joinable(IT_CLASS_SPACE, CLASS_WORD));
}

}  // namespace
