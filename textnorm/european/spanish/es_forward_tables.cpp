// Spanish word tables of the written-to-spoken rules: unit and currency
// names, symbol words, top-level domains, abbreviations, fraction
// denominators and month names.
#include "textnorm/european/spanish/spanish_forward.h"

namespace {
// M is false and F is true, so a gender field in the currency rows below is true for a feminine
// name. The pound row (£) is F, M: a feminine LIBRA with a masculine PENIQUE. The rupee rows are
// F, F. The unnamed namespace keeps these one-letter names private to this file.
constexpr bool M = false, F = true;
}  // namespace

// Same order as the Spanish unit symbol list the analyser's trie is built
// from, so a trie index is a row here.
constexpr es_unit_name ES_UNIT_NAMES[ES_UNIT_COUNT] = {
    {"GRADO", "GRADOS"},                            // °
    {"GRADO", "GRADOS"},                            // º
    {"GRADO CELSIUS", "GRADOS CELSIUS"},            // °C
    {"GRADO CELSIUS", "GRADOS CELSIUS"},            // ºC
    {"GRADO FAHRENHEIT", "GRADOS FAHRENHEIT"},      // °F
    {"GRADO FAHRENHEIT", "GRADOS FAHRENHEIT"},      // ºF
    {"METRO", "METROS"},                            // M
    {"METRO CUADRADO", "METROS CUADRADOS"},         // M2
    {"METRO CUADRADO", "METROS CUADRADOS"},         // M²
    {"METRO CÚBICO", "METROS CÚBICOS"},             // M3
    {"METRO CÚBICO", "METROS CÚBICOS"},             // M³
    {"CENTÍMETRO", "CENTÍMETROS"},                  // CM
    {"CENTÍMETRO CUADRADO", "CENTÍMETROS CUADRADOS"},
    {"CENTÍMETRO CUADRADO", "CENTÍMETROS CUADRADOS"},
    {"CENTÍMETRO CÚBICO", "CENTÍMETROS CÚBICOS"},
    {"CENTÍMETRO CÚBICO", "CENTÍMETROS CÚBICOS"},
    {"MILÍMETRO", "MILÍMETROS"},                    // MM
    {"MILÍMETRO CUADRADO", "MILÍMETROS CUADRADOS"},
    {"MILÍMETRO CUADRADO", "MILÍMETROS CUADRADOS"},
    {"MILÍMETRO CÚBICO", "MILÍMETROS CÚBICOS"},
    {"MILÍMETRO CÚBICO", "MILÍMETROS CÚBICOS"},
    {"KILÓMETRO", "KILÓMETROS"},                    // KM
    {"KILÓMETRO CUADRADO", "KILÓMETROS CUADRADOS"},
    {"KILÓMETRO CUADRADO", "KILÓMETROS CUADRADOS"},
    {"KILÓMETRO CÚBICO", "KILÓMETROS CÚBICOS"},
    {"KILÓMETRO CÚBICO", "KILÓMETROS CÚBICOS"},
    {"DECÍMETRO", "DECÍMETROS"},                    // DM
    {"DECÍMETRO CUADRADO", "DECÍMETROS CUADRADOS"},
    {"DECÍMETRO CUADRADO", "DECÍMETROS CUADRADOS"},
    {"DECÍMETRO CÚBICO", "DECÍMETROS CÚBICOS"},
    {"DECÍMETRO CÚBICO", "DECÍMETROS CÚBICOS"},
    {"PIE", "PIES"},                                // FT
    {"PIE CUADRADO", "PIES CUADRADOS"},
    {"PIE CUADRADO", "PIES CUADRADOS"},
    {"PIE CÚBICO", "PIES CÚBICOS"},
    {"PIE CÚBICO", "PIES CÚBICOS"},
    {"YARDA", "YARDAS"},                            // YD
    {"YARDA CUADRADA", "YARDAS CUADRADAS"},
    {"YARDA CUADRADA", "YARDAS CUADRADAS"},
    {"YARDA CÚBICA", "YARDAS CÚBICAS"},
    {"YARDA CÚBICA", "YARDAS CÚBICAS"},
    {"MILLA", "MILLAS"},                            // MI
    {"MILLA CUADRADA", "MILLAS CUADRADAS"},
    {"MILLA CUADRADA", "MILLAS CUADRADAS"},
    {"MILLA CÚBICA", "MILLAS CÚBICAS"},
    {"MILLA CÚBICA", "MILLAS CÚBICAS"},
    {"GRAMO", "GRAMOS"},                            // G
    {"KILOGRAMO", "KILOGRAMOS"},
    {"MILIGRAMO", "MILIGRAMOS"},
    {"ONZA", "ONZAS"},
    {"LIBRA", "LIBRAS"},                            // LB
    {"LIBRA", "LIBRAS"},                            // LBS
    {"LITRO", "LITROS"},                            // L
    {"MILILITRO", "MILILITROS"},
    {"DECILITRO", "DECILITROS"},
    {"GALÓN", "GALONES"},
    {"CUARTO", "CUARTOS"},                          // QT
    {"PINTA", "PINTAS"},                            // PT
    {"SEGUNDO", "SEGUNDOS"},                        // S
    {"MINUTO", "MINUTOS"},
    {"HORA", "HORAS"},
    {"KILOBYTE", "KILOBYTES"},                      // KB
    {"MEGABYTE", "MEGABYTES"},
    {"GIGABYTE", "GIGABYTES"},
    {"TERABYTE", "TERABYTES"},
    {"PETABYTE", "PETABYTES"},
    {"EXABYTE", "EXABYTES"},
    {"ZETTABYTE", "ZETTABYTES"},
    {"YOTTABYTE", "YOTTABYTES"},
    {"KILOBIT POR SEGUNDO", "KILOBITS POR SEGUNDO"},  // KBPS
    {"MEGABIT POR SEGUNDO", "MEGABITS POR SEGUNDO"},
    {"HERCIO", "HERCIOS"},                          // HZ
    {"MEGAHERCIO", "MEGAHERCIOS"},
    {"GIGAHERCIO", "GIGAHERCIOS"},
    {"TERAHERCIO", "TERAHERCIOS"},
    {"KILOVATIO", "KILOVATIOS"},                    // KW
    {"MEGAWATIO", "MEGAWATIOS"},
    {"GIGAWATIO", "GIGAWATIOS"},
    {"TERAWATIO", "TERAWATIOS"},
    {"PETAWATIO", "PETAWATIOS"},
    {"KILOVATIO HORA", "KILOVATIO HORAS"},          // KWH
    {"MEGAWATIO HORA", "MEGAWATIO HORAS"},
    {"GIGAWATIO HORA", "GIGAWATIO HORAS"},
    {"TERAWATIO HORA", "TERAWATIO HORAS"},
    {"PETAWATIO HORA", "PETAWATIO HORAS"},
    {"PASCAL", "PASCALS"},                          // PA
    {"KILOPASCAL", "KILOPASCALS"},
    {"VOLTIO", "VOLTIOS"},                          // V
    {"KILOVOLTIO", "KILOVOLTIOS"},
    {"REVOLUCIÓN POR MINUTO", "REVOLUCIONES POR MINUTO"},  // RPM
    {"KILO CALORÍA", "KILO CALORÍAS"},
    {"DECIBELIO", "DECIBELIOS"},
    {"RADIAN", "RADIANES"},
};

