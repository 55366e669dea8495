// Word tables of the Japanese written-to-spoken rules.
#include "textnorm/cjk/japanese/ja_forward_tables.h"

#include <string.h>

#include <iterator>

#include "base/containers.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/japanese.h"

// A row for each unit symbol the trie matches, in the trie's order.
constexpr ja_pair JA_UNITS[JA_UNIT_COUNT] = {
    {"°", "ド"},
    {"º", "ド"},
    {"°C", "ド"},
    {"ºC", "ド"},
    {"°F", "カシ"},
    {"ºF", "カシ"},
    {"M", "メートル"},
    {"M2", "ヘイホウメートル"},
    {"M²", "ヘイホウメートル"},
    {"M3", "リッポウメートル"},
    {"M³", "リッポウメートル"},
    {"CM", "センチメートル"},
    {"CM2", "ヘイホウセンチメートル"},
    {"CM²", "ヘイホウセンチメートル"},
    {"CM3", "リッポウセンチメートル"},
    {"CM³", "リッポウセンチメートル"},
    {"MM", "ミリメートル"},
    {"MM2", "ヘイホウミリメートル"},
    {"MM²", "ヘイホウミリメートル"},
    {"MM3", "リッポウミリメートル"},
    {"MM³", "リッポウミリメートル"},
    {"KM", "キロメートル"},
    {"KM2", "ヘイホウキロメートル"},
    {"KM²", "ヘイホウキロメートル"},
    {"KM3", "リッポウキロメートル"},
    {"KM³", "リッポウキロメートル"},
    {"DM", "デシメートル"},
    {"DM2", "ヘイホウデシメートル"},
    {"DM²", "ヘイホウデシメートル"},
    {"DM3", "リッポウデシメートル"},
    {"DM³", "リッポウデシメートル"},
    {"FT", "フィート"},
    {"FT2", "ヘイホウフィート"},
    {"FT²", "ヘイホウフィート"},
    {"FT3", "リッポウフィート"},
    {"FT³", "リッポウフィート"},
    {"YD", "ヤード"},
    {"YD2", "ヘイホウヤード"},
    {"YD²", "ヘイホウヤード"},
    {"YD3", "リッポウヤード"},
    {"YD³", "リッポウヤード"},
    {"MI", "マイル"},
    {"MI2", "ヘイホウマイル"},
    {"MI²", "ヘイホウマイル"},
    {"MI3", "リッポウマイル"},
    {"MI³", "リッポウマイル"},
    {"G", "グラム"},
    {"KG", "キログラム"},
    {"MG", "ミリグラム"},
    {"OZ", "オンス"},
    {"LB", "ポンド"},
    {"LBS", "ポンド"},
    {"L", "リットル"},
    {"ML", "ミリリットル"},
    {"GAL", "ガロン"},
    {"QT", "クォート"},
    {"PT", "パイント"},
    {"S", "ビョウ"},
    {"MIN", "フン"},
    {"H", "ジカン"},
    {"KB", "キロバイト"},
    {"MB", "メガバイト"},
    {"GB", "ギガバイト"},
    {"TB", "テラバイト"},
    {"PB", "ペタバイト"},
    {"EB", "エクサバイト"},
    {"ZB", "ゼタバイト"},
    {"YB", "ヨタバイト"},
    {"KBPS", "キロビーピーエス"},
    {"MBPS", "メガビーピーエス"},
    {"HZ", "ヘルツ"},
    {"MHZ", "メガヘルツ"},
    {"GHZ", "ギガヘルツ"},
    {"THZ", "テラヘルツ"},
    {"KW", "キロワット"},
    {"MW", "メガワット"},
    {"GW", "ギガワット"},
    {"TW", "テラワット"},
    {"PW", "ペタワット"},
    {"KWH", "キロワットジ"},
    {"MWH", "メガワットジ"},
    {"GWH", "ギガワットジ"},
    {"TWH", "テラワットジ"},
    {"PWH", "ペタワットジ"},
    {"PA", "パスカル"},
    {"KPA", "キロパスカル"},
    {"V", "ボルト"},
    {"KV", "キロボルト"},
    {"RPM", "アールピーエム"},
    {"KCAL", "キロカロリー"},
    {"DB", "デシベル"},
    {"RAD", "ラッド"},
    {"MPH", "マイルパーアワー"},
    {"BPS", "ビーピーエス"},
    {"PPM", "ピーピーエム"},
    {"MA", "ミリアンペア"},
    {"MMHG", "ミリメートルエイチジー"},
    {"NM", "ナノメートル"},
    {"CC", "シーシー"},
};

