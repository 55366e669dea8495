// Spanish: spoken words to written text through the pipeline and through
// qx-textnorm, the same text and spans however the words are fed, Spanish
// number words, and random input.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/european/spanish/spanish_forward.h"
#include "textnorm/unit_trie.h"
#include "textnorm/rule_support.h"
#include "tests/textnorm/normalizer_harness.h"
#include "tests/textnorm/tool_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

struct Row {
    const char *spoken;
    const char *written;
};

// Spoken words and the text they are written as.
const Row ROWS[] = {
    {"DOS MIL TRESCIENTOS", "2300"},
    {"TREINTA Y DOS", "32"},
    {"UNA COMA CINCO SEIS", "1,56"},
    {"UNA COMA CINCO", "1,5"},
    {"CINCO POR CIENTO", "5%"},
    {"NÚMERO CINCO", "n.º 5"},
    {"NÚMERO", "NÚMERO"},
    {"UN MILLÓN DOSCIENTOS MIL", "1200000"},
    {"MIL MILLONES", "1000000000"},
    {"MIL", "1000"},
    {"dos y tres", "2 y 3"},
    {"UNO DOS", "1 2"},
    {"DIEZ TRES", "10 3"},
    {"VEINTE TRES", "23"},
    {"TREINTA DOS", "32"},
    {"VEINTE TREINTA", "20 30"},
    {"CIEN DOSCIENTOS", "100 200"},
    {"CERO CERO", "0 0"},
    {"un perro", "un perro"},
    {"UNO MÁS DOS", "1 + 2"},
    {"CIEN", "CIEN"},
    {"TRES POR CIENTO VEINTE", "3× 120"},
    {"DOS MULTIPLICADO POR TRES", "2 × 3"},
    {"DIEZ DIVIDIDO ENTRE DOS", "10 / 2"},
    {"DOS MÁS DOS ES IGUAL A CUATRO", "2 + 2 = 4"},
    {"DOS MÁS", "2 MÁS"},
    {"MÁS DOS", "MÁS 2"},
    {"DOS COMA VEINTICINCO", "2,25"},
    // A number said after COMA is the decimal part, every digit kept.
    {"TRES COMA QUINCE", "3,15"},
    {"CERO COMA CIENTO VEINTICINCO POR CIENTO", "0,125%"},
    {"TRES COMA TREINTA Y CINCO EUROS", "3,35 EUROS"},
    {"TRES COMA CERO QUINCE", "3,015"},
    {"TRES COMA UNO QUINCE", "3,1 15"},
    // A scale word after a decimal or a fraction word stays a word.
    {"DOS COMA CINCO MILLONES DE EUROS", "2,5 MILLONES DE EUROS"},
    {"DOS COMA CINCO MIL MILLONES", "2,5 MIL MILLONES"},
    {"MEDIO MILL\xC3\x93N", "MEDIO MILL\xC3\x93N"},
    {"DOS MILLONES DE EUROS", "2000000 DE EUROS"},
    // UN right before a number word it does not join is the article.
    {"LOS PRECIOS SUBIERON UN DOCE POR CIENTO", "LOS PRECIOS SUBIERON UN 12%"},
    {"UN CINCO POR CIENTO M\xC3\x81S", "UN 5% M\xC3\x81S"},
    {"UN MIL", "1000"},
    {"VEINTI\xC3\x9AN MIL", "21000"},
    {"UN MILL\xC3\x93N DE EUROS", "1000000 DE EUROS"},
    {"UNO DOCE", "1 12"},
    {"UN COMA CINCO", "1,5"},
    // A multiplier not below the one before it starts a new number. The count
    // said since the last multiplier goes with a new MILLONES; a new MIL
    // counts a thousand, the count staying in the number before it.
    {"DOS MILLONES TRES MILLONES", "2000000 3000000"},
    {"CIEN MIL DOSCIENTOS MIL", "100200 1000"},
    {"DOS MIL MIL", "2000 1000"},
    {"EN DOSCIENTOS TREINTA Y NUEVE MIL TRESCIENTOS NOVENTA Y NUEVE MIL SEISCIENTOS UNO MIL CUATROCIENTOS PERSONAS",
     "EN 239399 1601 1400 PERSONAS"},
    {"CUARENTA Y DOS MIL SEISCIENTOS OCHENTA Y SEIS MIL CIENTO DOCE FUERON CONTADOS", "42686 1112 FUERON CONTADOS"},
    {"UN MILL\xC3\x93N DOSCIENTOS MIL TRESCIENTOS MIL", "1200300 1000"},
    {"EN DOS MIL VEINTE MIL PERSONAS PERDIERON SU EMPLEO", "EN 2020 1000 PERSONAS PERDIERON SU EMPLEO"},
    // A count said with UN or VEINTIÚN ends no number: it counts the MIL.
    {"EN VEINTICINCO MIL OCHOCIENTOS SETENTA Y UN MIL QUINIENTOS SESENTA Y SEIS PERSONAS",
     "EN 25000 871566 PERSONAS"},
    {"CIEN MIL VEINTIÚN MIL", "100000 21000"},
    {"DIEZ MIL VEINTE MIL", "10020 1000"},
    // MIL before MILLONES is one multiplier, a thousand millions: the count
    // said since the last multiplier goes with it, as with MILLONES.
    {"CIEN MIL TREINTA MIL MILLONES", "100000 30000000000"},
    {"EL GASTO FUE DE SEIS MIL TREINTA MIL MILLONES.", "EL GASTO FUE DE 6000 30000000000."},
    {"CIEN MIL TREINTA Y DOS MIL MILLONES DE EUROS", "100000 32000000000 DE EUROS"},
    {"CIEN MIL SEIS MIL TREINTA MIL MILLONES", "100006 1000 30000000000"},
    {"DOS MIL MILLONES TRES MIL MILLONES", "2000000000 3000000000"},
    {"DOS MILLONES MIL MILLONES", "2000000 1000000000"},
    {"MIL NOVECIENTOS NOVENTA Y OCHO MIL MILLONES", "1000 998000000000"},
    {"DOS MIL MILLONES TRESCIENTOS MIL", "2000300000"},
    {"UN BILL\xC3\x93N DOS MIL MILLONES", "1002000000000"},
    {"CIEN MIL MILLONES", "100000000000"},
    // A plural scale word with no number before it counts nothing.
    {"MILLONES DE PERSONAS", "MILLONES DE PERSONAS"},
    {"LOS BILLONES DE EUROS", "LOS BILLONES DE EUROS"},
    {"MILES DE MILLONES DE EUROS", "MILES DE MILLONES DE EUROS"},
    {"HAY MILLONES Y MILLONES", "HAY MILLONES Y MILLONES"},
    {"TRES MILLONES DE PERSONAS", "3000000 DE PERSONAS"},
    {"MIL MILLONES DE EUROS", "1000000000 DE EUROS"},
    {"MILL\xC3\x93N DE PERSONAS", "1000000 DE PERSONAS"},
    // Y after a multiplier joins a smaller number after it (DOS MIL Y
    // QUINIENTOS, MIL Y UNA NOCHES); before a number with a multiplier as
    // large it stands between two numbers.
    {"ENTRE DIECIS\xC3\x89IS MIL Y DIECIOCHO MIL", "ENTRE 16000 Y 18000"},
    {"ENTRE DOS MIL Y TRES MIL EUROS", "ENTRE 2000 Y 3000 EUROS"},
    {"ENTRE DOS MILLONES Y TRES MILLONES", "ENTRE 2000000 Y 3000000"},
    {"ENTRE DOS MIL QUINIENTOS Y TRES MIL QUINIENTOS", "ENTRE 2500 Y 3500"},
    {"DOS MIL Y TREINTA Y TRES MIL", "2000 Y 33000"},
    {"UN MILL\xC3\x93N Y DOS MILLONES", "1000000 Y 2000000"},
    {"DOS MILLONES Y TRES MIL MILLONES", "2000000 Y 3000000000"},
    {"MIL Y UNA NOCHES", "1001 NOCHES"},
    {"UN MILL\xC3\x93N Y MIL", "1001000"},
    {"DOS MILLONES Y TRES MIL CUATROCIENTOS MIL", "2000000 Y 3400 1000"},
    {"DOS MIL Y QUINIENTOS", "2500"},
    {"DOS MIL Y QUINIENTOS PERSONAS ASISTIERON AL CONCIERTO", "2500 PERSONAS ASISTIERON AL CONCIERTO"},
    {"EL PRECIO ESTÁ ENTRE MIL Y CIEN EUROS", "EL PRECIO ESTÁ ENTRE 1100 EUROS"},
    {"GANARON QUINIENTOS MILLONES Y TRES MIL EUROS", "GANARON 500003000 EUROS"},
    {"LA CIFRA ESTÁ ENTRE UN MILLÓN Y DOSCIENTOS MIL.", "LA CIFRA ESTÁ ENTRE 1200000."},
    {"ENTRE TRES MILLONES Y CUATROCIENTOS MIL, SEGÚN LA POLICÍA", "ENTRE 3400000, SEGÚN LA POLICÍA"},
    {"DOS MIL Y TREINTA Y DOS", "2032"},
    {"UN BILLÓN Y CINCO MILLONES DE EUROS", "1000005000000 DE EUROS"},
    {"dos mil y quinientos euros", "2500 euros"},
    {"HAY MIL Y UNA RAZONES.", "HAY 1001 RAZONES."},
    {"DOS MIL Y UNA PERSONAS", "2001 PERSONAS"},
    {"UN MILLÓN Y UNO", "1000001"},
    {"MIL MILLONES Y UNA", "1000000001"},
    {"MIL Y UN MIL", "1000 Y 1000"},
    {"DOS MIL Y QUINIENTOS EUROS", "2500 EUROS"},
    {"ENTRE DOS MIL Y QUINIENTOS EUROS", "ENTRE 2500 EUROS"},
    {"DIEZ MIL Y QUINIENTOS", "10500"},
    {"VEINTE MIL Y TRESCIENTOS CINCUENTA PERSONAS", "20350 PERSONAS"},
    {"TRES MIL Y CUARENTA Y DOS EUROS", "3042 EUROS"},
    {"EN EL AÑO DOS MIL Y DIEZ", "EN EL AÑO 2010"},
    {"en el año dos mil y diez", "en el año 2010"},
    {"EL AÑO DOS MIL Y DIEZ FUE DIFÍCIL", "EL AÑO 2010 FUE DIFÍCIL"},
    {"DOS MIL Y DIEZ DOS MIL Y ONCE", "2010 2011"},
    {"UN MILLÓN Y DOSCIENTOS MIL", "1200000"},
    {"SE VENDIERON DOS MILLONES Y TRESCIENTOS MIL COCHES", "SE VENDIERON 2300000 COCHES"},
    {"DOS MILLONES Y MIL QUINIENTOS", "2001500"},
    {"UN MILLÓN Y DIECINUEVE AÑOS", "1000019 AÑOS"},
    {"QUINIENTOS MILLONES Y TRES MIL DOSCIENTOS EUROS", "500003200 EUROS"},
    {"CINCUENTA Y CINCO MIL MILLONES Y CUATROCIENTOS.", "55000000400."},
    {"UN BILLÓN Y DOSCIENTOS MIL MILLONES", "1200000000000"},
    // Without a multiplier before it, Y joins only a tens word and its unit:
    // never a multiplier, and never after hundreds.
    {"ENTRE TREINTA Y MIL EUROS", "ENTRE 30 Y 1000 EUROS"},
    {"ENTRE DOS Y MIL PERSONAS", "ENTRE 2 Y 1000 PERSONAS"},
    {"ENTRE CIEN Y MIL", "ENTRE 100 Y 1000"},
    {"ENTRE DOSCIENTOS Y TRES MIL EUROS", "ENTRE 200 Y 3000 EUROS"},
    {"ENTRE TREINTA Y MIL MILLONES DE EUROS", "ENTRE 30 Y 1000000000 DE EUROS"},
    {"QUINCE Y MIL.", "15 Y 1000."},
    {"TRESCIENTOS Y TRES", "300 Y 3"},
    {"CIEN Y TRES", "100 Y 3"},
    {"CIEN Y TRES EUROS", "100 Y 3 EUROS"},
    {"TREINTA Y UN MIL EUROS", "31000 EUROS"},
    {"ENTRE TREINTA Y CUARENTA MIL", "ENTRE 30 Y 40000"},
    // After a multiplier, Y joins no number with a multiplier as large:
    // thousands count no larger multiplier after it.
    {"ENTRE MIL Y SETENTA Y NUEVE MILLONES DE EUROS", "ENTRE 1000 Y 79000000 DE EUROS"},
    {"ENTRE DOS MIL Y NUEVE MILLONES QUINIENTOS MIL VOTOS", "ENTRE 2000 Y 9500000 VOTOS"},
    // UN before MILLÓN is all its count: Y joins it only after a larger
    // multiplier.
    {"ENTRE TREINTA Y UN MILL\xC3\x93N DE EUROS", "ENTRE 30 Y 1000000 DE EUROS"},
    {"DOS MIL Y UN MILL\xC3\x93N", "2000 Y 1000000"},
    {"TREINTA Y UN MILLONES", "31000000"},
    {"UN BILL\xC3\x93N Y UN MILL\xC3\x93N", "1000001000000"},
    {"UN MILL\xC3\x93N Y UN MILL\xC3\x93N DE EUROS", "1000000 Y 1000000 DE EUROS"},
    // The number after Y ends where a word starts another one: Y joins MIL Y
    // UN, before the next number or at the end.
    {"MIL Y UN DOS MIL", "1001 2000"},
    {"HUBO MIL Y UN DOS MIL VOTOS", "HUBO 1001 2000 VOTOS"},
    {"MIL Y UN", "1001"},
    {"EN EL DOS MIL Y CINCO CUARENTA MIL VOTOS", "EN EL 2005 40000 VOTOS"},
    {"EN EL DOS MIL Y VEINTIDÓS TREINTA MIL PERSONAS", "EN EL 2022 30000 PERSONAS"},
    {"EN DOS MIL Y CINCO HUBO ELECCIONES", "EN 2005 HUBO ELECCIONES"},
    // After a year, Y between a tens word and DOS MIL stands between two
    // years where the second goes on; else it joins the year's unit, and MIL
    // counts a thousand.
    {"ENTRE DOS MIL VEINTE Y DOS MIL VEINTITRÉS", "ENTRE 2020 Y 2023"},
    {"ENTRE MIL NOVECIENTOS NOVENTA Y DOS MIL DIEZ", "ENTRE 1990 Y 2010"},
    {"EN MIL NOVECIENTOS NOVENTA Y DOS MIL PERSONAS SE MANIFESTARON", "EN 1992 1000 PERSONAS SE MANIFESTARON"},
    {"ENTRE DOS MIL Y TREINTA Y DOS MIL PERSONAS", "ENTRE 2000 Y 32000 PERSONAS"},
    // No year where the tens word starts a number of its own.
    {"MIL NOVECIENTOS QUINCE SETENTA Y DOS MIL OCHOCIENTOS CUARENTA Y NUEVE", "1915 72849"},
    // So does a year said with its hundreds, whatever its unit and with no Y
    // at all.
    {"EN MIL NOVECIENTOS NOVENTA Y OCHO MIL PERSONAS PERDIERON SU CASA", "EN 1998 1000 PERSONAS PERDIERON SU CASA"},
    {"mil novecientos noventa y ocho mil", "1998 1000"},
    {"MIL NOVECIENTOS VEINTIOCHO MIL EUROS", "1928 1000 EUROS"},
    {"EN MIL NOVECIENTOS OCHENTA MIL PERSONAS", "EN 1980 1000 PERSONAS"},
    {"MIL NOVECIENTOS MIL", "1900 1000"},
    {"EN MIL NOVECIENTOS NOVENTA Y OCHO MIL QUINIENTAS PERSONAS", "EN 1998 1500 PERSONAS"},
    {"MIL NOVECIENTOS NOVENTA Y OCHO MIL NOVECIENTOS NOVENTA Y NUEVE", "1998 1999"},
    // The MIL after the year starts the next number, thousands of a larger
    // multiplier as anywhere.
    {"EN MIL NOVECIENTOS OCHENTA MIL CIENTO VEINTE MILLONES DE EUROS", "EN 1980 1120000000 DE EUROS"},
    // No year, the same: a count before the first MIL, or no hundreds.
    {"TRES MIL NOVECIENTOS NOVENTA Y OCHO MIL", "3998 1000"},
    {"DOS MIL TREINTA Y OCHO MIL", "2038 1000"},
    {"MIL NOVECIENTOS NOVENTA Y OCHO MILLONES", "1998000000"},
    {"TREINTA Y DOS MIL PERSONAS", "32000 PERSONAS"},
    // UN or UNA right after a tens word, with no Y, does not join it: it reads
    // as a lone one after a number, and counts a scale word after it.
    {"EN DOS MIL VEINTE UN AÑO DIFÍCIL", "EN 2020 1 AÑO DIFÍCIL"},
    {"EN EL OCHENTA UN MILLÓN", "EN EL 80 1000000"},
    {"VEINTE UNA", "20 1"},
    {"VEINTIUNO AÑOS", "21 AÑOS"},
    {"TREINTA UNO", "31"},
    {"TREINTA Y DOS MIL", "32000"},
    {"DOS MIL CIEN MILLONES", "2100000000"},
    // Thousands before BILLONES count thousands of them, as before MILLONES.
    {"DOS MIL BILLONES", "2000000000000000"},
    {"TRESCIENTOS MIL BILLONES DE EUROS", "300000000000000000 DE EUROS"},
    {"ENTRE DOS Y TRES MILLONES", "ENTRE 2 Y 3000000"},
    // UN after Y before a number word it does not join is the article.
    {"ENTRE UN CINCO Y UN SIETE POR CIENTO", "ENTRE UN 5 Y UN 7%"},
    {"DOS Y UN TRES", "2 Y UN 3"},
    {"CINCO Y UN DOCE COMA CINCO", "5 Y UN 12,5"},
    {"TREINTA Y UN A\xC3\x91OS", "31 A\xC3\x91OS"},
    {"TREINTA Y UN MIL", "31000"},
    {"DOS Y UN MILL\xC3\x93N", "2 Y 1000000"},
    {"DOS Y UN", "2 Y 1"},
    // Y after a percent phrase starts a new number.
    {"HA CRECIDO UN CINCO POR CIENTO Y UN TRES POR CIENTO", "HA CRECIDO UN 5% Y UN 3%"},
    {"CINCO POR CIENTO Y TRES POR CIENTO", "5% Y 3%"},
    {"MIL MILLONES Y DOS MIL MILLONES", "1000000000 Y 2000000000"},
    // An article after a one-word operator, before a word that is no number:
    // the article and the operator stay words.
    {"EL SIETE ES UN N\xC3\x9AMERO PRIMO", "EL 7 ES UN N\xC3\x9AMERO PRIMO"},
    {"EL DOS MIL VEINTE ES UN A\xC3\x91O BISIESTO", "EL 2020 ES UN A\xC3\x91O BISIESTO"},
    {"EL SIETE ES UNA CIFRA", "EL 7 ES UNA CIFRA"},
    {"DOS ES UNO", "2 = 1"},
    {"DOS ES UN", "2 = 1"},
    {"cinco menos dos", "5 - 2"},
    {"seis veces siete", "6 × 7"},
    {"ocho sobre dos", "8 / 2"},
    {"tres es tres", "3 = 3"},
    {"cuatro igual a cuatro", "4 = 4"},
    {"doce dividido por tres", "12 / 3"},
    {"VEINTIÚN", "21"},
    {"novecientas noventa y nueve", "999"},
    {"DOS MULTIPLICADO", "2 MULTIPLICADO"},
    {"hola, tres", "hola, 3"},
    // Words at either end of the list have no neighbour on that side.
    {"POR", "POR"},
    {"Y", "Y"},
    {"COMA", "COMA"},
    {"COMA CINCO", ",5"},
    {"ES IGUAL A", "ES IGUAL A"},
    {"CIENTO", "CIENTO"},
    {"TREINTA Y", "30 Y"},
    {"A CINCO", "A 5"},
};