// M and F: the gender of the currency's name and of its hundredth's name,
// which the numbers before them agree with.
constexpr es_currency ES_CURRENCIES[ES_CURRENCY_COUNT] = {
    {"$", "DÓLAR", "DÓLARES", "CENTAVO", "CENTAVOS", M, M},
    {"€", "EURO", "EUROS", "CÉNTIMO", "CÉNTIMOS", M, M},
    {"¥", "YUAN", "YUANES", "FEN", "FEN", M, M},
    {"₪", "SHEKEL", "SHEKELS", "ÁGORA", "ÁGORAS", M, F},
    {"£", "LIBRA", "LIBRAS", "PENIQUE", "PENIQUES", F, M},
    {"₩", "WON", "WON", "JEON", "JEON", M, M},
    {"₺", "LIRA", "LIRAS", "KURUS", "KURUS", F, M},
    {"₱", "PESO", "PESOS", "CÉNTIMO", "CÉNTIMOS", M, M},
    {"₽", "RUBLO", "RUBLOS", "KOPEK", "KOPEKS", M, M},
    {"฿", "BAHT", "BAHTS", "SATANG", "SATANGS", M, M},
    {"₴", "GRIVNA", "GRIVNAS", "KOPIYKA", "KOPIYKAS", F, M},
    {"₹", "RUPIA", "RUPIAS", "PAISA", "PAISAS", F, F},
    {"¢", "CENTAVO", "CENTAVOS", "", "", M, M},
    {"USD", "DÓLAR ESTADOUNIDENSE", "DÓLARES ESTADOUNIDENSES", "CENTAVO", "CENTAVOS", M, M},
    {"EUR", "EURO", "EUROS", "CENTAVO", "CENTAVOS", M, M},
    {"CAD", "DÓLAR CANADIENSE", "DÓLARES CANADIENSES", "CENTAVO", "CENTAVOS", M, M},
    {"JPY", "YEN JAPONÉS", "YENES JAPONESES", "SEN", "SEN", M, M},
    {"GBP", "LIBRA ESTERLINA", "LIBRAS ESTERLINAS", "PENIQUE", "PENIQUES", F, M},
    {"AUD", "DÓLAR AUSTRALIANO", "DÓLARES AUSTRALIANOS", "CENTAVO", "CENTAVOS", M, M},
    {"CHF", "FRANCO SUIZO", "FRANCOS SUIZOS", "RAPPEN", "RAPPEN", M, M},
    {"CNY", "YUAN CHINO", "YUANES CHINOS", "FEN", "FEN", M, M},
    {"SEK", "CORONA SUECA", "CORONAS SUECAS", "ÖRE", "ÖRE", F, M},
    {"NZD", "DÓLAR NEOZELANDÉS", "DÓLARES NEOZELANDESES", "CENTAVO", "CENTAVOS", M, M},
    {"MXN", "PESO MEXICANO", "PESOS MEXICANOS", "CENTAVO", "CENTAVOS", M, M},
    {"SGD", "DÓLAR DE SINGAPUR", "DÓLARES DE SINGAPUR", "CENTAVO", "CENTAVOS", M, M},
    {"HKD", "DÓLAR DE HONG KONG", "DÓLARES DE HONG KONG", "CENTAVO", "CENTAVOS", M, M},
    {"NOK", "CORONA NORUEGA", "CORONAS NORUEGAS", "ÖRE", "ÖRE", F, M},
    {"KRW", "WON SURCOREANO", "WONES SURCOREANOS", "JEON", "JEON", M, M},
    {"TRY", "LIRA TURCA", "LIRAS TURCAS", "KURUS", "KURUS", F, M},
    {"RUB", "RUBLO RUSO", "RUBLOS RUSOS", "KOPEK", "KOPEKS", M, M},
    {"INR", "RUPIA INDIA", "RUPIAS INDIAS", "PAISA", "PAISAS", F, F},
    {"BRL", "REAL BRASILEÑO", "REALES BRASILEÑOS", "CENTAVO", "CENTAVOS", M, M},
    {"ZAR", "RAND SURAFRICANO", "RAND SUDAFRICANOS", "CENT", "CENTAVOS", M, M},
    {"DKK", "CORONA DANESA", "CORONAS DANESAS", "ÖRE", "ÖRE", F, M},
    {"PLN", "ZLOTY POLACO", "ZLOTYS POLACOS", "GROSZ", "GROSZ", M, M},
    {"THB", "BAHT TAILANDÉS", "BAHTS TAILANDESES", "SATANG", "SATANGS", M, M},
    {"IDR", "RUPIA INDONESIA", "RUPIAS INDONESIAS", "SEN", "SEN", F, M},
    {"MYR", "RINGGIT MALASIO", "RINGGITS MALASIOS", "SEN", "SEN", M, M},
    {"CZK", "CORONA CHECA", "CORONAS CHECAS", "HELLER", "HELLER", F, M},
    {"HUF", "FORINTO HÚNGARO", "FORINTOS HÚNGAROS", "FILLER", "FILLER", M, M},
    {"ILS", "SHEKEL ISRAELÍ", "SHEKELS ISRAELÍES", "ÁGORA", "ÁGORAS", M, F},
    {"ARS", "PESO ARGENTINO", "PESOS ARGENTINOS", "CENTAVO", "CENTAVOS", M, M},
    {"PHP", "PESO FILIPINO", "PESOS FILIPINOS", "CÉNTIMO", "CÉNTIMOS", M, M},
    {"CLP", "PESO CHILENO", "PESOS CHILENOS", "CENTAVO", "CENTAVOS", M, M},
    {"COP", "PESO COLOMBIANO", "PESOS COLOMBIANOS", "CENTAVO", "CENTAVOS", M, M},
    {"EGP", "LIBRA EGIPCIA", "LIBRAS EGIPCIAS", "PIASTRE", "PIASTRES", F, M},
    {"SAR", "RIYAL SAUDÍ", "RIYALES SAUDÍES", "HALALA", "HALALAS", M, F},
    {"AED", "DIRHAM DE LOS EMIRATOS ÁRABES UNIDOS", "DIRHAMS DE LOS EMIRATOS ÁRABES UNIDOS", "FILS", "FULUS", M, M},
    {"KWD", "DINAR KUWAITÍ", "DINARES KUWAITÍES", "FILS", "FULUS", M, M},
    {"PKR", "RUPIA PAQUISTANÍ", "RUPIAS PAQUISTANÍES", "PAISA", "PAISAS", F, F},
    {"BDT", "TAKA BANGLADESHÍ", "TAKAS BANGLADESHÍES", "POISHA", "POISHA", M, M},
    {"NGN", "NAIRA NIGERIANA", "NAIRAS NIGERIANAS", "KOBO", "KOBO", F, M},
    {"VES", "BOLÍVAR SOBERANO", "BOLÍVARES VENEZOLANOS", "CÉNTIMO", "CÉNTIMOS", M, M},
};

