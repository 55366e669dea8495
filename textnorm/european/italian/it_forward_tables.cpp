// Word tables of the Italian written-to-spoken rules: symbols, abbreviations,
// unit names, currencies, months, address words and top-level domains.
#include <iterator>

#include "textnorm/european/italian/italian_forward.h"

// Each row holds a written symbol, its spoken reading and a flag. The rows flagged 1 are those
// whose reading is punctuation (a full stop, a comma or a quotation mark) rather than words.
// Longer symbols that begin with one of the single marks listed further down appear before that
// mark. The array is sized by IT_SYMBOL_COUNT, so a missing row leaves an empty last row, which
// the check at the end of the file rejects.
constexpr it_symbol_entry IT_SYMBOLS[IT_SYMBOL_COUNT] = {
    {"\xC2\xB0" "C", "GRADI CELSIUS", 0},
    {"\xC2\xBA" "C", "GRADI CELSIUS MASCHILE", 0},
    {"\xC2\xB0" "F", "GRADI FAHRENHEIT", 0},
    {"\xC2\xBA" "F", "GRADI FAHRENHEIT MASCHILE", 0},
    {"M\xC2\xB2", "METRI QUADRATI", 0},
    {"M\xC2\xB3", "METRI CUBI", 0},
    {"CM\xC2\xB2", "CENTIMETRI QUADRATI", 0},
    {"CM\xC2\xB3", "CENTIMETRI CUBI", 0},
    {"MM\xC2\xB2", "MILLIMETRI QUADRATI", 0},
    {"MM\xC2\xB3", "MILLIMETRI CUBI", 0},
    {"KM\xC2\xB2", "CHILOMETRI QUADRATI", 0},
    {"KM\xC2\xB3", "CHILOMETRI CUBI", 0},
    {"DM\xC2\xB2", "DECIMETRI QUADRATI", 0},
    {"DM\xC2\xB3", "DECIMETRI CUBI", 0},
    {"FT\xC2\xB2", "PIEDI QUADRATI", 0},
    {"FT\xC2\xB3", "PIEDI CUBI", 0},
    {"YD\xC2\xB2", "IARDE QUADRATI", 0},
    {"YD\xC2\xB3", "IARDE CUBI", 0},
    {"MI\xC2\xB2", "MIGLIA QUADRATI", 0},
    {"MI\xC2\xB3", "MIGLIA CUBI", 0},
    {"KBPS", "KILOBIT PER SECONDO", 0},
    {"MBPS", "MEGABIT PER SECONDO", 0},
    {"MHZ", "MEGAHERTZ", 0},
    {"GHZ", "GIGAHERTZ", 0},
    {"RPM", "GIRI AL MINUTO", 0},
    {"KCAL", "CHILOCALORIE", 0},
    {"+", "PI\xC3\x99", 0},
    {"=", "UGUALE", 0},
    {"/", "BARRA", 0},
    {"\xC2\xAA", "A FEMMINILE", 0},
    {"#", "CANCELLETTO", 0},
    {"@", "CHIOCCIOLA", 0},
    {"%", "PER CENTO", 0},
    {"&", "E", 0},
    {"\n", ".", 1},
    {"_", "TRATTINO BASSO", 0},
    {"(", ",", 1},
    {")", ",", 1},
    {"\xC2\xB0", "GRADO", 0},
    {"\xC2\xBA", "GRADO MASCHILE", 0},
    {"\xE2\x80\x94", ",", 1},
    {"\xE2\x80\x95", ",", 1},
    {"\xE2\x80\xA6", ".", 1},
    {"\xE2\x80\x9D", "\"", 1},
    {"\xE2\x80\x9C", "\"", 1},
};