// Returns the reading of the unit at a trie index, or nullptr for any index below zero or at or
// past JA_UNIT_COUNT. For example, index 6 is the seventh row, "M", and gives メートル.
const char *ja_unit_reading(int32_t index) {
    return index >= 0 && index < JA_UNIT_COUNT ? JA_UNITS[index].reading : nullptr;
}

// The third field is 1 only on rows that read as a pause mark (、 or 。), such as brackets, quotes,
// the newline and the ellipsis, and 0 on rows that are spoken as words. Lookup returns the first
// row whose folded symbol matches, so if two symbols fold to the same text, the earlier row wins.
const ja_symbol_word JA_SYMBOL_WORDS[] = {
    {"'", "アポストロフィ", 0}, {"%", "パーセント", 0}, {"&", "アンド", 0}, {"\n", "。", 1},
    {"(", "、", 1},  {")", "、", 1},  {"（", "、", 1}, {"）", "、", 1}, {"【", "、", 1}, {"】", "、", 1},
    {"[", "、", 1},  {"]", "、", 1},  {"［", "、", 1}, {"］", "、", 1}, {"〈", "、", 1}, {"〉", "、", 1},
    {"《", "、", 1}, {"》", "、", 1}, {"「", "、", 1}, {"」", "、", 1}, {"『", "、", 1}, {"』", "、", 1},
    {"〒", "ユウビン", 0}, {"＃", "ハッシュ", 0}, {"_", "アンダーバー", 0}, {"@", "アット", 0},
    {"+", "プラス", 0}, {"=", "イコール", 0}, {"/", "スラッシュ", 0}, {"〃", "どうのじてん", 0},
    {"〄", "ジスマーク", 0}, {"々", "おどりじ", 0}, {"〆", "しめ", 0}, {"〓", "ゲタ", 0},
    {"\"", "ダブルクオーテーション", 0},
    {"〔", "、", 1}, {"〕", "、", 1}, {"〖", "、", 1}, {"〗", "、", 1}, {"〘", "、", 1}, {"〙", "、", 1},
    {"〚", "、", 1}, {"〛", "、", 1}, {"〝", "、", 1}, {"〞", "、", 1}, {"〟", "、", 1},
    {"°C", "ド", 0}, {"ºC", "ド", 0}, {"°F", "ド", 0}, {"ºF", "ド", 0}, {"°", "カシ", 0}, {"º", "カシ", 0},
    {"M²", "ヘイホウメートル", 0}, {"M³", "リッポウメートル", 0}, {"CM²", "ヘイホウセンチメートル", 0},
    {"CM³", "リッポウセンチメートル", 0}, {"MM²", "ヘイホウミリメートル", 0}, {"MM³", "リッポウミリメートル", 0},
    {"KM²", "ヘイホウキロメートル", 0}, {"KM³", "リッポウキロメートル", 0}, {"DM²", "ヘイホウデシメートル", 0},
    {"DM³", "リッポウデシメートル", 0}, {"FT²", "ヘイホウフィート", 0}, {"FT³", "リッポウフィート", 0},
    {"YD²", "ヘイホウヤード", 0}, {"YD³", "リッポウヤード", 0}, {"MI²", "ヘイホウマイル", 0},
    {"MI³", "リッポウマイル", 0}, {"KBPS", "キロビーピーエス", 0}, {"MBPS", "メガビーピーエス", 0},
    {"MHZ", "メガヘルツ", 0}, {"GHZ", "ギガヘルツ", 0}, {"RPM", "アールピーエム", 0},
    {"KCAL", "キロカロリー", 0}, {"〇", "ゼロ", 0}, {"…", "。", 1}, {"”", "、", 1}, {"“", "、", 1},
};
// Taken from the array's size, so adding a row needs no other change here; it bounds the loop that
// folds the symbols and so the index range of the folded entries.
const int32_t JA_SYMBOL_WORD_COUNT = (int32_t)(sizeof JA_SYMBOL_WORDS / sizeof JA_SYMBOL_WORDS[0]);

