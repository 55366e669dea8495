// Word tables of the Korean written-to-spoken rules: unit words, symbols,
// letter names, top-level domains and currencies.
#include <string_view>

#include "textnorm/cjk/korean/korean.h"

namespace {
// WHOLE and SPLIT: whether the unit's word is read whole after the number, or
// split at its blank around it (섭씨 삼십도).
constexpr bool WHOLE = false, SPLIT = true;
}  // namespace

// A row for each unit symbol the trie matches, in the trie's order.
constexpr ko_unit_row KO_UNITS[KO_UNIT_COUNT] = {
    {"°", "도", WHOLE},
    {"º", "도", WHOLE},
    {"°C", "섭씨 도", SPLIT},
    {"ºC", "섭씨 도", SPLIT},
    {"°F", "화씨 도", SPLIT},
    {"ºF", "화씨 도", SPLIT},
    {"M", "미터", WHOLE},
    {"M2", "제곱미터", WHOLE},
    {"M²", "제곱미터", WHOLE},
    {"M3", "세제곱미터", WHOLE},
    {"M³", "세제곱미터", WHOLE},
    {"CM", "센티미터", WHOLE},
    {"CM2", "제곱센티미터", WHOLE},
    {"CM²", "제곱센티미터", WHOLE},
    {"CM3", "세제곱센티미터", WHOLE},
    {"CM³", "세제곱센티미터", WHOLE},
    {"MM", "밀리미터", WHOLE},
    {"MM2", "제곱밀리미터", WHOLE},
    {"MM²", "제곱밀리미터", WHOLE},
    {"MM3", "세제곱밀리미터", WHOLE},
    {"MM³", "세제곱밀리미터", WHOLE},
    {"KM", "킬로미터", WHOLE},
    {"KM2", "제곱킬로미터", WHOLE},
    {"KM²", "제곱킬로미터", WHOLE},
    {"KM3", "세제곱킬로미터", WHOLE},
    {"KM³", "세제곱킬로미터", WHOLE},
    {"DM", "데시미터", WHOLE},
    {"DM2", "제곱데시미터", WHOLE},
    {"DM²", "제곱데시미터", WHOLE},
    {"DM3", "세제곱데시미터", WHOLE},
    {"DM³", "세제곱데시미터", WHOLE},
    {"FT", "피트", WHOLE},
    {"FT2", "제곱피트", WHOLE},
    {"FT²", "제곱피트", WHOLE},
    {"FT3", "세제곱피트", WHOLE},
    {"FT³", "세제곱피트", WHOLE},
    {"YD", "야드", WHOLE},
    {"YD2", "제곱야드", WHOLE},
    {"YD²", "제곱야드", WHOLE},
    {"YD3", "세제곱야드", WHOLE},
    {"YD³", "세제곱야드", WHOLE},
    {"MI", "마일", WHOLE},
    {"MI2", "제곱마일", WHOLE},
    {"MI²", "제곱마일", WHOLE},
    {"MI3", "세제곱마일", WHOLE},
    {"MI³", "세제곱마일", WHOLE},
    {"G", "그램", WHOLE},
    {"KG", "킬로그램", WHOLE},
    {"MG", "밀리그램", WHOLE},
    {"OZ", "온스", WHOLE},
    {"LB", "파운드", WHOLE},
    {"LBS", "파운드", WHOLE},
    {"L", "리터", WHOLE},
    {"ML", "밀리리터", WHOLE},
    {"GAL", "갤런", WHOLE},
    {"QT", "쿼트", WHOLE},
    {"PT", "파인트", WHOLE},
    {"S", "초", WHOLE},
    {"MIN", "분", WHOLE},
    {"H", "시간", WHOLE},
    {"KB", "킬로바이트", WHOLE},
    {"MB", "메가바이트", WHOLE},
    {"GB", "기가바이트", WHOLE},
    {"TB", "테라바이트", WHOLE},
    {"PB", "페타바이트", WHOLE},
    {"EB", "엑사바이트", WHOLE},
    {"ZB", "제타바이트", WHOLE},
    {"YB", "요타바이트", WHOLE},
    {"KBPS", "초당 킬로비트", SPLIT},
    {"MBPS", "초당 메가비트", SPLIT},
    {"HZ", "헤르츠", WHOLE},
    {"MHZ", "메가헤르츠", WHOLE},
    {"GHZ", "기가헤르츠", WHOLE},
    {"THZ", "테라헤르츠", WHOLE},
    {"KW", "킬로와트", WHOLE},
    {"MW", "메가와트", WHOLE},
    {"GW", "기가와트", WHOLE},
    {"TW", "테라와트", WHOLE},
    {"PW", "페타와트", WHOLE},
    {"KWH", "킬로와트시", WHOLE},
    {"MWH", "메가와트시", WHOLE},
    {"GWH", "기가와트시", WHOLE},
    {"TWH", "테라와트시", WHOLE},
    {"PWH", "페타와트시", WHOLE},
    {"PA", "파스칼", WHOLE},
    {"KPA", "킬로파스칼", WHOLE},
    {"V", "볼트", WHOLE},
    {"KV", "킬로볼트", WHOLE},
    {"RPM", "분당 회전수", SPLIT},
    {"KCAL", "킬로칼로리", WHOLE},
    {"DB", "데시벨", WHOLE},
    {"RAD", "라디안", WHOLE},
};