std::string words_text(const std::vector<Word> &words) {
    std::string s;
    for (const Word &w : words) s += w.text + "@" + std::to_string(w.start) + "-" + std::to_string(w.end) + " ";
    return s;
}

TEST(SpanishSpokenToWritten, TableThroughThePipeline) {
    Normalizer n("es");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (const Row &row : ROWS) {
        const Result r = n.run(words_of(row.spoken), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << row.spoken;
        EXPECT_EQ(r.text, row.written) << row.spoken;
    }
}

// The trie is built from as many unit symbols as the rule set names; more
// would read past the end of the symbol list.
TEST(SpanishRuleSet, UnitSymbolCountMatchesTheSymbolList) {
    const char *const *symbols = nullptr;
    EXPECT_EQ(language_unit_symbols(LANG_ES, &symbols), ES_RULES.unit_symbol_count);
    EXPECT_EQ(language_rules_for(LANG_ES), &ES_RULES);
}

// Builds a list of tokens of the given texts and classes.
token_list *list_of(const std::vector<std::pair<const char *, uint32_t>> &tokens, int32_t table_index = -1) {
    token_list *list = nullptr;
    EXPECT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
    for (const auto &t : tokens) {
        norm_token *tok = nullptr;
        EXPECT_EQ(token_new(0, (int32_t)strlen(t.first) - 1, t.first, 0, 0, 1, &tok), QX_STATUS_SUCCESS);
        tok->token_class = t.second;
        tok->table_index = table_index;
        token_list_push(list, tok);
    }
    return list;
}

std::string texts_and_classes(const token_list *list) {
    std::string s;
    for (const norm_token *t = list->head; t; t = t->next) s += std::string(t->text) + ":" + std::to_string(t->token_class) + " ";
    return s;
}

// Letter-by-letter classes are cut into whole characters, digits and letters
// told apart; other classes stay whole.
TEST(SpanishRuleSet, FinishPassSpellsOutWholeCharacters) {
    struct Case {
        const char *text;
        uint32_t token_class;
        int32_t table_index;
        const char *after;
    };
    const Case cases[] = {
        // Pieces show their class by number: 38 a spelled letter, 39 a digit.
        {"AB1", ES_CLASS_ALPHANUMERIC, -1, "A:38 B:38 1:39 "},
        {"BÑ", ES_CLASS_ALPHANUMERIC, -1, "B:38 Ñ:38 "},
        {"Ñ", ES_CLASS_INITIAL, -1, "Ñ:38 "},
        {"7", ES_CLASS_URL_KEYWORD, -1, "7:39 "},
        // Domain rows from the first spelled one to the last are spelled.
        {"COM", ES_CLASS_URL_DOMAIN, ES_FIRST_SPELLED_DOMAIN - 1, "COM:24 "},
        {"ES", ES_CLASS_URL_DOMAIN, ES_FIRST_SPELLED_DOMAIN, "E:38 S:38 "},
        {"UK", ES_CLASS_URL_DOMAIN, ES_DOMAIN_COUNT - 1, "U:38 K:38 "},
        {"ABC", ES_CLASS_SYMBOL, -1, "ABC:9 "},
    };
    for (const Case &c : cases) {
        token_list *list = list_of({{c.text, c.token_class}}, c.table_index);
        EXPECT_EQ(merge_and_cut_spelled(&ES_RULES, list), QX_STATUS_SUCCESS) << c.text;
        EXPECT_EQ(texts_and_classes(list), c.after) << c.text;
        token_list_free(list);
    }
}

// A space token has the space class before any rule runs, in both
// directions, and no rule makes it anything else.
TEST(SpanishRuleSet, SpaceTokenStaysASpace) {
    Normalizer n("es");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    language_analyser *a = n.pipeline()->binding->analyser->analyser;
    for (int forward = 0; forward < 2; forward++) {
        token_list *list = list_of({{"DOS", CLASS_NONE}, {" ", CLASS_NONE}, {"MIL", CLASS_NONE}});
        norm_token *space = list->head->next;
        space->join_state = JOIN_SPACE;
        EXPECT_EQ(forward ? dispatch_tag(a, space, list) : dispatch_classify(a, space, list), QX_STATUS_SUCCESS);
        EXPECT_EQ(space->token_class, ES_CLASS_SPACE) << "forward " << forward;
        token_list_free(list);
    }
}

TEST(SpanishRuleSet, JoinStatesOfRenderedTokens) {
    token_list *list = list_of({{" ", ES_CLASS_SPACE},
                                {",", CLASS_PUNCTUATION},
                                {"'", ES_CLASS_APOSTROPHE},
                                {"{a|b}", CLASS_CUSTOM},
                                {"dos", CLASS_CARDINAL},
                                {"x", CLASS_WORD}});
    list->head->next->next->next->next->join_state = JOIN_SPACE;  // a stale state is cleared
    list->tail->join_state = JOIN_SPELLED;                         // kept
    set_join_states(ES_RULES.roles, true, list);
    std::vector<int32_t> states;
    for (const norm_token *t = list->head; t; t = t->next) states.push_back(t->join_state);
    EXPECT_EQ(states, (std::vector<int32_t>{JOIN_SPACE, JOIN_ATTACHED, JOIN_ATTACHED, JOIN_CUSTOM, JOIN_PLAIN,
                                            JOIN_SPELLED}));
    token_list_free(list);
}

TEST(SpanishRuleSet, MergeCallbacks) {
    const merge_callbacks *m = ES_RULES.merge;
    EXPECT_TRUE(m->is_group_separator("."));
    EXPECT_FALSE(m->is_group_separator(","));
    EXPECT_FALSE(m->is_group_separator(".5"));
    EXPECT_FALSE(m->is_group_separator(""));
    EXPECT_EQ(m->merged_class(CLASS_CARDINAL, ES_CLASS_ORDINAL), ES_CLASS_ORDINAL);
    EXPECT_EQ(m->merged_class(CLASS_NEGATIVE, ES_CLASS_ORDINAL), ES_CLASS_NEGATIVE_ORDINAL);
    EXPECT_EQ(m->merged_class(CLASS_CARDINAL, ES_CLASS_MONEY), ES_CLASS_MONEY);
    EXPECT_EQ(m->merged_class(CLASS_NEGATIVE, ES_CLASS_MONEY), ES_CLASS_NEGATIVE_MONEY);
    EXPECT_EQ(m->merged_class(ES_CLASS_PHONE_GROUP, CLASS_CARDINAL), ES_CLASS_PHONE_GROUP);
    EXPECT_TRUE(m->classes_joinable(CLASS_WORD, CLASS_CARDINAL));
    EXPECT_TRUE(m->classes_joinable(ES_CLASS_APOSTROPHE, CLASS_CARDINAL));
    EXPECT_TRUE(m->classes_joinable(ES_CLASS_DATE_MONTH, ES_CLASS_APOSTROPHE));
    EXPECT_FALSE(m->classes_joinable(ES_CLASS_DATE_MONTH, CLASS_WORD));
    EXPECT_FALSE(m->classes_joinable(CLASS_CARDINAL, CLASS_WORD));
}

TEST(SpanishSpokenToWritten, MergedWordsCarryTheSpanOfTheirWords) {
    Normalizer n("es");
    const Result r = n.run(words_of("DOS MIL TRESCIENTOS perros"), {});
    ASSERT_EQ(r.words.size(), 2u);
    EXPECT_EQ(r.words[0].text, "2300");
    EXPECT_FLOAT_EQ(r.words[0].start, 1);
    EXPECT_FLOAT_EQ(r.words[0].end, 3.5f);
    EXPECT_EQ(r.words[1].text, "perros");
    EXPECT_FLOAT_EQ(r.words[1].start, 4);
}

// One word per call, all at once, and split at every position give the same
// text and the same words with the same spans.
TEST(SpanishSpokenToWritten, FeedingDoesNotChangeTheResult) {
    Normalizer n("es");
    for (const Row &row : ROWS) {
        const std::vector<Word> words = words_of(row.spoken);
        const Result whole = n.run(words, {});
        const Result one_by_one = n.run(words, std::vector<size_t>(words.size(), 1));
        EXPECT_EQ(one_by_one.text, whole.text) << row.spoken;
        EXPECT_EQ(words_text(one_by_one.words), words_text(whole.words)) << row.spoken;
        for (size_t k = 1; k < words.size(); k++) {
            const Result split = n.run(words, {k});
            EXPECT_EQ(split.text, whole.text) << row.spoken << " split at " << k;
            EXPECT_EQ(words_text(split.words), words_text(whole.words)) << row.spoken << " split at " << k;
        }
    }
}

// qx-textnorm reads one utterance per line and prints the text, a tab, then
// each word with its span of input words.
TEST(SpanishSpokenToWritten, TableThroughTheTool) {
    std::vector<std::string> inputs;
    for (const Row &row : ROWS) inputs.push_back(row.spoken);
    const std::vector<std::string> lines = tn_tool::texts(inputs, "--lang es");
    ASSERT_EQ(lines.size(), sizeof ROWS / sizeof *ROWS);
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i], ROWS[i].written) << ROWS[i].spoken;
}

