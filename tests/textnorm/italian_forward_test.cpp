// Italian written-to-spoken normalisation: written utterances through the
// forward pipeline (with a small article lexicon attached) and through
// `qx-textnorm --lang it --forward`, fed in every way; the ordinal readers;
// and the rules on lone tokens, whose missing neighbours are NULL.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/italian/italian.h"
#include "textnorm/european/italian/italian_forward.h"
#include "textnorm/unit_trie.h"
#include "textnorm/rule_support.h"
#include "tests/textnorm/normalizer_harness.h"
#include "tests/textnorm/tool_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

// The article lexicon the forward tests attach: feminine nouns first, then
// masculine ones, then nouns of either gender (each list sorted).
const char *const FEMININE[] = {"AMICA", "CASA", "ORA", "STERLINA"};
const char *const MASCULINE[] = {"CHILOMETRO", "LIBRO", "STUDENTE", "ZAINO"};
const char *const EITHER[] = {"EURO"};
const gender_lexicon LEXICON = {{4, 4, 1}, {FEMININE, MASCULINE, EITHER}};

struct Row {
    const char *written;
    const char *spoken;
    // The reading without the article lexicon, where every noun takes the
    // article of a noun the lexicon does not know (nullptr: the same).
    const char *without_lexicon = nullptr;
};

