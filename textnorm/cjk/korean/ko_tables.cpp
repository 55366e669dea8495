// Word tables of the Korean written-to-spoken rules: unit words, symbols,
// letter names, top-level domains and currencies.
#include <string.h>

#include <initializer_list>
#include <string_view>

#include "textnorm/cjk/korean/korean.h"

constexpr const char *KO_UNIT_SYMBOLS[KO_UNIT_COUNT] = {
    "°",   "º",    "°C",  "ºC",  "°F",  "ºF",  "M",   "M2",   "M²",   "M3",  "M³",  "CM",  "CM2", "CM²",
    "CM3", "CM³",  "MM",  "MM2", "MM²", "MM3", "MM³", "KM",   "KM2",  "KM²", "KM3", "KM³", "DM",  "DM2",
    "DM²", "DM3",  "DM³", "FT",  "FT2", "FT²", "FT3", "FT³",  "YD",   "YD2", "YD²", "YD3", "YD³", "MI",
    "MI2", "MI²",  "MI3", "MI³", "G",   "KG",  "MG",  "OZ",   "LB",   "LBS", "L",   "ML",  "GAL", "QT",
    "PT",  "S",    "MIN", "H",   "KB",  "MB",  "GB",  "TB",   "PB",   "EB",  "ZB",  "YB",  "KBPS", "MBPS",
    "HZ",  "MHZ",  "GHZ", "THZ", "KW",  "MW",  "GW",  "TW",   "PW",   "KWH", "MWH", "GWH", "TWH", "PWH",
    "PA",  "KPA",  "V",   "KV",  "RPM", "KCAL", "DB", "RAD"};

constexpr const char *KO_UNIT_WORDS[KO_UNIT_COUNT] = {
    "도",          "도",          "섭씨 도",       "섭씨 도",      "화씨 도",      "화씨 도",
    "미터",        "제곱미터",    "제곱미터",      "세제곱미터",   "세제곱미터",   "센티미터",
    "제곱센티미터", "제곱센티미터", "세제곱센티미터", "세제곱센티미터", "밀리미터",   "제곱밀리미터",
    "제곱밀리미터", "세제곱밀리미터", "세제곱밀리미터", "킬로미터",  "제곱킬로미터", "제곱킬로미터",
    "세제곱킬로미터", "세제곱킬로미터", "데시미터",  "제곱데시미터", "제곱데시미터", "세제곱데시미터",
    "세제곱데시미터", "피트",      "제곱피트",      "제곱피트",     "세제곱피트",   "세제곱피트",
    "야드",        "제곱야드",    "제곱야드",      "세제곱야드",   "세제곱야드",   "마일",
    "제곱마일",    "제곱마일",    "세제곱마일",    "세제곱마일",   "그램",         "킬로그램",
    "밀리그램",    "온스",        "파운드",        "파운드",       "리터",         "밀리리터",
    "갤런",        "쿼트",        "파인트",        "초",           "분",           "시간",
    "킬로바이트",  "메가바이트",  "기가바이트",    "테라바이트",   "페타바이트",   "엑사바이트",
    "제타바이트",  "요타바이트",  "초당 킬로비트", "초당 메가비트", "헤르츠",      "메가헤르츠",
    "기가헤르츠",  "테라헤르츠",  "킬로와트",      "메가와트",     "기가와트",     "테라와트",
    "페타와트",    "킬로와트시",  "메가와트시",    "기가와트시",   "테라와트시",   "페타와트시",
    "파스칼",      "킬로파스칼",  "볼트",          "킬로볼트",     "분당 회전수",  "킬로칼로리",
    "데시벨",      "라디안"};

bool ko_unit_word_splits(int32_t unit) {
    if (unit < 0 || unit >= KO_UNIT_COUNT) return false;
    const char *s = KO_UNIT_SYMBOLS[unit];
    for (const char *w : {"°C", "ºC", "°F", "ºF", "KBPS", "MBPS", "RPM"})
        if (strcmp(s, w) == 0) return true;
    return false;
}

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

constexpr const char *KO_LETTER_NAMES[26] = {"에이", "비",   "시",     "디",   "이",     "에프", "지",
                                             "에이치", "아이", "제이",   "케이", "엘",     "엠",   "엔",
                                             "오",   "피",   "큐",     "알",   "에스",   "티",   "유",
                                             "브이", "더블유", "엑스", "와이", "제트"};

constexpr const char *KO_DOMAINS[KO_DOMAIN_COUNT] = {
    "COM", "ORG", "NET", "CO", "INFO", "BIZ", "ONLINE", "CLUB", "PRO", "SITE", "SHOP", "STORE", "APP",
    "LIVE", "INT", "MIL", "NEWS", "WIKI", "MOBI", "CAT", "CA", "UK", "EDU", "FR", "BR", "RU", "DE",
    "JP", "IT", "AU", "IN", "PL", "NL", "UA", "IR", "CZ", "ES", "IR", "SI", "TR", "VN", "CN", "GR",
    "TK", "TW", "ID", "IO", "XYZ", "ZA", "US", "EU", "MX", "CH", "ME", "IL", "BY", "NZ", "KR", "CZ",
    "RO", "CF", "AR", "MY", "TV", "AT", "BE", "SE", "AL", "CL", "SK", "LY", "CC", "TO", "NO", "AI", "XXX"};

bool ko_domain_spelled(int32_t index) { return index >= 0 && index != KO_DOMAIN_COM && index != KO_DOMAIN_NET; }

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
static_assert(KO_UNIT_SYMBOLS[KO_UNIT_COUNT - 1] != nullptr && KO_UNIT_WORDS[KO_UNIT_COUNT - 1] != nullptr,
              "a symbol and a word for every unit");
static_assert(KO_SYMBOLS[KO_SYMBOL_COUNT - 1].symbol != nullptr, "a row for every symbol");
static_assert(KO_DOMAINS[KO_DOMAIN_COUNT - 1] != nullptr, "a row for every domain");
static_assert(std::string_view(KO_DOMAINS[KO_DOMAIN_COM]) == "COM" &&
                  std::string_view(KO_DOMAINS[KO_DOMAIN_NET]) == "NET",
              "the domains read as words stand in their rows");
static_assert(KO_LETTER_NAMES[25] != nullptr, "a name for every letter A to Z");
static_assert(KO_CURRENCIES[KO_CURRENCY_COUNT - 1].key != nullptr, "a row for every currency");
constexpr text_column<KO_CURRENCY_COUNT> KO_CURRENCY_KEYS = column_of(KO_CURRENCIES, &ko_currency::key);
