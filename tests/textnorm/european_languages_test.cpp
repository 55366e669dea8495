// What the five European rule sets share: building their normalisers, and
// rulings that hold alike in every language. Each behaviour is one table with
// a row per language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/error_stack.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;

// One utterance of one language and what it must give.
struct Row {
    const char *code, *input, *output;
};

// Each row fed to a new normaliser of its language (spoken words, or written
// text when `written`) every way the engine may feed it.
void check_rows(const std::vector<Row> &rows, bool written) {
    for (const Row &row : rows) {
        Normalizer n(row.code);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS) << row.code;
        if (written) n.forward();
        tn_harness::check_fed_every_way(n, row.input, row.output);
    }
}

// An operator or percent sign said in several words spans them all, fed every
// way: the word after the phrase keeps its own times.
TEST(EuropeanLanguages, SignsSpanTheWordsOfTheirPhrase) {
    struct SpanRow {
        const char *code, *input, *output, *spans;
    };
    const SpanRow rows[] = {
        {"de", "ZEHN GETEILT DURCH DREI", "10 / 3", "10@1-1 /@2-3 3@4-4"},
        {"fr", "DEUX MULTIPLI\xC3\x89 PAR TROIS", "2 \xC3\x97 3", "2@1-1 \xC3\x97@2-3 3@4-4"},
        {"fr", "DIX POUR CENT DE", "10 % DE", "10@1-1 %@2-3 DE@4-4"},
        {"es", "DIEZ POR CIENTO DE", "10% DE", "10%@1-3 DE@4-4"},
        {"es", "DOS MULTIPLICADO POR TRES", "2 \xC3\x97 3", "2@1-1 \xC3\x97@2-3 3@4-4"},
        {"es", "DOS ES IGUAL A TRES", "2 = 3", "2@1-1 =@2-4 3@5-5"},
        // The times sign of POR before a number that goes on stands for POR alone.
        {"es", "TRES POR CIENTO VEINTE", "3\xC3\x97 120", "3\xC3\x97@1-2 120@3-4"},
        {"es", "DOS MULTIPLICADO POR", "2 MULTIPLICADO POR", "2@1-1 MULTIPLICADO@2-2 POR@3-3"},
        {"it", "DIECI PER CENTO DI", "10% DI", "10%@1-3 DI@4-4"},
        {"it", "DUE MOLTIPLICATO PER TRE", "2 \xC3\x97 3", "2@1-1 \xC3\x97@2-3 3@4-4"},
        {"pt", "DEZ POR CENTO DE", "10% DE", "10%@1-3 DE@4-4"},
        {"pt", "DOIS \xC3\x89 IGUAL A TR\xC3\x8AS", "2 = 3", "2@1-1 =@2-4 3@5-5"},
        {"pt", "DOIS V\xC3\x8DRGULA CINCO POR CENTO DE", "2,5% DE", "2,5%@1-5 DE@6-6"},
    };
    for (const SpanRow &row : rows) {
        Normalizer n(row.code);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS) << row.code;
        tn_harness::check_fed_every_way(n, row.input, row.output);
        EXPECT_EQ(tn_harness::word_spans(n.run(tn_harness::words_of(row.input), {})), row.spans) << row.input;
    }
}

// Every allocation of a language's build fails once in turn; the failures of
// its analyser and of its renderer name that language's own sites.
TEST(EuropeanLanguages, BuildFailuresNameTheLanguagesSites) {
    struct Sites {
        const char *code, *analyser, *renderer;
    };
    for (const Sites &row : std::vector<Sites>{{"de", "3af6f6b", "71b6510"},
                                               {"fr", "05a6665", "db69bb8"},
                                               {"es", "42110a4", "fa4a563"},
                                               {"it", "2677890", "c7077e8"},
                                               {"pt", "73d7874", "5f3d6cb"}}) {
        std::string failures;
        for (qx_test::allocation_failures &f : qx_test::allocation_failures()) {
            error_stack_begin_call();
            const qx_status_t status = f.run([&] {
                Normalizer n(row.code);
                return n.status();
            });
            if (!f.fired()) {
                ASSERT_EQ(status, QX_STATUS_SUCCESS) << row.code;
                break;
            }
            if (status != QX_STATUS_SUCCESS)
                for (const std::string &m : error_stack_messages()) failures += m + "\n";
        }
        EXPECT_NE(failures.find(row.analyser), std::string::npos) << row.code << "\n" << failures;
        EXPECT_NE(failures.find(row.renderer), std::string::npos) << row.code << "\n" << failures;
        // English's sites belong to English alone.
        EXPECT_EQ(failures.find("0f1fc3c"), std::string::npos) << row.code;
        EXPECT_EQ(failures.find("0751ca7"), std::string::npos) << row.code;
    }
}