std::string number_words(const char *digits, int64_t mode) {
    char *out = nullptr;
    int32_t length = 0;
    if (es_number_to_words(digits, mode, 1, &length, nullptr) != QX_STATUS_SUCCESS) return "<failed>";
    if (es_number_to_words(digits, mode, 0, &length, &out) != QX_STATUS_SUCCESS) return "<failed>";
    std::string s = out;
    // The measure counts the blank after the last of several words, which
    // the fill pass removes; a single small number has none.
    const bool small = strlen(digits) <= 2 && digits[0] != '0' && atoi(digits) < 30 && ((mode >> 32) & 0xff) == 0;
    EXPECT_EQ(length, (int32_t)s.size() + (small ? 0 : 1)) << digits;
    mem_free(out);
    return s;
}

TEST(SpanishNumberWords, ReadsDigitStrings) {
    const int64_t FEMININE = 2, MASCULINE = 3, SHORT = (int64_t)1 << 40, BY_DIGIT = (int64_t)1 << 32;
    struct Case {
        const char *digits;
        int64_t mode;
        const char *words;
    };
    const Case cases[] = {
        {"1", MASCULINE, "UNO"},
        {"1", FEMININE, "UNA"},
        {"1", SHORT, "UN"},
        {"21", SHORT, "VEINTIÚN"},
        {"100", MASCULINE, "CIEN"},
        {"101", MASCULINE, "CIENTO UNO"},
        {"115", MASCULINE, "CIENTO QUINCE"},
        {"1000", MASCULINE, "MIL"},
        {"1001", MASCULINE, "MIL UNO"},
        {"21000", SHORT, "VEINTIÚN MIL"},
        {"1000000", MASCULINE, "UN MILLÓN"},
        {"2000000", MASCULINE, "DOS MILLONES"},
        {"1000000000", MASCULINE, "UN MIL MILLONES"},
        {"2005000000", MASCULINE, "DOS MIL CINCO MILLONES"},
        {"1000000000000", MASCULINE, "UN BILLÓN"},
        {"31", SHORT, "TREINTA Y UN"},
        {"200", FEMININE, "DOSCIENTAS"},
        {"200500", FEMININE, "DOSCIENTOS MIL QUINIENTAS"},
        {"007", MASCULINE, "CERO CERO SIETE"},
        {"42", BY_DIGIT, "CUATRO DOS"},
        {"999999999999999", MASCULINE,
         "NOVECIENTOS NOVENTA Y NUEVE BILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE MILLONES "
         "NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE"},
        {"1000000000000000", MASCULINE, "UNO CERO CERO CERO CERO CERO CERO CERO CERO CERO CERO CERO CERO CERO CERO CERO"},
        {"", MASCULINE, "<failed>"},
        {"12a", MASCULINE, "<failed>"},
    };
    for (const Case &c : cases) {
        error_stack_begin_call();
        EXPECT_EQ(number_words(c.digits, c.mode), c.words) << c.digits;
    }
}