// Out-of-range indexes, including any negative "no unit" value, answer false, so such a unit's
// word is read whole. For example, index 2 (°C, SPLIT) gives true and index 0 (°, WHOLE) gives
// false.
bool ko_unit_word_splits(int32_t unit) { return unit >= 0 && unit < KO_UNIT_COUNT && KO_UNITS[unit].splits; }

// Each row holds a symbol, its spoken word and a flag. The rows flagged true carry a punctuation
// mark ("," or ".") or nullptr in place of a word, as the brackets, dashes and quotes do.
constexpr ko_symbol KO_SYMBOLS[KO_SYMBOL_COUNT] = {
    {"@", "골뱅이", false},   {"%", "퍼센트", false},      {"&", "앤드", false},        {"\n", ".", true},
    {"_", "언더바", false},   {"(", ",", true},            {")", ",", true},            {"°C", "섭씨 도", false},
    {"ºC", "섭씨 도", false}, {"°F", "화씨 도", false},    {"ºF", "화씨 도", false},    {"°", "도", false},
    {"º", "도", false},       {"M²", "제곱미터", false},   {"M³", "세제곱미터", false}, {"CM²", "제곱센티미터", false},
    {"CM³", "세제곱센티미터", false}, {"MM²", "제곱밀리미터", false}, {"MM³", "세제곱밀리미터", false},
    {"KM²", "제곱킬로미터", false},   {"KM³", "세제곱킬로미터", false}, {"DM²", "제곱데시미터", false},
    {"DM³", "세제곱데시미터", false}, {"FT²", "제곱피트", false},     {"FT³", "세제곱피트", false},
    {"YD²", "제곱야드", false},       {"YD³", "세제곱야드", false},   {"MI²", "제곱마일", false},
    {"MI³", "세제곱마일", false},     {"KBPS", "초당 킬로비트", false}, {"MBPS", "초당 메가비트", false},
    {"MHZ", "메가헤르츠", false},     {"GHZ", "기가헤르츠", false},   {"RPM", "분당 회전수", false},
    {"KCAL", "킬로칼로리", false},    {"+", "더하기", false},         {"=", "등호", false},
    {"/", "슬래시", false},           {"#", "샵", false},             {"[", ",", true},
    {"]", ",", true},                 {"—", ",", true},               {";", ",", true},
    {"ㆍ", ",", true},                {"―", ",", true},               {"…", ".", true},
    {"”", nullptr, true},             {"“", nullptr, true}};

