// Spanish written-to-spoken normalisation: written utterances through the
// forward pipeline and through qx-textnorm --forward against the spoken text
// they must give, the token classes the tag rules give, noun agreement
// through a small gender lexicon, and what happens without one.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/spanish/spanish.h"
#include "textnorm/european/spanish/spanish_forward.h"
#include "textnorm/unit_trie.h"
#include "tests/support/error_stack.h"
#include "tests/textnorm/normalizer_harness.h"
#include "tests/textnorm/tool_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

// The gender lexicon the forward tests attach: no part of the system builds
// one. List 0 feminine nouns, 1 masculine nouns, 2 words that only stop the
// search.
struct Lexicon {
    std::vector<std::string> words[3] = {
        {"casa", "casas", "milla", "millas", "página", "páginas"},
        {"grado", "kilómetro", "kilómetros", "perro", "perros", "libro"},
        {"de", "la"},
    };
    std::vector<const char *> pointers[3];
    gender_lexicon lexicon = {};
    Lexicon() {
        for (int l = 0; l < 3; l++) {
            for (std::string &w : words[l]) {
                char *up = nullptr;
                EXPECT_EQ(utf8_upper_dup(w.c_str(), &up), QX_STATUS_SUCCESS);
                w = up;
                mem_free(up);
            }
            std::sort(words[l].begin(), words[l].end());
            for (const std::string &w : words[l]) pointers[l].push_back(w.c_str());
            lexicon.counts[l] = (int32_t)pointers[l].size();
            lexicon.words[l] = pointers[l].data();
        }
    }
    // The same lists as a qx-textnorm --lexicon file.
    std::string write() const {
        char path[] = "/tmp/qx_es_lexicon_XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        FILE *f = fdopen(fd, "w");
        for (int l = 0; l < 3; l++)
            for (const std::string &w : words[l]) fprintf(f, "%d %s\n", l, w.c_str());
        fclose(f);
        return path;
    }
};

const Lexicon &lexicon() {
    static const Lexicon lex;
    return lex;
}

struct Row {
    const char *written;
    const char *spoken;
};