// The text the caller's out pointer held is the caller's: it is replaced,
// never freed (freeing it would free memory the caller still owns).
TEST(SpanishNumberWords, LeavesTheCallersBufferAlone) {
    char *mine = mem_strdup("still mine");
    char *out = mine;
    int32_t length = 0;
    ASSERT_EQ(es_number_to_words("7", 3, 1, &length, &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(out, mine);
    ASSERT_EQ(es_number_to_words("7", 3, 0, &length, &out), QX_STATUS_SUCCESS);
    EXPECT_STREQ(out, "SIETE");
    EXPECT_STREQ(mine, "still mine");
    mem_free(out);
    mem_free(mine);
}

TEST(SpanishNumberWords, AllocationFailureIsReported) {
    char *out = nullptr;
    int32_t length = 0;
    ASSERT_EQ(es_number_to_words("7", 3, 1, &length, &out), QX_STATUS_SUCCESS);
    error_stack_begin_call();
    mem_fail_after(0);
    EXPECT_EQ(es_number_to_words("7", 3, 0, &length, &out), QX_STATUS_OUT_OF_MEMORY);
    mem_fail_after(-1);
    EXPECT_EQ(out, nullptr);
}

const char *const VOCABULARY[] = {
    "UNO",    "UNA",  "UN",    "DOS",   "TRES",    "CERO",   "VEINTIÚN", "TREINTA", "CIEN",       "CIENTO",
    "MIL",    "MILLÓN", "MILLONES", "BILLONES", "Y", "COMA",  "POR",      "CIENTO",  "MÁS",        "MENOS",
    "VECES",  "SOBRE", "ES",    "IGUAL", "A",       "MULTIPLICADO", "DIVIDIDO", "ENTRE", "NÚMERO", "hola",
    ",",      ".",    "¿",     "¡",     "?",       "{a|b}",  "ñandú",    "3.5",     "\xE2\x80\xA6", "-",
    "MEDIO",  "QUINCE", "DOCE",
};

std::string random_word(std::mt19937 &rng) {
    std::string w;
    switch (rng() % 6) {
    case 0: {  // random bytes, malformed sequences included
        w += tn_harness::random_bytes(rng, 6);
        break;
    }
    case 1: w = std::string(1 + rng() % 2000, (char)('A' + rng() % 26)); break;
    case 2: w = std::to_string(rng() % 100000); break;
    default: w = VOCABULARY[rng() % (sizeof VOCABULARY / sizeof *VOCABULARY)];
    }
    return tn_harness::fed_word(w);
}

// Random words, number words and malformed bytes: every call succeeds or
// refuses malformed text, and the output is valid UTF-8.
TEST(SpanishFuzz, RandomUtterances) {
    std::mt19937 rng(20261225);
    Normalizer n("es");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (int utterance = 0; utterance < 300; utterance++) {
        const size_t length = 1 + rng() % 40;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++) words.push_back({random_word(rng), (float)i, (float)i + 0.5f, 1});
        const std::vector<size_t> steps = tn_harness::random_steps(rng, length, 5);
        error_stack_begin_call();
        const Result r = n.run(words, steps);
        if (r.status != QX_STATUS_SUCCESS) {
            EXPECT_EQ(r.status, QX_STATUS_INVALID_ARGUMENT) << "utterance " << utterance;
            Result ignored;
            n.step({}, true, &ignored);
            continue;
        }
        EXPECT_TRUE(utf8_is_valid(r.text.c_str())) << "utterance " << utterance;
        for (const Word &w : r.words) EXPECT_TRUE(utf8_is_valid(w.text.c_str()));
        EXPECT_EQ(n.pending_count(), 0);
    }
}

// Spanish cut into pieces as the decoder writes them: a piece without a
// blank continues its word; fed in any steps the output is the same and its
// words are its text.
TEST(SpanishFuzz, RandomPieces) {
    std::mt19937 rng(69);
    tn_harness::check_random_pieces("es", false, rng, [&] { return random_word(rng); }, 60, 12);
}

}  // namespace