// Indexed from A at 0 to Z at 25, so a letter's row is its offset from 'A'.
constexpr const char *KO_LETTER_NAMES[26] = {"에이", "비",   "시",     "디",   "이",     "에프", "지",
                                             "에이치", "아이", "제이",   "케이", "엘",     "엠",   "엔",
                                             "오",   "피",   "큐",     "알",   "에스",   "티",   "유",
                                             "브이", "더블유", "엑스", "와이", "제트"};

// Entries are upper case, and their positions matter: KO_DOMAIN_COM and KO_DOMAIN_NET index into
// this array, and ko_domain_spelled compares against those indexes.
constexpr const char *KO_DOMAINS[KO_DOMAIN_COUNT] = {
    "COM", "ORG", "NET", "CO", "INFO", "BIZ", "ONLINE", "CLUB", "PRO", "SITE", "SHOP", "STORE", "APP",
    "LIVE", "INT", "MIL", "NEWS", "WIKI", "MOBI", "CAT", "CA", "UK", "EDU", "FR", "BR", "RU", "DE",
    "JP", "IT", "AU", "IN", "PL", "NL", "UA", "IR", "CZ", "ES", "IR", "SI", "TR", "VN", "CN", "GR",
    "TK", "TW", "ID", "IO", "XYZ", "ZA", "US", "EU", "MX", "CH", "ME", "IL", "BY", "NZ", "KR", "CZ",
    "RO", "CF", "AR", "MY", "TV", "AT", "BE", "SE", "AL", "CL", "SK", "LY", "CC", "TO", "NO", "AI", "XXX"};

// Only COM and NET are read as words. Every other matched domain is spelled out, which makes
// spelled_out in the rules treat the URL domain token as one to cut character by character in
// ko_finish_tokens. A negative index, meaning no row matched, is never spelled.
bool ko_domain_spelled(int32_t index) { return index >= 0 && index != KO_DOMAIN_COM && index != KO_DOMAIN_NET; }

// Each row holds a key (a sign or an ISO-style code), the main unit's word and the word for its
// smaller unit. Only ¢ has nullptr there, since it has no smaller unit to name.
constexpr ko_currency KO_CURRENCIES[KO_CURRENCY_COUNT] = {
    {"$", "달러", "센트"},
    {"€", "유로", "센트"},
    {"¥", "위안", "펀"},
    {"₪", "세켈", "아고라"},
    {"£", "파운드", "페니"},
    {"₩", "원", "센트"},
    {"₺", "리라", "쿠루스"},
    {"₱", "페소", "센티모"},
    {"₽", "루블", "코페크"},
    {"฿", "바트", "사탕"},
    {"₴", "흐리브냐", "코피이카"},
    {"₹", "루피", "파이사"},
    {"¢", "센트", nullptr},
    {"USD", "미국 달러", "센트"},
    {"EUR", "유로", "센트"},
    {"CAD", "캐나다 달러", "센트"},
    {"JPY", "일본 엔", "센"},
    {"GBP", "영국 파운드", "페니"},
    {"AUD", "호주 달러", "센트"},
    {"CHF", "스위스 프랑", "라펜"},
    {"CNY", "중국 위안", "펀"},
    {"SEK", "스웨덴 크로나", "오레"},
    {"NZD", "뉴질랜드 달러", "센트"},
    {"MXN", "멕시코 페소", "센타보"},
    {"SGD", "싱가포르 달러", "센트"},
    {"HKD", "홍콩 달러", "센트"},
    {"NOK", "노르웨이 크로네", "오레"},
    {"KRW", "한국 원", "센트"},
    {"TRY", "터키 리라", "쿠루스"},
    {"RUB", "러시아 루블", "코페크"},
    {"INR", "인도 루피", "파이사"},
    {"BRL", "브라질 헤알", "센타보"},
    {"ZAR", "남아프리카 랜드", "센트"},
    {"DKK", "덴마크 크로네", "오레"},
    {"PLN", "폴란드 즈워티", "그로시"},
    {"THB", "태국 바트", "사탕"},
    {"IDR", "인도네시아 루피아", "센"},
    {"MYR", "말레이시아 링깃", "센"},
    {"CZK", "체코 코루나", "헬러"},
    {"HUF", "헝가리 포린트", "필러"},
    {"ILS", "이스라엘 세켈", "아고라"},
    {"ARS", "아르헨티나 페소", "센타보"},
    {"PHP", "필리핀 페소", "센티모"},
    {"CLP", "칠레 페소", "센타보"},
    {"COP", "콜롬비아 페소", "센타보"},
    {"EGP", "이집트 파운드", "파이스트르"},
    {"SAR", "사우디 리얄", "할랄라"},
    {"AED", "아랍에미리트 디르함", "필스"},
    {"KWD", "쿠웨이트 디나르", "필스"},
    {"PKR", "파키스탄 루피", "파이사"},
    {"BDT", "방글라데시 타카", "포이샤"},
    {"NGN", "나이지리아 나이라", "코보"},
    {"VES", "베네수엘라 볼리바르", "센티모"},
};