// Indices 0 to 25 read the letters A to Z in alphabet order, and 26 to 35 read the digits zero to
// nine.
constexpr const char *JA_CHARACTER_NAMES[36] = {
    "エー", "ビー", "シー", "ディー", "イー", "エフ", "ジー", "エイチ", "アイ", "ジェイ", "ケー", "エル",
    "エム", "エヌ", "オー", "ピー", "キュー", "アール", "エス", "ティー", "ユー", "ヴィー", "ダブリュー", "エックス",
    "ワイ", "ゼット", "ゼロ", "イチ", "ニ", "サン", "ヨン", "ゴ", "ロク", "ナナ", "ハチ", "キュウ"};

// Keys are upper-case top-level domain labels without the dot; the static_assert below checks that
// the table fills JA_DOMAIN_COUNT.
constexpr ja_pair JA_DOMAINS[JA_DOMAIN_COUNT] = {
    {"COM", "コム"},   {"ORG", "オーグ"},  {"NET", "ネット"},  {"CO", "コー"},    {"INFO", "インフォ"},
    {"BIZ", "ビズ"},   {"ONLINE", "オンライン"}, {"CLUB", "クラブ"}, {"PRO", "プロ"}, {"SITE", "サイト"},
    {"SHOP", "ショップ"}, {"STORE", "ストア"}, {"APP", "アップ"}, {"LIVE", "ライブ"}, {"INT", "インターナショナル"},
    {"MIL", "ミル"},   {"NEWS", "ニュース"}, {"WIKI", "ウィキ"}, {"MOBI", "モビ"},  {"CAT", "キャット"},
};

// Keys are upper case and keep their periods, including the inner ones in forms such as "E.G." and
// "PH.D.".
constexpr ja_pair JA_ABBREVIATIONS[JA_ABBREVIATION_COUNT] = {
    {"E.G.", "タトエバ"}, {"I.E.", "スナワチ"}, {"ETC.", "ソノタ"}, {"MR.", "ミスター"}, {"MRS.", "ミス"},
    {"MS.", "ミス"}, {"DR.", "ハカセ"}, {"PROF.", "キョージュ"}, {"REV.", "ボクシ"}, {"LTD.", "ユーゲンガイシャ"},
    {"INC.", "カブシキガイシャ"}, {"CO.", "カイシャ"}, {"CORP.", "ホージン"}, {"GOVT.", "セーフ"},
    {"UNIV.", "ダイガク"}, {"DEPT.", "ブモン"}, {"AVE.", "オオドオリー"}, {"ST.", "トオリー"}, {"RD.", "ミチ"},
    {"BLVD.", "オオドオリー"}, {"APT.", "アパート"}, {"BLDG.", "ビル"}, {"HRS.", "ジカン"}, {"MIN.", "フン"},
    {"SEC.", "ビョー"}, {"EST.", "セツリツ"}, {"VIZ.", "スナワチ"}, {"APPROX.", "オオヨソ"}, {"ABBR.", "リャクゴ"},
    {"INST.", "キカン"}, {"VS.", "タイ"}, {"P.S.", "ツイシン"}, {"FIG.", "ズ"}, {"AL.", "ソノタ"},
    {"PP.", "ページ"}, {"CH.", "ショー"}, {"VOL.", "カン"}, {"VOLS.", "カン"}, {"ED.", "ハン"},
    {"REP.", "ダイヒョー"}, {"SEN.", "ジョーインギイン"}, {"GOV.", "チジ"}, {"PRES.", "ダイトーリョー"},
    {"GEN.", "ショーグン"}, {"JR.", "ジュニア"}, {"SR.", "シニア"}, {"LT.", "チューイ"}, {"MT.", "ヤマ"},
    {"INT.", "ナイセン"}, {"EXT.", "ガイセン"}, {"PH.D.", "ハカセゴー"}, {"B.SC.", "リガクシ"},
    {"D.SC.", "リガクハカセ"},
};