// Pairs of a written abbreviation, in capitals with its dots, and its spoken expansion. Several
// written forms may share one expansion, as N. and NR. both give NUMERO. The table is sized by
// IT_ABBREVIATION_COUNT and its last pair is checked at the end of the file.
constexpr const char *IT_ABBREVIATIONS[IT_ABBREVIATION_COUNT][2] = {
    {"SIG.", "SIGNOR"},        {"SIG.RA", "SIGNORA"},     {"SIG.NA", "SIGNORINA"},
    {"SIGG.", "SIGNOR GIOVANE"}, {"DR.", "DOTTOR"},       {"DOTT.", "DOTTORE"},
    {"DOTT.SSA", "DOTTORESSA"}, {"PROF.", "PROFESSORE"},  {"PROF.SSA", "PROFESSORESSA"},
    {"ECC.", "ECCETERA"},      {"JR.", "JUNIOR"},         {"SR.", "SENIOR"},
    {"N.", "NUMERO"},          {"NR.", "NUMERO"},         {"ES.", "ESEMPIO"},
    {"A.C.", "AVANTI CRISTO"}, {"D.C.", "DOPO CRISTO"},   {"SEC.", "SECOLO"},
};

// SAME2 writes one reading into two adjacent rows, so rows 0 and 1 both read GRADO. Each row it
// writes counts toward IT_UNIT_COUNT, just like a row written out plainly.
#define SAME2(a) a, a
#define SAME3(a) a, a, a
// Row i here and row i of IT_UNIT_PLURAL are the same unit in singular and in plural. A unit must
// therefore be added or removed at the same position in both tables, with SAME2 used the same way.
// Words that do not change, such as KILOBYTE or HERTZ, appear the same in both.
constexpr const char *IT_UNIT_SINGULAR[IT_UNIT_COUNT] = {
    SAME2("GRADO"), SAME2("GRADO CELSIUS"), SAME2("GRADO FAHRENHEIT"),
    "METRO", SAME2("METRO QUADRATO"), SAME2("METRO CUBO"),
    "CENTIMETRO", SAME2("CENTIMETRO QUADRATO"), SAME2("CENTIMETRO CUBO"),
    "MILLIMETRO", SAME2("MILLIMETRO QUADRATO"), SAME2("MILLIMETRO CUBO"),
    "CHILOMETRO", SAME2("CHILOMETRO QUADRATO"), SAME2("CHILOMETRO CUBO"),
    "DECIMETRO", SAME2("DECIMETRO QUADRATO"), SAME2("DECIMETRO CUBO"),
    "PIEDE", SAME2("PIEDE QUADRATO"), SAME2("PIEDE CUBO"),
    "IARDA", SAME2("IARDA QUADRATA"), SAME2("IARDA CUBA"),
    "MIGLIO", SAME2("MIGLIO QUADRATO"), SAME2("MIGLIO CUBO"),
    "GRAMMO", "CHILOGRAMMO", "MILLIGRAMMO", "ONCIA", SAME2("LIBBRA"),
    "LITRO", "MILLILITRO", "GALLONE", "QUARTO", "PINTA",
    "SECONDO", "MINUTO", "ORA",
    "KILOBYTE", "MEGABYTE", "GIGABYTE", "TERABYTE", "PETABYTE", "EXABYTE", "ZETTABYTE", "YOTTABYTE",
    "KILOBIT AL SECONDO", "MEGABIT AL SECONDO",
    "HERTZ", "MEGAHERTZ", "GIGAHERTZ", "TERAHERTZ",
    "KILOWATT", "MEGAWATT", "GIGAWATT", "TERAWATT", "PETAWATT",
    "KILOWATTORA", "MEGAWATTORA", "GIGAWATTORA", "TERAWATTORA", "PETAWATTORA",
    "PASCAL", "KILOPASCAL", "VOLT", "KILOVOLT",
    "GIRI AL MINUTO", "KILOCALORIA", "DECIBEL", "RADIANO",
};
// The plural readings, row for row with IT_UNIT_SINGULAR. The length groups keep the singular
// layout: the plain unit, then two squared rows and two cubed rows.
constexpr const char *IT_UNIT_PLURAL[IT_UNIT_COUNT] = {
    SAME2("GRADI"), SAME2("GRADI CELSIUS"), SAME2("GRADI FAHRENHEIT"),
    "METRI", SAME2("METRI QUADRATI"), SAME2("METRI CUBI"),
    "CENTIMETRI", SAME2("CENTIMETRI QUADRATI"), SAME2("CENTIMETRI CUBI"),
    "MILLIMETRI", SAME2("MILLIMETRI QUADRATI"), SAME2("MILLIMETRI CUBI"),
    "CHILOMETRI", SAME2("CHILOMETRI QUADRATI"), SAME2("CHILOMETRI CUBI"),
    "DECIMETRI", SAME2("DECIMETRI QUADRATI"), SAME2("DECIMETRI CUBI"),
    "PIEDI", SAME2("PIEDI QUADRATI"), SAME2("PIEDI CUBI"),
    "IARDE", SAME2("IARDE QUADRATE"), SAME2("IARDE CUBE"),
    "MIGLIA", SAME2("MIGLIA QUADRATE"), SAME2("MIGLIA CUBI"),
    "GRAMMI", "CHILOGRAMMI", "MILLIGRAMMI", "ONCE", SAME2("LIBBRE"),
    "LITRI", "MILLILITRI", "GALLONI", "QUARTI", "PINTE",
    "SECONDI", "MINUTI", "ORE",
    "KILOBYTE", "MEGABYTE", "GIGABYTE", "TERABYTE", "PETABYTE", "EXABYTE", "ZETTABYTE", "YOTTABYTE",
    "KILOBIT AL SECONDO", "MEGABIT AL SECONDO",
    "HERTZ", "MEGAHERTZ", "GIGAHERTZ", "TERAHERTZ",
    "KILOWATT", "MEGAWATT", "GIGAWATT", "TERAWATT", "PETAWATT",
    "KILOWATTORA", "MEGAWATTORA", "GIGAWATTORA", "TERAWATTORA", "PETAWATTORA",
    "PASCAL", "KILOPASCAL", "VOLT", "KILOVOLT",
    "GIRI AL MINUTO", "KILOCALORIE", "DECIBEL", "RADIANTI",
};
#undef SAME2
#undef SAME3