// A decimal is written wherever an integer is: before the percent word, and
// on either side of an operator word (also one starting at its comma, ,5).
TEST(EuropeanLanguages, DecimalsStandWhereIntegersDo) {
    check_rows({
        {"de", "ZWEIUNDZWANZIG KOMMA F\xC3\x9CNF PROZENT", "22,5%"},
        {"de", "ZWEI PLUS KOMMA F\xC3\x9CNF", "2 + ,5"},
        {"de", "ZWEI KOMMA F\xC3\x9CNF MAL DREI", "2,5 \xC3\x97 3"},
        {"de", "ZWEI KOMMA F\xC3\x9CNF GETEILT DURCH ZWEI", "2,5 / 2"},
        {"de", "KOMMA F\xC3\x9CNF PLUS EINS", ",5 + 1"},
        {"fr", "VINGT-DEUX VIRGULE CINQ POUR CENT", "22,5 %"},
        {"fr", "DEUX PLUS VIRGULE CINQ", "2 + ,5"},
        {"fr", "DEUX VIRGULE CINQ MULTIPLI\xC3\x89 PAR TROIS", "2,5 \xC3\x97 3"},
        {"fr", "UN MOINS VIRGULE CINQ", "1 - ,5"},
        {"es", "VEINTID\xC3\x93S COMA CINCO POR CIENTO", "22,5%"},
        {"es", "DOS M\xC3\x81S COMA CINCO", "2 + ,5"},
        {"es", "DOS COMA CINCO ES IGUAL A TRES", "2,5 = 3"},
        {"es", "UNO MENOS COMA CINCO", "1 - ,5"},
        {"it", "VENTIDUE VIRGOLA CINQUE PER CENTO", "22,5%"},
        {"it", "DUE PI\xC3\x99 VIRGOLA CINQUE", "2 + ,5"},
        {"it", "DUE VIRGOLA CINQUE DIVISO PER TRE", "2,5 / 3"},
        {"it", "UNO MENO VIRGOLA CINQUE", "1 - ,5"},
        {"pt", "VINTE E DOIS V\xC3\x8DRGULA CINCO POR CENTO", "22,5%"},
        {"pt", "DOIS MAIS V\xC3\x8DRGULA CINCO", "2 + ,5"},
        {"pt", "DOIS V\xC3\x8DRGULA CINCO MULTIPLICADO POR TR\xC3\x8AS", "2,5 \xC3\x97 3"},
        {"pt", "UM MENOS V\xC3\x8DRGULA CINCO", "1 - ,5"},
    }, false);
}

// A decimal part said as a number keeps every digit, as one number, in every
// language: right after the comma word, or after zeros there.
TEST(EuropeanLanguages, ADecimalPartSaidAsANumberKeepsEveryDigit) {
    check_rows({
        {"de", "DREI KOMMA F\xC3\x9CNFZEHN", "3,15"},
        {"de", "NULL KOMMA F\xC3\x9CNFUNDZWANZIG", "0,25"},
        {"de", "VIER KOMMA ZW\xC3\x96LF", "4,12"},
        {"fr", "QUATRE VINGT DIX NEUF VIRGULE QUATRE VINGT DIX NEUF", "99,99"},
        {"fr", "TROIS VIRGULE QUINZE", "3,15"},
        {"es", "TRES COMA QUINCE", "3,15"},
        {"es", "CERO COMA VEINTICINCO", "0,25"},
        {"it", "TRE VIRGOLA QUINDICI", "3,15"},
        {"it", "ZERO VIRGOLA VENTICINQUE", "0,25"},
        {"pt", "TR\xC3\x8AS V\xC3\x8DRGULA QUINZE", "3,15"},
        {"pt", "ZERO V\xC3\x8DRGULA VINTE E CINCO", "0,25"},
        {"de", "NULL KOMMA NULL F\xC3\x9CNFZEHN", "0,015"},
        {"es", "CERO COMA CERO QUINCE", "0,015"},
    }, false);
}