const Row ROWS[] = {
    // Numbers.
    {"0", "ZERO"},
    {"007", "ZERO ZERO SETTE"},
    {"99", "NOVANTANOVE"},
    {"100", "CENTO"},
    {"101", "CENTOUNO"},
    {"1000", "MILLE"},
    {"1001", "MILLEUNO"},
    {"2023", "DUEMILAVENTITRÉ"},
    {"1000000", "UN MILIONE"},
    {"1001000", "UN MILIONE MILLE"},
    {"1000000000000", "UN BILIONE"},
    {"999999999999999", "NOVECENTONOVANTANOVE BILIONI NOVECENTONOVANTANOVE MILIARDI NOVECENTONOVANTANOVE MILIONI "
                        "NOVECENTONOVANTANOVEMILANOVECENTONOVANTANOVE"},
    {"1000000000000000", "UNO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO"},
    {"201000", "DUECENTOUNOMILA"},
    {"23000", "VENTITREMILA"},
    {"23", "VENTITRÉ"},
    {"123456789", "CENTOVENTITRÉ MILIONI QUATTROCENTOCINQUANTASEIMILASETTECENTOTTANTANOVE"},
    {"1.000 gatti", "MILLE GATTI"},
    {"2.000.005", "DUE MILIONI CINQUE"},
    // Ordinals.
    {"1°", "PRIMO"},
    {"10ª", "DECIMA"},
    {"11°", "UNDICESIMO"},
    {"1000°", "MILLESIMO"},
    {"Il 21º anniversario", "IL VENTUNESIMO ANNIVERSARIO"},
    {"la 2ª volta", "LA SECONDA VOLTA"},
    {"1.000º", "MILLESIMO"},
    {"20° 21° 23° 26°", "VENTESIMO VENTUNESIMO VENTITREESIMO VENTISEIESIMO"},
    {"100° 1001° 2000ª", "CENTESIMO MILLEUNESIMO DUEMILESIMA"},
    {"03°", ""},
    {"-2°", "MENO SECONDO"},
    {"-11ª", "MENO UNDICESIMA"},
    // A written 1 or -1: UNO before a number, a mark or at the end.
    {"1", "UNO"},
    {"-1", "MENO UNO"},
    {"1 2", "UNO DUE"},
    {"-1 2", "MENO UNO DUE"},
    {"1 1", "UNO UNO"},
    {"1.", "UNO."},
    // Fractions, ranges, negative numbers, decimals.
    {"1/2", "UN MEZZO"},
    {"-1/4", "MENO UN QUARTO"},
    {"2/3", "DUE TERZI"},
    {"7/100", "SETTE CENTESIMI"},
    {"1/20", "UN VENTESIMO"},
    {"5/20", "CINQUE VENTESIMI"},
    {"3/4", "TRE QUARTI"},
    {"1/2,5", "UNO FRATTO DUE VIRGOLA CINQUE"},
    {"3-5", "TRE A CINQUE"},
    // A lone dash between numbers with a unit, currency or percent.
    {"20% - 30%", "VENTI PER CENTO A TRENTA PER CENTO"},
    // Glued to the numbers with their signs and units.
    {"10\xE2\x82\xAC-20\xE2\x82\xAC", "DIECI EURO A VENTI EURO"},
    {"20%-30%", "VENTI PER CENTO A TRENTA PER CENTO"},
    {"5kg-10kg", "CINQUE CHILOGRAMMI A DIECI CHILOGRAMMI"},
    {"-5%", "MENO CINQUE PER CENTO"},
    {"10 € - 20 €", "DIECI EURO A VENTI EURO"},
    {"5 kg - 10 kg", "CINQUE CHILOGRAMMI A DIECI CHILOGRAMMI"},
    // Multiplication and division signs between numbers.
    {"8 ÷ 2 = 4", "OTTO DIVISO DUE UGUALE QUATTRO"},
    {"5 × 3", "CINQUE PER TRE"},
    {"5×3", "CINQUE PER TRE"},
    {"-5", "MENO CINQUE"},
    {"3,14", "TRE VIRGOLA UNO QUATTRO"},
    {"1,5", "UNO VIRGOLA CINQUE"},
    // Words and articles.
    {"ciao mondo", "CIAO MONDO"},
    {"l'uomo", "L'UOMO"},
    // An apostrophe standing apart from a word goes.
    {"Gli anni '90", "GLI ANNI NOVANTA"},
    {"dell'anno '80", "DELL'ANNO OTTANTA"},
    {"1 libro", "UN LIBRO"},
    {"1 amica", "UN'AMICA", "UN AMICA"},
    {"1 casa", "UNA CASA", "UN CASA"},
    {"1 zaino", "UNO ZAINO"},
    {"1 studente", "UNO STUDENTE"},
    {"-1 amica", "MENO UN'AMICA", "MENO UN AMICA"},
    {"-1 casa", "MENO UNA CASA", "MENO UN CASA"},
    {"1 1 libro", "UNO UN LIBRO"},
    // Symbols, letters with digits, abbreviations, a letter and a period.
    {"M²", "METRI QUADRATI"},
    {"( %", ", PER CENTO"},
    {"5 %", "CINQUE PER CENTO"},
    {"A4 3D", "A QUATTRO TRE D"},
    {"AB1", "A B UNO"},
    {"AB 42", "AB QUARANTADUE"},
    {"SIG. Rossi", "SIGNOR ROSSI"},
    {"DOTT.SSA Bianchi", "DOTTORESSA BIANCHI"},
    {"DOTT. Rossi", "DOTTORE ROSSI"},
    {"A.C.", "AVANTI CRISTO"},
    {"SIG.Rossi", "SIG PUNTO ROSSI"},
    {"è A.", "È A"},
    // Measures.
    {"5 KM", "CINQUE CHILOMETRI"},
    {"5KM", "CINQUE CHILOMETRI"},
    {"1 KM", "UN CHILOMETRO"},
    {"100 KM/H", "CENTO CHILOMETRI PER ORA"},
    {"5 KM/H", "CINQUE CHILOMETRI PER ORA"},
    {"1 KM/H", "UN CHILOMETRO PER ORA"},
    {"3 KG", "TRE CHILOGRAMMI"},
    // Money.
    {"$5", "CINQUE DOLLARI"},
    {"5$", "CINQUE DOLLARI"},
    {"$5,50", "CINQUE DOLLARI E CINQUANTA CENTESIMI"},
    {"$5,05", "CINQUE DOLLARI E CINQUE CENTESIMI"},
    {"5,00€", "CINQUE EURO"},
    {"5,50€", "CINQUE EURO E CINQUANTA CENTESIMI"},
    {"1.000,50€", "MILLE EURO E CINQUANTA CENTESIMI"},
    {"x 1.000€.", "X MILLE EURO."},
    {"-1.000€", "MENO MILLE EURO"},
    {"-5€", "MENO CINQUE EURO"},
    {"-€5", "MENO CINQUE EURO"},
    {"1€", "UN EURO"},
    {"£1", "UNA STERLINA", "UNO STERLINA"},
    {"€1,01", "UN EURO E UN CENTESIMO"},
    {"1 €", "UN EURO"},
    {"€", "EURO"},
    {"¢", "CENTESIMO"},
    {"5 $", "CINQUE DOLLARI"},
    {"5 USD", "CINQUE DOLLARI USA"},
    // A currency written before the amount with a blank reads after it; not
    // before a scale word.
    {"€ 12,50", "DODICI VIRGOLA CINQUE ZERO EURO"},
    {"€ 1", "UN EURO"},
    {"$ 1.000", "MILLE DOLLARI"},
    {"€ 5 milioni", "EURO CINQUE MILIONI"},
    // An amount with its currency first before a scale word: the last scale
    // word reads the currency, as when it is written after them; a decimal
    // part that is no cents reads as a decimal.
    {"€2 milioni", "DUE MILIONI DI EURO"},
    {"$3,2 miliardi", "TRE VIRGOLA DUE MILIARDI DI DOLLARI"},
    {"€1 milione", "UN MILIONE DI EURO"},
    {"€450 milioni", "QUATTROCENTOCINQUANTA MILIONI DI EURO"},
    {"£200 mila", "DUECENTO MILA STERLINE"},
    {"-€2 milioni", "MENO DUE MILIONI DI EURO"},
    {"€2 milioni di euro", "DUE MILIONI DI EURO"},
    {"$3,2", "TRE VIRGOLA DUE DOLLARI"},
    {"2 milioni $", "DUE MILIONI DI DOLLARI"},
    {"450 milioni di euro", "QUATTROCENTOCINQUANTA MILIONI DI EURO"},
    {"3,2 miliardi di €", "TRE VIRGOLA DUE MILIARDI DI EURO"},
    {"2 mila €", "DUE MILA EURO"},
    {"X .180", "X . CENTOTTANTA"},
    // Telephone numbers.
    {"(061)", ", ZERO SEI UNO,"},
    {"333-123-4567", "TRE TRE TRE, UNO DUE TRE, QUATTRO CINQUE SEI SETTE"},
    {"(061) 333-4567", ", ZERO SEI UNO, TRE TRE TRE, QUATTRO CINQUE SEI SETTE"},
    {"+39 06 1234-5678", "PIÙ TRE NOVE ZERO SEI UNO DUE TRE QUATTRO, CINQUE SEI SETTE OTTO"},
    // A plus sign before a number that carries a percent sign, a unit, a
    // currency or a decimal part is a sign.
    {"+12 %", "PIÙ DODICI PER CENTO"},
    {"+12%.", "PIÙ DODICI PER CENTO."},
    {"+3,5 %", "PIÙ TRE VIRGOLA CINQUE PER CENTO"},
    {"+3,5%", "PIÙ TRE VIRGOLA CINQUE PER CENTO"},
    {"+1,5", "PIÙ UNO VIRGOLA CINQUE"},
    {"+5 kg", "PIÙ CINQUE CHILOGRAMMI"},
    {"+5kg", "PIÙ CINQUE CHILOGRAMMI"},
    {"+12 €", "PIÙ DODICI EURO"},
    {"+0,5 °C", "PIÙ ZERO VIRGOLA CINQUE GRADI CELSIUS"},
    {"-3,5 %", "MENO TRE VIRGOLA CINQUE PER CENTO"},
    {"(+12 €)", ", PIÙ DODICI EURO,"},
    // The same with the number in digit groups: what follows the last group
    // decides; telephone numbers keep their reading.
    {"Il profitto è salito di +5.000 € oggi.", "IL PROFITTO È SALITO DI PIÙ CINQUEMILA EURO OGGI."},
    {"+5.000€ e -5.000 €", "PIÙ CINQUEMILA EURO E MENO CINQUEMILA EURO"},
    {"+1.234.567 $", "PIÙ UN MILIONE DUECENTOTRENTAQUATTROMILACINQUECENTOSESSANTASETTE DOLLARI"},
    {"+1.500 km/h", "PIÙ MILLECINQUECENTO CHILOMETRI PER ORA"},
    {"+1.500km", "PIÙ MILLECINQUECENTO CHILOMETRI"},
    {"+2.500%", "PIÙ DUEMILACINQUECENTO PER CENTO"},
    {"Azioni +1.234,5 % in più.", "AZIONI PIÙ MILLEDUECENTOTRENTAQUATTRO VIRGOLA CINQUE PER CENTO IN PIÙ."},
    {"+1.000°C", "PIÙ MILLE GRADI CELSIUS"},
    {"(+5.000 €)", ", PIÙ CINQUEMILA EURO,"},
    {"+$5.000", "PIÙ CINQUEMILA DOLLARI"},
    // An amount in brackets reads as elsewhere in the sentence (its groups
    // were read out one by one before the closing bracket).
    {"(5.000€)", ", CINQUEMILA EURO,"},
    {"Costa (5.000€) in tutto.", "COSTA , CINQUEMILA EURO, IN TUTTO."},
    {"(5.000 €)", ", CINQUEMILA EURO,"},
    {"(5.000€).", ", CINQUEMILA EURO,."},
    {"5.000€)", "CINQUEMILA EURO,"},
    {"(-5.000€)", ", MENO CINQUEMILA EURO,"},
    {"(+5.000€)", ", PIÙ CINQUEMILA EURO,"},
    {"(1.000.000€)", ", UN MILIONE EURO,"},
    {"(5.000$)", ", CINQUEMILA DOLLARI,"},
    {"(5.000€, circa)", ", CINQUEMILA EURO, CIRCA,"},
    // So does a number without a currency, in round or square brackets or
    // in quotation marks, wherever it stands and whatever follows the
    // closing mark.
    {"(5.000)", ", CINQUEMILA,"},
    {"[5.000]", ", CINQUEMILA,"},
    {"(1.234.567)", ", UN MILIONE DUECENTOTRENTAQUATTROMILACINQUECENTOSESSANTASETTE,"},
    {"Sono [1.234.567] persone.", "SONO , UN MILIONE DUECENTOTRENTAQUATTROMILACINQUECENTOSESSANTASETTE, PERSONE."},
    {"Sono(5.000)persone", "SONO, CINQUEMILA, PERSONE"},
    {"(5.000). Poi", ", CINQUEMILA,. POI"},
    {"[5.000], poi", ", CINQUEMILA,, POI"},
    {"5.000]", "CINQUEMILA,"},
    {"(-5.000)", ", MENO CINQUEMILA,"},
    {"(1.000-2.000)", ", MILLE A DUEMILA,"},
    {"[5.000%]", ", CINQUEMILA PER CENTO,"},
    {"[5.000 km]", ", CINQUEMILA CHILOMETRI,"},
    {"[5.000€]", ", CINQUEMILA EURO,"},
    {"(5.000) (6.000)", ", CINQUEMILA, , SEIMILA,"},
    {"Disse \"5.000\".", "DISSE \" CINQUEMILA\"."},
    {"\xE2\x80\x9C" "1.234.567" "\xE2\x80\x9D", "\" UN MILIONE DUECENTOTRENTAQUATTROMILACINQUECENTOSESSANTASETTE\""},
    {"(\"5.000\")", ",\" CINQUEMILA\","},
    {"(5.000,5)", ", CINQUEMILA VIRGOLA CINQUE,"},
    {"[5] e [ciao]", ", CINQUE, E , CIAO,"},
    {"1+2.000 km", "UNO PIÙ DUEMILA CHILOMETRI"},
    {"2.500%", "DUEMILACINQUECENTO PER CENTO"},
    {"+49 30 1234567", "PIÙ QUATTRO NOVE TRE ZERO UNO DUE TRE QUATTRO CINQUE SEI SETTE"},
    {"+82 10-1234-5678", "PIÙ OTTO DUE UNO ZERO, UNO DUE TRE QUATTRO, CINQUE SEI SETTE OTTO"},
    {"+1.000 visitatori", "PIÙ UNO PUNTO ZERO ZERO ZERO VISITATORI"},
    // Times.
    {"10:30", "DIECI E TRENTA"},
    {"10:05", "DIECI E CINQUE"},
    {"9:00", "NOVE"},
    {"08:15", "OTTO E QUINDICI"},
    {"25:10", "VENTICINQUE DUE PUNTI DIECI"},
    {"10:61", "DIECI DUE PUNTI SESSANTUNO"},
    // Dates.
    {"15-03-2020", "QUINDICI MARZO DUEMILAVENTI"},
    {"15/03/2020", "QUINDICI MARZO DUEMILAVENTI"},
    {"2020-03-15", "QUINDICI MARZO DUEMILAVENTI"},
    {"03-15-2020", "QUINDICI MARZO DUEMILAVENTI"},
    {"15.03.2020", "QUINDICI PUNTO ZERO TRE PUNTO DUEMILAVENTI"},
    {"1-5-2021", "PRIMO MAGGIO DUEMILAVENTUNO"},
    {"5-GENNAIO-2020", "CINQUE GENNAIO DUEMILAVENTI"},
    {"GENNAIO 5 2020", "CINQUE GENNAIO DUEMILAVENTI"},
    // Web addresses.
    {"www.sito.com", "W W W PUNTO SITO PUNTO COM"},
    {"www.sito.it", "W W W PUNTO SITO PUNTO I T"},
    {"sito.cat sito.ca sito.xxx", "SITO PUNTO CAT SITO PUNTO C A SITO PUNTO X X X"},
    {"http://sito.org", "H T T P DUE PUNTI BARRA BARRA SITO PUNTO ORG"},
};