// Written text and the words it is read as.
const Row ROWS[] = {
    // Numbers, negative numbers, ranges, decimals, digit groups.
    {"21", "VEINTIUNO"},
    {"-5", "NEGATIVO CINCO"},
    {"12-15", "DOCE A QUINCE"},
    // A lone dash between numbers with a unit, hour, currency or percent.
    {"20% - 30%", "VEINTE POR CIENTO A TREINTA POR CIENTO"},
    // Glued to the numbers with their signs and units.
    {"10\xE2\x82\xAC-20\xE2\x82\xAC", "DIEZ EUROS A VEINTE EUROS"},
    {"20%-30%", "VEINTE POR CIENTO A TREINTA POR CIENTO"},
    {"5kg-10kg", "CINCO KILOGRAMOS A DIEZ KILOGRAMOS"},
    {"-5%", "NEGATIVO CINCO POR CIENTO"},
    // The currency after the second number only: both amounts read.
    {"10\xE2\x82\xAC-20\xE2\x82\xAC por persona", "DIEZ EUROS A VEINTE EUROS POR PERSONA"},
    {"10-20\xE2\x82\xAC por persona", "DIEZ A VEINTE EUROS POR PERSONA"},
    {"10-20$", "DIEZ A VEINTE DÓLARES"},
    {"10-20USD", "DIEZ A VEINTE DÓLARES ESTADOUNIDENSES"},
    {"10 € - 20 €", "DIEZ EUROS A VEINTE EUROS"},
    {"9 h - 17 h", "NUEVE HORAS A DIECISIETE HORAS"},
    // Multiplication and division signs between numbers.
    {"8 ÷ 2 = 4", "OCHO DIVIDIDO ENTRE DOS ES IGUAL A CUATRO"},
    {"5 × 3", "CINCO POR TRES"},
    {"5×3", "CINCO POR TRES"},
    {"3,14", "TRES COMA CATORCE"},
    {"3,05", "TRES COMA CERO CINCO"},
    {"1,2,3", "UNO, DOS, TRES"},
    {"1.234.567", "UN MILLÓN DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE"},
    {"007", "CERO CERO SIETE"},
    {"1000000000", "UN MIL MILLONES"},
    // One and twenty-one take their short forms before MIL and MILLONES.
    {"21000", "VEINTIÚN MIL"},
    {"31000", "TREINTA Y UN MIL"},
    {"101000", "CIENTO UN MIL"},
    {"21000000", "VEINTIÚN MILLONES"},
    {"31000000", "TREINTA Y UN MILLONES"},
    // ... and before the written words MIL, MILLÓN, MILLONES (a noun after
    // MIL may still make it feminine).
    {"Hay 21 millones de personas.", "HAY VEINTIÚN MILLONES DE PERSONAS."},
    {"Hay 1 millón de casas.", "HAY UN MILLÓN DE CASAS."},
    {"Hay 21 mil personas.", "HAY VEINTIÚN MIL PERSONAS."},
    {"21 mil casas", "VEINTIUNA MIL CASAS"},
    {"21 billones", "VEINTIÚN BILLONES"},
    // Ordinals: the suffix decides, the last letter gives the gender.
    {"1RO 1RA 3ER 2DO 4TA 7MO", "PRIMERO PRIMERA TERCER SEGUNDO CUARTA SÉPTIMO"},
    {"10MO 12MA 8VO 9NA 1ro 13RO", "DÉCIMO DUODÉCIMA OCTAVO NOVENA PRIMERO DECIMOTERCERO"},
    {"11RO", "UNO UNO R O"},
    {"12DO", "UNO DOS D O"},
    {"2ER", "DOS E R"},
    {"-3RO -1RA", "TERCERO NEGATIVO PRIMERA NEGATIVA"},
    // The ordinal indicators º and ª (the degree sign is °); PRIMERO and
    // TERCERO shorten before a noun.
    {"El 21º aniversario", "EL VIGÉSIMO PRIMER ANIVERSARIO"},
    {"2ª", "SEGUNDA"},
    {"21ª", "VIGÉSIMA PRIMERA"},
    {"el 1º de mayo", "EL PRIMERO DE MAYO"},
    {"el 3º piso", "EL TERCER PISO"},
    // ... also written after a point, and the number sign n.º.
    {"1.º puesto", "PRIMER PUESTO"},
    {"la 21.ª edición", "LA VIGÉSIMA PRIMERA EDICIÓN"},
    {"el 1.º de mayo", "EL PRIMERO DE MAYO"},
    {"quedó 3.º.", "QUEDÓ TERCERO."},
    {"la 2.ª, la 3.ª", "LA SEGUNDA, LA TERCERA"},
    {"N.º 5", "NÚMERO CINCO"},
    {"el n.º 12", "EL NÚMERO DOCE"},
    {"1.000.º", "UNO PUNTO CERO CERO CERO PUNTO GRADOS"},
    {"5°", "CINCO GRADOS"},
    // Fractions: a silent slash before a denominator, "SOBRE" otherwise.
    {"3/4", "TRES CUARTOS"},
    {"1/2", "UN MEDIO"},
    {"-1/2", "NEGATIVO UN MEDIO"},
    {"1/13", "UN TRECEAVO"},
    {"3/-4", "TRES SOBRE NEGATIVO CUATRO"},
    {"2/100", "DOS CENTÉSIMOS"},
    {"1/2 casa", "UNA MEDIA CASA"},
    // Units.
    {"5 KM", "CINCO KILÓMETROS"},
    {"1 KM", "UN KILÓMETRO"},
    {"5KM", "CINCO KILÓMETROS"},
    {"5 KM/H", "CINCO KILÓMETROS POR HORA"},
    {"1 ºC", "UN GRADO CELSIUS"},
    {"1 MIN", "UN MINUTO"},
    {"1 MI", "UNA MILLA"},
    {"5-10KM", "CINCO A DIEZ KILÓMETROS"},
    {"2 KWH", "DOS KILOVATIO HORAS"},
    {"3 PT", "TRES PINTAS"},
    // Money.
    {"$5", "CINCO DÓLARES"},
    {"$1", "UN DÓLAR"},
    {"5€", "CINCO EUROS"},
    {"$3,50", "TRES DÓLARES CON CINCUENTA CENTAVOS"},
    {"$3,01", "TRES DÓLARES CON UN CENTAVO"},
    {"$3,00", "TRES DÓLARES"},
    {"-$5", "NEGATIVO CINCO DÓLARES"},
    {"5 EUR", "CINCO EUROS"},
    {"3,50€", "TRES EUROS CON CINCUENTA CÉNTIMOS"},
    {"-5€", "NEGATIVO CINCO EUROS"},
    {"5,00 EUR", "CINCO EUROS"},
    {"¢5,50", "CINCO CENTAVOS CON CINCUENTA"},  // the cent has no sub-unit name
    // Digit groups with the currency after them, before a sentence's period too.
    {"Cuesta 1.000€.", "CUESTA MIL EUROS."},
    {"1.500.000€.", "UN MILLÓN QUINIENTOS MIL EUROS."},
    {"-1.000€.", "NEGATIVO MIL EUROS."},
    // A currency written before the amount with a blank reads after it, the
    // number in the short form of its gender; not before a scale word.
    {"€ 12,50", "DOCE COMA CINCUENTA EUROS"},
    {"€ 12,50 por persona", "DOCE COMA CINCUENTA EUROS POR PERSONA"},
    {"€ 1", "UN EURO"},
    {"£ 21", "VEINTIUNA LIBRAS"},
    {"$ 1.000", "MIL DÓLARES"},
    {"€ 5,00", "CINCO EUROS"},
    {"€ 5 millones", "EUROS CINCO MILLONES"},
    // An amount with its currency first before a scale word: the last scale
    // word reads the currency, as when it is written after them; a decimal
    // part that is no cents reads as a decimal.
    {"€2 millones", "DOS MILLONES DE EUROS"},
    {"$3,2 millones", "TRES COMA DOS MILLONES DE DÓLARES"},
    {"€1 millón", "UN MILLÓN DE EUROS"},
    {"€21 millones", "VEINTIÚN MILLONES DE EUROS"},
    {"$1,25 mil millones", "UNO COMA VEINTICINCO MIL MILLONES DE DÓLARES"},
    {"£200 mil", "DOSCIENTAS MIL LIBRAS"},
    {"-€2 millones", "NEGATIVO DOS MILLONES DE EUROS"},
    {"€2 millones de euros", "DOS MILLONES DE EUROS"},
    {"$3,2", "TRES COMA DOS DÓLARES"},
    {"2 millones €", "DOS MILLONES DE EUROS"},
    {"2 millones de €", "DOS MILLONES DE EUROS"},
    {"3,2 mil millones de €", "TRES COMA DOS MIL MILLONES DE EUROS"},
    {"2 mil €", "DOS MIL EUROS"},
    // A comma or period right after a blank starts no number.
    {"X ,180", "X COMA CIENTO OCHENTA"},
    {"X .180", "X PUNTO CIENTO OCHENTA"},
    {"1 USD", "UN DÓLAR ESTADOUNIDENSE"},  // the number before a currency takes its short form
    // Words and their agreement with the numbers before them.
    {"hola, mundo", "HOLA, MUNDO"},
    {"21 perros", "VEINTIÚN PERROS"},
    {"1 casa", "UNA CASA"},
    {"200 casas", "DOSCIENTAS CASAS"},
    {"21 casas", "VEINTIUNA CASAS"},
    {"31 casas", "TREINTA Y UNA CASAS"},
    {"221 casas", "DOSCIENTAS VEINTIUNA CASAS"},
    {"21000 casas", "VEINTIUNA MIL CASAS"},
    {"21000000 casas", "VEINTIÚN MILLONES CASAS"},  // MILLÓN is masculine
    {"21 libros rojos", "VEINTIUNO LIBROS ROJOS"},
    {"1 libro", "UN LIBRO"},
    {"1 de Enero", "UNO DE ENERO"},
    // Symbols, letters and digits, letters before a period.
    {"10%", "DIEZ POR CIENTO"},
    {"1%", "UN POR CIENTO"},
    {"(casa)", ", CASA,"},
    {"@ & _ # + =", "ARROBA Y GUION BAJO NUMERAL MÁS ES IGUAL A"},
    {"AB12", "A B UNO DOS"},
    {"ABC", "ABC"},
    {"J. casa", "J CASA"},
    // Abbreviations.
    {"Sr. Pérez", "SEÑOR PÉREZ"},
    {"S.A.", "SOCIEDAD ANÓNIMA"},
    {"c/ Mayor", "CALLE MAYOR"},
    {"etc.", "ETCÉTERA"},
    // Addresses.
    {"usuario@dominio.com", "USUARIO ARROBA DOMINIO PUNTO COM"},
    {"usuario@dominio.es", "USUARIO ARROBA DOMINIO PUNTO E S"},
    {"www.ejemplo.org", "W W W PUNTO EJEMPLO PUNTO ORG"},
    // Telephone numbers.
    {"(555) 123-4567", ", CINCO CINCO CINCO, UNO DOS TRES, CUATRO CINCO SEIS SIETE"},
    {"555-123-4567", "CINCO CINCO CINCO, UNO DOS TRES, CUATRO CINCO SEIS SIETE"},
    {"+34", "MÁS TRES CUATRO"},
    {"+34 91 123 45 67", "MÁS TRES CUATRO NOVENTA Y UNO CIENTO VEINTITRÉS CUARENTA Y CINCO SESENTA Y SIETE"},
    // A plus sign before a number that carries a percent sign, a unit, a
    // currency or a decimal part is a sign.
    {"+12 %", "MÁS DOCE POR CIENTO"},
    {"+12%.", "MÁS DOCE POR CIENTO."},
    {"+3,5 %", "MÁS TRES COMA CINCO POR CIENTO"},
    {"+3,5%", "MÁS TRES COMA CINCO POR CIENTO"},
    {"+1,5", "MÁS UNO COMA CINCO"},
    {"+5 kg", "MÁS CINCO KILOGRAMOS"},
    {"+5kg", "MÁS CINCO KILOGRAMOS"},
    {"+12 €", "MÁS DOCE EUROS"},
    {"+0,5 °C", "MÁS CERO COMA CINCO GRADOS CELSIUS"},
    {"-3,5 %", "NEGATIVO TRES COMA CINCO POR CIENTO"},
    {"(+12 €)", ", MÁS DOCE EUROS,"},
    // The same with the number in digit groups: what follows the last group
    // decides; telephone numbers keep their reading.
    {"El beneficio subió +5.000 € hoy.", "EL BENEFICIO SUBIÓ MÁS CINCO MIL EUROS HOY."},
    {"+5.000€ y -5.000 €", "MÁS CINCO MIL EUROS Y NEGATIVO CINCO MIL EUROS"},
    {"+1.234.567 $", "MÁS UN MILLÓN DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE DÓLARES"},
    {"+1.500 km", "MÁS MIL QUINIENTOS KILÓMETROS"},
    {"+1.500 km/h", "MÁS MIL QUINIENTOS KILÓMETROS POR HORA"},
    {"+2.500%", "MÁS DOS MIL QUINIENTOS POR CIENTO"},
    {"Acciones +1.234,5 % más.", "ACCIONES MÁS MIL DOSCIENTOS TREINTA Y CUATRO COMA CINCO POR CIENTO MÁS."},
    {"+1.234,5%", "MÁS MIL DOSCIENTOS TREINTA Y CUATRO COMA CINCO POR CIENTO"},
    {"+1.000 °C", "MÁS MIL GRADOS CELSIUS"},
    {"(+5.000 €)", ", MÁS CINCO MIL EUROS,"},
    {"(+5.000€)", ", MÁS CINCO MIL EUROS,"},
    {"(5.000€)", ", CINCO MIL EUROS,"},
    {"(-5.000€)", ", NEGATIVO CINCO MIL EUROS,"},
    {"+1.000.000€", "MÁS UN MILLÓN EUROS"},
    {"1+2.000 km", "UN MÁS DOS MIL KILÓMETROS"},
    {"+49 30 1234567", "MÁS CUATRO NUEVE TREINTA UN MILLÓN DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE"},
    {"+82 10-1234-5678", "MÁS OCHO DOS UNO CERO, UNO DOS TRES CUATRO, CINCO SEIS SIETE OCHO"},
    {"+1.000 visitantes", "MÁS UNO CERO CERO CERO VISITANTES"},
    // Times.
    {"10:30", "DIEZ Y TREINTA"},
    {"10:05", "DIEZ Y CINCO"},
    {"10:01", "DIEZ Y UN MINUTO"},
    {"10:00", "DIEZ"},
    {"1:00 pm", "UNA DE LA TARDE"},
    {"10 pm", "DIEZ DE LA NOCHE"},
    {"10:30 pm 5", "DIEZ Y TREINTA DE LA NOCHE CINCO"},  // the hour is looked for before the marker
    {"14:00 p.m.", "CATORCE DE LA TARDE"},
    {"3 a.m.", "TRES DE LA MADRUGADA"},
    {"10 AM", "DIEZ DE LA MAÑANA"},
    {"9pm", "NUEVE DE LA NOCHE"},
    {"10:30pm", "DIEZ Y TREINTA DE LA NOCHE"},
    {"9p.m.", "NUEVE DE LA NOCHE"},
    {"10:30p.m.", "DIEZ Y TREINTA DE LA NOCHE"},
    {"9h30", "NUEVE Y TREINTA"},
    {"9h30m", "NUEVE Y TREINTA"},
    // Dates.
    {"5 Enero 2020", "CINCO DE ENERO DE DOS MIL VEINTE"},
    {"05/01/2020", "CINCO DE ENERO DE DOS MIL VEINTE"},
    {"5 enero", "CINCO ENERO"},
    {"2020-01-05", "CINCO DE ENERO DE DOS MIL VEINTE"},
    {"01/25/2020", "VEINTICINCO DE ENERO DE DOS MIL VEINTE"},
    {"1 Enero", "PRIMERO DE ENERO"},
    {"5-Ene-2020", "CINCO DE ENERO DE DOS MIL VEINTE"},
    {"5. Dic", "CINCO DE. DICIEMBRE"},
    // Marks at either end of the text have no neighbour on that side.
    {"/", "DIAGONAL"},
    {":", ":"},
    {".", ""},
    {"p.m.", "P PUNTO M."},
    {"-", "-"},  // a dash alone is kept as written
    {"$", "DÓLARES"},
    // A dash standing alone between numbers or before one.
    {"10 - 20", "DIEZ A VEINTE"},
    {"5 - 3 = 2", "CINCO MENOS TRES ES IGUAL A DOS"},
    {"- 5", "MENOS CINCO"},
};