// Same order as the Spanish symbol list of match_symbol_prefix.
constexpr es_symbol_word ES_SYMBOL_WORDS[ES_SYMBOL_COUNT] = {
    {"@", "ARROBA", false},
    {"%", "POR CIENTO", false},
    {"&", "Y", false},
    {"\n", ".", true},
    {"_", "GUION BAJO", false},
    {"(", ",", true},
    {")", ",", true},
    {"°C", "GRADOS CELSIUS", false},
    {"ºC", "GRADOS CELSIUS", false},
    {"°F", "GRADOS FAHRENHEIT", false},
    {"ºF", "GRADOS FAHRENHEIT", false},
    {"°", "GRADOS", false},
    {"º", "GRADOS", false},
    {"M²", "METROS CUADRADOS", false},
    {"M³", "METROS CÚBICOS", false},
    {"CM²", "CENTÍMETROS CUADRADOS", false},
    {"CM³", "CENTÍMETROS CÚBICOS", false},
    {"MM²", "MILÍMETROS CUADRADOS", false},
    {"MM³", "MILÍMETROS CÚBICOS", false},
    {"KM²", "KILÓMETROS CUADRADOS", false},
    {"KM³", "KILÓMETROS CÚBICOS", false},
    {"DM²", "DECÍMETROS CUADRADOS", false},
    {"DM³", "DECÍMETROS CÚBICOS", false},
    {"FT²", "PIES CUADRADOS", false},
    {"FT³", "PIES CÚBICOS", false},
    {"YD²", "YARDAS CUADRADAS", false},
    {"YD³", "YARDAS CÚBICAS", false},
    {"MI²", "MILLAS CUADRADAS", false},
    {"MI³", "MILLAS CÚBICAS", false},
    {"KBPS", "KILOBIT POR SEGUNDO", false},
    {"MBPS", "MEGABIT POR SEGUNDO", false},
    {"MHZ", "MEGAHERCIOS", false},
    {"GHZ", "GIGAHERCIOS", false},
    {"RPM", "REVOLUCIONES POR MINUTO", false},
    {"KCAL", "KILOCALORÍAS", false},
    {"+", "MÁS", false},
    {"=", "ES IGUAL A", false},
    {"/", "DIAGONAL", false},
    {"#", "NUMERAL", false},
    {"[", ",", true},
    {"]", ",", true},
    {"—", ",", true},
    {";", ",", true},
    {"―", ",", true},
    {"…", ".", true},
    {"”", "\"", true},
    {"“", "\"", true},
};