class ItalianForward : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        n.pipeline()->mode = 0;
        n.pipeline()->binding->analyser->analyser->lexicon = (void *)&LEXICON;
    }
    Normalizer n{"it"};
};

TEST_F(ItalianForward, TableThroughThePipelineFedEveryWay) {
    for (const Row &row : ROWS) {
        tn_harness::check_fed_every_way(n, row.written, row.spoken);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(n.pending_count(), 0) << row.written;
    }
}

// An output word spans the written words it was read from.
TEST_F(ItalianForward, OutputWordsCarryTheSpansOfTheirWords) {
    const Result r = n.run(words_of("ho 5 KM e 1 libro"), {2, 1});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "HO CINQUE CHILOMETRI E UN LIBRO");
    ASSERT_GE(r.words.size(), 2u);
    EXPECT_EQ(r.words[0].text, "HO");
    EXPECT_FLOAT_EQ(r.words[0].start, 1.0f);
    EXPECT_EQ(r.words.back().text, "LIBRO");
    EXPECT_FLOAT_EQ(r.words.back().start, 6.0f);
    EXPECT_FLOAT_EQ(r.words.back().end, 6.5f);
}

// Without a lexicon (as the engine builds it) a written 1 before a word takes
// the article of a word the lexicon does not know.
TEST(ItalianForwardWithoutLexicon, ArticlesOfUnknownWords) {
    Normalizer n("it");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    for (const auto &c : std::vector<std::pair<const char *, const char *>>{
             {"1 casa", "UN CASA"}, {"1 zaino", "UNO ZAINO"}, {"-1 studente", "MENO UNO STUDENTE"}, {"1 2", "UNO DUE"}}) {
        const Result r = n.run(words_of(c.first), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << c.first;
        EXPECT_EQ(r.text, c.second) << c.first;
    }
}

// Runs the tool over the rows (with `options`).
void run_tool(const std::string &options, tn_tool::outcome *out) {
    std::vector<std::string> inputs;
    for (const Row &row : ROWS) inputs.push_back(row.written);
    tn_tool::run_capturing(inputs, "--lang it --forward " + options, out);
}

// The rows through the command-line tool, one utterance per line, with the
// test's lexicon in a file given to --lexicon.
TEST(ItalianForwardTool, TableThroughTheTool) {
    std::string lexicon;
    for (int list = 0; list < 3; list++)
        for (int32_t i = 0; i < LEXICON.counts[list]; i++)
            lexicon += std::to_string(list) + " " + LEXICON.words[list][i] + "\n";
    const std::string path = tn_tool::temp_file(lexicon, "qx_it_fwd_lexicon");
    ASSERT_FALSE(path.empty());
    tn_tool::outcome out;
    run_tool("--lexicon " + path, &out);
    remove(path.c_str());
    const size_t count = sizeof ROWS / sizeof *ROWS;
    ASSERT_EQ(out.lines.size(), count) << out.errors;
    for (size_t i = 0; i < count; i++) EXPECT_EQ(out.lines[i].text, ROWS[i].spoken) << ROWS[i].written;
    EXPECT_EQ(out.status, 0) << out.errors;
}

// Without a lexicon every row reads, with the articles of unknown words.
TEST(ItalianForwardTool, WithoutALexiconArticlesAreTheDefault) {
    tn_tool::outcome out;
    run_tool("", &out);
    const size_t count = sizeof ROWS / sizeof *ROWS;
    ASSERT_EQ(out.lines.size(), count) << out.errors;
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(out.lines[i].text, ROWS[i].without_lexicon ? ROWS[i].without_lexicon : ROWS[i].spoken)
            << ROWS[i].written;
    EXPECT_EQ(out.status, 0) << out.errors;
}

// ---- ordinal readers ----

std::string ordinal(const char *text, bool feminine = false) {
    char *out = nullptr;
    EXPECT_EQ(feminine ? it_ordinal_words_feminine(text, &out) : it_ordinal_words(text, &out), QX_STATUS_SUCCESS);
    std::string s = out ? out : "<none>";
    mem_free(out);
    return s;
}

TEST(ItalianOrdinals, WordsOfWrittenOrdinals) {
    struct O {
        const char *text;
        bool feminine;
        const char *words;
    };
    const O cases[] = {
        {"1°", false, "PRIMO"},         {"1º", false, "PRIMO"},
        {"3ª", true, "TERZA"},          {"10°", false, "DECIMO"},
        {"0°", false, "ZERO"},          {"11°", false, "UNDICESIMO"},
        {"16°", false, "SEDICESIMO"},   {"33ª", true, "TRENTATREESIMA"},
        {"106°", false, "CENTOSEIESIMO"}, {"1000000°", false, "MILIONESIMO"},
        {"1000000000ª", true, "MILIARDESIMA"}, {"1000000000000°", false, "BILIONESIMO"},
        {"03°", false, "<none>"},       {"1000000000000000°", false, "<none>"},
        {"12ª", false, "<none>"},       {"12°", true, "<none>"},
    };
    for (const O &c : cases) EXPECT_EQ(ordinal(c.text, c.feminine), c.words) << c.text;
}

// ---- rules on lone tokens ----

struct List {
    token_list *list = nullptr;
    explicit List(std::initializer_list<std::pair<const char *, uint32_t>> tokens) {
        EXPECT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
        for (const auto &t : tokens) add(t.first, t.second);
    }
    List(const List &) = delete;
    ~List() { token_list_free(list); }
    void add(const char *text, uint32_t cls) {
        norm_token *tok = nullptr;
        ASSERT_EQ(token_new(0, (int32_t)strlen(text) - 1, text, 0, 0, 0, &tok), QX_STATUS_SUCCESS);
        tok->token_class = cls;
        if (strcmp(text, " ") == 0) tok->join_state = JOIN_SPACE;
        token_list_push(list, tok);
    }
};

// Every verbalise rule on a token of every class, alone and at both ends of
// a two-token list: absent neighbours are NULL, table indexes are out of
// range, and no rule may read or write outside a string or the list.
TEST_F(ItalianForward, VerbaliseRulesOnEveryClassAtTheEndsOfAList) {
    language_renderer *r = n.pipeline()->binding->renderer->renderer;
    const char *const texts[] = {"1", "-1", "12", "/", "(061)", "€", "x", "", "-", "5,5€", "10ª"};
    for (uint32_t c = 0; c < IT_CLASS_COUNT; c++) {
        for (const char *text : texts) {
            for (int shape = 0; shape < 3; shape++) {
                List l({{text, c}});
                if (shape > 0) l.add(text, c);
                norm_token *t = shape == 2 ? l.list->tail : l.list->head;
                t->table_index = (int32_t)c * 7 - 3;
                error_stack_begin_call();
                const qx_status_t st = it_verbalise_token(r, t, l.list);
                EXPECT_TRUE(st == QX_STATUS_SUCCESS || st == QX_STATUS_INVALID_ARGUMENT) << c << " " << text;
                for (norm_token *k = l.list->head; k; k = k->next)
                    EXPECT_TRUE(!k->rendered || utf8_is_valid(k->rendered)) << c << " " << text;
            }
        }
    }
}

// Every tag rule on texts that cut, merge or look at neighbours, alone in a
// list and after a lone token of each kind: nothing outside the list is read.
TEST_F(ItalianForward, TagRulesAtTheEndsOfAList) {
    language_analyser *a = n.pipeline()->binding->analyser->analyser;
    const char *const texts[] = {"1",  "000", "000€", "50", ".", ",", ":", "/", "-", "'", "5KM", "KM/H", "1/2",
                                 "3-5", "333-123-4567", "15-03-2020", "5-GENNAIO-2020", "2020", "(061)", "1.000°",
                                 "-000°", "SIG.", "A", "é", "\xC3"};
    for (const char *before : {"", ".", ":", "1", "GENNAIO", "+", "(061)"}) {
        for (const char *text : texts) {
            List l({});
            if (before[0]) l.add(before, CLASS_NONE);
            l.add(text, CLASS_NONE);
            error_stack_begin_call();
            for (norm_token *t = l.list->head; t; t = t->next) {
                const qx_status_t st = dispatch_tag(a, t, l.list);
                EXPECT_TRUE(st == QX_STATUS_SUCCESS || st == QX_STATUS_INVALID_ARGUMENT) << before << " " << text;
                if (st != QX_STATUS_SUCCESS) break;
            }
            int32_t count = 0;
            for (norm_token *t = l.list->head; t; t = t->next, count++) EXPECT_TRUE(!t->next || t->next->prev == t);
            EXPECT_EQ(count, l.list->count) << before << " " << text;
        }
    }
}

// Letters mixed with digits are read one by one; letters only, digits only,
// or an apostrophe among them are not.
TEST_F(ItalianForward, LettersWithDigits) {
    language_analyser *a = n.pipeline()->binding->analyser->analyser;
    const uint32_t MIXED = IT_CLASS_ALPHANUMERIC, NONE = CLASS_NONE;
    const std::pair<const char *, uint32_t> cases[] = {{"A4", MIXED}, {"3D", MIXED}, {"\xC3\x89" "5", MIXED},
                                                       {"AB", NONE},  {"42", NONE},  {"A'4", NONE},
                                                       {"A-4", NONE}, {"4", NONE}};
    for (const auto &c : cases) {
        List l({{c.first, CLASS_NONE}});
        ASSERT_EQ(it_tag_alphanumeric(a, l.list->head, l.list), QX_STATUS_SUCCESS);
        EXPECT_EQ(l.list->head->token_class, c.second) << c.first;
    }
}

TEST_F(ItalianForward, CustomPronunciationApostropheAndJoinStates) {
    language_renderer *r = n.pipeline()->binding->renderer->renderer;
    List l({{"ciao", CLASS_CUSTOM},
            {"'", IT_CLASS_APOSTROPHE},
            {" ", IT_CLASS_SPACE},
            {",", CLASS_PUNCTUATION},
            {"x", CLASS_WORD}});
    l.list->head->pronunciation = mem_strdup("CIAO");
    for (norm_token *t = l.list->head; t; t = t->next) ASSERT_EQ(it_verbalise_token(r, t, l.list), QX_STATUS_SUCCESS);
    EXPECT_STREQ(l.list->head->rendered, "{CIAO}");
    EXPECT_EQ(l.list->head->next->rendered, nullptr);  // an apostrophe apart from a word goes
    set_join_states(IT_RULES.roles, true, l.list);
    std::vector<int32_t> states;
    for (norm_token *t = l.list->head; t; t = t->next) states.push_back(t->join_state);
    EXPECT_EQ(states, (std::vector<int32_t>{JOIN_CUSTOM, JOIN_ATTACHED, JOIN_SPACE, JOIN_ATTACHED, JOIN_PLAIN}));
}

// A space token has the space class before any rule runs and keeps it; a dot
// after a unit symbol is silent.
TEST_F(ItalianForward, SpaceTokensAndTheDotAfterAUnit) {
    language_analyser *a = n.pipeline()->binding->analyser->analyser;
    List l({{"5", CLASS_NONE}, {" ", CLASS_NONE}, {"KM", CLASS_NONE}, {".", CLASS_NONE}, {"H", CLASS_NONE}});
    for (norm_token *t = l.list->head; t; t = t->next) ASSERT_EQ(dispatch_tag(a, t, l.list), QX_STATUS_SUCCESS);
    const norm_token *space = l.list->head->next, *dot = l.list->tail->prev;
    EXPECT_EQ(space->token_class, IT_CLASS_SPACE);
    EXPECT_EQ(space->next->token_class, IT_CLASS_UNIT);
    EXPECT_EQ(dot->token_class, IT_CLASS_URL_DOT);
    EXPECT_EQ(l.list->tail->token_class, IT_CLASS_UNIT);
    uint8_t handled = 0;
    ASSERT_EQ(it_verbalise_url(n.pipeline()->binding->renderer->renderer, (norm_token *)dot, &handled),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(dot->rendered, nullptr);
    EXPECT_EQ(handled, 1);
}

// The word tables: every row filled, the unit names in step with the trie's
// 92 symbols, the symbols in step with the language's symbol list.
TEST(ItalianForwardTables, EveryRowIsFilledAndInStep) {
    const char *const *symbols = nullptr;
    ASSERT_EQ(language_unit_symbols(LANG_IT, &symbols), IT_UNIT_COUNT);
    EXPECT_STREQ(symbols[21], "KM");
    EXPECT_STREQ(symbols[59], "H");
    for (int i = 0; i < IT_UNIT_COUNT; i++) {
        ASSERT_NE(IT_UNIT_NAMES[i].singular, nullptr) << i;
        ASSERT_NE(IT_UNIT_NAMES[i].plural, nullptr) << i;
    }
    EXPECT_STREQ(IT_UNIT_NAMES[21].singular, "CHILOMETRO");
    EXPECT_STREQ(IT_UNIT_NAMES[59].plural, "ORE");
    EXPECT_STREQ(IT_UNIT_NAMES[91].plural, "RADIANTI");
    for (const it_symbol_entry &e : IT_SYMBOLS) {
        int matched = 0;
        int32_t length = 0;
        ASSERT_EQ(match_symbol_prefix(LANG_IT, e.symbol, &matched, &length), QX_STATUS_SUCCESS);
        EXPECT_EQ(matched, 1) << e.symbol;
        EXPECT_EQ((size_t)length, strlen(e.symbol)) << e.symbol;
    }
    for (const it_currency_entry &c : IT_CURRENCIES) ASSERT_NE(c.sub_plural, nullptr) << c.written;
    EXPECT_STREQ(IT_CURRENCIES[52].written, "VES");
    EXPECT_STREQ(IT_DOMAINS[19], "CAT");
    EXPECT_STREQ(IT_DOMAINS[75], "XXX");
}

}  // namespace