// Each row holds a symbol or code, the main unit's reading and the sub-unit's reading. The "¢" row
// has a nullptr sub-unit, so any reader of the third field must allow for null.
constexpr ja_currency JA_CURRENCIES[JA_CURRENCY_COUNT] = {
    {"$", "ドル", "セント"}, {"€", "ユーロ", "セント"}, {"¥", "エン", "せん"}, {"₪", "シェケル", "アグラ"},
    {"£", "ポンド", "ペンス"}, {"₩", "ウォン", "じょん"}, {"₺", "リラ", "クルシュ"}, {"₱", "ペソ", "センタボ"},
    {"₽", "ルーブル", "コペイカ"}, {"฿", "バーツ", "サタン"}, {"₴", "フリヴニャ", "コペイカ"},
    {"₹", "ルピー", "パイセ"}, {"¢", "セント", nullptr}, {"USD", "アメリカドル", "セント"},
    {"EUR", "ユーロ", "セント"}, {"CAD", "カナダドル", "セント"}, {"JPY", "ニホンエン", "せん"},
    {"GBP", "イギリスポンド", "ペンス"}, {"AUD", "オーストラリアドル", "セント"}, {"CHF", "スイスフラン", "ラッペン"},
    {"CNY", "ちゅうごくげん", "フェン"}, {"SEK", "スウェーデンクローナ", "エーレ"},
    {"NZD", "ニュージーランドドル", "セント"}, {"MXN", "メキシコペソ", "センタボ"},
    {"SGD", "シンガポールドル", "セント"}, {"HKD", "ほんこんどる", "セント"}, {"NOK", "ノルウェークローネ", "エーレ"},
    {"KRW", "かんこくうぉん", "じょん"}, {"TRY", "トルコリラ", "クルシュ"}, {"RUB", "ロシアルーブル", "コペイカ"},
    {"INR", "インドルピー", "パイセ"}, {"BRL", "ブラジルレアル", "センタボ"}, {"ZAR", "みなみあふりからんど", "セント"},
    {"DKK", "デンマーククローネ", "エーレ"}, {"PLN", "ポーランドズロチ", "グロシュ"}, {"THB", "タイバーツ", "サタン"},
    {"IDR", "インドネシアルピア", "セン"}, {"MYR", "マレーシアリンギット", "セン"}, {"CZK", "チェココルナ", "ハレール"},
    {"HUF", "ハンガリーフォリント", "フィレール"}, {"ILS", "イスラエルシェケル", "アゴラ"},
    {"ARS", "アルゼンチンペソ", "センタボ"}, {"PHP", "フィリピンペソ", "センティモ"}, {"CLP", "チリペソ", "センタボ"},
    {"COP", "コロンビアペソ", "センタボ"}, {"EGP", "エジプトポンド", "ピアストル"},
    {"SAR", "サウジアラビアリヤル", "ハララ"}, {"AED", "あらぶしゅちょうこくれんぽうでぃるはむ", "フィルス"},
    {"KWD", "クウェートディナール", "フィルス"}, {"PKR", "パキスタンルピー", "パイサ"},
    {"BDT", "バングラデシュタカ", "ポイシャ"}, {"NGN", "ナイジェリアナイラ", "コボ"},
    {"VES", "ベネズエラボリバール", "センティモ"},
};

// Indexed by month minus one: April is index 3 and reads シ.
constexpr const char *JA_MONTH_READINGS[12] = {"イチ", "ニ", "サン", "シ", "ゴ", "ロク",
                                           "シチ", "ハチ", "ク", "ジュー", "ジューイチ", "ジューニ"};

// Indexed by day minus one; each day reading is split into a stem and a counter suffix, which is
// カ, ニチ or タチ by row. For example, day 20 is index 19 and gives ハツ plus カ.
constexpr ja_pair JA_DAY_READINGS[31] = {
    {"ツイ", "タチ"}, {"フツ", "カ"}, {"ミッ", "カ"}, {"ヨッ", "カ"}, {"イツ", "カ"}, {"ムイ", "カ"},
    {"ナノ", "カ"}, {"ヨー", "カ"}, {"ココノ", "カ"}, {"トー", "カ"}, {"ジューイチ", "ニチ"},
    {"ジューニ", "ニチ"}, {"ジューサン", "ニチ"}, {"ジューヨッ", "カ"}, {"ジューゴ", "ニチ"},
    {"ジューロク", "ニチ"}, {"ジューシチ", "ニチ"}, {"ジューハチ", "ニチ"}, {"ジューク", "ニチ"},
    {"ハツ", "カ"}, {"ニジューイチ", "ニチ"}, {"ニジューニ", "ニチ"}, {"ニジューサン", "ニチ"},
    {"ニジューヨッ", "カ"}, {"ニジューゴ", "ニチ"}, {"ニジューロク", "ニチ"}, {"ニジューシチ", "ニチ"},
    {"ニジューハチ", "ニチ"}, {"ニジューク", "ニチ"}, {"サンジュー", "ニチ"}, {"サンジューイチ", "ニチ"},
};