// A domain token's table_index is a row of this table, and every entry is in upper case. The first
// twenty rows, COM to CAT, come before the letter-by-letter rows, so CA is row 20. CO (row 3) is
// read as a word while CA is spelled. The split is by position. A row inserted above CA shifts the
// index of every spelled row by one, and a row moved across CA changes how it is read.
constexpr const char *ES_DOMAINS[ES_DOMAIN_COUNT] = {
    "COM", "ORG", "NET", "CO", "INFO", "BIZ", "ONLINE", "CLUB", "PRO", "SITE", "SHOP", "STORE", "APP", "LIVE",
    "INT", "MIL", "NEWS", "WIKI", "MOBI", "CAT",
    // Read letter by letter from here on.
    "CA", "UK", "EDU", "FR", "BR", "RU", "DE", "JP", "IT", "AU", "IN", "PL", "NL", "UA", "IR", "CZ", "ES", "IR",
    "SI", "TR", "VN", "CN", "GR", "TK", "TW", "ID", "IO", "XYZ", "ZA", "US", "EU", "MX", "CH", "ME", "IL", "BY",
    "NZ", "KR", "CZ", "RO", "CF", "AR", "MY", "TV", "AT", "BE", "SE", "AL", "CL", "SK", "LY", "CC", "TO", "NO",
    "AI", "XXX",
};