class Forward : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        n.pipeline()->mode = 0;
        n.pipeline()->binding->analyser->analyser->lexicon = (void *)&lexicon().lexicon;
    }
    Result speak(const std::vector<Word> &words, const std::vector<size_t> &steps) {
        error_stack_begin_call();
        return n.run(words, steps);
    }
    Normalizer n{"es"};
};

TEST_F(Forward, TableThroughThePipeline) {
    for (const Row &row : ROWS) {
        const Result r = speak(words_of(row.written), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << row.written;
        EXPECT_EQ(r.text, row.spoken) << "written: " << row.written;
    }
}

std::string words_text(const std::vector<Word> &words) {
    std::string s;
    for (const Word &w : words) s += w.text + "@" + std::to_string(w.start) + "-" + std::to_string(w.end) + " ";
    return s;
}

// One word per call, all at once, and split at every position give the same
// text and the same words with the same spans.
TEST_F(Forward, FeedingDoesNotChangeTheResult) {
    for (const Row &row : ROWS) {
        const std::vector<Word> words = words_of(row.written);
        const Result whole = speak(words, {});
        const Result one_by_one = speak(words, std::vector<size_t>(words.size(), 1));
        EXPECT_EQ(one_by_one.text, whole.text) << row.written;
        EXPECT_EQ(words_text(one_by_one.words), words_text(whole.words)) << row.written;
        for (size_t k = 1; k < words.size(); k++) {
            const Result split = speak(words, {k});
            EXPECT_EQ(split.text, whole.text) << row.written << " split at " << k;
            EXPECT_EQ(words_text(split.words), words_text(whole.words)) << row.written << " split at " << k;
        }
    }
}

// An output word spans the written words it was read from.
TEST_F(Forward, OutputWordsCarryTheirWrittenWords) {
    const Result r = speak(words_of("21 perros 10 pm"), {});
    ASSERT_EQ(r.words.size(), 4u) << words_text(r.words);
    EXPECT_EQ(r.words[0].text, "VEINTIÚN");
    EXPECT_FLOAT_EQ(r.words[0].start, 1);
    EXPECT_EQ(r.words[1].text, "PERROS");
    EXPECT_FLOAT_EQ(r.words[1].start, 2);
    EXPECT_EQ(r.words[3].text, "DE LA NOCHE");  // the whole reading of "pm"
    EXPECT_FLOAT_EQ(r.words[3].start, 4);
}

// qx-textnorm --forward with the same lexicon, one utterance per line.
TEST(SpanishForwardTool, TableThroughTheTool) {
    const std::string lex = lexicon().write();
    std::vector<std::string> inputs;
    for (const Row &row : ROWS) inputs.push_back(row.written);
    const std::vector<std::string> lines = tn_tool::texts(inputs, "--lang es --forward --lexicon " + lex);
    remove(lex.c_str());
    ASSERT_EQ(lines.size(), sizeof ROWS / sizeof *ROWS);
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i], ROWS[i].spoken) << ROWS[i].written;
}