// A scale word after a decimal or a fraction word stays a word (2,5 MILLIONEN,
// EINE HALBE MILLION), as does one after such a scale word; elsewhere it is a
// number.
TEST(EuropeanLanguages, AScaleWordAfterADecimalOrAFractionStaysAWord) {
    check_rows({
        {"de", "ZWEI KOMMA F\xC3\x9CNF MILLIONEN EURO", "2,5 MILLIONEN EURO"},
        {"de", "EINE HALBE MILLION", "EINE HALBE MILLION"},
        {"de", "EINE MILLION EURO", "1000000 EURO"},
        {"fr", "DEUX VIRGULE CINQ MILLIONS", "2,5 MILLIONS"},
        {"fr", "UN DEMI MILLION", "UN DEMI MILLION"},
        {"fr", "UN MILLION", "1000000"},
        {"es", "DOS COMA CINCO MILLONES DE EUROS", "2,5 MILLONES DE EUROS"},
        {"es", "MEDIO MILL\xC3\x93N", "MEDIO MILL\xC3\x93N"},
        {"es", "DOS COMA CINCO MIL MILLONES", "2,5 MIL MILLONES"},
        {"es", "UN MILL\xC3\x93N", "1000000"},
        {"it", "DUE VIRGOLA CINQUE MILIONI", "2,5 MILIONI"},
        {"it", "MEZZO MILIONE", "MEZZO MILIONE"},
        {"it", "UN MILIONE", "1000000"},
        {"pt", "DOIS V\xC3\x8DRGULA CINCO MILH\xC3\x95""ES", "2,5 MILH\xC3\x95""ES"},
        {"pt", "MEIO MILH\xC3\x83O", "MEIO MILH\xC3\x83O"},
        {"pt", "UM MILH\xC3\x83O", "1000000"},
    }, false);
}

// Spanish and Italian count with UNO: UN alone before a number word that does
// not continue it is the article. French and Portuguese count with UN and UM.
TEST(EuropeanLanguages, TheArticleBeforeANumberStaysAWord) {
    check_rows({
        {"es", "SUBIERON UN DOCE POR CIENTO", "SUBIERON UN 12%"},
        {"es", "UN MIL", "1000"},
        {"it", "UN DODICI PER CENTO", "UN 12%"},
        {"it", "UNO DODICI", "1 12"},
        {"pt", "UM DOZE", "1 12"},
        {"fr", "UN DOUZE", "1 12"},
    }, false);
}

// A one joins the tens word right before it only where the language says the
// number so: Spanish, Portuguese and French say 21 with a conjunction (or as
// one word), so an article after a tens word reads apart and a year before it
// stays (2020); French 81 and English 21 are said without one.
TEST(EuropeanLanguages, AOneAfterATensWordJoinsItAsTheLanguageSaysTheNumber) {
    check_rows({
        {"es", "EN DOS MIL VEINTE UN AÑO", "EN 2020 1 AÑO"},
        {"es", "TREINTA Y UN AÑOS", "31 AÑOS"},
        {"pt", "EM DOIS MIL E VINTE UM ANO", "EM 2020 1 ANO"},
        {"pt", "TRINTA E UM ANOS", "31 ANOS"},
        {"fr", "EN DEUX MILLE VINGT UNE ANNÉE", "EN 2020 1 ANNÉE"},
        {"fr", "TRENTE ET UN ANS", "31 ANS"},
        {"fr", "QUATRE VINGT UN ANS", "81 ANS"},
        {"it", "NEL DUEMILA VENTI UN ANNO", "NEL 2000 20 1 ANNO"},
        {"en", "TWENTY ONE YEARS", "21 YEARS"},
    }, false);
}

// The number after a conjunction ends where a word starts another number: the
// conjunction joins the number before it to that much, never to the scale
// word of the number after.
TEST(EuropeanLanguages, AConjunctionJoinsNoScaleWordOfTheNextNumber) {
    check_rows({
        {"es", "MIL Y UN DOS MIL", "1001 2000"},
        {"pt", "EM DOIS MIL E DOZE TRINTA MIL PESSOAS", "EM 2012 30000 PESSOAS"},
        {"pt", "MIL E UM DOIS MIL", "1001 2000"},
        {"it", "UN MILIONE E DUE UN MILIONE E TRE", "1000002 1000003"},
        {"fr", "MILLE ET UN DEUX MILLE", "1001 2000"},
        {"fr", "EN DEUX MILLE VINGT UN MILLION DE PERSONNES", "EN 2020 1000000 DE PERSONNES"},
        // The conjunction still stands between two numbers that each take a
        // scale word.
        {"es", "ENTRE DOS MIL Y TRES MIL", "ENTRE 2000 Y 3000"},
        {"pt", "ENTRE MIL E DOIS MIL", "ENTRE 1000 E 2000"},
        {"it", "TRA DUE MILIONI E TRE MILIONI", "TRA 2000000 E 3000000"},
        {"fr", "ENTRE MILLE ET DEUX MILLE", "ENTRE 1000 ET 2000"},
    }, false);
}