// Each row gives the written key, either a symbol or a three-letter code, then the main unit in
// singular and plural, then the subunit in singular and plural. The row whose main unit is
// CENTESIMO has empty subunit names. Several keys may share readings: a symbol and its code both
// read EURO. The written column is gathered into IT_CURRENCY_KEYS at the end of the file.
constexpr it_currency_entry IT_CURRENCIES[IT_CURRENCY_COUNT] = {
    {"$", "DOLLARO", "DOLLARI", "CENTESIMO", "CENTESIMI"},
    {"\xE2\x82\xAC", "EURO", "EURO", "CENTESIMO", "CENTESIMI"},
    {"\xC2\xA5", "YUAN", "YUAN", "FEN", "FEN"},
    {"\xE2\x82\xAA", "SHEKEL", "SHEKELIM", "AGOROT", "AGOROT"},
    {"\xC2\xA3", "STERLINA", "STERLINE", "PENNY", "PENCE"},
    {"\xE2\x82\xA9", "WON", "WON", "JEON", "JEON"},
    {"\xE2\x82\xBA", "LIRA", "LIRE", "KURUS", "KURUS"},
    {"\xE2\x82\xB1", "PESO", "PESOS", "CENTAVO", "CENTAVOS"},
    {"\xE2\x82\xBD", "RUBLO", "RUBLI", "KOPEK", "KOPEK"},
    {"\xE0\xB8\xBF", "BAHT", "BAHT", "SATANG", "SATANG"},
    {"\xE2\x82\xB4", "GRIVNIA", "GRIVNIE", "KOPIYKA", "KOPIYKY"},
    {"\xE2\x82\xB9", "RUPIA", "RUPIE", "PAISA", "PAISE"},
    {"\xC2\xA2", "CENTESIMO", "CENTESIMI", "", ""},
    {"USD", "DOLLARO USA", "DOLLARI USA", "CENTESIMO", "CENTESIMI"},
    {"EUR", "EURO", "EURO", "CENTESIMO", "CENTESIMI"},
    {"CAD", "DOLLARO CANADESE", "DOLLARI CANADESI", "CENTESIMO", "CENTESIMI"},
    {"JPY", "YEN GIAPPONESE", "YEN GIAPPONESI", "SEN", "SEN"},
    {"GBP", "STERLINA BRITANNICA", "STERLINE BRITANNICHE", "PENNY", "PENCE"},
    {"AUD", "DOLLARO AUSTRALIANO", "DOLLARI AUSTRALIANI", "CENTESIMO", "CENTESIMI"},
    {"CHF", "FRANCO SVIZZERO", "FRANCHI SVIZZERI", "CENTESIMO", "CENTESIMI"},
    {"CNY", "YUAN CINESE", "YUAN CINESI", "FEN", "FEN"},
    {"SEK", "CORONA SVEDESE", "CORONE SVEDESI", "ORE", "ORE"},
    {"NZD", "DOLLARO NEOZELANDESE", "DOLLARI NEOZELANDESI", "CENTESIMO", "CENTESIMI"},
    {"MXN", "PESO MESSICANO", "PESI MESSICANI", "CENTAVO", "CENTAVOS"},
    {"SGD", "DOLLARO SINGAPOREANO", "DOLLARI SINGAPOREANI", "CENTESIMO", "CENTESIMI"},
    {"HKD", "DOLLARO DI HONG KONG", "DOLLARI DI HONG KONG", "CENTESIMO", "CENTESIMI"},
    {"NOK", "CORONA NORVEGESE", "CORONE NORVEGESI", "ORE", "ORE"},
    {"KRW", "WON COREANO", "WON COREANI", "JEON", "JEON"},
    {"TRY", "LIRA TURCA", "LIRE TURCHE", "KURUS", "KURUS"},
    {"RUB", "RUBLO RUSSO", "RUBLI RUSSI", "KOPEK", "KOPEK"},
    {"INR", "RUPIA INDIANA", "RUPIE INDIANE", "PAISA", "PAISE"},
    {"BRL", "REAL BRASILIANO", "REAIS BRASILIANI", "CENTAVO", "CENTAVOS"},
    {"ZAR", "RAND SUDAFRICANO", "RAND SUDAFRICANI", "CENTESIMO", "CENTESIMI"},
    {"DKK", "CORONA DANESE", "CORONE DANESI", "ORE", "ORE"},
    {"PLN", "ZLOTY POLACCO", "ZLOTY POLACCHI", "GROSZ", "GROSZY"},
    {"THB", "BAHT THAILANDESE", "BAHT THAILANDESI", "SATANG", "SATANG"},
    {"IDR", "RUPIA INDONESIANA", "RUPIE INDONESIANE", "SEN", "SEN"},
    {"MYR", "RINGGIT MALESE", "RINGGIT MALESI", "SEN", "SEN"},
    {"CZK", "CORONA CECA", "CORONE CECHE", "HALER", "HALERE"},
    {"HUF", "FIORINO UNGERESE", "FIORINI UNGERESI", "FILLER", "FILLER"},
    {"ILS", "SHEKEL ISRAELIANO", "SHEKELIM ISRAELIANE", "AGOROT", "AGOROT"},
    {"ARS", "PESO ARGENTINO", "PESI ARGENTINI", "CENTAVO", "CENTAVOS"},
    {"PHP", "PESO FILIPPINO", "PESI FILIPPINI", "SENTIMO", "SENTIMOS"},
    {"CLP", "PESO CILENO", "PESI CILENI", "CENTAVO", "CENTAVOS"},
    {"COP", "PESO COLOMBIANO", "PESI COLOMBIANI", "CENTAVO", "CENTAVOS"},
    {"EGP", "STERLINA EGIZIANA", "STERLINE EGIZIANE", "PIASTRE", "PIASTRE"},
    {"SAR", "RIYAL SAUDITA", "RIAL SAUDITI", "HALALA", "HALALAT"},
    {"AED", "DIRHAM", "DIRHAM", "FILS", "FILS"},
    {"KWD", "DINARO KUWAITANO", "DINARI KUWAITANI", "FILS", "FILS"},
    {"PKR", "RUPIA PAKISTANA", "RUPIE PAKISTANE", "PAISA", "PAISE"},
    {"BDT", "TAKA BANGLADESE", "TAKA BANGLADESI", "POISHA", "POISHA"},
    {"NGN", "NAIRA NIGERIANA", "NAIRE NIGERIANE", "KOBO", "KOBO"},
    {"VES", "BOLIVAR VENEZUELANO", "BOLIVARI VENEZUELANI", "CENTESIMO", "CENTESIMI"},
};