// A lexicon file the tool cannot read is refused.
TEST(SpanishForwardTool, MissingLexiconFileIsRefused) {
    const std::string cmd = tn_tool::path() + " --lang es --forward --lexicon /nonexistent/lexicon < /dev/null 2>/dev/null";
    EXPECT_NE(system(cmd.c_str()), 0);
}

// Without a gender lexicon every word is one the lexicon does not know: it
// reads, and the number before it keeps the masculine form.
TEST(SpanishForwardNoLexicon, WordsReadAsUnknownNouns) {
    Normalizer n("es");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    const std::pair<const char *, const char *> cases[] = {
        {"hola", "HOLA"},
        {"la casa", "LA CASA"},
        {"1 casa", "UNO CASA"},
        {"5 KM", "CINCO KIL\xC3\x93METROS"},
        {"21 Mundo", "VEINTIUNO MUNDO"},
        {"$3,50 5\xE2\x82\xAC", "TRES D\xC3\x93LARES CON CINCUENTA CENTAVOS CINCO EUROS"},
        {"05/01/2020", "CINCO DE ENERO DE DOS MIL VEINTE"},
    };
    for (const auto &c : cases) {
        const Result r = n.run(words_of(c.first), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << c.first;
        EXPECT_EQ(r.text, c.second) << c.first;
    }
}

// Tokens of a written text and their classes after the tag pass and the
// finish pass, as "text:class".
std::string tagged(Normalizer &n, const char *text) {
    language_binding *b = n.pipeline()->binding;
    token_list *list = nullptr;
    EXPECT_EQ(
        tokenize_text(b->tokenizer->state, text, ' ',
                      tokenize_options{}.with_space_tokens(true).with_lenient(true).with_split_quotes(true), &list),
        QX_STATUS_SUCCESS)
        << text;
    if (!list) return "<none>";
    error_stack_begin_call();
    EXPECT_EQ(analyse_tokens_forward(b->analyser, list, list->head, 1), QX_STATUS_SUCCESS) << text;
    std::string s;
    for (const norm_token *t = list->head; t; t = t->next) {
        s += std::string(t->join_state == JOIN_SPACE ? "_" : t->text) + ":" + std::to_string(t->token_class);
        if (t->number_form) s += "/g" + std::to_string(t->number_form);
        s += " ";
    }
    token_list_free(list);
    return s;
}

TEST_F(Forward, TagRulesGiveTheirClasses) {
    struct Case {
        const char *written;
        const char *classes;
    };
    const Case cases[] = {
        // Ordinals (class 7) with the gender of their last letter; the rest
        // are letters and digits read one by one (38, 39).
        {"1RO", "1RO:7/g3 "},
        {"1ra", "1ra:7/g2 "},
        {"3ER", "3ER:7/g3 "},
        {"12MA", "12MA:7/g2 "},
        {"11RO", "1:39 1:39 R:38 O:38 "},
        {"-2DA", "-2DA:8/g2 "},
        // A decimal comma (11) and its digits (12); in a list the comma
        // before the earlier number is punctuation (3).
        {"3,14", "3:4 ,:11 14:12 "},
        {"1,2,3", "1:4 ,:3 2:12 ,:3 3:4 "},
        // A fraction: the slash (20) between two numbers.
        {"3/4", "3:4 /:20 4:4 "},
        // A space token is 41 and stays so.
        {"5 KM", "5:4/g3 _:41 KM:13/g3 "},
        {"10:30 pm", "10:17/g2 ::15 30:16/g2 _:41 pm:19 "},
        {"5 Enero 2020", "5:33 _:41 Enero:34 _:41 2020:35 "},
        {"AB12", "A:38 B:38 1:39 2:39 "},
        {"usuario@dominio.es", "usuario:1 @:9 dominio:1 .:21 e:38 s:38 "},
    };
    for (const Case &c : cases) EXPECT_EQ(tagged(n, c.written), c.classes) << c.written;
}

// A word with its own pronunciation is read as that pronunciation in braces,
// whatever else its text looks like.
TEST_F(Forward, CustomPronunciation) {
    token_list *list = nullptr;
    ASSERT_EQ(token_list_new(&list), QX_STATUS_SUCCESS);
    norm_token *t = nullptr;
    ASSERT_EQ(token_new(0, 1, "21", 0, 0, 0, &t), QX_STATUS_SUCCESS);
    token_list_push(list, t);
    t->pronunciation = mem_strdup("vein ti u no");
    ASSERT_EQ(dispatch_tag(n.pipeline()->binding->analyser->analyser, t, list), QX_STATUS_SUCCESS);
    EXPECT_EQ(t->token_class, CLASS_CUSTOM);
    ASSERT_EQ(dispatch_verbalise(n.pipeline()->binding->renderer->renderer, t, list), QX_STATUS_SUCCESS);
    EXPECT_STREQ(t->rendered, "{vein ti u no}");
    token_list_free(list);
}

// The unit names are read by the index the unit symbol trie gives, so the
// name table must follow the symbol list row for row.
TEST(SpanishForwardTables, UnitNamesFollowTheSymbolList) {
    const char *const *symbols = nullptr;
    ASSERT_EQ(language_unit_symbols(LANG_ES, &symbols), ES_UNIT_COUNT);
    struct Check {
        int32_t index;
        const char *symbol, *singular;
    };
    const Check checks[] = {{0, "°", "GRADO"},      {21, "KM", "KILÓMETRO"}, {54, "DL", "DECILITRO"},
                            {55, "GAL", "GALÓN"},    {57, "PT", "PINTA"},     {60, "H", "HORA"},
                            {80, "KWH", "KILOVATIO HORA"}, {92, "RAD", "RADIAN"}};
    for (const Check &c : checks) {
        EXPECT_STREQ(symbols[c.index], c.symbol);
        EXPECT_STREQ(ES_UNIT_NAMES[c.index].singular, c.singular);
    }
    for (int32_t i = 0; i < ES_SYMBOL_COUNT; i++) {
        int matched = 0;
        int32_t length = 0;
        ASSERT_EQ(match_symbol_prefix(LANG_ES, ES_SYMBOL_WORDS[i].symbol, &matched, &length), QX_STATUS_SUCCESS);
        EXPECT_TRUE(matched && length == (int32_t)strlen(ES_SYMBOL_WORDS[i].symbol)) << ES_SYMBOL_WORDS[i].symbol;
    }
}

const char *const WRITTEN[] = {
    "5KM",   "KM/H",  "$3",    ",",      "50",        "3/4",       "1/",         "/2",         "10:30",  ":",
    "pm",    "PM",    "p",     "a",      ".",         "m",         "(555)",      "123-4567",   "555-12-34", "-",
    "05/01/2020", "2020-01-05", "01/25/2020", "5-Ene-2020", "Enero", "Ene", "2020", "1RO", "-3RA", "11RO",
    "AB12",  "usuario@dominio.es", "www", "http", "Sr.", "S.A.", "c/", "9h30m", "9h30", "9pm",
    "10:30p.m.", "€",   "EUR",   "-$5",    "1.234",     "1.234.567", "%",          "+",          "'",      "\n",
    "casas", "perros", "ñandú", "\xE2\x80\xA6", "3,50€", "5,00", "¢", "00", "-5", "12-15", "3/-4", "0/0", "1/0",
    "21º",   "2ª",    "º",     "ª",      "mil",       "millones",  "1.000€",     "×",          "÷",      "5×3",
    "1.º",   "21.ª",  "N.º",   "n.ºs",   "1.º.",      "10-20€",    "10-20USD",
    ".180", "£",   "+12",   "+3,5%", "+5kg",  "+3,",   "$3,2",  "£200", "MILLÓN", "billones",
    "+5.000", "+1.234,5%", "(+12", "€)", "000km", "km/h", "(+5.000€)"};

// Written words, symbols, times, dates, money and malformed bytes in the
// written-to-spoken direction, with and without a lexicon: every call
// succeeds or refuses malformed text, and the output is valid UTF-8.
TEST(SpanishForwardFuzz, RandomWrittenUtterances) {
    for (int with_lexicon = 1; with_lexicon >= 0; with_lexicon--) {
        std::mt19937 rng(20261226 + with_lexicon);
        Normalizer n("es");
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        n.pipeline()->mode = 0;
        if (with_lexicon) n.pipeline()->binding->analyser->analyser->lexicon = (void *)&lexicon().lexicon;
        int succeeded = 0;
        for (int utterance = 0; utterance < 300; utterance++) {
            const size_t length = utterance % 100 == 0 ? 300 : 1 + rng() % 20;
            std::vector<Word> words;
            for (size_t i = 0; i < length; i++) {
                std::string w;
                switch (rng() % 8) {
                case 0:  // random bytes, malformed sequences included, in every third utterance
                    if (utterance % 3) {
                        w = "x";
                        break;
                    }
                    w += tn_harness::random_bytes(rng, 6);
                    break;
                case 7: w += tn_harness::random_code_points(rng); break;  // well-formed code points
                case 1: w = std::to_string(rng() % 100000); break;
                case 2: w = std::string(1 + rng() % 1000, "9ak/.:-"[rng() % 7]); break;
                case 3:  // two written forms run together
                    w = std::string(WRITTEN[rng() % (sizeof WRITTEN / sizeof *WRITTEN)]) +
                        WRITTEN[rng() % (sizeof WRITTEN / sizeof *WRITTEN)];
                    break;
                default: w = WRITTEN[rng() % (sizeof WRITTEN / sizeof *WRITTEN)];
                }
                words.push_back({tn_harness::fed_word(w), (float)i, (float)i + 0.5f, 1});
            }
            error_stack_begin_call();
            const Result r = n.run(words, tn_harness::random_steps(rng, length, 5));
            bool malformed = false;
            for (const Word &w : words) malformed = malformed || !utf8_is_valid(w.text.c_str());
            if (!malformed) {
                EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << "utterance " << utterance << " lexicon " << with_lexicon;
            }
            if (tn_harness::check_fuzzed_utterance(n, r, utterance)) succeeded++;
        }
        EXPECT_GE(succeeded, 100);
    }
}

// Written Spanish cut into pieces as the decoder writes them: a piece
// without a blank continues its word; fed in any steps the output is the
// same and its words are its text.
TEST(SpanishForwardFuzz, RandomPieces) {
    std::mt19937 rng(70);
    tn_harness::check_random_pieces(
        "es", true, rng,
        [&] {
            const size_t size = sizeof WRITTEN / sizeof *WRITTEN;
            return rng() % 4 ? std::string(WRITTEN[rng() % size]) : tn_harness::random_code_points(rng);
        },
        60, 12);
}

}  // namespace
