// Portuguese written-to-spoken units of measure and amounts of money: unit
// symbols and currencies next to numbers, read by name, singular or plural,
// with the number's gender following a feminine unit or currency.
#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "textnorm/european/portuguese/pt_forward_support.h"
#include "textnorm/language_helpers.h"
#include "textnorm/unit_trie.h"

namespace {

// The number before a unit, a currency or its hundredths agrees with the
// gender of that noun's name.
enum noun_gender : bool { M = false, F = true };

// A row of UNIT_NAMES: the symbol, the singular and plural spoken names, and the gender a number
// before the unit takes. The gender defaults to masculine, so only feminine rows give it.
struct unit_name {
    const char *symbol;  // as the unit trie matches it
    const char *one, *many;
    noun_gender gender = M;
};

// A row for each unit symbol the trie matches, in the trie's order.
constexpr unit_name UNIT_NAMES[] = {
    {"°", "GRAU", "GRAUS"},
    {"°C", "GRAU CELSIUS", "GRAUS CELSIUS"},
    {"°F", "GRAU FAHRENHEIT", "GRAUS FAHRENHEIT"},
// A length unit and its square and cube, each written with 2 and 3 or with
// the superscript.
#define PT_LENGTH(symbol, one, many, square_one, square_many, cube_one, cube_many, gender)                        \
    {symbol, one, many, gender}, {symbol "2", square_one, square_many, gender},                                    \
        {symbol "²", square_one, square_many, gender}, {symbol "3", cube_one, cube_many, gender},                  \
        {symbol "³", cube_one, cube_many, gender}
    PT_LENGTH("M", "METRO", "METROS", "METRO QUADRADO", "METROS QUADRADOS", "METRO CÚBICO", "METROS CÚBICOS", M),
    PT_LENGTH("CM", "CENTÍMETRO", "CENTÍMETROS", "CENTÍMETRO QUADRADO", "CENTÍMETROS QUADRADOS", "CENTÍMETRO CÚBICO",
              "CENTÍMETROS CÚBICOS", M),
    PT_LENGTH("MM", "MILÍMETRO", "MILÍMETROS", "MILÍMETRO QUADRADO", "MILÍMETROS QUADRADOS", "MILÍMETRO CÚBICO",
              "MILÍMETROS CÚBICOS", M),
    PT_LENGTH("KM", "QUILÓMETRO", "QUILÓMETROS", "QUILÓMETRO QUADRADO", "QUILÓMETROS QUADRADOS", "QUILÓMETRO CÚBICO",
              "QUILÓMETROS CÚBICOS", M),
    PT_LENGTH("DM", "DECÍMETRO", "DECÍMETROS", "DECÍMETRO QUADRADO", "DECÍMETROS QUADRADOS", "DECÍMETRO CÚBICO",
              "DECÍMETROS CÚBICOS", M),
    PT_LENGTH("FT", "PÉ", "PÉS", "PÉ QUADRADO", "PÉS QUADRADOS", "PÉ CÚBICO", "PÉS CÚBICOS", M),
    PT_LENGTH("YD", "JARDA", "JARDAS", "JARDA QUADRADA", "JARDAS QUADRADAS", "JARDA CÚBICA", "JARDAS CÚBICAS", F),
    PT_LENGTH("MI", "MILHA", "MILHAS", "MILHA QUADRADA", "MILHAS QUADRADAS", "MILHA CÚBICA", "MILHAS CÚBICAS", F),
#undef PT_LENGTH
    {"G", "GRAMA", "GRAMAS"},
    {"KG", "QUILOGRAMA", "QUILOGRAMAS"},
    {"MG", "MILIGRAMA", "MILIGRAMAS"},
    {"OZ", "ONÇA", "ONÇAS", F},
    {"LB", "LIBRA", "LIBRAS", F},
    {"LBS", "LIBRA", "LIBRAS", F},
    {"L", "LITRO", "LITROS"},
    {"ML", "MILILITRO", "MILILITROS"},
    {"GAL", "GALÃO", "GALÕES"},
    {"QT", "QUARTO", "QUARTOS"},
    {"PT", "PINTA", "PINTAS", F},
    {"S", "SEGUNDO", "SEGUNDOS"},
    {"SEG", "SEGUNDO", "SEGUNDOS"},
    {"MIN", "MINUTO", "MINUTOS"},
    {"H", "HORA", "HORAS", F},
    {"KB", "KILOBYTE", "KILOBYTES"},
    {"MB", "MEGABYTE", "MEGABYTES"},
    {"GB", "GIGABYTE", "GIGABYTES"},
    {"TB", "TERABYTE", "TERABYTES"},
    {"PB", "PETABYTE", "PETABYTES"},
    {"EB", "EXABYTE", "EXABYTES"},
    {"ZB", "ZETTABYTE", "ZETTABYTES"},
    {"YB", "YOTTABYTE", "YOTTABYTES"},
    {"KBPS", "KILOBIT POR SEGUNDO", "KILOBITS POR SEGUNDO"},
    {"MBPS", "MEGABIT POR SEGUNDO", "MEGABITS POR SEGUNDO"},
    {"HZ", "HERTZ", "HERTZ"},
    {"MHZ", "MEGAHERTZ", "MEGAHERTZ"},
    {"GHZ", "GIGAHERTZ", "GIGAHERTZ"},
    {"THZ", "TERAHERTZ", "TERAHERTZ"},
    {"W", "WATT", "WATTS"},
    {"KW", "QUILOWATT", "QUILOWATTS"},
    {"MW", "MEGAWATT", "MEGAWATTS"},
    {"GW", "GIGAWATT", "GIGAWATTS"},
    {"TW", "TERAWATT", "TERAWATTS"},
    {"PW", "PETAWATT", "PETAWATTS"},
    {"KWH", "QUILOWATT HORA", "QUILOWATT HORAS"},
    {"MWH", "MEGAWATT HORA", "MEGAWATT HORAS"},
    {"GWH", "GIGAWATT HORA", "GIGAWATT HORAS"},
    {"TWH", "TERAWATT HORA", "TERAWATT HORAS"},
    {"PWH", "PETAWATT HORA", "PETAWATT HORAS"},
    {"PA", "PASCAL", "PASCALS"},
    {"KPA", "KILOPASCAL", "KILOPASCALS"},
    {"V", "VOLT", "VOLTS"},
    {"KV", "KILOVOLT", "KILOVOLTS"},
    {"RPM", "REVOLUÇÃO POR MINUTO", "REVOLUÇÕES POR MINUTO"},
    {"KCAL", "KILO CALORIA", "KILO CALORIAS"},
    {"DB", "DECIBEL", "DECIBEL"},
    {"RAD", "RADIANO", "RADIANOS"},
    {"mAh", "MILIAMPERE HORAS", "MILIAMPERE HORAS"},
};
// The unit index from unit_of is used directly as a row here, so this table must have exactly
// PT_UNIT_COUNT rows.
static_assert(std::size(UNIT_NAMES) == PT_UNIT_COUNT, "a row for every unit");
// A signed copy of the count, for checking the int32_t table_index, which is -1 when unset.
constexpr int32_t UNIT_COUNT = PT_UNIT_COUNT;

// Bounds-checked; any index out of range counts as masculine.
bool feminine_unit(int32_t i) { return i >= 0 && i < UNIT_COUNT && UNIT_NAMES[i].gender == F; }

}  // namespace