// Month names indexed from zero, so index 0 is GENNAIO and index 11 is DICEMBRE.
constexpr const char *IT_MONTHS[12] = {"GENNAIO", "FEBBRAIO", "MARZO",     "APRILE",  "MAGGIO",   "GIUGNO",
                                   "LUGLIO",  "AGOSTO",   "SETTEMBRE", "OTTOBRE", "NOVEMBRE", "DICEMBRE"};

// Upper-case words of web addresses, exactly four entries as the bound states.
constexpr const char *IT_ADDRESS_WORDS[4] = {"HTTP", "HTTPS", "WWW", "HTML"};

// The first IT_FIRST_SPELLED_DOMAIN rows are read as words, the rest letter
// by letter.
constexpr const char *IT_DOMAINS[IT_DOMAIN_COUNT] = {
    "COM", "ORG", "NET", "CO",   "INFO", "BIZ", "ONLINE", "CLUB", "PRO", "SITE", "SHOP", "STORE", "APP",
    "LIVE", "INT", "MIL", "NEWS", "WIKI", "MOBI", "CAT",
    "CA",  "UK",  "EDU", "FR",   "BR",   "RU",  "DE",     "JP",   "IT",  "AU",   "IN",   "PL",    "NL",
    "UA",  "IR",  "CZ",  "ES",   "IR",   "SI",  "TR",     "VN",   "CN",  "GR",   "TK",   "TW",    "ID",
    "IO",  "XYZ", "ZA",  "US",   "EU",   "MX",  "CH",     "ME",   "IL",  "BY",   "NZ",   "KR",    "CZ",
    "RO",  "CF",  "AR",  "MY",   "TV",   "AT",  "BE",     "SE",   "AL",  "CL",   "SK",   "LY",    "CC",
    "TO",  "NO",  "AI",  "XXX",
};