// A table one row short of its count would still compile, its last row
// empty: each must have its last row.
static_assert(JA_CHARACTER_NAMES[std::size(JA_CHARACTER_NAMES) - 1] != nullptr, "a name for every character");
// Missing trailing rows would be zero-filled with a null key, so a non-null last key proves the
// initializer reached JA_UNIT_COUNT.
static_assert(JA_UNITS[JA_UNIT_COUNT - 1].key != nullptr, "a row for every unit");
// The key of each unit row, kept in row order, so a position in this column is also a valid index
// for ja_unit_reading.
constexpr text_column<JA_UNIT_COUNT> JA_UNIT_SYMBOLS = column_of(JA_UNITS, &ja_pair::key);
static_assert(JA_DOMAINS[JA_DOMAIN_COUNT - 1].key != nullptr, "a row for every domain");
static_assert(JA_ABBREVIATIONS[JA_ABBREVIATION_COUNT - 1].key != nullptr, "a row for every abbreviation");
static_assert(JA_CURRENCIES[JA_CURRENCY_COUNT - 1].symbol != nullptr, "a row for every currency");
// Each currency's symbol or code in row order, so a position here indexes JA_CURRENCIES.
constexpr text_column<JA_CURRENCY_COUNT> JA_CURRENCY_KEYS = column_of(JA_CURRENCIES, &ja_currency::symbol);
static_assert(JA_MONTH_READINGS[std::size(JA_MONTH_READINGS) - 1] != nullptr, "a reading for every month");
static_assert(JA_DAY_READINGS[std::size(JA_DAY_READINGS) - 1].key != nullptr, "a reading for every day");

// Finds the row whose symbol equals the text after both sides are folded with fold_fullwidth, so
// full-width and narrow forms can match the same row. *out is set to null first, so every path
// without a match leaves it null. Only an out-of-memory status is passed on; every other outcome
// returns success.
qx_status_t ja_symbol_word_for(const char *text, const ja_symbol_word **out) {
    *out = nullptr;
    // The entries folded once; only the text is folded at each lookup.
    static const qx_vector<qx_string> entries = qx_made_once([] {
        // folded[i] must stay at the same index as JA_SYMBOL_WORDS[i], since the lookup returns
        // the row at the matching index; no row may be skipped or reordered.
        qx_vector<qx_string> folded;
        for (int32_t i = 0; i < JA_SYMBOL_WORD_COUNT; i++) {
            qx_string entry;
            for (const char *p = JA_SYMBOL_WORDS[i].symbol; *p;) {
                // Each symbol is folded one UTF-8 character at a time: n bytes are decoded, the
                // code point is folded, and it is re-encoded into buf.
                const int n = utf8_char_len(p);
                char buf[4];
                // utf8_encode's return value is the byte count appended, so the entry grows only
                // by the bytes of the folded character.
                entry.append(buf, (size_t)utf8_encode(fold_fullwidth_char(utf8_decode(p, n)), buf));
                // Steps by the source character's length n rather than the encoded length, because
                // the folded character may take a different number of bytes.
                p += n;
            }
            folded.push_back(entry);
        }
        return folded;
    });
    // fold_fullwidth allocates the folded copy; it is freed below whether or not a row matched.
    char *folded = nullptr;
    const qx_status_t st = fold_fullwidth(text, &folded);
    // Malformed text is no symbol; a failed allocation is a failure.
    if (st == QX_STATUS_OUT_OF_MEMORY) return st;
    // A failure other than out-of-memory is treated as text that is no symbol: the call returns
    // success with *out still null.
    if (st != QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
    // The loop stops at the first match because the condition checks *out, so the earliest row
    // wins.
    for (size_t i = 0; i < entries.size() && !*out; i++)
        if (entries[i] == folded) *out = &JA_SYMBOL_WORDS[i];
    // Reached after both the match and no-match paths, so the folded copy is freed exactly once on
    // each successful fold.
    mem_free(folded);
    return QX_STATUS_SUCCESS;
}