// The symbol column of UNIT_NAMES, built at compile time, in the same row order as UNIT_NAMES.
constexpr text_column<PT_UNIT_COUNT> PT_UNIT_SYMBOLS = column_of(UNIT_NAMES, &unit_name::symbol);

namespace {

// sign is a symbol or a code. There are singular and plural names for the currency and for its
// hundredths, and a gender for the number read before each.
struct currency {
    const char *sign, *one, *many, *minor_one, *minor_many;
    noun_gender gender, minor_gender;
};

// The row index found by currency_prefix is stored in a token's table_index. The "¢" row has empty
// minor names, and pt_verbalise_money then appends no minor name.
constexpr currency CURRENCIES[] = {
    {"$", "DÓLAR", "DÓLARES", "CENTAVO", "CENTAVOS", M, M},
    {"€", "EURO", "EUROS", "CÊNTIMO", "CÊNTIMOS", M, M},
    {"¥", "YUAN", "YUAN", "FEN", "FEN", M, M},
    {"₪", "SHEKEL", "SHEKELS", "AGORA", "AGOROT", M, F},
    {"£", "LIBRA", "LIBRAS", "PENNY", "PENCE", F, M},
    {"₩", "WON", "WONS", "JEON", "JEON", M, M},
    {"₺", "LIRA", "LIRAS", "KURUS", "KURUS", F, M},
    {"₱", "PESO", "PESOS", "CENTAVO", "CENTAVOS", M, M},
    {"₽", "RÚBLO", "RÚBLOS", "KOPEYKA", "KOPEKS", M, M},
    {"฿", "BAHT", "BAHTES", "SATANG", "SATANG", M, M},
    {"₹", "RUPIA", "RUPIAS", "PAISA", "PAISAS", F, F},
    {"¢", "CÊNTIMO", "CÊNTIMOS", "", "", M, M},
    {"USD", "DÓLAR AMERICANO", "DÓLARES AMERICANOS", "CENTAVO", "CENTAVOS", M, M},
    {"EUR", "EURO", "EUROS", "CÊNTIMO", "CÊNTIMOS", M, M},
    {"CAD", "DÓLAR CANADIANO", "DÓLARES CANADIANOS", "CENTAVO", "CENTAVOS", M, M},
    {"JPY", "IENE JAPONÊS", "IENES JAPONESES", "SEN", "SEN", M, M},
    {"GBP", "LIBRA ESTERLINA", "LIBRAS ESTERLINAS", "PENNY", "PENCE", F, M},
    {"AUD", "DÓLAR AUSTRALIANO", "DÓLARES AUSTRALIANOS", "CENTAVO", "CENTAVOS", M, M},
    {"CHF", "FRANCO SUÍÇO", "FRANCOS SUÍÇOS", "CENTAVO", "CENTAVOS", M, M},
    {"CNY", "RENMINBI", "RENMINBI", "FEN", "FEN", M, M},
    {"SEK", "COROA SUECA", "COROAS SUECAS", "ORE", "ORE", F, M},
    {"NZD", "DÓLAR NEO-ZELANDÊS", "DÓLARES NEO-ZELANDESES", "CENTAVO", "CENTAVOS", M, M},
    {"MXN", "PESO MEXICANO", "PESOS MEXICANOS", "CENTAVO", "CENTAVOS", M, M},
    {"SGD", "DÓLAR DE SINGAPURA", "DÓLARES DE SINGAPURA", "CENT", "CENTS", M, M},
    {"HKD", "DÓLAR DE HONG KONG", "DÓLARES DE HONG KONG", "CENT", "CENTS", M, M},
    {"NOK", "COROA NORUEGUESA", "COROAS NORUEGUESAS", "ORE", "ORE", F, M},
    {"KRW", "WON SUL-COREANO", "WONS SUL-COREANOS", "JEON", "JEON", M, M},
    {"TRY", "LIRA TURCA", "LIRAS TURCAS", "KURUS", "KURUS", F, M},
    {"RUB", "RÚBLO RUSSO", "RÚBLOS RUSSOS", "KOPEYKA", "KOPEKS", M, M},
    {"INR", "RUPIA INDIANA", "RUPIAS INDIANAS", "PAISA", "PAISA", F, F},
    {"BRL", "REAL BRASILEIRO", "REAIS BRASILEIROS", "CENTAVO", "CENTAVOS", M, M},
    {"ZAR", "RAND SUL-AFRICANO", "RANDS SUL-AFRICANOS", "CENT", "CENTS", M, M},
    {"DKK", "COROA DINAMARQUESA", "COROAS DINAMARQUESAS", "ORE", "ØRE", F, M},
    {"PLN", "ZLOTY POLACO", "ZLOTYS POLACOS", "GROSZ", "GROSZY", M, M},
    {"THB", "BAHT TAILANDÊS", "BAHTS TAILANDÊSES", "SATANG", "SATANG", M, M},
    {"IDR", "RUPIAH INDONÉSIA", "RUPIAHS INDONÉSIAS", "SEN", "SEN", F, M},
    {"MYR", "RINGGIT MALAIO", "RINGGITS MALAIOS", "SEN", "SEN", M, M},
    {"CZK", "COROA CHECA", "COROAS CHECAS", "HALÉŘ", "HALÉŘ", F, M},
    {"HUF", "FLORIM HÚNGARO", "FLORINS HÚNGAROS", "FILLÉR", "FILLÉR", M, M},
    {"ILS", "SHEKEL ISRAELITA", "SHEKELS ISRAELITAS", "AGORA", "AGOROT", M, F},
    {"ARS", "PESO ARGENTINO", "PESOS ARGENTINOS", "CENTAVO", "CENTAVOS", M, M},
    {"PHP", "PESO FILIPINO", "PESOS FILIPINOS", "CENTAVO", "CENTAVOS", M, M},
    {"CLP", "PESO CHILENO", "PESOS CHILENOS", "CENTAVO", "CENTAVOS", M, M},
    {"COP", "PESO COLOMBIANO", "PESOS COLOMBIANOS", "CENTAVO", "CENTAVOS", M, M},
    {"EGP", "LIBRA EGÍPCIA", "LIBRAS EGÍPCIAS", "PIASTRE", "PIASTRE", F, M},
    {"SAR", "RIYAL SAUDITA", "RIYAIS SAUDITAS", "HALALA", "HALALA", M, F},
    {"AED", "DIRHAM DOS EAU", "DIRHAMS DOS EAU", "FIL", "FILS", M, M},
    {"KWD", "DINAR KUWAITIANO", "DINARES KUWAITIANOS", "FIL", "FILS", M, M},
    {"PKR", "RUPIA PAQUISTANESA", "RUPIAS PAQUISTANESAS", "PAISA", "PAISA", F, F},
    {"BDT", "TAKA DE BANGLADESH", "TAKAS DE BANGLADESH", "POISHA", "POISHA", M, M},
    {"NGN", "NAIRA NIGERIANA", "NAIRAS NIGERIANAS", "KOBO", "KOBO", F, M},
    {"VES", "BOLÍVAR VENEZUELANO", "BOLÍVARES VENEZUELANOS", "CÉNTIMO", "CÉNTIMOS", M, M},
};
// Every table_index read back from a money or currency token is checked against this count before
// it indexes CURRENCIES.
constexpr int32_t CURRENCY_COUNT = (int32_t)std::size(CURRENCIES);
// The currency signs: the sign column of CURRENCIES.
constexpr text_column<std::size(CURRENCIES)> CURRENCY_KEYS = column_of(CURRENCIES, &currency::sign);

// There is no bounds check, so i must be a valid row; callers pass an index that currency_prefix
// or trailing_currency has just found.
int32_t currency_gender(int32_t i) { return CURRENCIES[i].gender == F ? PT_FEMININE : PT_MASCULINE; }

void mark_unit(norm_token *t, int32_t index) {
    t->token_class = PT_CLASS_UNIT;
    t->table_index = index;
}

// Looks the token up and marks it; *found says whether it is a unit.
qx_status_t look_up(const language_analyser *a, norm_token *t, bool *found) {
    int32_t i = -1;
    qx_status_t st = unit_of(a, t->text, &i);
    *found = st == QX_STATUS_SUCCESS && i >= 0;
    if (*found) mark_unit(t, i);
    return st;
}

// Both tokens are looked up; they become units only together.
qx_status_t look_up_pair(const language_analyser *a, norm_token *t, norm_token *p) {
    int32_t i = -1, j = -1;
    qx_status_t st = unit_of(a, t->text, &i);
    // The second lookup runs only if the first succeeded. Both tokens are marked, or neither is.
    if (st == QX_STATUS_SUCCESS) st = unit_of(a, p->text, &j);
    if (st == QX_STATUS_SUCCESS && i >= 0 && j >= 0) {
        mark_unit(t, i);
        mark_unit(p, j);
    }
    return st;
}

// A unit symbol or a unit name, singular or plural, in any case.
qx_status_t names_a_unit(const language_analyser *a, const norm_token *t, bool *yes) {
    *yes = false;
    if (!t) return QX_STATUS_SUCCESS;
    qx_string u;
    // Names are compared in upper case against the name columns, while the symbol is looked up in
    // its written case.
    qx_status_t st = text_upper_copy(t->text, &u);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t i = -1;
    if ((st = unit_of(a, t->text, &i)) != QX_STATUS_SUCCESS) return st;
    *yes = i >= 0;
    // Any singular or plural name matches, so "metros" becomes "METROS" and counts as a unit.
    for (const unit_name &n : UNIT_NAMES) *yes = *yes || u == n.one || u == n.many;
    return QX_STATUS_SUCCESS;
}

// A number glued to a unit (5KM, -3KG): split and tagged. *done: the token
// was handled.
qx_status_t glued_number(language_analyser *a, norm_token *t, token_list *list, bool *done) {
    *done = false;
    const char *s = t->text;
    // An optional leading minus: for "-3KG" the digits start at 1.
    const size_t from = s[0] == '-' ? 1 : 0;
    // The length check comes first, so a lone "-" is never indexed past its end.
    if (strlen(s) < 2 || s[from] < '0' || s[from] > '9') return QX_STATUS_SUCCESS;
    size_t at = from;
    while (s[at] >= '0' && s[at] <= '9') at++;
    // A token of digits only has no unit glued to it.
    if (!s[at]) return QX_STATUS_SUCCESS;
    int32_t index = -1;
    qx_status_t st = unit_of(a, s + at, &index);
    if (st != QX_STATUS_SUCCESS || index < 0) return st;
    *done = true;
    // For "5KM", at = 1: t keeps "5" and the new next token holds "KM". For "-3KG", at = 2 and t
    // keeps "-3".
    if ((st = token_split_at((int32_t)at, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *unit = t->next;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_PT_RETAG_PIECE);
    // A three-digit number piece goes to pt_join_number_groups. A phone-group class left after
    // that is turned back to cardinal, so the unit check below accepts it.
    if (class_in(t, {CLASS_CARDINAL, PT_CLASS_PHONE_GROUP}) && strlen(t->text) == 3) {
        if ((st = pt_join_number_groups(t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_JOIN_DIGIT_GROUPS);
        if (t->token_class == PT_CLASS_PHONE_GROUP) t->token_class = CLASS_CARDINAL;
    }
    // If the number is not cardinal, negative or decimal digits, the unit piece stays split but is
    // not tagged as a unit.
    if (!class_in(t, {CLASS_CARDINAL, CLASS_NEGATIVE, PT_CLASS_DECIMAL_DIGITS})) return QX_STATUS_SUCCESS;
    mark_unit(unit, index);
    // A feminine unit makes the number feminine, e.g. DUAS MILHAS; decimal digits keep their form.
    if (feminine_unit(index) && t->token_class != PT_CLASS_DECIMAL_DIGITS) t->number_form = PT_FEMININE;
    return QX_STATUS_SUCCESS;
}

// A unit pair in one token (KM/H): split at the slash.
qx_status_t unit_pair(language_analyser *a, norm_token *t, token_list *list) {
    const char *s = t->text;
    // Two-byte tokens are never split. The slash search starts at the second byte, so a leading
    // "/" is not taken.
    if (strlen(s) == 2) return QX_STATUS_SUCCESS;
    const char *slash = s[0] ? strchr(s + 1, '/') : nullptr;
    if (!slash) return QX_STATUS_SUCCESS;
    int32_t index = -1;
    qx_status_t st = unit_of(a, slash + 1, &index);
    if (st != QX_STATUS_SUCCESS || index < 0) return st;
    // For "KM/H": the cut at 2 leaves "KM" in t and "/H" in rest.
    if ((st = token_split_at((int32_t)(slash - s), t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    norm_token *rest = t->next;
    if ((st = dispatch_tag(a, t, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_PT_RETAG_PIECE);
    // The unit before the slash is read as rest->prev after re-tagging, because dispatch_tag may
    // have changed what precedes rest.
    norm_token *before = rest->prev;
    if (before->token_class != PT_CLASS_UNIT) {
        bool found = false;
        // If the part before the slash is not a unit, the function returns with the token already
        // split and "/H" untagged.
        if ((st = look_up(a, before, &found)) != QX_STATUS_SUCCESS || !found) return st;
    }
    // The "/" is split off "/H": rest becomes the "per" mark and the token after it becomes the
    // unit H.
    if ((st = token_split_first_byte(rest, list)) != QX_STATUS_SUCCESS) return fail(st, STEP_SPLIT_TOKEN);
    rest->token_class = PT_CLASS_UNIT_PER;
    mark_unit(rest->next, index);
    return QX_STATUS_SUCCESS;
}

// The amount of a money token: its digits and cents ("" when none) with the
// currency and the sign taken off.
void amount_of(const norm_token *t, qx_string *digits, qx_string *cents) {
    qx_string s = t->text;
    // The minus is taken off first, so the sign can be matched at the start: "-€12,50" becomes
    // "€12,50".
    if (!s.empty() && s[0] == '-') s.erase(0, 1);
    const int32_t c = t->table_index;
    if (c >= 0 && c < CURRENCY_COUNT) {
        const qx_string sign = CURRENCIES[c].sign;
        // The sign is stripped from the front or, failing that, from the end: "€12,50" and
        // "12,50€" both become "12,50".
        if (s.compare(0, sign.size(), sign) == 0) s.erase(0, sign.size());
        else if (s.size() >= sign.size() && s.compare(s.size() - sign.size(), sign.size(), sign) == 0)
            s.erase(s.size() - sign.size());
    }
    // For "12,50" this gives digits "12" and cents "50". With no comma, substr(0, npos) keeps the
    // whole text and cents is "".
    const size_t comma = s.find(',');
    *digits = s.substr(0, comma);
    *cents = comma == qx_string::npos ? "" : s.substr(comma + 1);
}

// Where the text, from the first non-digit on, is a currency that ends it:
// its index, else -1 (a currency anywhere else disqualifies the text).
qx_status_t trailing_currency(const char *s, int32_t *index, size_t *at) {
    *index = -1;
    for (const char *p = s; *p;) {
        if (*p >= '0' && *p <= '9') {
            p++;
            continue;
        }
        // For "100EUR", the digits are skipped to p = "EUR", and the currency found there must
        // take up the rest of the text exactly. "5€x" gives -1.
        const int32_t c = currency_prefix(CURRENCY_KEYS, p);
        if (c >= 0) {
            if (strlen(p) != strlen(CURRENCIES[c].sign)) return QX_STATUS_SUCCESS;
            *index = c;
            *at = (size_t)(p - s);
            return QX_STATUS_SUCCESS;
        }
        // Any other character is skipped by its UTF-8 length, so "5,50€" steps over the comma and
        // finds "€" at offset 4.
        const int n = utf8_char_len(p);
        if (n == 0) {
            // A zero length means the byte does not start a UTF-8 character; this is reported as
            // an invalid argument instead of looping forever.
            error_push(&ERR_INVARIANT);
            return fail(QX_STATUS_INVALID_ARGUMENT, STEP_INVALID_CHARACTER);
        }
        p += n;
    }
    return QX_STATUS_SUCCESS;
}

void mark_money(norm_token *t, uint32_t cls, int32_t currency) {
    t->token_class = cls;
    t->table_index = currency;
    // The number's gender follows the currency, so "2£" reads DUAS LIBRAS.
    t->number_form = currency_gender(currency);
}

}  // namespace

namespace {

// Whether the text x is a percent sign, a currency, a unit or the first unit
// of a ratio (km/h).
qx_status_t measure_text(const language_analyser *a, const char *x, bool *measure) {
    const int32_t c = currency_prefix(CURRENCY_KEYS, x);
    // "%" counts as a measure, and so does a text that is exactly a currency sign; a text that
    // only starts with a sign does not.
    if (strcmp(x, "%") == 0 || (c >= 0 && strcmp(x, CURRENCIES[c].sign) == 0)) {
        *measure = true;
        return QX_STATUS_SUCCESS;
    }
    const char *slash = strchr(x, '/');
    int32_t unit = -1;
    // For "KM/H", only "KM" is looked up. If the lookup fails, unit stays -1, so *measure is false
    // and the failing status is returned.
    const qx_status_t st = unit_of(a, slash ? qx_string(x, (size_t)(slash - x)).c_str() : x, &unit);
    *measure = unit >= 0;
    return st;
}

}  // namespace

qx_status_t pt_carries_measure(const language_analyser *a, const norm_token *t, bool *measure) {
    // The shared digits check is given the Portuguese blank test and measure_text as its two
    // predicates.
    return digits_carry_measure(a, t, pt_is_blank, measure_text, measure);
}

qx_status_t pt_tag_unit(language_analyser *a, norm_token *t, token_list *list) {
    qx_status_t st = QX_STATUS_SUCCESS;
    bool found = false;
    // The main unit rules need a weight below 4. The separate "/" rule at the end needs a weight
    // below 2.
    if (pt_tag_weight(t) < 4.0f) {
        norm_token *p = token_prev_word(t);
        // A unit after a number: "5 KM" marks KM, and for a feminine unit the number becomes
        // feminine ("2 LB" reads DUAS LIBRAS).
        if (class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, PT_CLASS_DECIMAL_DIGITS})) {
            int32_t i = -1;
            if ((st = unit_of(a, t->text, &i)) != QX_STATUS_SUCCESS) return st;
            if (i >= 0) {
                mark_unit(t, i);
                if (feminine_unit(i) && p->token_class != PT_CLASS_DECIMAL_DIGITS) p->number_form = PT_FEMININE;
                return QX_STATUS_SUCCESS;
            }
        } else {
            // With blanks on both sides (the previous word has space after, or there is none, and
            // a " " token or a space follows), the token is tried as a unit on its own.
            if ((!p || p->space_after) && (!t->next || text_is(t->next, " ") || t->space_after)) {
                if ((st = look_up(a, t, &found)) != QX_STATUS_SUCCESS || found) return st;
            }
            norm_token *pp = p ? token_prev_word(p) : nullptr;
            // After a plain word, the word and this token become units only if both are units.
            if (class_in(p, {CLASS_WORD})) {
                if ((st = look_up_pair(a, t, p)) != QX_STATUS_SUCCESS || t->token_class == PT_CLASS_UNIT) return st;
            }
            // After a unit one or two words back, for example past a "/", this token is tried as a
            // second unit.
            if (class_in(p, {PT_CLASS_UNIT}) || class_in(pp, {PT_CLASS_UNIT})) {
                if ((st = look_up(a, t, &found)) != QX_STATUS_SUCCESS || found) return st;
            }
            // For a unit, a dot and a unit, both words are tried as units; pt_verbalise_unit then
            // reads the first one in the singular.
            if (class_in(p, {PT_CLASS_URL_DOT}) && class_in(p->prev, {CLASS_WORD})) {
                if ((st = look_up_pair(a, t, p->prev)) != QX_STATUS_SUCCESS || t->token_class == PT_CLASS_UNIT)
                    return st;
            }
        }
        bool done = false;
        if ((st = glued_number(a, t, list, &done)) != QX_STATUS_SUCCESS || done) return st;
        // The pair rule runs only when no glued number handled the token.
        if ((st = unit_pair(a, t, list)) != QX_STATUS_SUCCESS) return st;
    }
    // A "/" written apart between two units (KM / H).
    norm_token *before_word = token_prev_word(t), *after_word = pt_next_word(t);
    // A "/" between two words that each name a unit (by symbol or by full name) becomes the "per"
    // mark, so "metros / segundo" reads METROS POR SEGUNDO.
    if (pt_tag_weight(t) < 2.0f && strcmp(t->text, "/") == 0 && before_word && after_word) {
        bool before = false, after = false;
        if ((st = names_a_unit(a, before_word, &before)) != QX_STATUS_SUCCESS) return st;
        if ((st = names_a_unit(a, after_word, &after)) != QX_STATUS_SUCCESS) return st;
        if (before && after) t->token_class = PT_CLASS_UNIT_PER;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t pt_verbalise_unit(norm_token *t) {
    // Every "per" mark reads POR.
    if (t->token_class == PT_CLASS_UNIT_PER) return set_rendered(t, "POR");
    if (t->token_class != PT_CLASS_UNIT || t->table_index < 0 || t->table_index >= UNIT_COUNT) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    // Only the cardinal text "1" or a "per" mark before the unit gives the singular ("POR HORA");
    // "5 KM" gives QUILÓMETROS, and "1,5" takes the plural.
    const bool one =
        (class_in(p, {CLASS_CARDINAL}) && strcmp(p->text, "1") == 0) || class_in(p, {PT_CLASS_UNIT_PER});
    qx_status_t st = set_rendered(t, one ? UNIT_NAMES[t->table_index].one : UNIT_NAMES[t->table_index].many);
    if (st != QX_STATUS_SUCCESS) return st;
    // The first unit of a pair is read in the singular.
    norm_token *first = nullptr;
    if (class_in(p, {PT_CLASS_UNIT})) first = p;
    else if (class_in(p, {PT_CLASS_URL_DOT}) && class_in(token_prev_word(p), {PT_CLASS_UNIT}))
        first = token_prev_word(p);
    // This overwrites the first unit's own reading with its singular, so the result holds only if
    // that unit was rendered before this one.
    if (first && first->table_index >= 0 && first->table_index < UNIT_COUNT) st = set_rendered(first, UNIT_NAMES[first->table_index].one);
    return st;
}

qx_status_t pt_tag_money(language_analyser *, norm_token *t, token_list *list) {
    // Tokens of weight 5 or more are skipped.
    if (!(pt_tag_weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    const char *s = t->text;
    const bool minus = s[0] == '-';
    const char *body = s + (minus ? 1 : 0);
    // Currency first: $5, USD100, -$5, and a minus with a currency alone.
    const int32_t first = currency_prefix(CURRENCY_KEYS, body);
    if (first >= 0) {
        const char *rest = body + strlen(CURRENCIES[first].sign);
        // "$5" and "USD100" become one money token, carrying the currency row and its gender.
        if (!minus && pt_digits(rest)) {
            mark_money(t, PT_CLASS_MONEY, first);
            return QX_STATUS_SUCCESS;
        }
        // "-$5", and also "-$" with nothing after the sign, become negative money.
        if (minus && (!rest[0] || pt_digits(rest))) {
            mark_money(t, PT_CLASS_NEGATIVE_MONEY, first);
            return QX_STATUS_SUCCESS;
        }
        if (!minus && !rest[0]) {
            // A currency alone: after a number it names the number's currency.
            norm_token *p = token_prev_word(t);
            // For "5 GBP", the previous number takes the currency's gender (DUAS LIBRAS
            // ESTERLINAS); decimal digits are set to masculine.
            t->token_class = PT_CLASS_CURRENCY;
            t->table_index = first;
            if (class_in(p, {CLASS_CARDINAL, CLASS_NEGATIVE, PT_CLASS_DECIMAL_DIGITS}))
                p->number_form = p->token_class != PT_CLASS_DECIMAL_DIGITS ? currency_gender(first) : PT_MASCULINE;
            return QX_STATUS_SUCCESS;
        }
        // A sign followed by anything that is not digits is left untouched.
        return QX_STATUS_SUCCESS;
    }
    // Digits first: 5€, 100EUR, -5€.
    int32_t c = -1;
    size_t at = 0;
    // Only text that starts with a digit is searched for a trailing currency; c stays -1
    // otherwise.
    if (body[0] >= '0' && body[0] <= '9') {
        qx_status_t st = trailing_currency(body, &c, &at);
        if (st != QX_STATUS_SUCCESS) return st;
    }
    // A range glued to its currency (10-20€) is cut into its amounts.
    if (c >= 0 && !minus && is_glued_range_of(body)) return QX_STATUS_SUCCESS;
    if (c >= 0) {
        if (minus) {
            mark_money(t, PT_CLASS_NEGATIVE_MONEY, c);
            return QX_STATUS_SUCCESS;
        }
        norm_token *q = t->prev;
        // After a comma, only a 1- or 2-digit amount is taken as the cents of the number before it
        // ("12" "," "50€"); other lengths are left untagged.
        if (text_is(q, ",") && at != 1 && at != 2) return QX_STATUS_SUCCESS;
        mark_money(t, PT_CLASS_MONEY, c);
        qx_status_t st = QX_STATUS_SUCCESS;
        int may_end = 0;
        if ((st = token_at_boundary(LANG_PT, &pt_class_roles, PT_BOUNDARIES.amount_end, t, ",", &may_end)) !=
            QX_STATUS_SUCCESS)
            return fail(st, STEP_NUMBER_BOUNDARY);
        // A 3-digit amount where token_at_boundary allows an amount end is passed to
        // pt_join_number_groups.
        if (may_end && at == 3) {
            st = pt_join_number_groups(t, list);
            return st == QX_STATUS_SUCCESS ? st : fail(st, STEP_JOIN_DIGIT_GROUPS);
        }
        norm_token *r = q ? q->prev : nullptr;
        // When "12" "," "50€" touch without blanks and "12" is cardinal or negative, the three
        // tokens are replaced by one "12,50€" token.
        if (text_is(q, ",") && !q->space_after && class_in(r, {CLASS_CARDINAL, CLASS_NEGATIVE}) &&
            !r->space_after) {
            const bool negative = r->token_class == CLASS_NEGATIVE;
            const qx_string text = qx_string(r->text) + "," + s;
            norm_token *kept = nullptr;
            // The source text is copied first, because token_span_replace rewrites the span that t
            // belongs to.
            qx_string source = t->source_text;
            if ((st = token_span_replace(list, text.c_str(), source.c_str(), r, t, &kept)) != QX_STATUS_SUCCESS)
                return fail(st, STEP_SPAN_REPLACE);
            // A negative number before the comma makes the joined token negative money
            // ("-12,50€").
            mark_money(kept, negative ? PT_CLASS_NEGATIVE_MONEY : PT_CLASS_MONEY, c);
        }
        return QX_STATUS_SUCCESS;
    }
    // Cents after a currency-first amount: €5 , 50; any decimal part ($3,250),
    // read as a decimal when it is no cents.
    norm_token *q = t->prev;
    norm_token *r = q ? q->prev : nullptr;
    // "€5" "," "50" with no blanks becomes one "€5,50" token, keeping the class and the currency
    // of the first token.
    if (pt_digits(s) && text_is(q, ",") &&
        class_in(r, {PT_CLASS_MONEY, PT_CLASS_NEGATIVE_MONEY}) && !q->space_after && !r->space_after) {
        const uint32_t cls = r->token_class;
        const int32_t c = r->table_index;
        const qx_string text = qx_string(r->text) + "," + s;
        norm_token *kept = nullptr;
        qx_status_t st = token_span_replace(list, text.c_str(), t->source_text, r, t, &kept);
        if (st != QX_STATUS_SUCCESS) return fail(st, STEP_SPAN_REPLACE);
        mark_money(kept, cls, c);
    }
    return QX_STATUS_SUCCESS;
}

// The name of the currency read after the word p.
static const char *currency_after(const norm_token *p, const currency &cur) {
    // The singular is used when there is no word before, when that word is "1", or when it has any
    // character other than digits and "-". "12" and "-1" take the plural.
    bool one = !p || strcmp(p->text, "1") == 0;
    for (const char *c = p ? p->text : ""; *c && !one; c++) one = !((*c >= '0' && *c <= '9') || *c == '-');
    return one ? cur.one : cur.many;
}

// Scale words written after an amount: MIL, and the nouns that take DE
// before what they count (MILHÃO, MIL MILHÕES, BILIÕES, ...).
constexpr money_scale_words PT_MONEY_SCALE_WORDS = money_scale_words{}
    .with_thousand("MIL")
    .with_nouns({"MILHÃO", "MILHÕES", "BILHÃO", "BILHÕES", "BILIÃO", "BILIÕES", "TRILHÃO", "TRILHÕES"})
    .with_of_words({"de", "DE"})
    .with_money_class(PT_CLASS_MONEY)
    .with_negative_money_class(PT_CLASS_NEGATIVE_MONEY)
    .with_upper_copy(text_upper_copy);

// The list of scale words given to PT_AMOUNT, ended by nullptr.
const char *const PT_SCALE_WORDS[] = {"mil", "bilh", "trilh", nullptr};
// The classes that currency_before_amount uses to find an amount written after a separate sign.
constexpr amount_classes PT_AMOUNT = amount_classes{}
    .with_decimal_comma(PT_CLASS_DECIMAL_COMMA)
    .with_decimal_digits(PT_CLASS_DECIMAL_DIGITS)
    .with_currency(PT_CLASS_CURRENCY)
    .with_scale_words(PT_SCALE_WORDS);

qx_status_t pt_verbalise_money(norm_token *t) {
    // A sign before the amount with a blank (€ 12,50) reads after it, as
    // 12,50 € does; the sign itself then reads nothing.
    if (norm_token *sign = currency_before_amount(&PT_AMOUNT, t)) {
        // With a bad currency row, neither the amount nor the sign is changed.
        if (sign->table_index < 0 || sign->table_index >= CURRENCY_COUNT) return QX_STATUS_SUCCESS;
        const currency &cur = CURRENCIES[sign->table_index];
        // The number agrees with the currency's name, as before it.
        qx_status_t st = QX_STATUS_SUCCESS;
        // A cardinal or negative amount is read here with the currency's gender ("£ 2" reads
        // DUAS); other classes keep their reading, and only the name is appended.
        if (t->token_class == CLASS_CARDINAL || t->token_class == CLASS_NEGATIVE) {
            t->number_form = currency_gender(sign->table_index);
            st = t->token_class == CLASS_CARDINAL ? pt_verbalise_cardinal(t) : pt_verbalise_negative(t);
        }
        if (st == QX_STATUS_SUCCESS)
            st = set_rendered(t, qx_string(t->rendered ? t->rendered : "") + " " + currency_after(t, cur));
        // Once the amount carries the name, the sign reads nothing.
        return st == QX_STATUS_SUCCESS ? set_rendered(sign, "") : st;
    }
    const uint32_t cls = t->token_class;
    if (cls == CLASS_WORD) {
        // The last scale word after an amount written with its currency first
        // (€2 MILHÕES) reads that currency: DE EUROS after a noun, EUROS
        // after MIL.
        money_scale kind = MONEY_SCALE_NONE;
        const norm_token *amount = nullptr;
        qx_status_t st = last_scale_after_amount(&PT_MONEY_SCALE_WORDS, t, &kind, &amount);
        if (st != QX_STATUS_SUCCESS || kind == MONEY_SCALE_NONE || amount->table_index < 0 ||
            amount->table_index >= CURRENCY_COUNT)
            return st;
        // For "€2 MILHÕES", the scale noun gains " DE EUROS"; after MIL only " EUROS" is added.
        return set_rendered(t, qx_string(t->rendered ? t->rendered : "") + (kind == MONEY_SCALE_NOUN ? " DE " : " ") +
                             CURRENCIES[amount->table_index].many);
    }
    if (cls == PT_CLASS_CURRENCY) {
        if (t->table_index < 0 || t->table_index >= CURRENCY_COUNT) return QX_STATUS_SUCCESS;
        // After a scale noun the currency takes DE and the plural, as after
        // DE that follows one: 2 MILHÕES DE EUROS.
        const norm_token *p = token_prev_word(t);
        money_scale kind = MONEY_SCALE_NONE, before_de = MONEY_SCALE_NONE;
        qx_status_t st = money_scale_kind(&PT_MONEY_SCALE_WORDS, p, &kind);
        // Past a written "de", the word before it is checked, so "2 MILHÕES DE EUR" reads EUROS
        // without a second DE.
        if (st == QX_STATUS_SUCCESS && p && (strcmp(p->text, "de") == 0 || strcmp(p->text, "DE") == 0))
            st = money_scale_kind(&PT_MONEY_SCALE_WORDS, token_prev_word(p), &before_de);
        if (st != QX_STATUS_SUCCESS) return st;
        const currency &cur = CURRENCIES[t->table_index];
        if (kind != MONEY_SCALE_NONE || before_de != MONEY_SCALE_NONE)
            return set_rendered(t, qx_string(kind == MONEY_SCALE_NOUN ? "DE " : "") + cur.many);
        return set_rendered(t, currency_after(p, cur));
    }
    if ((cls != PT_CLASS_MONEY && cls != PT_CLASS_NEGATIVE_MONEY) || t->table_index < 0 || t->table_index >= CURRENCY_COUNT)
        return QX_STATUS_SUCCESS;
    const currency &cur = CURRENCIES[t->table_index];
    const char *site = cls == PT_CLASS_MONEY ? STEP_MONEY_AMOUNT : STEP_NEGATIVE_MONEY_AMOUNT;
    qx_string digits, cents;
    amount_of(t, &digits, &cents);
    // An amount that is not digits (and, if present, digit cents) reads its text as written.
    if (!pt_digits(digits.c_str()) || (!cents.empty() && !pt_digits(cents.c_str()))) return set_rendered(t, t->text);
    qx_string s = cls == PT_CLASS_NEGATIVE_MONEY ? "MENOS " : "";
    // With its currency first before a scale word (€2 MILHÕES), or with a
    // decimal part that is no cents ($3,2), the amount reads as a number: the
    // scale word, or the currency after the decimal, follows it. Before MIL
    // the number agrees with the currency (DUAS MIL LIBRAS).
    money_scale scale = MONEY_SCALE_NONE, last = MONEY_SCALE_NONE;
    qx_status_t st = scale_words_after_amount(&PT_MONEY_SCALE_WORDS, t, &scale, &last);
    if (st != QX_STATUS_SUCCESS) return st;
    // The amount is read as a number when a scale word follows, or when the decimal part is not 2
    // digits: "$3,2" reads TRÊS VÍRGULA, then the decimal digit by digit, then DÓLARES.
    if (scale != MONEY_SCALE_NONE || (!cents.empty() && cents.size() != 2)) {
        // A decimal, or a noun as the last scale word (DOIS MILHÕES), keeps the number masculine;
        // otherwise the currency's gender applies ("£2 MIL" reads DUAS MIL).
        const int64_t gender = !cents.empty() || last == MONEY_SCALE_NOUN ? PT_MASCULINE : t->number_form;
        if ((st = pt_words(digits, gender, &s)) != QX_STATUS_SUCCESS) return fail(st, site);
        if (!cents.empty()) {
            s += " VÍRGULA ";
            if ((st = pt_words(cents, PT_DIGIT_BY_DIGIT | PT_MASCULINE, &s)) != QX_STATUS_SUCCESS) return fail(st, site);
        }
        // With a scale word, the currency is read by that word (see above), so it is not added
        // here.
        if (scale == MONEY_SCALE_NONE) s += qx_string(" ") + cur.many;
        st = set_rendered(t, s);
        return st == QX_STATUS_SUCCESS ? st : fail(st, site);
    }
    st = pt_words(digits, t->number_form, &s);
    if (st != QX_STATUS_SUCCESS) return fail(st, site);
    s += " ";
    // Only the digits "1" take the singular; for "12,50€" this gives DOZE EUROS followed by the
    // cents.
    s += digits == "1" ? cur.one : cur.many;
    // Cents of "00" are not read. "05" loses its zero, so "£2,01" reads its cents as "1" with the
    // singular PENNY.
    if (!cents.empty() && cents != "00") {
        if (cents.size() > 1 && cents[0] == '0') cents.erase(0, 1);
        s += " E ";
        const int32_t minor_gender = cur.minor_gender == F ? PT_FEMININE : PT_MASCULINE;
        if ((st = pt_words(cents, minor_gender, &s)) != QX_STATUS_SUCCESS) return fail(st, site);
        const char *minor = cents == "1" ? cur.minor_one : cur.minor_many;
        // Empty minor names, as in the "¢" row, add no word after the cents.
        if (minor[0]) {
            s += " ";
            s += minor;
        }
    }
    st = set_rendered(t, s);
    return st == QX_STATUS_SUCCESS ? st : fail(st, site);
}