// A table one row short of its count would still compile, its last row
// empty: each must have its last row.
static_assert(IT_SYMBOLS[IT_SYMBOL_COUNT - 1].symbol != nullptr, "a row for every symbol");
static_assert(IT_ABBREVIATIONS[IT_ABBREVIATION_COUNT - 1][0] != nullptr, "a row for every abbreviation");
static_assert(IT_UNIT_SINGULAR[IT_UNIT_COUNT - 1] != nullptr, "a row for every unit singular");
static_assert(IT_UNIT_PLURAL[IT_UNIT_COUNT - 1] != nullptr, "a row for every unit plural");
static_assert(IT_CURRENCIES[IT_CURRENCY_COUNT - 1].written != nullptr, "a row for every currency");
// Built at compile time from the written field of each currency row. It follows the check that the
// last currency row is filled, so no empty key enters it from a short table.
constexpr text_column<IT_CURRENCY_COUNT> IT_CURRENCY_KEYS = column_of(IT_CURRENCIES, &it_currency_entry::written);
static_assert(IT_MONTHS[std::size(IT_MONTHS) - 1] != nullptr, "a row for every month");
static_assert(IT_ADDRESS_WORDS[std::size(IT_ADDRESS_WORDS) - 1] != nullptr, "a row for every address word");
static_assert(IT_DOMAINS[IT_DOMAIN_COUNT - 1] != nullptr, "a row for every domain");