// Written text no rule reads passes through as written, upper-cased like any
// word: a character outside the alphabet, a mark no rule reads, a word
// holding one, a currency sign alone.
TEST(EuropeanLanguages, WrittenTextNeverVanishes) {
    check_rows({
        {"de", "#42", "#42"},
        {"de", "a # b", "A # B"},
        {"de", "\xE2\x82\xAC", "EURO"},
        {"de", "5 x\xC2\xB1y", "F\xC3\x9CNF X\xC2\xB1Y"},
        {"de", "\xF0\x91\xB9\xA2+", "\xF0\x91\xB9\xA2 PLUS"},
        {"fr", "a ~ b", "A ~ B"},
        {"fr", "x\xC2\xB1y", "X\xC2\xB1Y"},
        {"fr", "\xF0\x91\xB9\xA2+", "\xF0\x91\xB9\xA2 PLUS"},
        {"es", "a ~ b", "A ~ B"},
        {"es", "x\xC2\xB1y", "X\xC2\xB1Y"},
        {"it", "a ~ b", "A ~ B"},
        {"it", "x\xC2\xB1y", "X\xC2\xB1Y"},
        {"pt", "a ~ b", "A ~ B"},
        {"pt", "x\xC2\xB1y", "X\xC2\xB1Y"},
    }, true);
}

// A number before a currency, or before its hundredths, agrees with the
// gender of that name, whether the sign comes first, last or apart.
TEST(EuropeanLanguages, MoneyAgreesWithTheCurrencysName) {
    check_rows({
        {"pt", "2 BRL", "DOIS REAIS BRASILEIROS"},
        {"pt", "2 MXN", "DOIS PESOS MEXICANOS"},
        {"pt", "2 SEK", "DUAS COROAS SUECAS"},
        {"pt", "\xC2\xA3" "2,02", "DUAS LIBRAS E DOIS PENCE"},
        {"pt", "\xE2\x82\xAA" "2,02", "DOIS SHEKELS E DUAS AGOROT"},
        {"pt", "201 NGN", "DUZENTAS E UMA NAIRAS NIGERIANAS"},
        {"pt", "1 EUR", "UM EURO"},
        {"es", "1 BRL", "UN REAL BRASILE\xC3\x91O"},
        {"es", "200 SEK", "DOSCIENTAS CORONAS SUECAS"},
        {"es", "\xC2\xA3" "1,01", "UNA LIBRA CON UN PENIQUE"},
        {"es", "1 GBP", "UNA LIBRA ESTERLINA"},
        {"fr", "21 GBP", "VINGT ET UNE LIVRES STERLING"},
        {"fr", "\xC2\xA3" "1,01", "UNE LIVRE AVEC UN PENNY"},
        {"fr", "\xE2\x82\xAA" "1,01", "UN SHEKEL AVEC UNE AGORA"},
        {"fr", "1 USD", "UN DOLLAR AM\xC3\x89RICAIN"},
    }, true);
}

// The engine never attaches a lexicon: ordinary words (and the numbers,
// decimals and times among them) read, nouns taking the default form.
TEST(EuropeanLanguages, WithoutALexiconWordsRead) {
    check_rows({
        {"de", "ein 3. Haus", "EIN DREI. HAUS"},
        {"fr", "BONJOUR", "BONJOUR"},
        {"fr", "la maison 5 km", "LA MAISON CINQ KILOM\xC3\x88TRES"},
        {"es", "la casa", "LA CASA"},
        {"es", "5 km", "CINCO KIL\xC3\x93METROS"},
        {"it", "1 casa", "UN CASA"},
        {"pt", "la casa", "LA CASA"},
        {"pt", "5 km 3,5 12:30", "CINCO QUIL\xC3\x93METROS TR\xC3\x8AS V\xC3\x8DRGULA CINCO DOZE E TRINTA"},
    }, true);
}

}  // namespace