// A table one row short of its count would still compile, its last row
// empty: each must have its last row.
static_assert(KO_UNITS[KO_UNIT_COUNT - 1].symbol != nullptr, "a row for every unit");
// The symbol column is handed to the rules as the unit symbols the trie is built from. A trie
// match index therefore points back into KO_UNITS, and the two must keep the same order.
constexpr text_column<KO_UNIT_COUNT> KO_UNIT_SYMBOLS = column_of(KO_UNITS, &ko_unit_row::symbol);
static_assert(KO_SYMBOLS[KO_SYMBOL_COUNT - 1].symbol != nullptr, "a row for every symbol");
static_assert(KO_DOMAINS[KO_DOMAIN_COUNT - 1] != nullptr, "a row for every domain");
// Moving or renaming either row would break compilation here rather than quietly make COM or NET
// spelled out.
static_assert(std::string_view(KO_DOMAINS[KO_DOMAIN_COM]) == "COM" &&
                  std::string_view(KO_DOMAINS[KO_DOMAIN_NET]) == "NET",
              "the domains read as words stand in their rows");
static_assert(KO_LETTER_NAMES[25] != nullptr, "a name for every letter A to Z");
static_assert(KO_CURRENCIES[KO_CURRENCY_COUNT - 1].key != nullptr, "a row for every currency");
// The key column lets a currency be looked up by its written sign or code, with the row index
// shared with KO_CURRENCIES.
constexpr text_column<KO_CURRENCY_COUNT> KO_CURRENCY_KEYS = column_of(KO_CURRENCIES, &ko_currency::key);

namespace {

// The first syllables of the units' words said after a number and of the
// currencies' words.
constexpr ko_syllable_set measure_word_starts() {
    // Built at compile time from both tables, so adding a unit or currency row updates the set
    // with no other change.
    ko_syllable_set set{};
    // Units contribute the first syllable of the word as ko_unit_word_after_number gives it, not
    // necessarily the raw word in the row, so a split row adds whatever part that function
    // returns.
    for (const ko_unit_row &u : KO_UNITS) set.add_first_of(ko_unit_word_after_number(u));
    // Currency words add their first syllable as written. For example, "미국 달러" adds 미 and "원" adds
    // 원.
    for (const ko_currency &c : KO_CURRENCIES) set.add_first_of(c.word);
    return set;
}
constexpr ko_syllable_set MEASURE_WORD_STARTS = measure_word_starts();

}  // namespace

// True when the text's first syllable is one a unit or currency word may start with. For example,
// "원을" starts with 원 from the ₩ row and so answers true.
bool ko_may_start_measure_word(const char *text) { return MEASURE_WORD_STARTS.holds_first_of(text); }