// Each row pairs a written abbreviation, in upper case, with the words it is read as, so DR. reads
// DOCTOR. Most keys end in a period, but not all: C/ reads CALLE and T.S has none. Keys may also
// hold inner periods or a space, as in S.A. and ET AL. An earlier row wins over a later one with
// the same key. A second reading for a listed key therefore only takes effect if it goes above the
// first.
constexpr es_abbreviation ES_ABBREVIATIONS[ES_ABBREVIATION_COUNT] = {
    {"P.EJ.", "POR EJEMPLO"},
    {"EJ.", "EJEMPLO"},
    {"ETC.", "ETCÉTERA"},
    {"SR.", "SEÑOR"},
    {"SRA.", "SEÑORA"},
    {"SRTA.", "SEÑORITA"},
    {"DR.", "DOCTOR"},
    {"DRA.", "DOCTORA"},
    {"PROF.", "PROFESOR"},
    {"PROFA.", "PROFESORA"},
    {"REV.", "REVEREND"},
    {"LTDA.", "LIMITADA"},
    {"S.A.", "SOCIEDAD ANÓNIMA"},
    {"SRL.", "SOCIEDAD DE RESPONSABILIDAD LIMITADA"},
    {"CORP.", "CORPORACIÓN"},
    {"GOB.", "GOBIERNO"},
    {"UNIV.", "UNIVERSIDAD"},
    {"DEPTO.", "DEPARTAMENTO"},
    {"AVE.", "AVENIDA"},
    {"AV.", "AVENIDA"},
    {"C/", "CALLE"},
    {"PJE.", "PASAJE"},
    {"BVD.", "BULEVAR"},
    {"EDIF.", "EDIFICIO"},
    {"HRS.", "HORAS"},
    {"MIN.", "MINUTOS"},
    {"SEG.", "SEGUNDOS"},
    {"EST.", "ESTABLECIDO"},
    {"V.GR.", "VER EJEMPLO"},
    {"APROX.", "APROXIMADO"},
    {"ABREV.", "ABREVIATURA"},
    {"INST.", "INSTITUTO"},
    {"VS.", "VERSUS"},
    {"P.D.", "POSDATA"},
    {"FIG.", "FIGURA"},
    {"ET AL.", "ET AL"},
    {"PP.", "PÁGINAS"},
    {"CAP.", "CAPÍTULO"},
    {"T.S", "TOMAS"},
    {"ED.", "EDICIÓN"},
    {"REP.", "REPRESENTANTE"},
    {"SEN.", "SENADOR"},
    {"PRES.", "PRESIDENTE"},
    {"GRAL.", "GENERAL"},
    {"JR.", "JUNIOR"},
    {"SR.", "SENIOR"},  // never reached: row 3 wins
    {"TTE.", "TENIENTE"},
    {"UD.", "USTED"},
    {"N.", "NÚMERO"},
    {"ST.", "SANTO"},
    {"BLV.", "BULEVAR"},
    {"BLVD.", "BULEVAR"},
    {"A.C.", "ANTES DE CRISTO"},
    {"D.C.", "DESPUÉS DE CRISTO"},
};

// Fraction denominators keyed by their digit text. Each row gives the denominator's word in a
// masculine and a feminine form, so 4 gives CUARTO or CUARTA. Only 2 to 12 and the powers of ten
// from 100 to 1000000000000 are listed. A denominator such as 13 or 250 has no row here.
constexpr es_denominator ES_DENOMINATORS[ES_DENOMINATOR_COUNT] = {
    {"2", "MEDIO", "MEDIA"},
    {"3", "TERCIO", "TERCIA"},
    {"4", "CUARTO", "CUARTA"},
    {"5", "QUINTO", "QUINTA"},
    {"6", "SEXTO", "SEXTA"},
    {"7", "SÉPTIMO", "SÉPTIMA"},
    {"8", "OCTAVO", "OCTAVA"},
    {"9", "NOVENO", "NOVENA"},
    {"10", "DÉCIMO", "DÉCIMA"},
    {"11", "ONCEAVO", "ONCEAVA"},
    {"12", "DOCEAVO", "DOCEAVA"},
    {"100", "CENTÉSIMO", "CENTÉSIMA"},
    {"1000", "MILÉSIMO", "MILÉSIMA"},
    {"10000", "DIEZ MILÉSIMO", "DIEZ MILÉSIMA"},
    {"100000", "CIEN MILÉSIMO", "CIEN MILÉSIMA"},
    {"1000000", "MILLONÉSIMO", "MILLONÉSIMA"},
    {"10000000", "DIEZ MILLONÉSIMO", "DIEZ MILLONÉSIMA"},
    {"100000000", "CIEN MILLONÉSIMO", "CIEN MILLONÉSIMA"},
    {"1000000000", "MIL MILLONÉSIMO", "MIL MILLONÉSIMA"},
    {"10000000000", "DIEZ MIL MILLONÉSIMO", "DIEZ MIL MILLONÉSIMA"},
    {"100000000000", "CIEN MIL MILLONÉSIMO", "CIEN MIL MILLONÉSIMA"},
    {"1000000000000", "BILLONÉSIMO", "BILLONÉSIMA"},
};

