// Portuguese: spoken words to written text and written text to spoken words,
// through the pipeline and through qx-textnorm, the same text and spans
// however the words are fed, the reading of digit strings, the rule set's
// tables, and the token rules at the ends of a list.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/portuguese/portuguese.h"
#include "textnorm/rule_support.h"
#include "tests/textnorm/normalizer_harness.h"
#include "tests/textnorm/tool_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

struct Row {
    const char *in;
    const char *out;
};

// Spoken words in, written text out.
const Row SPOKEN_TO_WRITTEN[] = {
    {"VINTE E UM", "21"},
    {"UM BILHÃO", "1000000000"},
    {"UM BILIÃO", "1000000000000"},
    {"VINTE VÍRGULA DOIS CINCO", "20,25"},
    {"vinte e um", "21"},
    {"CENTO E VINTE E TRÊS", "123"},
    {"DUZENTAS E DUAS", "202"},
    {"MIL", "1000"},
    {"MIL E UM", "1001"},
    {"DOIS MIL E VINTE", "2020"},
    {"UM MILHÃO DOIS MIL", "1002000"},
    {"DOIS MILHÕES TREZENTOS MIL", "2300000"},
    {"DOIS MIL MILHÕES", "2000000000"},
    {"TRÊS BILIÕES", "3000000000000"},
    {"DEZASSEIS MIL DEZANOVE", "16019"},
    {"DOIS MIL MIL", "2000 1000"},
    // A multiplier not below the one before it starts a new number. The count
    // said since the last multiplier goes with a new MILHÕES; a new MIL
    // counts a thousand, the count staying in the number before it, but for
    // a count that needs an E to end a number after MIL: one below a hundred
    // or round hundreds said without it.
    {"DOIS MILHÕES TRÊS MILHÕES", "2000000 3000000"},
    {"CEM MIL DUZENTOS MIL", "100000 200000"},
    {"DOIS MIL TRINTA E OITO MIL", "2000 38000"},
    {"O RELATÓRIO CITA TRINTA E SETE MIL OITOCENTOS E SESSENTA E DOIS MIL TREZENTOS E NOVENTA E DOIS CASOS",
     "O RELATÓRIO CITA 37862 1392 CASOS"},
    {"EM MIL CENTO E VINTE E QUATRO MIL SETECENTOS E OITENTA E SEIS MIL QUINHENTOS E QUARENTA E UM PESSOAS",
     "EM 1124 1786 1541 PESSOAS"},
    {"UM MILHÃO DUZENTOS E TRINTA MIL QUATROCENTOS E CINQUENTA MIL", "1230450 1000"},
    // MIL before MILHÕES is one multiplier, a thousand millions: the count
    // said since the last multiplier goes with it, as with MILHÕES.
    {"CEM MIL TRINTA MIL MILHÕES", "100000 30000000000"},
    {"CEM MIL DUZENTOS E TRINTA MIL MILHÕES DE EUROS", "100000 230000000000 DE EUROS"},
    {"DOIS MIL MILHÕES TRÊS MIL MILHÕES.", "2000000000 3000000000."},
    {"O ESTADO GASTOU DOIS MILHÕES MIL MILHÕES", "O ESTADO GASTOU 2000000 1000000000"},
    {"CEM MIL MILHÕES", "100000000000"},
    // E after hundreds joins the tens or unit after it, whatever follows;
    // after round hundreds that end a number as its last part it stands
    // between two numbers.
    {"ENTRE TRÊS MIL QUINHENTOS E CINCO MIL", "ENTRE 3505 1000"},
    {"MIL DUZENTOS E TRÊS MIL", "1203 1000"},
    {"MIL E DUZENTOS E TRÊS MIL", "1200 E 3000"},
    // A plural scale word with no number before it counts nothing.
    {"MILHÕES DE EUROS", "MILHÕES DE EUROS"},
    {"OS BILHÕES DE PESSOAS", "OS BILHÕES DE PESSOAS"},
    {"MILHARES DE MILHÕES", "MILHARES DE MILHÕES"},
    {"BILIÕES DE EUROS", "BILIÕES DE EUROS"},
    {"TRÊS MILHÕES DE PESSOAS", "3000000 DE PESSOAS"},
    // E between two numbers that each take a multiplier stays a word; it
    // joins a smaller number after a multiplier.
    {"ENTRE MIL E DOIS MIL", "ENTRE 1000 E 2000"},
    {"ENTRE VINTE MIL E TRINTA MIL", "ENTRE 20000 E 30000"},
    {"ENTRE DOIS MILHÕES E TRÊS MILHÕES DE EUROS", "ENTRE 2000000 E 3000000 DE EUROS"},
    {"ENTRE DOIS MIL E QUINHENTOS E TRÊS MIL", "ENTRE 2500 E 3000"},
    {"ENTRE DOIS MIL E TRINTA E TRÊS MIL PESSOAS", "ENTRE 2000 E 33000 PESSOAS"},
    // Without a multiplier before it, E never joins a multiplier.
    {"ENTRE TRINTA E MIL EUROS", "ENTRE 30 E 1000 EUROS"},
    {"ENTRE CEM E MIL PESSOAS", "ENTRE 100 E 1000 PESSOAS"},
    {"ENTRE DOIS E MIL", "ENTRE 2 E 1000"},
    {"ENTRE TRINTA E MIL MILHÕES DE EUROS", "ENTRE 30 E 1000000000 DE EUROS"},
    {"QUINZE E MIL.", "15 E 1000."},
    {"ENTRE DUZENTOS E TRÊS MIL EUROS", "ENTRE 203000 EUROS"},
    {"UM MILHÃO E MIL", "1001000"},
    // CEM is a hundred said alone (120 is CENTO E VINTE): E after it stands
    // between two numbers. CEM MIL, and E after CENTO or after MIL, join.
    {"ENTRE CEM E DOIS MIL", "ENTRE 100 E 2000"},
    {"CEM E VINTE", "100 E 20"},
    {"CEM E UM", "100 E 1"},
    {"CEM E TRINTA E DOIS ALUNOS PASSARAM", "100 E 32 ALUNOS PASSARAM"},
    {"ENTRE CEM E CINQUENTA PESSOAS VIERAM.", "ENTRE 100 E 50 PESSOAS VIERAM."},
    {"OS VALORES SÃO CEM E TRÊS MIL.", "OS VALORES SÃO 100 E 3000."},
    {"O PREÇO SUBIU ENTRE CEM E UM MILHÃO DE EUROS", "O PREÇO SUBIU ENTRE 100 E 1000000 DE EUROS"},
    {"cem e vinte euros", "100 e 20 euros"},
    {"CEM MIL E VINTE", "100020"},
    {"CENTO E VINTE E TRÊS MIL", "123000"},
    {"DOIS MIL E CEM", "2100"},
    {"CEM MIL E CEM", "100100"},
    // UM before MILHÃO is all its count: E joins it only after a larger
    // multiplier.
    {"ENTRE TRINTA E UM MILHÃO DE EUROS", "ENTRE 30 E 1000000 DE EUROS"},
    {"QUATROCENTOS E UM MILHÃO", "400 E 1000000"},
    {"DOIS MIL E UM MILHÃO", "2000 E 1000000"},
    {"TRINTA E UM MILHÕES", "31000000"},
    {"UM BILHÃO E UM MILHÃO", "1001000000"},
    // E after a multiplier and again after the hundreds: one number, before
    // a smaller multiplier, a larger one, a word or the end.
    {"DOIS MIL E QUINHENTOS E TRÊS EUROS", "2503 EUROS"},
    {"DOIS MIL E QUINHENTOS E TRÊS", "2503"},
    {"DOIS MIL E QUINHENTOS E CINQUENTA EUROS", "2550 EUROS"},
    {"dois mil e quinhentos e cinquenta euros", "2550 euros"},
    {"DUAS MIL E DUZENTAS E CINQUENTA PESSOAS", "2250 PESSOAS"},
    {"VINTE E DOIS MIL E SETECENTOS E UM", "22701"},
    {"DUZENTOS MIL E TREZENTOS E QUINZE EUROS", "200315 EUROS"},
    {"MIL E NOVECENTOS E NOVENTA", "1990"},
    {"mil e novecentos e noventa", "1990"},
    {"EM MIL E NOVECENTOS E NOVENTA E OITO O PAÍS MUDOU", "EM 1998 O PAÍS MUDOU"},
    {"MIL E CENTO E VINTE", "1120"},
    {"UM MILHÃO E DUZENTOS E CINQUENTA MIL HABITANTES", "1250000 HABITANTES"},
    {"A CIDADE TEM TRÊS MILHÕES E OITOCENTOS E QUARENTA E CINCO MIL HABITANTES.",
     "A CIDADE TEM 3845000 HABITANTES."},
    {"DOIS MILHÕES E SEISCENTOS E VINTE MIL", "2620000"},
    {"DOIS MILHÕES E QUINHENTOS E TRINTA MIL", "2530000"},
    {"UM MILHÃO E CENTO E VINTE MIL EUROS", "1120000 EUROS"},
    {"UM MILHÃO E DUZENTOS E CINQUENTA MIL E TREZENTOS E DOIS", "1250302"},
    {"UM MILHÃO E NOVECENTOS E NOVENTA E NOVE MIL E NOVECENTOS E NOVENTA E NOVE", "1999999"},
    {"DOIS MIL E QUINHENTOS E VINTE MILHÕES", "2520000000"},
    {"O ORÇAMENTO É DE DOIS MIL E QUINHENTOS E VINTE MILHÕES DE EUROS", "O ORÇAMENTO É DE 2520000000 DE EUROS"},
    {"ENTRE SETENTA E TRÊS MIL E QUINHENTOS E QUARENTA E DOIS MILHÕES", "ENTRE 73542000000"},
    {"ENTRE QUARENTA MIL E CENTO E TRINTA E CINCO MILHÕES DE EUROS", "ENTRE 40135000000 DE EUROS"},
    {"MIL E NOVECENTOS E UM MILHÕES", "1901000000"},
    {"MIL E DUZENTOS E UM MILHÕES", "1201000000"},
    {"UM BILHÃO E TREZENTOS E VINTE MILHÕES", "1320000000"},
    {"DOIS MIL E QUINHENTOS E TRÊS DOIS MIL E QUINHENTOS E QUATRO", "2503 2504"},
    {"ENTRE MIL E NOVECENTOS E NOVENTA E DOIS MIL E DEZ", "ENTRE 1990 E 2010"},
    {"DOIS MIL E TRINTA E TRÊS", "2033"},
    // Hundreds after a multiplier and E that cannot end a number (CENTO, or
    // before UM and a plural multiplier) go on with what follows them: before
    // a multiplier as large as the one before E, they start the next number.
    {"DOIS MIL E CENTO E VINTE E CINCO MIL", "2000 E 125000"},
    {"DOIS MIL E CENTO E VINTE E CINCO MIL EUROS", "2000 E 125000 EUROS"},
    {"SEISCENTOS E QUARENTA E OITO MILHÕES E CENTO E VINTE E CINCO MILHÕES", "648000000 E 125000000"},
    {"UM MILHÃO E CENTO E VINTE E CINCO MILHÕES DE EUROS", "1000000 E 125000000 DE EUROS"},
    {"ONZE MIL E CENTO E SESSENTA E OITO MIL MILHÕES", "11000 E 168000000000"},
    {"DOIS MILHÕES E CENTO E VINTE E CINCO MIL MILHÕES", "2000000 E 125000000000"},
    {"QUATROCENTOS E NOVENTA E OITO MILHÕES E TREZENTOS E UM MILHÕES", "498000000 E 301000000"},
    {"DOIS MILHÕES E TREZENTOS E UM MILHÕES DE PESSOAS", "2000000 E 301000000 DE PESSOAS"},
    {"ONZE MIL E CENTO E SESSENTA E OITO MILHÕES", "11168000000"},
    {"DOIS MIL E CENTO E VINTE E CINCO", "2125"},
    {"DOIS MILHÕES E TREZENTOS E UM MIL", "2301000"},
    {"DOIS MIL E DUZENTOS E VINTE E CINCO MIL", "2200 E 25000"},
    // CENTO goes on over E only before a unit, teen or tens word it joins:
    // before a multiplier, hundreds or ZERO it is the last part of the number
    // before E, never a number alone; CEM there ends it as well.
    {"ENTRE MIL E CENTO E MIL E DUZENTOS EUROS", "ENTRE 1100 E 1200 EUROS"},
    {"A CASA CUSTOU MIL E CENTO E MIL E DUZENTOS", "A CASA CUSTOU 1100 E 1200"},
    {"ENTRE MIL E CENTO E MIL E DUZENTOS E CINQUENTA EUROS", "ENTRE 1100 E 1250 EUROS"},
    {"ENTRE MIL E CENTO E MIL E CENTO E VINTE EUROS", "ENTRE 1100 E 1120 EUROS"},
    {"DOIS MIL E CENTO E MIL E QUINHENTOS PESSOAS", "2100 E 1500 PESSOAS"},
    {"MIL E CENTO E MIL", "1100 E 1000"},
    {"MIL MILHÕES E CENTO E MIL MILHÕES", "1000000100 E 1000000000"},
    {"UM MILHÃO E CENTO E MIL MILHÕES", "1000100 E 1000000000"},
    {"UM MILHÃO E CENTO E MIL", "1000100 E 1000"},
    {"MIL E CENTO E DUZENTOS MIL", "1100 E 200000"},
    {"MIL E CENTO E CEM MIL", "1100 E 100000"},
    {"MIL E CENTO E ZERO", "1100 E 0"},
    {"MIL E CENTO E CASAS", "1100 E CASAS"},
    {"ENTRE MIL E CEM E MIL E DUZENTOS EUROS", "ENTRE 1100 E 1200 EUROS"},
    {"MIL E CEM E MIL", "1100 E 1000"},
    {"MIL E CENTO E UMA NOITES", "1101 NOITES"},
    {"MIL E CENTO E UM MILHÕES", "1101000000"},
    {"UM MILHÃO E CENTO E DEZ MIL HABITANTES", "1110000 HABITANTES"},
    {"MIL E CENTO E ONZE MIL", "1000 E 111000"},
    {"DOIS MILHÕES E CENTO E VINTE MILHÕES", "2000000 E 120000000"},
    // The number after E ends where a word starts another one.
    {"EM DOIS MIL E DOZE TRINTA MIL PESSOAS PERDERAM O EMPREGO", "EM 2012 30000 PESSOAS PERDERAM O EMPREGO"},
    {"NO ANO DOIS MIL E CINCO DEZ MIL EMPREGOS", "NO ANO 2005 10000 EMPREGOS"},
    {"DOIS MIL E VINTE E UM CEM MIL", "2021 100000"},
    {"MIL E UM DOIS MIL", "1001 2000"},
    {"DE DOIS MIL E DOZE A DOIS MIL E QUINZE", "DE 2012 A 2015"},
    // After a year, E between a tens word and DOIS MIL stands between two
    // years where the second goes on as the first ended; else it joins the
    // year's unit, and MIL counts a thousand.
    {"DOIS MIL E VINTE E DOIS MIL E VINTE E TRÊS", "2020 E 2023"},
    {"ENTRE MIL NOVECENTOS E NOVENTA E DOIS MIL E DEZ", "ENTRE 1990 E 2010"},
    {"EM MIL NOVECENTOS E NOVENTA E DOIS MIL PESSOAS MANIFESTARAM-SE", "EM 1992 1000 PESSOAS MANIFESTARAM-SE"},
    {"DOIS MIL E VINTE E DOIS MIL", "2022 1000"},
    {"MIL OITOCENTOS E NOVENTA E TRÊS E CENTO E CINQUENTA E DOIS MIL E SESSENTA E UM", "1893 E 152061"},
    // A year said with E after MIL and again after its hundreds (MIL E
    // DUZENTOS E VINTE) is one before E DOIS MIL only where MILHÕES, MILHÃO,
    // or E and a number word follow MIL. Before any other word (BILHÕES, E
    // and a word that is no number), a mark or at the end, E DOIS MIL goes
    // with the tens word before it, and the number before that ends after the
    // E that follows MIL (after CENTO, which ends no number) or the hundreds:
    // no two numbers side by side. CEM, or a count other than one or two
    // before MIL, makes no such year.
    {"MIL E CENTO E QUARENTA E DOIS MIL", "1000 E 142000"},
    {"mil e cento e quarenta e dois mil", "1000 e 142000"},
    {"CUSTOU MIL E DUZENTOS E VINTE E DOIS MIL REAIS", "CUSTOU 1200 E 22000 REAIS"},
    {"A CASA CUSTOU MIL E NOVECENTOS E OITENTA E DOIS MIL", "A CASA CUSTOU 1900 E 82000"},
    {"DOIS MIL E QUINHENTOS E VINTE E DUAS MIL PESSOAS", "2500 E 22000 PESSOAS"},
    {"DUAS MIL E DUZENTAS E TRINTA E DUAS MIL.", "2200 E 32000."},
    {"MIL E DUZENTOS E VINTE E DOIS MIL, DISSE", "1200 E 22000, DISSE"},
    {"MIL E CENTO E QUARENTA E DOIS MIL TRINTA E TRÊS", "1000 E 142033"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL TREZENTOS EUROS", "1200 E 22300 EUROS"},
    {"MIL E OITOCENTOS E CINQUENTA E DOIS MIL DEZ MIL", "1800 E 52000 10000"},
    {"MIL E TREZENTOS E TRINTA E DOIS MIL MIL NOVECENTAS", "1300 E 32000 1900"},
    {"MIL E CENTO E QUARENTA E DOIS MIL ZERO", "1000 E 142000 0"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL VÍRGULA CINCO", "1200 E 22000,5"},
    {"MIL E CENTO E QUARENTA E DOIS MIL MAIS DOIS", "1000 E 142000 + 2"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL BILHÕES", "1200 E 22000000000000"},
    {"MIL E CENTO E QUARENTA E DOIS MIL BILIÕES DE EUROS", "1000 E 142000000000000000 DE EUROS"},
    {"DUAS MIL E DUZENTAS E TRINTA E DUAS MIL BILHÕES", "2200 E 32000000000000"},
    {"MIL E NOVECENTOS E OITENTA E DOIS MIL BILHÃO", "1900 E 82000000000000"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL E PESSOAS", "1200 E 22000 E PESSOAS"},
    {"mil e duzentos e vinte e dois mil e pessoas", "1200 e 22000 e pessoas"},
    {"MIL E CENTO E QUARENTA E DOIS MIL E", "1000 E 142000 E"},
    {"DOIS MIL E QUINHENTOS E VINTE E DUAS MIL E, DISSE", "2500 E 22000 E, DISSE"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL E MILHÕES DE EUROS", "1200 E 22000 E MILHÕES DE EUROS"},
    {"MIL E CENTO E QUARENTA E DOIS MIL E MAIS", "1000 E 142000 E MAIS"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL E VÍRGULA", "1200 E 22000 E VÍRGULA"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL E E", "1200 E 22000 E E"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL E TRÊS", "1220 E 2003"},
    {"ENTRE MIL E CENTO E QUARENTA E DOIS MIL E DEZ", "ENTRE 1140 E 2010"},
    {"mil e duzentos e vinte e dois mil e dez", "1220 e 2010"},
    {"DOIS MIL E QUINHENTOS E VINTE E DUAS MIL E CEM PESSOAS", "2520 E 2100 PESSOAS"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL E ZERO", "1220 E 2000 E 0"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL E UMA CASA", "1220 E 2001 CASA"},
    {"MIL E CENTO E QUARENTA E DOIS MIL E TRÊS MIL PESSOAS", "1140 E 2000 E 3000 PESSOAS"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL E DEZ MILHÕES", "1220 E 2010000000"},
    {"MIL E CENTO E QUARENTA E DOIS MIL MILHÕES", "1000 E 142000000000"},
    {"DOIS MIL E QUINHENTOS E VINTE E DUAS MIL MILHÕES DE EUROS", "2000 E 522000000000 DE EUROS"},
    {"MIL E DUZENTOS E VINTE E DOIS MIL MILHÃO", "1000 E 222000000000"},
    {"MIL E CENTO E QUARENTA E DOIS MILHÕES", "1142000000"},
    {"MIL E CEM E QUARENTA E DOIS MIL", "1100 E 42000"},
    {"TRÊS MIL E DUZENTOS E QUARENTA E DOIS MIL", "3200 E 42000"},
    {"NASCEU EM MIL E NOVECENTOS E NOVENTA E DOIS", "NASCEU EM 1992"},
    // A year said with its hundreds keeps its count before a bare MIL, which
    // counts a thousand, whatever its unit; the E after its hundreds is
    // inside it. The MIL after the year starts the next number, thousands of
    // a larger multiplier as anywhere.
    {"MIL NOVECENTOS E NOVENTA E OITO MIL", "1998 1000"},
    {"EM MIL NOVECENTOS E NOVENTA E OITO MIL PESSOAS PERDERAM A CASA", "EM 1998 1000 PESSOAS PERDERAM A CASA"},
    {"EM MIL NOVECENTOS E OITENTA MIL PESSOAS", "EM 1980 1000 PESSOAS"},
    {"mil novecentos e dez mil pessoas", "1910 1000 pessoas"},
    {"EM MIL NOVECENTOS E SETE MIL CRIANÇAS TRABALHAVAM", "EM 1907 1000 CRIANÇAS TRABALHAVAM"},
    {"MIL NOVECENTOS E OITENTA MIL E DEZ", "1980 1010"},
    {"EM MIL NOVECENTOS E OITENTA E SEIS MIL CENTO E SESSENTA E TRÊS MILHÕES", "EM 1986 1163000000"},
    {"EM MIL NOVECENTOS E OITENTA E DOIS MIL CENTO E SESSENTA E TRÊS MILHÕES DE EUROS",
     "EM 1982 1163000000 DE EUROS"},
    {"MIL NOVECENTOS E OITENTA E SETE MIL E QUARENTA E TRÊS MILHÕES", "1987 1043000000"},
    {"OITO MIL DUZENTOS E NOVENTA E SETE MIL E SETENTA E DOIS MILHÕES", "8297 1072000000"},
    // No such year: round hundreds after MIL take an E (MIL E NOVECENTOS);
    // an E between the hundreds and DOIS MIL ended as a year stands between
    // two numbers, and so does one after DOIS MIL.
    {"MIL NOVECENTOS MIL EUROS", "1000 900000 EUROS"},
    {"ENTRE MIL NOVECENTOS E DOIS MIL", "ENTRE 1900 E 2000"},
    {"ENTRE MIL NOVECENTOS E DOIS MIL E DEZ", "ENTRE 1900 E 2010"},
    {"MIL QUINHENTOS E DOIS MIL TREZENTOS E TRINTA E TRÊS FORAM CONTADOS", "1502 1333 FORAM CONTADOS"},
    {"DOIS MIL E TRINTA E OITO MIL", "2000 E 38000"},
    {"DOIS MIL E NOVECENTOS E OITENTA MIL", "2900 E 80000"},
    {"VINTE E DOIS MIL PESSOAS", "22000 PESSOAS"},
    // UM or UMA right after a tens word, with no E, does not join it: it reads
    // as a lone one after a number, and counts a scale word after it.
    {"EM DOIS MIL E VINTE UM ANO DIFÍCIL", "EM 2020 1 ANO DIFÍCIL"},
    {"OITENTA UM MILHÃO", "80 1000000"},
    {"VINTE E UM ANOS", "21 ANOS"},
    {"TRINTA UMA", "30 1"},
    {"DOIS MIL E TREZENTOS", "2300"},
    {"VINTE E DOIS MIL E TREZENTOS", "22300"},
    {"UM MILHÃO E DUZENTOS MIL", "1200000"},
    {"CEM E VINTE E TRÊS MIL", "100 E 23000"},
    {"O BANCO LUCROU MIL E DUZENTOS MILHÕES", "O BANCO LUCROU 1200000000"},
    {"TRÊS MIL E QUATROCENTOS MILHÕES DE EUROS", "3400000000 DE EUROS"},
    {"MIL MILHÕES E DOIS MIL MILHÕES", "1000000000 E 2000000000"},
    {"DEZ MIL NOVECENTOS E VINTE E DOIS E DUZENTOS E DEZANOVE MIL", "10922 E 219000"},
    // E after a percent phrase starts a new number.
    {"CRESCEU CINCO POR CENTO E TRÊS POR CENTO", "CRESCEU 5% E 3%"},
    {"CENTO E TRÊS", "103"},
    // UM or UMA after a one-word operator, before a word that is no number:
    // the article; it and the operator stay words.
    {"O SETE É UM NÚMERO PRIMO", "O 7 É UM NÚMERO PRIMO"},
    {"DOIS MIL E VINTE É UM ANO BISSEXTO", "2020 É UM ANO BISSEXTO"},
    {"DOIS MAIS UMA CASA", "2 MAIS UMA CASA"},
    {"DOIS É UM", "2 = 1"},
    // Thousands before a larger multiplier count thousands of it.
    {"DOIS MIL BILHÕES", "2000000000000"},
    {"MIL BILIÕES", "1000000000000000"},
    {"DOIS TRÊS", "2 3"},
    {"VINTE TRÊS", "23"},
    {"VINTE TRINTA", "20 30"},
    {"CEM DUZENTOS", "100 200"},
    {"CENTO VINTE", "120"},
    {"DOIS E TRÊS", "2 E 3"},
    {"DOIS e TRÊS", "2 e 3"},
    {"DUAS E TRÊS", "2 E 3"},
    {"ZERO", "0"},
    {"UM ZERO DOIS", "1 0 2"},
    {"UM gato", "UM gato"},
    {"CEM", "CEM"},
    {"UMA", "UMA"},
    {"UM MAIS UM", "1 + 1"},
    {"NÚMERO UM", "n.º 1"},
    {"UM VÍRGULA CINCO", "1,5"},
    {"DEZ POR CENTO", "10%"},
    {"CEM POR CENTO", "100%"},
    {"CINCO POR CENTO MIL", "5× 100000"},
    {"TRÊS MULTIPLICADO POR QUATRO", "3 × 4"},
    {"OITO DIVIDIDO POR DOIS", "8 / 2"},
    {"DOIS É IGUAL A DOIS", "2 = 2"},
    {"DOIS MAIS DOIS DÁ QUATRO", "2 + 2 = 4"},
    {"SETE MENOS UM SÃO SEIS", "7 - 1 = 6"},
    {"DOIS VEZES TRÊS", "2 × 3"},
    {"SEIS SOBRE DOIS IGUAL TRÊS", "6 / 2 = 3"},
    {"DOIS MAIS gatos", "2 MAIS gatos"},
    {"DOIS MULTIPLICADO POR gatos", "2 MULTIPLICADO POR gatos"},
    {"DOIS É IGUAL A gatos", "2 É IGUAL A gatos"},
    {"NÚMERO gato", "NÚMERO gato"},
    {"VÍRGULA gato", "VÍRGULA gato"},
    {"VINTE VÍRGULA VINTE", "20,20"},
    // A number said after VÍRGULA is the decimal part, every digit kept.
    {"TRÊS VÍRGULA QUINZE POR CENTO", "3,15%"},
    {"ZERO VÍRGULA VINTE E CINCO EUROS", "0,25 EUROS"},
    {"TRÊS VÍRGULA ZERO QUINZE", "3,015"},
    {"TRÊS VÍRGULA UM QUINZE", "3,1 15"},
    // A scale word after a decimal or a fraction word stays a word.
    {"DOIS VÍRGULA CINCO MILHÕES DE EUROS", "2,5 MILHÕES DE EUROS"},
    {"DOIS VÍRGULA CINCO MIL MILHÕES", "2,5 MIL MILHÕES"},
    {"MEIO MILHÃO", "MEIO MILHÃO"},
    {"DOIS MILHÕES DE EUROS", "2000000 DE EUROS"},
    // UM counts: before another number it stays 1.
    {"UM DOZE POR CENTO", "1 12%"},
    {"MAIS DOIS", "MAIS 2"},
    {"olá mundo", "olá mundo"},
    {"DOIS , TRÊS", "2 , 3"},
};

// Every row fed every way gives the same text and the same output words.
void check_fed_every_way(Normalizer &n, const Row *rows, size_t count) {
    for (size_t i = 0; i < count; i++) {
        tn_harness::check_fed_every_way(n, rows[i].in, rows[i].out);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(PortugueseSpokenToWritten, TableThroughThePipelineFedEveryWay) {
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    check_fed_every_way(n, SPOKEN_TO_WRITTEN, sizeof SPOKEN_TO_WRITTEN / sizeof *SPOKEN_TO_WRITTEN);
}

// Every row's words cut into pieces, a piece that is a number word alone (MIL
// of MILHÕES) among them, read as the words fed whole.
TEST(PortugueseSpokenToWritten, TableInPiecesReadsAsWhole) {
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (const Row &row : SPOKEN_TO_WRITTEN) {
        tn_harness::check_pieces_read_as_whole(n, row.in);
        if (::testing::Test::HasFatalFailure()) return;
    }
    for (const char *line : {"MIL E NOVECENTOS E UM MILHÕES", "TRINTA CENTO E MIL E CEM MILHÃO MIL QUINZE",
                             "DOIS MIL E QUINHENTOS E VINTE MILHÕES DE EUROS", "VINTE E UM MIL E UM MILHÕES E DOIS"})
        tn_harness::check_pieces_read_as_whole(n, line);
}

// A number of several words is carried by one output word whose span runs
// from the first word's start to the last word's end.
TEST(PortugueseSpokenToWritten, OutputWordsCarryTheSpansOfTheirWords) {
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    const Result r = n.run(words_of("tenho DOIS MIL E VINTE gatos e DEZ POR CENTO"), {2, 3});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "tenho 2020 gatos e 10%");
    ASSERT_EQ(r.words.size(), 5u);
    EXPECT_EQ(r.words[1].text, "2020");
    EXPECT_FLOAT_EQ(r.words[1].start, 2.0f);
    EXPECT_FLOAT_EQ(r.words[1].end, 5.5f);
    EXPECT_EQ(r.words[2].text, "gatos");
    EXPECT_FLOAT_EQ(r.words[2].start, 6.0f);
    EXPECT_EQ(r.words[4].text, "10%");
    EXPECT_FLOAT_EQ(r.words[4].start, 8.0f);
    EXPECT_FLOAT_EQ(r.words[4].end, 10.5f);  // the sign spans POR and CENTO
}

// "E" and "VÍRGULA" wait for the next word: fed alone after a number, they
// must not go out before the number they may belong to.
TEST(PortugueseSpokenToWritten, JoiningWordsWaitForTheNextWord) {
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    Result r;
    ASSERT_EQ(n.step(words_of("UM MILHÃO E"), false, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "");
    ASSERT_EQ(n.step(words_of("DOIS"), true, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "1000002");
    Result d;
    ASSERT_EQ(n.step(words_of("TRÊS VÍRGULA"), false, &d), QX_STATUS_SUCCESS);
    EXPECT_EQ(d.text, "");
    ASSERT_EQ(n.step(words_of("UM QUATRO"), true, &d), QX_STATUS_SUCCESS);
    EXPECT_EQ(d.text, "3,14");
}

// The rows through the command-line tool, one utterance per line; the text
// column of each output line.
std::vector<std::string> through_tool(const Row *rows, size_t count, const std::string &options) {
    std::vector<std::string> inputs;
    for (size_t i = 0; i < count; i++) inputs.push_back(rows[i].in);
    return tn_tool::texts(inputs, "--lang pt " + options);
}

TEST(PortugueseSpokenToWritten, TableThroughTheTool) {
    const size_t count = sizeof SPOKEN_TO_WRITTEN / sizeof *SPOKEN_TO_WRITTEN;
    const std::vector<std::string> out = through_tool(SPOKEN_TO_WRITTEN, count, "");
    ASSERT_EQ(out.size(), count);
    for (size_t i = 0; i < count; i++) EXPECT_EQ(out[i], SPOKEN_TO_WRITTEN[i].out) << SPOKEN_TO_WRITTEN[i].in;
}

// ---- written to spoken ----

// The gender lexicon no model file carries: feminine nouns, masculine nouns,
// and a third list read as masculine.
const char *const FEMININE[] = {"CASA", "CASAS", "HORAS", "PESSOAS"};
const char *const MASCULINE[] = {"CARROS", "GATOS"};
const char *const OTHER[] = {"DIAS"};
const gender_lexicon LEXICON = {{4, 2, 1}, {FEMININE, MASCULINE, OTHER}};

// Lexicon file of the tool: the same lists.
std::string lexicon_file() {
    std::string lines;
    for (const char *w : FEMININE) lines += std::string("0 ") + w + "\n";
    for (const char *w : MASCULINE) lines += std::string("1 ") + w + "\n";
    for (const char *w : OTHER) lines += std::string("2 ") + w + "\n";
    return tn_tool::temp_file(lines, "qx_pt_tool");
}

const Row WRITTEN_TO_SPOKEN[] = {
    // Numbers, ranges, decimals, fractions, ordinals.
    {"21", "VINTE E UM"},
    {"1000001", "UM MILHÃO E UM"},
    {"-5", "MENOS CINCO"},
    {"3,14", "TRÊS VÍRGULA UM QUATRO"},
    {"3-5", "TRÊS A CINCO"},
    {"3 - 5", "TRÊS A CINCO"},
    {"5 - 3 = 2", "CINCO MENOS TRÊS IGUAL DOIS"},
    {"- 5", "MENOS CINCO"},
    // A lone dash between numbers with a unit, hour, currency or percent.
    {"9h - 17h", "NOVE HORAS A DEZASSETE HORAS"},
    {"20% - 30%", "VINTE POR CENTO A TRINTA POR CENTO"},
    // Glued to the numbers with their signs and units.
    {"10\xE2\x82\xAC-20\xE2\x82\xAC", "DEZ EUROS A VINTE EUROS"},
    {"20%-30%", "VINTE POR CENTO A TRINTA POR CENTO"},
    {"5kg-10kg", "CINCO QUILOGRAMAS A DEZ QUILOGRAMAS"},
    {"-5%", "MENOS CINCO POR CENTO"},
    // The currency after the second number only: both amounts read.
    {"10-20\xE2\x82\xAC", "DEZ A VINTE EUROS"},
    {"custa 10-20\xE2\x82\xAC.", "CUSTA DEZ A VINTE EUROS."},
    {"10-20$", "DEZ A VINTE DÓLARES"},
    {"10 € - 20 €", "DEZ EUROS A VINTE EUROS"},
    // Multiplication and division signs between numbers.
    {"8 ÷ 2 = 4", "OITO DIVIDIDO POR DOIS IGUAL QUATRO"},
    {"5 × 3", "CINCO VEZES TRÊS"},
    {"5×3", "CINCO VEZES TRÊS"},
    // Digit groups with the currency after them.
    {"x 1.000€.", "X MIL EUROS."},
    {"-1.000€", "MENOS MIL EUROS"},
    {"-1/2", "MENOS UM MEIO"},
    {"1.234.567", "UM MILHÃO DUZENTOS E TRINTA E QUATRO MIL QUINHENTOS E SESSENTA E SETE"},
    {"3/4", "TRÊS QUARTOS"},
    {"1/2", "UM MEIO"},
    {"1/13", "UM TREZE AVOS"},
    {"3/-4", "TRÊS SOBRE MENOS QUATRO"},
    {"1º", "PRIMEIRO"},
    {"1ª", "PRIMEIRA"},
    {"11º", "DÉCIMO PRIMEIRO"},
    {"-2ª", "MENOS SEGUNDA"},
    {"1.o", "PRIMEIRO"},
    {"2.a", "SEGUNDA"},
    {"123º", "CENTÉSIMO VIGÉSIMO TERCEIRO"},
    {"O 21º aniversário", "O VIGÉSIMO PRIMEIRO ANIVERSÁRIO"},
    // ... also written after a point, and the number sign n.º.
    {"O 1.º lugar", "O PRIMEIRO LUGAR"},
    {"a 2.ª edição", "A SEGUNDA EDIÇÃO"},
    {"ficou em 3.º.", "FICOU EM TERCEIRO."},
    {"1.o", "PRIMEIRO"},
    {"n.º 5", "NÚMERO CINCO"},
    {"Mora no N.º 12.", "MORA NO NÚMERO DOZE."},
    {"N.º 5, 2.º andar", "NÚMERO CINCO, SEGUNDO ANDAR"},
    {"Nº 5", "NÚMERO CINCO"},
    {"nº 5", "NÚMERO CINCO"},
    {"N. 5", "N CINCO"},
    // The gender a noun gives the number before it.
    {"1 casa", "UMA CASA"},
    {"21 pessoas", "VINTE E UMA PESSOAS"},
    {"2 carros", "DOIS CARROS"},
    {"200 casas", "DUZENTAS CASAS"},
    {"21000 casas", "VINTE E UMA MIL CASAS"},
    {"21000000 casas", "VINTE E UM MILHÕES CASAS"},
    {"1-2 pessoas", "UMA A DUAS PESSOAS"},
    {"2 dias", "DOIS DIAS"},
    // Units and money.
    {"5 KM", "CINCO QUILÓMETROS"},
    {"1 KM", "UM QUILÓMETRO"},
    {"2 H", "DUAS HORAS"},
    {"5KM", "CINCO QUILÓMETROS"},
    {"100 KM/H", "CEM QUILÓMETROS POR HORA"},
    {"2 KM / H", "DOIS QUILÓMETROS POR HORA"},
    {"1 LB", "UMA LIBRA"},
    {"3,5 KG", "TRÊS VÍRGULA CINCO QUILOGRAMAS"},
    {"5 mAh", "CINCO MILIAMPERE HORAS"},
    {"5 m²", "CINCO METROS QUADRADOS"},
    {"$5", "CINCO DÓLARES"},
    {"$1", "UM DÓLAR"},
    {"£2", "DUAS LIBRAS"},
    {"5,50€", "CINCO EUROS E CINQUENTA CÊNTIMOS"},
    {"5,05€", "CINCO EUROS E CINCO CÊNTIMOS"},
    {"5,01€", "CINCO EUROS E UM CÊNTIMO"},
    {"5,00€", "CINCO EUROS"},
    {"€5,50", "CINCO EUROS E CINQUENTA CÊNTIMOS"},
    {"-$5", "MENOS CINCO DÓLARES"},
    {"-5€", "MENOS CINCO EUROS"},
    {"5 USD", "CINCO DÓLARES AMERICANOS"},
    {"1 USD", "UM DÓLAR AMERICANO"},
    {"$1.000", "MIL DÓLARES"},
    // A currency written before the amount with a blank reads after it, the
    // number agreeing with it; not before a scale word.
    {"€ 12,50", "DOZE VÍRGULA CINCO ZERO EUROS"},
    {"€ 1", "UM EURO"},
    {"£ 2", "DUAS LIBRAS"},
    {"£ 200", "DUZENTAS LIBRAS"},
    {"€ 5 milhões", "EURO CINCO MILHÕES"},
    // An amount with its currency first before a scale word: the last scale
    // word reads the currency, as when it is written after them; a decimal
    // part that is no cents reads as a decimal.
    {"€2 milhões", "DOIS MILHÕES DE EUROS"},
    {"$3,2 bilhões", "TRÊS VÍRGULA DOIS BILHÕES DE DÓLARES"},
    {"€1 milhão", "UM MILHÃO DE EUROS"},
    {"£2 milhões", "DOIS MILHÕES DE LIBRAS"},
    {"£200 mil", "DUZENTAS MIL LIBRAS"},
    {"€1,5 mil milhões", "UM VÍRGULA CINCO MIL MILHÕES DE EUROS"},
    {"-€2 milhões", "MENOS DOIS MILHÕES DE EUROS"},
    {"€2 milhões de euros", "DOIS MILHÕES DE EUROS"},
    {"$3,2", "TRÊS VÍRGULA DOIS DÓLARES"},
    {"2 milhões €", "DOIS MILHÕES DE EUROS"},
    {"2 milhões de euros", "DOIS MILHÕES DE EUROS"},
    {"3,2 milhões de €", "TRÊS VÍRGULA DOIS MILHÕES DE EUROS"},
    {"2 mil €", "DOIS MIL EUROS"},
    // Four or more groups of three make a number; other dotted groups a telephone number.
    {"7.000.000.000 pessoas", "SETE MIL MILHÕES PESSOAS"},
    {"1.234.567.890", "MIL DUZENTOS E TRINTA E QUATRO MILHÕES QUINHENTOS E SESSENTA E SETE MIL OITOCENTOS E NOVENTA"},
    {"030.123.456.789", "ZERO TRÊS ZERO UM DOIS TRÊS QUATRO CINCO SEIS SETE OITO NOVE"},
    {"X .180", "X . CENTO E OITENTA"},
    {"2 GBP", "DUAS LIBRAS ESTERLINAS"},
    {"2CAD", "DOIS DÓLARES CANADIANOS"},
    // Words, symbols, addresses, abbreviations, telephone numbers.
    {"Olá mundo", "OLÁ MUNDO"},
    {"A1B2", "A UM B DOIS"},
    {"www.exemplo.com", "W W W PONTO EXEMPLO PONTO COM"},
    {"www.exemplo.org", "W W W PONTO EXEMPLO PONTO O R G"},
    {"http://exemplo.br", "H T T P DOIS PONTOS BARRA BARRA EXEMPLO PONTO B R"},
    {"Sr. Silva", "SENHOR SILVA"},
    {"Dra.", "DOUTORA"},
    {"(011)", ", ZERO UM UM ,"},
    {"555-12-34", "CINCO CINCO CINCO, UM DOIS, TRÊS QUATRO"},
    {"(011) 555-1234", ", ZERO UM UM , CINCO CINCO CINCO, UM DOIS TRÊS QUATRO"},
    {"+351", "MAIS TRÊS CINCO UM"},
    {"+351 21 123 4567", "MAIS TRÊS CINCO UM VINTE E UM CENTO E VINTE E TRÊS QUATRO MIL QUINHENTOS E SESSENTA E SETE"},
    // A plus sign before a number that carries a percent sign, a unit, a
    // currency or a decimal part is a sign.
    {"+12 %", "MAIS DOZE POR CENTO"},
    {"+12%.", "MAIS DOZE POR CENTO."},
    {"+3,5 %", "MAIS TRÊS VÍRGULA CINCO POR CENTO"},
    {"+3,5%", "MAIS TRÊS VÍRGULA CINCO POR CENTO"},
    {"+1,5", "MAIS UM VÍRGULA CINCO"},
    {"+5 kg", "MAIS CINCO QUILOGRAMAS"},
    {"+5kg", "MAIS CINCO QUILOGRAMAS"},
    {"+12 €", "MAIS DOZE EUROS"},
    {"+0,5 °C", "MAIS ZERO VÍRGULA CINCO GRAUS CELSIUS"},
    {"-3,5 %", "MENOS TRÊS VÍRGULA CINCO POR CENTO"},
    {"(+12 €)", ", MAIS DOZE EUROS,"},
    // The same with the number in digit groups: what follows the last group
    // decides; telephone numbers keep their reading.
    {"O lucro subiu +5.000 € hoje.", "O LUCRO SUBIU MAIS CINCO MIL EUROS HOJE."},
    {"+5.000€ e -5.000 €", "MAIS CINCO MIL EUROS E MENOS CINCO MIL EUROS"},
    {"+1.234.567 $", "MAIS UM MILHÃO DUZENTOS E TRINTA E QUATRO MIL QUINHENTOS E SESSENTA E SETE DÓLARES"},
    {"+1.500 km/h", "MAIS MIL E QUINHENTOS QUILÓMETROS POR HORA"},
    {"+1.500km", "MAIS MIL E QUINHENTOS QUILÓMETROS"},
    {"+2.500%", "MAIS DOIS MIL E QUINHENTOS POR CENTO"},
    {"Ações +1.234,5 % mais.", "AÇÕES MAIS MIL DUZENTOS E TRINTA E QUATRO VÍRGULA CINCO POR CENTO MAIS."},
    {"+1.000°C", "MAIS MIL GRAUS CELSIUS"},
    {"(+5.000 €)", ", MAIS CINCO MIL EUROS,"},
    {"(+5.000€)", ", MAIS CINCO MIL EUROS,"},
    {"(5.000€)", ", CINCO MIL EUROS,"},
    {"(-5.000€)", ", MENOS CINCO MIL EUROS,"},
    // A number in digit groups reads whole in square brackets and in
    // quotation marks too, wherever it stands and whatever follows the
    // closing mark; in round brackets it already did.
    {"(5.000)", ", CINCO MIL,"},
    {"(1.234.567)", ", UM MILHÃO DUZENTOS E TRINTA E QUATRO MIL QUINHENTOS E SESSENTA E SETE,"},
    {"São (5.000) pessoas.", "SÃO , CINCO MIL, PESSOAS."},
    {"[5.000]", ", CINCO MIL,"},
    {"São [1.234.567] pessoas.", "SÃO , UM MILHÃO DUZENTOS E TRINTA E QUATRO MIL QUINHENTOS E SESSENTA E SETE, PESSOAS."},
    {"São[5.000]pessoas", "SÃO, CINCO MIL, PESSOAS"},
    {"[5.000]. Depois", ", CINCO MIL,. DEPOIS"},
    {"[5.000], depois", ", CINCO MIL,, DEPOIS"},
    {"5.000]", "CINCO MIL,"},
    {"[5.000,5]", ", CINCO MIL VÍRGULA CINCO,"},
    {"[-5.000]", ", MENOS CINCO MIL,"},
    {"[1.000-2.000]", ", MIL A DOIS MIL,"},
    {"[5.000km]", ", CINCO MIL QUILÓMETROS,"},
    {"[5.000€]", ", CINCO MIL EUROS,"},
    {"[$5.000]", ", CINCO MIL DÓLARES,"},
    {"[+5.000 €]", ", MAIS CINCO MIL EUROS,"},
    {"Disse \"5.000\".", "DISSE \" CINCO MIL\"."},
    {"\xE2\x80\x9C" "1.234.567" "\xE2\x80\x9D", "\" UM MILHÃO DUZENTOS E TRINTA E QUATRO MIL QUINHENTOS E SESSENTA E SETE\""},
    {"[\"5.000\"]", ",\" CINCO MIL\","},
    {"+1.000.000€", "MAIS UM MILHÃO EUROS"},
    {"+$5.000", "MAIS CINCO MIL DÓLARES"},
    {"+5.000mAh", "MAIS CINCO MIL MILIAMPERE HORAS"},
    {"+5.000.000kg", "MAIS CINCO MILHÕES QUILOGRAMAS"},
    {"1+2.000 km", "UM MAIS DOIS MIL QUILÓMETROS"},
    {"2.500%", "DOIS MIL E QUINHENTOS POR CENTO"},
    {"+49 30 1234567", "MAIS QUATRO NOVE TRINTA UM MILHÃO DUZENTOS E TRINTA E QUATRO MIL QUINHENTOS E SESSENTA E SETE"},
    {"+82 10-1234-5678", "MAIS OITO DOIS UM ZERO, UM DOIS TRÊS QUATRO, CINCO SEIS SETE OITO"},
    {"+49.30.1234567", "MAIS QUATRO NOVE, TRÊS ZERO, UM DOIS TRÊS QUATRO CINCO SEIS SETE"},
    {"+1.000 torcedores", "MAIS UM PONTO ZERO ZERO ZERO TORCEDORES"},
    {"'", ""},
    {"%", "POR CENTO"},
    {"( )", ", ,"},
    {"@ & _ # + =", "ARROBA E SUBLINHADO NÚMERO MAIS IGUAL"},
    {"B. Silva", "B SILVA"},
    {"Olá, mundo!", "OLÁ, MUNDO!"},
    // Times and dates.
    {"10:30", "DEZ E TRINTA"},
    {"1:00", "UMA HORA"},
    {"2:05", "DUAS E CINCO"},
    {"10h30", "DEZ E TRINTA"},
    {"09:00 horas", "NOVE HORAS"},
    {"25:00", "VINTE E CINCO DOIS PONTOS ZERO ZERO"},
    {"10:61", "DEZ DOIS PONTOS SESSENTA E UM"},
    {"12/05/2020", "DOZE DE MAIO DE DOIS MIL E VINTE"},
    {"05/13/2020", "TREZE DE MAIO DE DOIS MIL E VINTE"},
    {"2020-05-12", "DOZE DE MAIO DE DOIS MIL E VINTE"},
    {"12.05.2020", "DOZE DE MAIO DE DOIS MIL E VINTE"},
    {"12 maio 2020", "DOZE DE MAIO DE DOIS MIL E VINTE"},
    {"12 Mai 2020", "DOZE DE MAIO DE DOIS MIL E VINTE"},
    {"12 Maio 2020", "DOZE MAIO DOIS MIL E VINTE"},
    {"12-maio-2020", "DOZE DE MAIO DE DOIS MIL E VINTE"},
};

// Written text fed to a written-to-spoken normaliser with the test lexicon.
class PortugueseForward : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        n.pipeline()->mode = 0;
        n.pipeline()->binding->analyser->analyser->lexicon = (void *)&LEXICON;
    }
    Normalizer n{"pt"};
};

TEST_F(PortugueseForward, TableThroughThePipelineFedEveryWay) {
    check_fed_every_way(n, WRITTEN_TO_SPOKEN, sizeof WRITTEN_TO_SPOKEN / sizeof *WRITTEN_TO_SPOKEN);
}

TEST(PortugueseWrittenToSpoken, TableThroughTheTool) {
    const size_t count = sizeof WRITTEN_TO_SPOKEN / sizeof *WRITTEN_TO_SPOKEN;
    const std::string lexicon = lexicon_file();
    ASSERT_FALSE(lexicon.empty());
    const std::vector<std::string> out = through_tool(WRITTEN_TO_SPOKEN, count, "--forward --lexicon " + lexicon);
    remove(lexicon.c_str());
    ASSERT_EQ(out.size(), count);
    for (size_t i = 0; i < count; i++) EXPECT_EQ(out[i], WRITTEN_TO_SPOKEN[i].out) << WRITTEN_TO_SPOKEN[i].in;
}

// Output words carry the spans of the written words they came from.
TEST_F(PortugueseForward, OutputWordsCarryTheirSpans) {
    Result r = n.run(words_of("5 USD"), {});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "CINCO DÓLARES AMERICANOS");
    ASSERT_EQ(r.words.size(), 2u);
    EXPECT_EQ(r.words[0].text, "CINCO");
    EXPECT_FLOAT_EQ(r.words[0].start, 1.0f);
    EXPECT_FLOAT_EQ(r.words[1].start, 2.0f);
    EXPECT_FLOAT_EQ(r.words[1].end, 2.5f);
    r = n.run(words_of("dia 12 maio 2020"), {1, 1});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "DIA DOZE DE MAIO DE DOIS MIL E VINTE");
    ASSERT_EQ(r.words.size(), 4u);
    EXPECT_FLOAT_EQ(r.words[3].start, 4.0f);
    EXPECT_FLOAT_EQ(r.words[3].end, 4.5f);
}

// Without a lexicon every word is one the lexicon does not know: it reads,
// and a number before it keeps the masculine form; with one it agrees.
TEST(PortugueseWrittenToSpoken, WithoutALexiconWordsAreUnknownNouns) {
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    for (const auto &c : std::vector<std::pair<const char *, const char *>>{
             {"21", "VINTE E UM"},
             {"1 casa", "UM CASA"},
             {"la casa", "LA CASA"},
             {"3,5", "TR\xC3\x8AS V\xC3\x8DRGULA CINCO"},
             {"12:30", "DOZE E TRINTA"},
             {"5 km", "CINCO QUIL\xC3\x93METROS"},
             {"2 h", "DUAS HORAS"}}) {
        const Result r = n.run(words_of(c.first), {});
        EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << c.first;
        EXPECT_EQ(r.text, c.second) << c.first;
    }
    n.pipeline()->binding->analyser->analyser->lexicon = (void *)&LEXICON;
    const Result r = n.run(words_of("1 casa"), {});
    EXPECT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "UMA CASA");
}

// ---- number words ----

std::string read_number(const char *digits, int64_t mode = 0) {
    char *out = nullptr;
    EXPECT_EQ(number_to_words_run(pt_number_to_words, digits, mode, &out), QX_STATUS_SUCCESS) << digits;
    std::string s = out ? out : "<none>";
    mem_free(out);
    return s;
}

const int64_t FEMININE_MODE = PT_FEMININE;
const int64_t DIGIT_BY_DIGIT = (int64_t)1 << 32;

TEST(PortugueseNumberWords, DigitStringsReadAsWords) {
    struct Case {
        const char *digits;
        int64_t mode;
        const char *words;
    };
    const Case cases[] = {
        {"1", 0, "UM"},
        {"1", FEMININE_MODE, "UMA"},
        {"2", 0, "DOIS"},
        {"2", FEMININE_MODE, "DUAS"},
        {"16", 0, "DEZASSEIS"},
        {"20", 0, "VINTE"},
        {"21", FEMININE_MODE, "VINTE E UMA"},
        {"100", 0, "CEM"},
        {"101", 0, "CENTO E UM"},
        {"110", 0, "CENTO E DEZ"},
        {"200", 0, "DUZENTOS"},
        {"200", FEMININE_MODE, "DUZENTAS"},
        {"1000", 0, "MIL"},
        {"1001", 0, "MIL E UM"},
        {"1200", 0, "MIL E DUZENTOS"},
        {"1250", 0, "MIL DUZENTOS E CINQUENTA"},
        {"2000", FEMININE_MODE, "DUAS MIL"},
        {"21000", 0, "VINTE E UM MIL"},
        {"100001", 0, "CEM MIL E UM"},
        {"1000000", 0, "UM MILHÃO"},
        {"2000000", 0, "DOIS MILHÕES"},
        // Only the thousands agree with a feminine noun: MILHÃO is masculine.
        {"21000", FEMININE_MODE, "VINTE E UMA MIL"},
        {"201000", FEMININE_MODE, "DUZENTAS E UMA MIL"},
        {"200000000", FEMININE_MODE, "DUZENTOS MILHÕES"},
        {"21000000", FEMININE_MODE, "VINTE E UM MILHÕES"},
        {"21000001", FEMININE_MODE, "VINTE E UM MILHÕES E UMA"},
        {"1000000000", 0, "MIL MILHÕES"},
        {"2000000000", 0, "DOIS MIL MILHÕES"},
        {"2000000005", 0, "DOIS MIL MILHÕES E CINCO"},
        {"2003000000", 0, "DOIS MIL E TRÊS MILHÕES"},
        {"1000000000000", 0, "UM BILHÃO"},
        {"1000000000005", 0, "UM BILHÃO E CINCO"},
        {"999999999999999", 0,
         "NOVECENTOS E NOVENTA E NOVE BILHÕES NOVECENTOS E NOVENTA E NOVE MIL NOVECENTOS E NOVENTA E NOVE MILHÕES "
         "NOVECENTOS E NOVENTA E NOVE MIL NOVECENTOS E NOVENTA E NOVE"},
        {"1000000000000000", 0, "UM ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO ZERO"},
        {"0", 0, "ZERO"},
        {"007", 0, "ZERO ZERO SETE"},
        {"14", DIGIT_BY_DIGIT, "UM QUATRO"},
        {"12", DIGIT_BY_DIGIT | FEMININE_MODE, "UM DOIS"},
        {"", 0, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(read_number(c.digits, c.mode), c.words) << c.digits;
}

// The measure pass counts every word with its blank, except for the readings
// of one to nineteen, which are one word without one; the fill pass writes
// one byte less than measured for the others.
TEST(PortugueseNumberWords, MeasuredLengths) {
    struct Case {
        const char *digits;
        int64_t mode;
        int32_t measured;
        bool one_word;
    };
    const Case cases[] = {{"1", 0, 2, true},   {"19", 0, 8, true},  {"20", 0, 6, false},
                          {"21", 0, 11, false}, {"0", 0, 5, false}, {"14", DIGIT_BY_DIGIT, 10, false}};
    for (const Case &c : cases) {
        int32_t length = 0;
        ASSERT_EQ(pt_number_to_words(c.digits, c.mode, 1, &length, nullptr), QX_STATUS_SUCCESS);
        EXPECT_EQ(length, c.measured) << c.digits;
        char *mine = (char *)mem_calloc(4, 1);  // the caller's: never freed by the fill pass
        char *out = mine;
        ASSERT_EQ(pt_number_to_words(c.digits, c.mode, 0, &length, &out), QX_STATUS_SUCCESS);
        EXPECT_NE(out, mine);
        EXPECT_EQ(strlen(out) + (c.one_word ? 0 : 1), (size_t)c.measured) << c.digits;
        mem_free(out);
        mem_free(mine);
    }
    int32_t length = 0;
    EXPECT_EQ(pt_number_to_words("1a", 0, 1, &length, nullptr), QX_STATUS_INVALID_ARGUMENT);
}

TEST(PortugueseNumberWords, Ordinals) {
    struct Case {
        const char *digits;
        int32_t gender;
        const char *words;
    };
    const Case cases[] = {
        {"1", PT_MASCULINE, "PRIMEIRO"},        {"1", PT_FEMININE, "PRIMEIRA"},
        {"0", PT_MASCULINE, "ZERÉSIMO"},        {"11", PT_MASCULINE, "DÉCIMO PRIMEIRO"},
        {"20", PT_FEMININE, "VIGÉSIMA"},        {"123", PT_MASCULINE, "CENTÉSIMO VIGÉSIMO TERCEIRO"},
        {"1000", PT_MASCULINE, "MILÉSIMO"},     {"2000", PT_MASCULINE, "SEGUNDO MILÉSIMO"},
        {"2000", PT_FEMININE, "SEGUNDA MILÉSIMA"}, {"1000000000", PT_MASCULINE, "MILÉSIMO"},
    };
    for (const Case &c : cases) {
        int32_t length = 0;
        char *out = nullptr;
        ASSERT_EQ(pt_ordinal_words(c.digits, &c.gender, &length, 1, nullptr), QX_STATUS_SUCCESS);
        ASSERT_EQ(pt_ordinal_words(c.digits, &c.gender, &length, 0, &out), QX_STATUS_SUCCESS);
        EXPECT_STREQ(out, c.words) << c.digits;
        mem_free(out);
    }
    int32_t length = 0;
    const int32_t g = PT_MASCULINE;
    EXPECT_EQ(pt_ordinal_words("1000000000000000", &g, &length, 1, nullptr), QX_STATUS_INVALID_ARGUMENT);
}

// ---- token rules at the ends of a list ----

// Tokens as the spoken-to-written rules see them: upper-cased original text.
struct List : tn_harness::TokenList {
    List(std::initializer_list<std::pair<const char *, uint32_t>> tokens) : TokenList(tokens, true) {}
};

// Every convert rule on a lone token: the missing neighbours are NULL and
// count as absent.
TEST(PortugueseRules, ConvertRulesOnALoneToken) {
    struct One {
        const char *text;
        uint32_t cls;
        const char *rendered;  // nullptr: nothing rendered
    };
    // Number words, operator words, the decimal comma and digit words.
    const uint32_t NUMBER = CLASS_CARDINAL, OPERATOR = PT_CLASS_SYMBOL;
    const One cases[] = {
        {"CEM", NUMBER, "CEM"},     {"DOIS", NUMBER, "2"},         {"MILHÕES", NUMBER, "1000000"},
        {"E", NUMBER, "E"},         {"POR", OPERATOR, nullptr},    {"NÚMERO", OPERATOR, "NÚMERO"},
        {"VÍRGULA", PT_CLASS_DECIMAL_COMMA, ","},                  {"UM", PT_CLASS_DECIMAL_DIGITS, "1"},
        {"MAIS", CLASS_WORD, "MAIS"}, {",", CLASS_PUNCTUATION, ","}, {"ZERO", NUMBER, "0"},
    };
    for (const One &c : cases) {
        List l({{c.text, c.cls}});
        norm_token *t = l.list->head;
        EXPECT_EQ(convert_word(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(convert_punctuation(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(pt_convert_cardinal(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(pt_convert_symbol(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(pt_convert_decimal(t), QX_STATUS_SUCCESS);
        if (c.rendered) {
            ASSERT_NE(t->rendered, nullptr) << c.text;
            EXPECT_STREQ(t->rendered, c.rendered) << c.text;
        } else {
            EXPECT_EQ(t->rendered, nullptr) << c.text;
        }
        EXPECT_FALSE(pt_number_word_breaks(t)) << c.text;
    }
    // An operator phrase cut off at the end of the list stays in words.
    List l({{"DOIS", NUMBER}, {"IGUAL", OPERATOR}});
    EXPECT_EQ(pt_convert_symbol(l.list->tail), QX_STATUS_SUCCESS);
    ASSERT_NE(l.list->tail->rendered, nullptr);
    EXPECT_STREQ(l.list->tail->rendered, "IGUAL");
    // "E" last: the break test looks past it and finds nothing.
    List e({{"DOIS", NUMBER}, {"E", NUMBER}});
    EXPECT_TRUE(pt_number_word_breaks(e.list->tail));
}

// ---- the rule set ----

language_analyser *analyser_of(Normalizer &n) { return n.pipeline()->binding->analyser->analyser; }

std::vector<std::string> texts_of(const token_list *l) {
    std::vector<std::string> out;
    for (const norm_token *t = l->head; t; t = t->next) out.push_back(t->text);
    return out;
}

// A space token has the space class before any rule runs and no rule claims
// it.
TEST(PortugueseRuleSet, SpaceTokenKeepsTheSpaceClass) {
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    List l({{" ", CLASS_NONE}});
    l.list->head->join_state = JOIN_SPACE;
    ASSERT_EQ(dispatch_classify(analyser_of(n), l.list->head, l.list), QX_STATUS_SUCCESS);
    EXPECT_EQ(l.list->head->token_class, PT_CLASS_SPACE);
}

// Letters and digits read one by one are cut into one-byte tokens; a domain
// is spelled only for the table rows from the first spelled one on.
TEST(PortugueseRuleSet, FinishPassSpellsOutLettersAndDigits) {
    List l({{"AB1", PT_CLASS_ALPHANUMERIC}, {"X", CLASS_WORD}});
    ASSERT_EQ(merge_and_cut_spelled(&PT_RULES, l.list), QX_STATUS_SUCCESS);
    EXPECT_EQ(texts_of(l.list), (std::vector<std::string>{"A", "B", "1", "X"}));
    std::vector<uint32_t> classes;
    std::vector<int32_t> joins;
    for (norm_token *t = l.list->head; t; t = t->next) {
        classes.push_back(t->token_class);
        joins.push_back(t->join_state);
    }
    const uint32_t LETTER = PT_CLASS_SPELLED_LETTER;
    EXPECT_EQ(classes, (std::vector<uint32_t>{LETTER, LETTER, PT_CLASS_SPELLED_DIGIT, CLASS_WORD}));
    EXPECT_EQ(joins, (std::vector<int32_t>{JOIN_SPELLED, JOIN_SPELLED, JOIN_PLAIN, JOIN_PLAIN}));
    struct Domain {
        int32_t row;
        size_t tokens;
    };
    const int32_t FIRST = PT_FIRST_SPELLED_DOMAIN, LAST = PT_DOMAIN_COUNT - 1;
    for (const Domain d : {Domain{FIRST - 1, 1}, Domain{LAST + 1, 1}, Domain{FIRST, 3}, Domain{LAST, 3}}) {
        List dl({{"ORG", PT_CLASS_URL_DOMAIN}});
        dl.list->head->table_index = d.row;
        ASSERT_EQ(merge_and_cut_spelled(&PT_RULES, dl.list), QX_STATUS_SUCCESS);
        EXPECT_EQ((size_t)dl.list->count, d.tokens) << d.row;
    }
}

TEST(PortugueseRuleSet, JoinStatesOfRenderedTokens) {
    List l({{" ", PT_CLASS_SPACE},
            {",", CLASS_PUNCTUATION},
            {"'", PT_CLASS_APOSTROPHE},
            {"A", PT_CLASS_SPELLED_LETTER},
            {"{a|b}", CLASS_CUSTOM},
            {"x", CLASS_WORD},
            {"1", CLASS_CARDINAL}});
    l.list->tail->join_state = JOIN_ATTACHED;  // a stale state is reset
    set_join_states(PT_RULES.roles, true, l.list);
    std::vector<int32_t> joins;
    for (norm_token *t = l.list->head; t; t = t->next) joins.push_back(t->join_state);
    EXPECT_EQ(joins, (std::vector<int32_t>{JOIN_SPACE, JOIN_ATTACHED, JOIN_ATTACHED, JOIN_SPELLED, JOIN_CUSTOM,
                                           JOIN_PLAIN, JOIN_PLAIN}));
}

TEST(PortugueseRuleSet, MergeCallbacks) {
    EXPECT_TRUE(pt_is_group_separator("."));
    EXPECT_FALSE(pt_is_group_separator(","));
    EXPECT_FALSE(pt_is_group_separator(".."));
    EXPECT_FALSE(pt_is_group_separator(".5"));
    EXPECT_FALSE(pt_is_group_separator(""));
    struct M {
        uint32_t first, last, merged;
    };
    const uint32_t NUMBER = CLASS_CARDINAL, MINUS = CLASS_NEGATIVE, MONEY = PT_CLASS_MONEY;
    const M cases[] = {{NUMBER, PT_CLASS_ORDINAL, PT_CLASS_ORDINAL},
                       {MINUS, PT_CLASS_ORDINAL, PT_CLASS_NEGATIVE_ORDINAL},
                       {NUMBER, MONEY, MONEY},
                       {MINUS, MONEY, PT_CLASS_NEGATIVE_MONEY},
                       {MONEY, NUMBER, MONEY},
                       {CLASS_WORD, PT_CLASS_APOSTROPHE, CLASS_WORD}};
    for (const M &c : cases) EXPECT_EQ(pt_merged_class(c.first, c.last), c.merged) << c.first << " " << c.last;
    EXPECT_TRUE(pt_classes_joinable(CLASS_WORD, CLASS_NONE));
    EXPECT_TRUE(pt_classes_joinable(PT_CLASS_APOSTROPHE, CLASS_CARDINAL));
    EXPECT_TRUE(pt_classes_joinable(PT_CLASS_DATE_MONTH, PT_CLASS_APOSTROPHE));
    EXPECT_FALSE(pt_classes_joinable(PT_CLASS_DATE_MONTH, CLASS_WORD));
    EXPECT_FALSE(pt_classes_joinable(PT_CLASS_SPACE, CLASS_WORD));
}

// Every tag rule on tokens with missing neighbours, at the start and end of a
// list, and every verbalise rule on a lone token of every class: a NULL
// neighbour is absent, and no rule reads or writes outside a string or list
// (AddressSanitizer checks it in the sanitizer build).
TEST(PortugueseRuleSet, RulesAtTheEndsOfAList) {
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    language_analyser *a = analyser_of(n);
    a->lexicon = (void *)&LEXICON;
    const char *const texts[] = {"",     "1",    "123",  "-",     "/",    ".",    ",",     ":",     "o",
                                 "a",    "1º",   "-2ª",  "ª",     "3/4",  "/4",   "3/",    "3-",    "-3",
                                 "5KM",  "KM/H", "/H",   "KM/",   "$",    "$5",   "-$",    "5€",    "€",
                                 "10h30", "h",   "1h",   "(011)", "(01",  "+",    "1.2.3", "12/05/2020",
                                 "05/",  "maio", "Sr.",  "www",   "com",  "A1",   "'",     "%",     "°C",
                                 "nº",   "casa", "\xE2\x80\xA6"};
    for (const char *text : texts) {
        for (int where = 0; where < 3; where++) {
            // Alone, first of two, last of two.
            const uint32_t NONE = CLASS_NONE;
            List l = where == 0   ? List({{text, NONE}})
                     : where == 1 ? List({{text, NONE}, {".", NONE}})
                                  : List({{"1", NONE}, {text, NONE}});
            for (norm_token *t = l.list->head; t; t = t->next) t->space_after = 0;
            for (norm_token *t = l.list->head; t; t = t->next) {
                error_stack_begin_call();
                EXPECT_EQ(dispatch_tag(a, t, l.list), QX_STATUS_SUCCESS) << text << " " << where;
            }
            EXPECT_EQ(merge_and_cut_spelled(&PT_RULES, l.list), QX_STATUS_SUCCESS) << text;
            for (norm_token *t = l.list->head; t; t = t->next) {
                EXPECT_EQ(dispatch_verbalise(n.pipeline()->binding->renderer->renderer, t, l.list),
                          QX_STATUS_SUCCESS)
                    << text << " " << where;
                EXPECT_TRUE(!t->rendered || utf8_is_valid(t->rendered)) << text;
            }
        }
    }
    // The spoken-to-written rules the same way.
    for (const char *text : {"UM", "E", "VÍRGULA", "POR", "CENTO", "MULTIPLICADO", "É", "IGUAL", "A", "NÚMERO",
                             "MAIS", "ZERO", "MIL", ",", ""}) {
        for (int where = 0; where < 3; where++) {
            const uint32_t NONE = CLASS_NONE;
            List l = where == 0   ? List({{text, NONE}})
                     : where == 1 ? List({{text, NONE}, {"DOIS", NONE}})
                                  : List({{"DOIS", NONE}, {text, NONE}});
            for (norm_token *t = l.list->head; t; t = t->next)
                EXPECT_EQ(dispatch_classify(a, t, l.list), QX_STATUS_SUCCESS) << text << " " << where;
            EXPECT_EQ(merge_and_cut_spelled(&PT_RULES, l.list), QX_STATUS_SUCCESS) << text;
            for (norm_token *t = l.list->head; t; t = t->next)
                EXPECT_EQ(dispatch_convert(n.pipeline()->binding->renderer->renderer, t, l.list), QX_STATUS_SUCCESS)
                    << text << " " << where;
        }
    }
    for (uint32_t c = 0; c < PT_CLASS_COUNT; c++) {
        for (const char *text : {"", "1", "x", "12345", "-1º", "/"}) {
            List l({{text, c}});
            norm_token *t = l.list->head;
            t->table_index = (int32_t)(c * 3) - 20;  // in and out of every table
            error_stack_begin_call();
            const qx_status_t st = dispatch_verbalise(n.pipeline()->binding->renderer->renderer, t, l.list);
            EXPECT_TRUE(st == QX_STATUS_SUCCESS || st == QX_STATUS_INVALID_ARGUMENT) << c << " " << text;
            EXPECT_TRUE(!t->rendered || utf8_is_valid(t->rendered)) << c << " " << text;
        }
    }
}

// Verbalise rules on lone tokens of their classes: what each renders, and
// what a token the tables do not know is read as.
TEST(PortugueseRuleSet, VerbaliseRulesOnLoneTokens) {
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    struct One {
        const char *text;
        uint32_t cls;
        const char *rendered;  // nullptr: nothing rendered
    };
    const uint32_t SYMBOL = PT_CLASS_SYMBOL;
    const One cases[] = {
        {"nº", SYMBOL, "NÚMERO"},
        {"m²", SYMBOL, "METROS QUADRADOS"},
        {"~", SYMBOL, "~"},
        {"(", SYMBOL, ","},
        {"", CLASS_NEGATIVE, ""},
        {"12a", CLASS_CARDINAL, "12a"},
        {"-7", CLASS_NEGATIVE, "MENOS SETE"},
        {"(011)", PT_CLASS_PHONE_AREA, ", ZERO UM UM ,"},
        {".", PT_CLASS_INITIAL_PERIOD, nullptr},
        {"/", PT_CLASS_UNIT_PER, "POR"},
        {"-", CLASS_RANGE, "-"},
        {",", PT_CLASS_DECIMAL_COMMA, "VÍRGULA"},
        {"0042", PT_CLASS_DECIMAL_DIGITS, "ZERO ZERO QUATRO DOIS"},
        {"-", PT_CLASS_PHONE_SEPARATOR, ","},
        {"'", PT_CLASS_APOSTROPHE, nullptr},
        {"x", PT_CLASS_SPELLED_LETTER, "X"},
        {"7", PT_CLASS_SPELLED_DIGIT, "SETE"},
        {"com", PT_CLASS_URL_DOMAIN, "COM"},
        {"00", PT_CLASS_TIME_MINUTES, "HORAS"},
        {"09", PT_CLASS_TIME_HOUR, "NOVE"},
    };
    for (const One &c : cases) {
        List l({{c.text, c.cls}});
        norm_token *t = l.list->head;
        ASSERT_EQ(dispatch_verbalise(n.pipeline()->binding->renderer->renderer, t, l.list), QX_STATUS_SUCCESS)
            << c.text;
        if (c.rendered) {
            ASSERT_NE(t->rendered, nullptr) << c.text;
            EXPECT_STREQ(t->rendered, c.rendered) << c.text;
        } else {
            EXPECT_EQ(t->rendered, nullptr) << c.text;
        }
    }
    // A custom pronunciation is read as the pronunciation its writer gave.
    List l({{"casa", CLASS_CUSTOM}});
    l.list->head->pronunciation = mem_strdup("kaza");
    ASSERT_EQ(pt_verbalise_custom_pronunciation(l.list->head), QX_STATUS_SUCCESS);
    EXPECT_STREQ(l.list->head->rendered, "{kaza}");
}

TEST(PortugueseRules, WordValues) {
    struct V {
        const char *word;
        int tens, hundreds;
    };
    const V cases[] = {{"ZERO", 0, 0},     {"UM", 1, 0},         {"UMA", 1, 0},      {"DUAS", 2, 0},
                       {"DEZANOVE", 19, 0}, {"NOVENTA", 90, 0},  {"CEM", 0, 100},    {"CENTO", 0, 100},
                       {"DUZENTAS", 0, 200}, {"NOVECENTOS", 0, 900}, {"MIL", 0, 0},  {"E", 0, 0},
                       {"", 0, 0}};
    for (const V &c : cases) {
        EXPECT_EQ(pt_tens_value(c.word), c.tens) << c.word;
        EXPECT_EQ(pt_hundreds_value(c.word), c.hundreds) << c.word;
    }
}

}  // namespace