// Month names as written in text, in mixed case. Rows 0 to 11 are the full names from Enero to
// Diciembre. Rows 12 to 23 are the three-letter short forms in the same month order, so row i and
// row i + 12 are the same month. A month token's table_index is its row here.
constexpr const char *ES_MONTHS_WRITTEN[ES_MONTH_COUNT] = {
    "Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre", "Noviembre",
    "Diciembre", "Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic",
};

// The spoken name for each written row at the same index. Both Enero (row 0) and Ene (row 12) read
// ENERO, because the second twelve rows repeat the first twelve. Adding a written form means
// adding a spoken row at the same index. ES_MONTH_COUNT must then be raised, and it sizes both
// tables.
constexpr const char *ES_MONTHS_SPOKEN[ES_MONTH_COUNT] = {
    "ENERO", "FEBRERO", "MARZO", "ABRIL", "MAYO", "JUNIO", "JULIO", "AGOSTO", "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE",
    "DICIEMBRE", "ENERO", "FEBRERO", "MARZO", "ABRIL", "MAYO", "JUNIO", "JULIO", "AGOSTO", "SEPTIEMBRE", "OCTUBRE",
    "NOVIEMBRE", "DICIEMBRE",
};

// A table one row short of its count would still compile, its last row
// empty: each must have its last row.
static_assert(ES_UNIT_NAMES[ES_UNIT_COUNT - 1].singular != nullptr, "a row for every unit");
// Testing key alone is enough, because a row left out at the end is value-initialised and every
// pointer in it is null. The gender fields of such a row would be false, the same value as M, so
// they could not reveal a missing row.
static_assert(ES_CURRENCIES[ES_CURRENCY_COUNT - 1].key != nullptr, "a row for every currency");
// Gathers each row's key ($, €, USD and the rest) into one text column, in row order, at compile
// time. Position i of ES_CURRENCY_KEYS is therefore the symbol or code of ES_CURRENCIES row i. An
// index found in this column can be used directly as a row of the currency table, to read its
// names and genders.
constexpr text_column<ES_CURRENCY_COUNT> ES_CURRENCY_KEYS = column_of(ES_CURRENCIES, &es_currency::key);
// In the symbol table this check guards, the third field is true on exactly the rows whose reading
// is a punctuation mark rather than a word. A line break and … read as a period. The brackets, the
// two long dashes and ; read as a comma. The curly quotes read as a plain quote.
static_assert(ES_SYMBOL_WORDS[ES_SYMBOL_COUNT - 1].symbol != nullptr, "a row for every symbol");
// ES_DOMAINS holds bare pointers, so a missing last entry is itself null and the test is on the
// entry, not on a field.
static_assert(ES_DOMAINS[ES_DOMAIN_COUNT - 1] != nullptr, "a row for every domain");
// A missing abbreviation row would leave its written text null, which this catches.
static_assert(ES_ABBREVIATIONS[ES_ABBREVIATION_COUNT - 1].written != nullptr, "a row for every abbreviation");
// A denominator row is tested on its digit text.
static_assert(ES_DENOMINATORS[ES_DENOMINATOR_COUNT - 1].digits != nullptr, "a row for every denominator");
// The two month checks share ES_MONTH_COUNT, so both tables must keep the same 24-row layout. A
// spoken table one row shorter than the written one fails the second check.
static_assert(ES_MONTHS_WRITTEN[ES_MONTH_COUNT - 1] != nullptr, "a row for every written month");
static_assert(ES_MONTHS_SPOKEN[ES_MONTH_COUNT - 1] != nullptr, "a row for every spoken month");
