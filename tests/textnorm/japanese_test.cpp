// Japanese: kanji numerals, decimals and operator words to written form, and
// written text to katakana readings, through the pipeline and through
// qx-textnorm, fed in every way; number readings; the finish pass; the rules
// at the ends of a token list.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/ja_forward_tables.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "tests/textnorm/normalizer_harness.h"
#include "tests/textnorm/tool_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::word_spans;
using tn_harness::Word;

struct Case {
    const char *input;   // words separated by blanks, fed without blanks between them
    const char *output;  // the text
    const char *words;   // output words as word@first-last (input word positions from 1)
};

// Spoken words in, written text out.
const Case SPOKEN_TO_WRITTEN[] = {
    {"二 十 三", "23", "23@1-3"},
    {"三 百 五 十", "350", "350@1-4"},
    {"五 十 パーセント", "50％", "50％@1-3"},
    {"二 たす 三", "2＋3", "2@1-1 ＋@2-2 3@3-3"},
    // A decimal takes the percent and operator words as a number does.
    {"三 点 五 パーセント", "3.5％", "3@1-1 .@2-2 5％@3-4"},
    {"三 点 五 たす 一", "3.5＋1", "3@1-1 .@2-2 5@3-3 ＋@4-4 1@5-5"},
    {"二 たす 点 五", "2＋.5", "2@1-1 ＋@2-2 .@3-3 5@4-4"},
    {"百", "100", "100@1-1"},
    {"千 百", "1100", "1100@1-2"},
    {"十 一", "11", "11@1-2"},
    {"一 二", "12", "1@1-1 2@2-2"},
    // Two digits that count up by one before a counter or a multiplier are
    // an approximate number, written as said; digits said in a longer row
    // keep their reading.
    {"二三日かかる", "二三日かかる", "二三日かかる@1-1"},
    {"五 六 人 来た", "五六人来た", "五@1-1 六@2-2 人@3-3 来た@4-4"},
    {"一二年前", "一二年前", "一二年前@1-1"},
    {"三四十人", "三四十人", "三四十人@1-1"},
    {"二三百円", "二三百円", "二三百円@1-1"},
    {"十一二歳", "十一二歳", "十一二歳@1-1"},
    {"二十五六人", "二十五六人", "二十五六人@1-1"},
    // ... and so before any word, anywhere in the sentence; before a decimal
    // point or last in the text the digits keep their reading.
    {"五六ページ読んだ", "五六ページ読んだ", "五六ページ読んだ@1-1"},
    {"二三の質問", "二三の質問", "二三の質問@1-1"},
    {"一二位を独占した", "一二位を独占した", "一二位を独占した@1-1"},
    {"年は四十五六だろう", "年は四十五六だろう", "年は四十五六だろう@1-1"},
    {"二三キロ", "二三キロ", "二三キロ@1-1"},
    {"五 六 ページ 読んだ", "五六ページ読んだ", "五@1-1 六@2-2 ページ@3-3 読んだ@4-4"},
    {"二三、", "二三、", "二三、@1-1"},
    {"一 二 点 五", "12.5", "1@1-1 2@2-2 .@3-3 5@4-4"},
    {"質問 は 二 三", "質問は23", "質問@1-1 は@2-2 2@3-3 3@4-4"},
    {"二三四号室", "234号室", "234号室@1-1"},
    // Before a multiplier the two are no approximate number when the number
    // said before them cannot take it (四十二 | 三十一), or digits or a
    // decimal point follow it (二 | 三十七); they are in 千二三百 and 三百五六十.
    // Two numbers said one right after the other are written as said
    // without blanks, their digits would run together, and go out as one
    // word.
    {"四 十 二 三 十 一 点 五 でした", "四十二三十一点五でした",
     "四十二三十一@1-6 点@7-7 五@8-8 でした@9-9"},
    {"五 百 四 十 四 五 十 六 点 一 日", "五百四十四五十六点一日",
     "五百四十四五十六@1-8 点@9-9 一@10-10 日@11-11"},
    {"七 八 十 五 点 九 の", "七八十五点九の", "七八十五@1-4 点@5-5 九@6-6 の@7-7"},
    {"二 三 十 七 人", "二三十七人", "二三十七@1-4 人@5-5"},
    {"二三十七点四", "二三十七点四", "二三十七点四@1-1"},
    {"千二三百円", "千二三百円", "千二三百円@1-1"},
    {"三百五六十人", "三百五六十人", "三百五六十人@1-1"},
    {"四十二三万人", "四十二三万人", "四十二三万人@1-1"},
    {"一二三四日", "1234日", "1234日@1-1"},
    {"〇 三 の 一 二 三 四", "03の1234", "0@1-1 3@2-2 の@3-3 1@4-4 2@5-5 3@6-6 4@7-7"},
    // Two numbers said in a row are never one string of digits: without
    // blanks they are written as said, at the start, in the middle and at
    // the end, before a counter or a mark; lone digits said one at a time
    // stay the digits said, and so do those after them.
    {"十 一 二 十 人", "十一二十人", "十一二十@1-4 人@5-5"},
    {"千 六 百 七 十 七 八 十 五 歳", "千六百七十七八十五歳",
     "千六百七十七八十五@1-9 歳@10-10"},
    {"猫 が 十 一 二 十 匹 いる", "猫が十一二十匹いる", "猫@1-1 が@2-2 十一二十@3-6 匹@7-7 いる@8-8"},
    {"答え は 百 二 百", "答えは百二百", "答え@1-1 は@2-2 百二百@3-5"},
    {"二 十 三 四 、 五", "二十三四、5", "二@1-1 十@2-2 三@3-3 四@4-4 、@5-5 5@6-6"},
    {"十一二", "十一二", "十一二@1-1"},
    {"二 十 三 四 五", "二十三四五", "二十三四五@1-5"},
    {"七 八 九 十", "7八九十", "7@1-1 八九十@2-4"},
    // ... and so pieces and the same text in one word read the same: the
    // numbers before an approximate one are read apart from it.
    {"四 二 三 十 二 三 X", "4二三十二三X", "4@1-1 二三@2-3 十@4-4 二@5-5 三@6-6 X@7-7"},
    {"四二三十二三X", "4二三十二三X", "4二三十二三X@1-1"},
    {"二 三 四 十 五 六 日", "2三四十五六日", "2@1-1 三四@2-3 十@4-4 五@5-5 六@6-6 日@7-7"},
    // A dash written on kana or kanji stays: before a number it is its sign.
    {"-五", "-5", "-5@1-1"},
    {"- 五", "-5", "-@1-1 5@2-2"},
    {"気温 は -五 度", "気温は-5度", "気温@1-1 は@2-2 -5@3-3 度@4-4"},
    {"五 - 三", "5-3", "5@1-1 -@2-2 3@3-3"},
    {"東京-大阪", "東京-大阪", "東京-大阪@1-1"},
    {"零", "0", "0@1-1"},
    // 〇, the zero written among digits, is a zero as 零 is.
    {"〇", "0", "0@1-1"},
    {"二 〇 二 四 年", "2024年", "2@1-1 0@2-2 2@3-3 4@4-4 年@5-5"},
    {"三 点 〇 五", "3.05", "3@1-1 .@2-2 0@3-3 5@4-4"},
    // 〇 written among numerals, one or several, is a zero each time.
    {"二〇〇〇年", "2000年", "2000年@1-1"},
    {"一〇〇円", "100円", "100円@1-1"},
    {"〇〇七", "007", "007@1-1"},
    // The name of a month is its number and 月.
    {"二〇二四年三月十五日", "2024年3月15日", "2024年3月15日@1-1"},
    {"今日 は 三月 です", "今日は3月です", "今日@1-1 は@2-2 3月@3-3 です@4-4"},
    {"十二月", "12月", "12月@1-1"},
    {"正月", "正月", "正月@1-1"},
    // Group words multiply the whole group before them.
    {"百 万", "1000000", "1000000@1-2"},
    {"三 千 万", "30000000", "30000000@1-3"},
    {"一 億 二 千 万", "120000000", "120000000@1-5"},
    {"五 万 三 千", "53000", "53000@1-4"},
    {"万 万", "万万", "万万@1-2"},
    {"三 点 一 四", "3.14", "3@1-1 .@2-2 1@3-3 4@4-4"},
    // A multiplier after the digits of a decimal stays a word.
    {"三 点 七 億 円", "3.7億円", "3@1-1 .@2-2 7@3-3 億@4-4 円@5-5"},
    {"三点七億円", "3.7億円", "3.7億円@1-1"},
    {"三 点 五 兆 円", "3.5兆円", "3@1-1 .@2-2 5@3-3 兆@4-4 円@5-5"},
    {"三 点 一 四 万 人", "3.14万人", "3@1-1 .@2-2 1@3-3 4@4-4 万@5-5 人@6-6"},
    {"零 点 五 千", "0.5千", "0@1-1 .@2-2 5@3-3 千@4-4"},
    // ... and so does a group word after a small multiplier said there.
    {"一 点 五 千 万 円", "1.5千万円", "1@1-1 .@2-2 5@3-3 千@4-4 万@5-5 円@6-6"},
    {"一点五千万円", "1.5千万円", "1.5千万円@1-1"},
    {"二 点 五 千 億", "2.5千億", "2@1-1 .@2-2 5@3-3 千@4-4 億@5-5"},
    // 十, 百 or 千 after the digits that a digit or a smaller multiplier
    // follows starts the next number; one that ends the decimal's
    // multipliers stays a word.
    // Without blanks that next number is as said, after the written decimal.
    {"九 十 五 点 九 十 二 人", "95.9十二人", "95@1-3 .@4-4 9@5-5 十二@6-7 人@8-8"},
    {"三 点 九 十 一 点 三 キロ", "3.9十一点三キロ", "3@1-1 .@2-2 9@3-3 十一@4-5 点@6-6 三@7-7 キロ@8-8"},
    {"四 十 六 点 六 千 三 の", "46.6千三の", "46@1-3 .@4-4 6@5-5 千三@6-7 の@8-8"},
    {"九十五点九十二人", "95.9十二人", "95.9十二人@1-1"},
    {"二 十 点 六 百 十 八 ページ", "20.6百十八ページ", "20@1-2 .@3-3 6@4-4 百十八@5-7 ページ@8-8"},
    {"三 点 五 十 人", "3.5十人", "3@1-1 .@2-2 5@3-3 十@4-4 人@5-5"},
    {"三点五十人", "3.5十人", "3.5十人@1-1"},
    // A multiplier after 数 or 何, which count it by no number, is no
    // number either.
    {"数千人", "数千人", "数千人@1-1"},
    {"数 百 万 円", "数百万円", "数@1-1 百@2-2 万@3-3 円@4-4"},
    {"何 十 人 も", "何十人も", "何@1-1 十@2-2 人@3-3 も@4-4"},
    {"百数十メートル", "100数十メートル", "100数十メートル@1-1"},
    {"人口 は 一 点 二 億 人 です", "人口は1.2億人です", "人口@1-1 は@2-2 1@3-3 .@4-4 2@5-5 億@6-6 人@7-7 です@8-8"},
    {"三 億 円", "300000000円", "300000000@1-2 円@3-3"},
    // Digits already written keep the multiplier written after them.
    {"家賃は8万円です", "家賃は8万円です", "家賃は8万円です@1-1"},
    {"1500万円", "1500万円", "1500万円@1-1"},
    {"3万5000円", "3万5000円", "3万5000円@1-1"},
    {"人口は1億2千万人", "人口は1億2千万人", "人口は1億2千万人@1-1"},
    {"予算は2.5億円", "予算は2.5億円", "予算は2.5億円@1-1"},
    {"8 万 円", "8万円", "8@1-1 万@2-2 円@3-3"},
    {"1兆2000億円の赤字", "1兆2000億円の赤字", "1兆2000億円の赤字@1-1"},
    {"3百万円", "3百万円", "3百万円@1-1"},
    {"８万円", "８万円", "８万円@1-1"},
    {"1 万 二 千 円", "1万2000円", "1@1-1 万@2-2 2000@3-4 円@5-5"},
    {"八 万 円", "80000円", "80000@1-2 円@3-3"},
    {"二 点 ゼロ 五", "2.05", "2@1-1 .@2-2 0@3-3 5@4-4"},
    {"三 点 十", "3点10", "3@1-1 点@2-2 10@3-3"},
    {"たす 三", "たす3", "たす@1-1 3@2-2"},
    {"二 ひく 一 は 一", "2－1＝1", "2@1-1 －@2-2 1@3-3 ＝@4-4 1@5-5"},
    {"二 かける", "2かける", "2@1-1 かける@2-2"},
    {"アンド", "&", "&@1-1"},
    {"猫 アンパサンド 犬", "猫&犬", "猫@1-1 &@2-2 犬@3-3"},
    // A word of numerals is read as the numerals said one at a time are.
    {"三百", "300", "300@1-1"},
    {"二十 三", "23", "23@1-2"},
    // A number ending in 一 keeps it before 番, 部 or 時, which the word
    // analyser reads with the 一 as one word; 一番 and 一部 alone are words.
    {"港区六本木六丁目十一番", "港区六本木6丁目11番", "港区六本木6丁目11番@1-1"},
    {"全二十一部", "全21部", "全21部@1-1"},
    {"百一番", "101番", "101番@1-1"},
    {"二十一番", "21番", "21番@1-1"},
    {"二十一番の人が一番だった", "21番の人が一番だった", "21番の人が一番だった@1-1"},
    {"十 一時", "11時", "11時@1-2"},
    {"全 二 十 一部 を 読んだ", "全21部を読んだ", "全@1-1 21部@2-4 を@5-5 読んだ@6-6"},
    {"千 一番 、", "1001番、", "1001番@1-2 、@3-3"},
    {"一番", "一番", "一番@1-1"},
    {"一部の人", "一部の人", "一部の人@1-1"},
    {"第一部", "第一部", "第一部@1-1"},
    // After 万, 億 or 兆 the word stays whole, after digits written before
    // the multiplier too.
    {"二兆一部X", "2000000000000一部X", "2000000000000一部X@1-1"},
    {"二 万 一部 X", "20000一部X", "20000@1-2 一部@3-3 X@4-4"},
    {"人口 の 三 億 一部 が", "人口の300000000一部が", "人口@1-1 の@2-2 300000000@3-4 一部@5-5 が@6-6"},
    {"2 万 一部 X", "2万一部X", "2@1-1 万@2-2 一部@3-3 X@4-4"},
    {"2万一部X", "2万一部X", "2万一部X@1-1"},
    // ... whatever follows it, where the analyser cuts it in two too; the 一
    // of other words still goes on the number.
    {"億 一番 です", "100000000一番です", "100000000@1-1 一番@2-2 です@3-3"},
    {"万 一時 に", "10000一時に", "10000@1-1 一時@2-2 に@3-3"},
    {"二万一番の選手", "20000一番の選手", "20000一番の選手@1-1"},
    {"兆 一番 の 三", "1000000000000一番の3", "1000000000000@1-1 一番@2-2 の@3-3 3@4-4"},
    {"2 万 一番 です", "2万一番です", "2@1-1 万@2-2 一番@3-3 です@4-4"},
    {"二 万 一 人 に", "20001人に", "20001@1-3 人@4-4 に@5-5"},
    {"二万一時間", "20001時間", "20001時間@1-1"},
    {"万 一 番目 を 読んだ", "10001番目を読んだ", "10001@1-2 番目@3-3 を@4-4 読んだ@5-5"},
    // Any other word that starts with 一 after 万, 億 or 兆 reads as the whole
    // text does, however many words follow it: the 一 goes on the number
    // where the analyser cuts it off the word (二万一部分: 二 万 一 部分).
    {"二万一部分の選手", "20001部分の選手", "20001部分の選手@1-1"},
    {"二万 一部分 の", "20001部分の", "20001部分@1-2 の@3-3"},
    {"二万 一部分 の 選手", "20001部分の選手", "20001部分@1-2 の@3-3 選手@4-4"},
    {"三 億 一部分 が 二 十", "300000001部分が20", "300000001部分@1-3 が@4-4 20@5-6"},
    {"兆 一部分 の 人 も", "1000000000001部分の人も", "1000000000001部分@1-2 の@3-3 人@4-4 も@5-5"},
    {"約 千 万 一気 また 二 十 行く", "約10000001気また20行く", "約@1-1 10000001気@2-4 また@5-5 20@6-7 行く@8-8"},
    {"百 億 一 家 X 2 を", "10000000000一家X2を", "10000000000@1-2 一家@3-4 X2@5-6 を@7-7"},
    {"二万 一緒 に 行く", "20000一緒に行く", "20000@1-1 一緒@2-2 に@3-3 行く@4-4"},
    {"二 十 一部分 の 選手", "21部分の選手", "21部分@1-3 の@4-4 選手@5-5"},
    // Words before such a number read as the whole text does, those that
    // follow other numerals too (三十一一気, 五九州), fed as words or pieces.
    {"三十一 一気 三 八十六兆 一方", "三十一一気三八十六兆一方", "三十一一気@1-2 三八十六兆@3-4 一方@5-5"},
    {"四百一 一番 二万 九十九億九千六百七十四万 一つ", "四百一一番二万九十九億九千六百七十四万一つ",
     "四百一一番@1-2 二万九十九億九千六百七十四万@3-4 一つ@5-5"},
    {"一 一番 九十一億七千九百二十二万 一方", "11番9179220000一方", "1@1-1 1番@2-2 9179220000@3-3 一方@4-4"},
    {"五 九州 九十一億七千九百二十二万 一部分", "59州9179220001部分", "5@1-1 9州@2-2 9179220001部分@3-4"},
    {"七千 十分 二万 八十六兆 一部分", "7010分二万八十六兆一部分", "7010分@1-2 二万八十六兆一部分@3-5"},
    {"三十 一 一気三 八 十六兆一 方", "三十一一気三八十六兆一方", "三十一一気三八十六兆@1-5 一方@6-6"},
    {"三十二五 日 三三億 一番 に", "三十二五日三三億一番に", "三十二五@1-1 日@2-2 三三億@3-3 一番@4-4 に@5-5"},
    {"今日 は 三 日 です 。", "今日は3日です。", "今日@1-1 は@2-2 3@3-3 日@4-4 です@5-5 。@6-6"},
    {"abc", "abc", "abc@1-1"},
    // The text goes out as it was said: middle dots and full-width forms stay.
    {"テレビ ・ ゲーム", "テレビ・ゲーム", "テレビ@1-1 ・@2-2 ゲーム@3-3"},
    {"ＡＢＣ", "ＡＢＣ", "ＡＢＣ@1-1"},
};

// Written text in, spoken readings out.
const Case WRITTEN_TO_SPOKEN[] = {
    {"0", "ゼロ", nullptr},
    {"7", "ナナ", nullptr},
    {"10", "ジュー", nullptr},
    {"15", "ジューゴ", nullptr},
    {"100", "ヒャク", nullptr},
    {"101", "ヒャクイチ", nullptr},
    {"1000", "セン", nullptr},
    {"2000", "ニセン", nullptr},
    {"12345", "イチマンニセンサンヒャクヨンジューゴ", nullptr},
    {"300", "サンヒャク", nullptr},
    {"10000", "イチマン", nullptr},
    {"100000000", "イチオク", nullptr},
    {"100010000", "イチオクイチマン", nullptr},
    {"1234567890123456", "イチニサンヨンゴロクナナハチキューゼロイチニサンヨンゴロク", nullptr},
    {"010", "ゼロイチゼロ", nullptr},
    {"1,234,567", "ヒャクニジューサンマンヨンセンゴヒャクロクジューナナ", nullptr},
    {"-5", "マイナスゴ", nullptr},
    {"1-3", "イチカラサン", nullptr},
    {"1~3", "イチカラサン", nullptr},
    // A tilde at an end of a word is kept as written, not dropped.
    {"~5", "~ゴ", "~ゴ@1-1"},
    {"5~", "ゴ~", nullptr},
    // A dash between numbers that carry a counter, currency or percent is a
    // range too, also written on them.
    {"9時 - 17時", "キュー時カラジューナナ時", nullptr},
    {"9時-17時", "キュー時カラジューナナ時", nullptr},
    {"1,000円 - 2,000円", "セン円カラニセン円", nullptr},
    {"20% - 30%", "ニジューパーセントカラサンジューパーセント", nullptr},
    {"3時間-4時間", "サン時間カラヨン時間", nullptr},
    {"5-10km", "ゴカラジューキロメートル", nullptr},
    {"5kg-10kg", "ゴキログラムカラジューキログラム", nullptr},
    {"5 - 10 km", "ゴカラジューキロメートル", nullptr},
    {"3~5kg", "サンカラゴキログラム", nullptr},
    {"5〜10km", "ゴカラジューキロメートル", nullptr},
    {"10%-20%", "ジューパーセントカラニジューパーセント", nullptr},
    {"1,000円-2,000円", "セン円カラニセン円", nullptr},
    // Multiplication and division signs between numbers; a cross as a mark
    // stays.
    {"8 ÷ 2 = 4", "ハチワルニイコールヨン", nullptr},
    {"5×3", "ゴカケルサン", nullptr},
    {"○×クイズ", "○×クイズ", nullptr},
    {"3.14", "サンテンイチヨン", nullptr},
    {"3/4", "サンワルヨン", nullptr},
    {"5km", "ゴキロメートル", "ゴキロメートル@1-1"},
    {"5 kg", "ゴキログラム", nullptr},
    {"5km/h", "ゴキロメートルマイジカン", nullptr},
    {"5kW-h", "ゴキロワットジカン", nullptr},
    {"10:30", "ジュージサンジュープン", nullptr},
    {"10:30:05", "ジュージサンジュープンゴビョウ", nullptr},
    {"10:00", "ジュージ", nullptr},
    {"10 PM", "ゴゴジュージ", nullptr},
    {"9:15 am", "ゴゼンキュージジューゴプン", nullptr},
    // Without blanks the words are one written word, 7p.m., read as the
    // hour and its AM/PM word however the decoder cut it.
    {"7 p.m.", "ゴゴナナジ", nullptr},
    {"7pm", "ゴゴナナジ", "ゴゴナナジ@1-1"},
    {"10:30pm", "ゴゴジュージサンジュープン", nullptr},
    {"5月", "ゴガツ", "ゴガツ@1-1"},
    {"5月 5月", "ゴガツゴガツ", "ゴガツ@1-1 ゴガツ@2-2"},
    {"1日", "ツイタチ", nullptr},
    {"20日", "ハツカ", nullptr},
    // A word mixing Japanese and digits is cut into words, so 日 after 20 is
    // the day's counter; the whole reading is the word's output word.
    {"今日は5月20日です", "今日はゴガツハツカです", "今日はゴガツハツカです@1-1"},
    {"20日です 猫", "ハツカです猫", "ハツカです@1-1 猫@2-2"},
    {"2024年", "ニセンニジューヨンネン", nullptr},
    // Kanji numerals are written as they are, and so is 〇 among them; alone
    // it is a sign.
    {"二〇二四年", "二〇二四年", "二〇二四年@1-1"},
    {"〇〇七", "〇〇七", nullptr},
    {"〇", "ゼロ", nullptr},
    {"〇〇", "ゼロゼロ", nullptr},
    {"2024-05-01", "ニセンニジューヨンネンゴガツツイタチ", "ニセンニジューヨンネンゴガツツイタチ@1-1"},
    {"2024. 05. 01", "ニセンニジューヨンネンゴガツツイタチ", "ニセンニジューヨンネンゴガツツイタチ@1-3"},
    {"E.G.", "タトエバ", nullptr},
    {"2000BC", "ニセンビーシー", nullptr},
    {"$5.25", "ゴドルニジューゴセント", nullptr},
    {"$3.00", "サンドル", nullptr},
    // The full-width yen sign is the yen sign.
    {"￥1000", "センエン", nullptr},
    // A currency after digit groups reads the whole amount.
    {"1,000¥", "センエン", nullptr},
    {"1,000₩", "センウォン", nullptr},
    {"12,345,678¥", "センニヒャクサンジューヨンマンゴセンロクヒャクナナジューハチエン",
     nullptr},
    {"1000￥", "センエン", nullptr},
    {"￥1,000,000", "ヒャクマンエン", nullptr},
    {"5 USD", "ゴアメリカドル", nullptr},
    {"（", "、", nullptr},
    {"ABC", "エービーシー", nullptr},
    {"A.", "エー", nullptr},
    {"www.example.com", "ダブリューダブリューダブリュードットイーエックスエーエムピーエルイードットコム", nullptr},
    {"090-1234-5678", "ゼロキューゼロ、イチニサンヨン、ゴロクナナハチ", nullptr},
    {"(031)", "、ゼロサンイチ、", nullptr},
    // A number in digit groups reads whole in any brackets or quotation
    // marks.
    {"(1,234,567)", "、ヒャクニジューサンマンヨンセンゴヒャクロクジューナナ、", nullptr},
    {"[1,234,567]", "、ヒャクニジューサンマンヨンセンゴヒャクロクジューナナ、", nullptr},
    {"［1,234,567］", "、ヒャクニジューサンマンヨンセンゴヒャクロクジューナナ、", nullptr},
    {"「1,234,567」", "、ヒャクニジューサンマンヨンセンゴヒャクロクジューナナ、", nullptr},
    {"『5,000』", "、ゴセン、", nullptr},
    {"【5,000】", "、ゴセン、", nullptr},
    {"《5,000》", "、ゴセン、", nullptr},
    {"〈5,000〉", "、ゴセン、", nullptr},
    {"\xE2\x80\x9C" "5,000" "\xE2\x80\x9D", "、ゴセン、", nullptr},
    {"\"5,000\"", "ダブルクオーテーションゴセンダブルクオーテーション", nullptr},
    {"人口は[1,234,567]人です。", "人口は、ヒャクニジューサンマンヨンセンゴヒャクロクジューナナ、人です。", nullptr},
    // After a country code ("+" written on the digits) the groups are read
    // digit by digit; a "+" between numbers is a sum.
    {"+81 3 1234 5678", "プラスハチイチサンイチニサンヨンゴロクナナハチ",
     "プラスハチイチサンイチニサンヨンゴロクナナハチ@1-4"},
    {"10+20", "ジュープラスニジュー", nullptr},
    // A plus sign before a number that a decimal part, a percent sign, a unit
    // or a currency follows is a sign: the number reads as a number.
    {"株価は+3.5%上昇", "株価はプラスサンテンゴパーセント上昇", nullptr},
    {"+12%", "プラスジューニパーセント", nullptr},
    {"+5km", "プラスゴキロメートル", nullptr},
    {"+5USD", "プラスゴアメリカドル", nullptr},
    // The same with the number in digit groups: what follows the last group
    // decides.
    {"利益は+5,000円増えた。", "利益はプラスゴセン円増えた。", nullptr},
    {"+1,500km", "プラスセンゴヒャクキロメートル", nullptr},
    {"+2,500%", "プラスニセンゴヒャクパーセント", nullptr},
    {"+1,234.5%", "プラスセンニヒャクサンジューヨンテンゴパーセント", nullptr},
    {"+1,000°C", "プラスセンド", nullptr},
    {"+5,000,000kg", "プラスゴヒャクマンキログラム", nullptr},
    {"2,500%", "ニセンゴヒャクパーセント", nullptr},
    {"1,000°C", "センド", nullptr},
    // A counter is a measure too: the number it counts is signed.
    {"+1,000人", "プラスセン人", nullptr},
    {"会員+10人", "会員プラスジュー人", nullptr},
    {"+10歳", "プラスジュー歳", nullptr},
    // A range keeps the minus signs of its numbers.
    {"気温は-5~10度です。", "気温はマイナスゴカラジュー度です。", nullptr},
    {"-5~-10°C", "マイナスゴカラマイナスジュード", nullptr},
    {"5~-10", "ゴカラマイナスジュー", nullptr},
    {"-5-10", "マイナスゴカラジュー", nullptr},
    {"-5~10%", "マイナスゴカラジューパーセント", nullptr},
    // A number with letters no unit reads after it: the number reads as a
    // number, the letters as they read alone.
    {"3.5t", "サンテンゴティー", nullptr},
    {"5,000mAh", "ゴセンエムエーエイチ", nullptr},
    {"容量は5,000mAhです", "容量はゴセンエムエーエイチです", nullptr},
    {"1080p", "センハチジューピー", nullptr},
    {"505W。", "ゴヒャクゴダブリュー。", nullptr},
    {"3.5W.", "サンテンゴダブリュー。", nullptr},
    // After an area code the groups are read digit by digit, also after a
    // code of two digits starting with 0 cut at its brackets, and after a
    // dash there (no sign, no range); a bracketed number without the 0
    // starts no telephone number.
    {"(031) 123-4567", "、ゼロサンイチ、イチニサン、ヨンゴロクナナ", nullptr},
    {"(03) 1234-5678", "、ゼロサン、イチニサンヨン、ゴロクナナハチ", nullptr},
    {"(03)-1234-5678", "、ゼロサン、イチニサンヨン、ゴロクナナハチ", nullptr},
    {"電話は(03)-1234-5678です", "電話は、ゼロサン、イチニサンヨン、ゴロクナナハチです", nullptr},
    {"(1) 3-5人", "、イチ、サンカラゴ人", nullptr},
    {"@", "アット", nullptr},
    // The ASCII number sign reads as its full-width form; a character no rule
    // reads is said as written, never lost nor refused.
    {"#42", "ハッシュヨンジューニ", nullptr},
    {"＃42", "ハッシュヨンジューニ", nullptr},
    {"é", "é", nullptr},
    {"é-x", "éエックス", nullptr},
    {"こんにちは 世界", "こんにちは世界", nullptr},
    {"今日は!", "今日は！", nullptr},
    {"１２", "ジューニ", nullptr},
    {"・", "", nullptr},
};

// Words of a line; word k (from 1) spans k .. k + 0.5.
std::vector<Word> words_of(const std::string &line) {
    std::vector<Word> out;
    for (const Word &w : tn_harness::words_of(line)) out.push_back({w.text, w.start, w.end, w.confidence});
    return out;
}

Result normalise_words(const std::vector<Word> &words, bool forward, const std::vector<size_t> &steps) {
    Normalizer n("ja", false);
    EXPECT_EQ(n.status(), QX_STATUS_SUCCESS);
    if (forward) n.pipeline()->mode = 0;
    return n.run(words, steps);
}

Result normalise(const char *line, bool forward, const std::vector<size_t> &steps) {
    return normalise_words(words_of(line), forward, steps);
}

// Each case through a normaliser that writes blanks between the words, fed
// at once, a word a step and cut in two at every word: the text and the
// output words of the case each time.
void check_fed_every_way_with_blanks(const Case *cases, size_t count, bool forward) {
    Normalizer n("ja");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    if (forward) n.pipeline()->mode = 0;
    for (size_t i = 0; i < count; i++) {
        const Case &c = cases[i];
        const std::vector<Word> words = words_of(c.input);
        for (const auto &steps : tn_harness::feeds(words.size())) {
            const Result r = n.run(words, steps);
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << c.input;
            EXPECT_EQ(r.text, c.output) << c.input << " in " << steps.size() << " steps";
            EXPECT_EQ(word_spans(r), c.words) << c.input << " in " << steps.size() << " steps";
        }
    }
}

TEST(JapaneseSpokenToWritten, TableThroughThePipeline) {
    for (const Case &c : SPOKEN_TO_WRITTEN) {
        const Result r = normalise(c.input, false, {});
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << c.input;
        EXPECT_EQ(r.text, c.output) << c.input;
        EXPECT_EQ(word_spans(r), c.words) << c.input;
    }
}

TEST(JapaneseWrittenToSpoken, TableThroughThePipeline) {
    for (const Case &c : WRITTEN_TO_SPOKEN) {
        const Result r = normalise(c.input, true, {});
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << c.input;
        EXPECT_EQ(r.text, c.output) << c.input;
        if (c.words) {
            EXPECT_EQ(word_spans(r), c.words) << c.input;
        }
    }
}

// With blanks between the words: a currency sign before the number reads after
// the amount, in its output word; a comma after a blank starts no number.
TEST(JapaneseWrittenToSpoken, SignsAndCommasAfterABlank) {
    Normalizer n("ja");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    struct Row {
        const char *written, *spans;
    };
    const Row rows[] = {
        {"¥ 15,000", "イチマンゴセンエン@1-2"},
        {"₩ 15,000 です", "イチマンゴセンウォン@1-2 です@3-3"},
        {"$ 12.50", "ジューニテンゴゼロドル@1-2"},
        {"価格 ¥ なし", "価格@1-1 ¥@2-2 なし@3-3"},
        {"X ,180", "エックス@1-1 、ヒャクハチジュー@2-2"},
    };
    for (const Row &row : rows) {
        const Result r = n.run(tn_harness::words_of(row.written), {});
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.written;
        EXPECT_EQ(word_spans(r), row.spans) << row.written;
        const std::vector<Word> words = tn_harness::words_of(row.written);
        const Result single = n.run(words, std::vector<size_t>(words.size(), 1));
        EXPECT_EQ(word_spans(single), row.spans) << row.written;
    }
}

// With blanks between the words, the readings of one written word are still
// joined and make one output word, and so does a date written with blanks.
TEST(JapaneseWrittenToSpoken, ReadingsOfAWordAreOneWordWithBlanksToo) {
    Normalizer n("ja");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    const Result r = n.run(tn_harness::words_of("5km 2024. 05. 01 猫"), {});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "ゴキロメートル ニセンニジューヨンネンゴガツツイタチ 猫");
    EXPECT_EQ(word_spans(r), "ゴキロメートル@1-1 ニセンニジューヨンネンゴガツツイタチ@2-4 猫@5-5");
    // The dashes of a date written with blanks ("2024-") are not lost.
    const Result dashes = n.run(tn_harness::words_of("2024- 05- 01 猫"), {});
    EXPECT_EQ(dashes.text, "ニセンニジューヨンネンゴガツツイタチ 猫");
    EXPECT_EQ(word_spans(dashes), "ニセンニジューヨンネンゴガツツイタチ@1-3 猫@4-4");
}

// A date written with blanks after its separators is read whole however its
// words are fed, with a month or day of one digit too (the year waits for the
// day, which may come only later).
TEST(JapaneseWrittenToSpoken, DatesWithBlanksReadWholeHoweverFed) {
    const Case CASES[] = {
        {"2024- 5- 1 猫", "ニセンニジューヨンネンゴガツツイタチ 猫", "ニセンニジューヨンネンゴガツツイタチ@1-3 猫@4-4"},
        {"2024/ 1/ 25 猫", "ニセンニジューヨンネンイチガツニジューゴニチ 猫",
         "ニセンニジューヨンネンイチガツニジューゴニチ@1-3 猫@4-4"},
        {"2024. 5. 1.", "ニセンニジューヨンネンゴガツツイタチ。", "ニセンニジューヨンネンゴガツツイタチ。@1-3"},
        {"2024- 12- 1", "ニセンニジューヨンネンジューニガツツイタチ", "ニセンニジューヨンネンジューニガツツイタチ@1-3"},
        {"2024- 05- 01", "ニセンニジューヨンネンゴガツツイタチ", "ニセンニジューヨンネンゴガツツイタチ@1-3"},
        {"5. 猫", "ゴ。 猫", "ゴ。@1-1 猫@2-2"},
    };
    check_fed_every_way_with_blanks(CASES, sizeof CASES / sizeof *CASES, true);
}

// Signs, signed ranges and numbers with letters after them with blanks
// between the words, however fed.
TEST(JapaneseWrittenToSpoken, SignsRangesAndLettersWithBlanks) {
    const Case CASES[] = {
        {"株価は +3.5% 上昇", "株価は プラスサンテンゴパーセント 上昇",
         "株価は@1-1 プラスサンテンゴパーセント@2-2 上昇@3-3"},
        {"+12 %", "プラスジューニ パーセント", "プラスジューニ@1-1 パーセント@2-2"},
        {"+81 3 1234 5678", "プラスハチイチ サン イチニサンヨン ゴロクナナハチ",
         "プラスハチイチ@1-1 サン@2-2 イチニサンヨン@3-3 ゴロクナナハチ@4-4"},
        {"気温は -5~10度 です", "気温は マイナスゴカラジュー度 です", "気温は@1-1 マイナスゴカラジュー度@2-2 です@3-3"},
        {"容量 5,000mAh です", "容量 ゴセンエムエーエイチ です", "容量@1-1 ゴセンエムエーエイチ@2-2 です@3-3"},
        {"重さ 3.5t", "重さ サンテンゴティー", "重さ@1-1 サンテンゴティー@2-2"},
        {"利益は +5,000円 増えた", "利益は プラスゴセン円 増えた", "利益は@1-1 プラスゴセン円@2-2 増えた@3-3"},
        {"+1,234.5 %", "プラスセンニヒャクサンジューヨンテンゴ パーセント",
         "プラスセンニヒャクサンジューヨンテンゴ@1-1 パーセント@2-2"},
        {"(+12 €)", "、プラスジューニ ユーロ、", "、プラスジューニ@1-1 ユーロ、@2-2"},
        // A range mark written as a word of its own reads as when written on
        // the numbers; elsewhere it stays.
        {"気温は 5 ~ 10度 です", "気温は ゴ カラ ジュー度 です", "気温は@1-1 ゴ@2-2 カラ@3-3 ジュー度@4-4 です@5-5"},
        {"-5 ~ -10°C", "マイナスゴ カラ マイナスジュード", "マイナスゴ@1-1 カラ@2-2 マイナスジュード@3-3"},
        {"5km ~ 10km", "ゴキロメートル カラ ジューキロメートル", "ゴキロメートル@1-1 カラ@2-2 ジューキロメートル@3-3"},
        {"a ~ b", "エー ~ ビー", "エー@1-1 ~@2-2 ビー@3-3"},
    };
    check_fed_every_way_with_blanks(CASES, sizeof CASES / sizeof *CASES, true);
}

// A dash written as a word of its own is read in its own output word: a
// subtraction beside an equals sign, a minus sign before a number, a range
// between numbers; so is a multiplication sign.
TEST(JapaneseWrittenToSpoken, ALoneDashIsReadInItsOwnWord) {
    Normalizer n("ja");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    const Result sum = n.run(tn_harness::words_of("5 - 3 = 2"), {});
    EXPECT_EQ(word_spans(sum), "ゴ@1-1 マイナス@2-2 サン@3-3 イコール@4-4 ニ@5-5");
    const Result sign = n.run(tn_harness::words_of("- 5"), {});
    EXPECT_EQ(word_spans(sign), "マイナス@1-1 ゴ@2-2");
    // Between numbers with their counters, currencies or signs: a range.
    const Result hours = n.run(tn_harness::words_of("9時 - 17時"), {});
    EXPECT_EQ(word_spans(hours), "キュー時@1-1 カラ@2-2 ジューナナ時@3-3");
    const Result yen = n.run(tn_harness::words_of("1,000円 - 2,000円"), {});
    EXPECT_EQ(word_spans(yen), "セン円@1-1 カラ@2-2 ニセン円@3-3");
    const Result times = n.run(tn_harness::words_of("5 × 3"), {});
    EXPECT_EQ(word_spans(times), "ゴ@1-1 カケル@2-2 サン@3-3");
}

// One word per call, all at once, and cut at every position give the same
// text and spans.
TEST(JapaneseNormalizer, StreamingGivesTheSameResultHoweverFed) {
    for (const Case *table : {SPOKEN_TO_WRITTEN, WRITTEN_TO_SPOKEN}) {
        const bool forward = table == WRITTEN_TO_SPOKEN;
        const size_t count = forward ? sizeof WRITTEN_TO_SPOKEN / sizeof *WRITTEN_TO_SPOKEN
                                     : sizeof SPOKEN_TO_WRITTEN / sizeof *SPOKEN_TO_WRITTEN;
        for (size_t k = 0; k < count; k++) {
            const Case &c = table[k];
            const size_t n = words_of(c.input).size();
            const Result whole = normalise(c.input, forward, {});
            std::vector<std::vector<size_t>> ways = {std::vector<size_t>(n, 1)};
            for (size_t cut = 1; cut < n; cut++) ways.push_back({cut});
            for (const auto &steps : ways) {
                const Result r = normalise(c.input, forward, steps);
                EXPECT_EQ(r.text, whole.text) << c.input;
                EXPECT_EQ(word_spans(r), word_spans(whole)) << c.input;
            }
        }
    }
}

// Spoken or written text cut into pieces the way a decoder might cut it,
// without blanks: one piece, one character a piece, and random cuts. The text
// is the same however it is cut; the output words joined give the text; and
// each cut fed in one engine step, a piece a step or in random steps gives
// the same words.
std::vector<std::string> characters_of(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t n = (size_t)utf8_char_len(text.c_str() + at);
        out.push_back(text.substr(at, n));
        at += n;
    }
    return out;
}

void check_cut_every_way(const char *text, bool forward, std::mt19937 &rng) {
    const std::vector<std::string> chars = characters_of(text);
    std::vector<std::vector<std::string>> cuts = {{text}, chars};
    for (int k = 0; k < 4; k++) {
        std::vector<std::string> pieces;
        for (const std::string &c : chars) {
            if (pieces.empty() || rng() % 3 == 0) pieces.push_back(c);
            else pieces.back() += c;
        }
        cuts.push_back(pieces);
    }
    std::string reference;
    for (size_t i = 0; i < cuts.size(); i++) {
        std::vector<Word> words;
        for (const std::string &p : cuts[i]) words.push_back({p, (float)words.size() + 1, (float)words.size() + 1.5f, 1});
        std::vector<std::vector<size_t>> ways = {{}, std::vector<size_t>(words.size(), 1)};
        ways.push_back(tn_harness::random_steps(rng, words.size(), 3));
        std::vector<Word> first_words;
        for (size_t w = 0; w < ways.size(); w++) {
            const Result r = normalise_words(words, forward, ways[w]);
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << text;
            if (i == 0 && w == 0) reference = r.text;
            EXPECT_EQ(r.text, reference) << text << " in " << words.size() << " pieces";
            std::string joined;
            for (const Word &o : r.words) joined += o.text;
            EXPECT_EQ(joined, r.text) << text << " in " << words.size() << " pieces";
            if (w == 0) first_words = r.words;
            EXPECT_EQ(r.words, first_words) << text << " in " << words.size() << " pieces, " << ways[w].size()
                                            << " steps";
        }
    }
}

TEST(JapaneseNormalizer, TextReadsTheSameHoweverItIsCut) {
    std::mt19937 rng(51);
    const char *const SPOKEN[] = {"二十三", "百二十三個", "三点五パーセント", "二たす三は五", "今日は三日です。",
                                  "私は猫が好きです", "千二百万三千", "すもももももももものうち", "東京・大阪",
                                  "１２３です", "零点零五", "三百五十円の本を二冊",
                                  "二〇〇〇年三月", "気温は-五度です", "二三日かかる", "一点五千万円", "五-三",
                                  "二三の質問", "四二三十二三X", "十一二十人", "千六百七十七八十五歳",
                                  "九十五点九十二人", "四十六点六千三の", "港区六本木六丁目十一番", "家賃は8万円です",
                                  "二兆一部X", "二万一番の人", "2兆一部2", "百一部", "億一番です", "万一時に三",
                                  "兆一番の三", "二万一番の選手", "万一番目を読んだ", "二万一部分の選手",
                                  "三億一部分が二十", "二千万一気に飲んだ", "三兆一生部まで", "百億一家X2を",
                                  "第3万一同または", "七百四十一兆九千七十四億一層"};
    const char *const WRITTEN[] = {"2020年5月12日", "12", "今日は5月20日です", "5kg", "10:30",
                                   "私は猫が好きです", "3.14", "1,234,567", "090-1234-5678", "＃42です",
                                   "東京タワーは333m", "2024-05-01", "二〇二四年"};
    for (const char *text : SPOKEN) check_cut_every_way(text, false, rng);
    for (const char *text : WRITTEN) check_cut_every_way(text, true, rng);
}

// Spoken text goes out as it was said, with and without blanks between the
// words: a leading mark is dropped as the language's leading marks are, a
// middle dot and full-width forms stay.
TEST(JapaneseSpokenToWritten, MarksAndFullWidthFormsAsSaid) {
    const struct {
        const char *input, *spaced, *unspaced;
    } CASES[] = {
        {"！ こんにちは", "こんにちは", "こんにちは"},
        {"？ こんにちは", "こんにちは", "こんにちは"},
        {"。 こんにちは", "こんにちは", "こんにちは"},
        {"二 ・ 三", "2 ・ 3", "2・3"},
        {"東京 ・ 大阪", "東京 ・ 大阪", "東京・大阪"},
        {"こんにちは ！", "こんにちは ！", "こんにちは！"},
        {"１２３ です", "１２３ です", "１２３です"},
    };
    for (const auto &c : CASES) {
        for (bool spacing : {true, false}) {
            Normalizer n("ja", spacing);
            ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
            const Result r = n.run(words_of(c.input), {});
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << c.input;
            EXPECT_EQ(r.text, spacing ? c.spaced : c.unspaced) << c.input << (spacing ? " spaced" : "");
        }
    }
}

// The tables through the command-line tool, one utterance per line: the text
// and (spoken-to-written) the output words with their spans.
void check_tool(const Case *table, size_t count, bool forward) {
    std::vector<std::string> inputs;
    for (size_t i = 0; i < count; i++) inputs.push_back(table[i].input);
    std::vector<tn_tool::line> out;
    tn_tool::run(inputs, std::string("--lang ja --no-spacing") + (forward ? " --forward" : ""), &out);
    ASSERT_EQ(out.size(), count);
    for (size_t i = 0; i < count; i++) {
        EXPECT_EQ(out[i].text, table[i].output) << table[i].input;
        if (table[i].words) {
            EXPECT_EQ(out[i].spans, table[i].words) << table[i].input;
        }
    }
}

TEST(JapaneseSpokenToWritten, TableThroughTheTool) {
    check_tool(SPOKEN_TO_WRITTEN, sizeof SPOKEN_TO_WRITTEN / sizeof *SPOKEN_TO_WRITTEN, false);
}

TEST(JapaneseWrittenToSpoken, TableThroughTheTool) {
    check_tool(WRITTEN_TO_SPOKEN, sizeof WRITTEN_TO_SPOKEN / sizeof *WRITTEN_TO_SPOKEN, true);
}

// With blanks between the words (a model that writes them), a number said
// over several words is still read whole and written without blanks inside
// it; a blank after a number that ends stays, and so does one after a number
// that starts inside a word (the word and the number would run together).
TEST(JapaneseSpokenToWritten, NumbersOverSeveralWordsWithBlanks) {
    const Case CASES[] = {
        {"二 十 三", "23", "23@1-3"},
        {"二 千 二 十 四 年 五 月", "2024 年 5 月", "2024@1-5 年@6-6 5@7-7 月@8-8"},
        {"猫 二 千 三 年", "猫 2003 年", "猫@1-1 2003@2-4 年@5-5"},
        {"三 点 一 四", "3.14", "3.14@1-4"},
        {"三 点 五 パーセント です", "3.5％ です", "3.5％@1-4 です@5-5"},
        {"三 点 七 億 円", "3.7 億 円", "3.7@1-3 億@4-4 円@5-5"},
        {"売上 は 三 点 五 兆 円 です", "売上 は 3.5 兆 円 です", "売上@1-1 は@2-2 3.5@3-5 兆@6-6 円@7-7 です@8-8"},
        {"五 十 パーセント", "50％", "50％@1-3"},
        {"二 たす 三", "2 ＋ 3", "2@1-1 ＋@2-2 3@3-3"},
        {"一 二", "1 2", "1@1-1 2@2-2"},
        {"万 万", "10000 10000", "10000@1-1 10000@2-2"},
        {"二 ・ 三", "2 ・ 3", "2@1-1 ・@2-2 3@3-3"},
        {"猫二 千 年", "猫2 1000 年", "猫2@1-1 1000@2-2 年@3-3"},
        {"一兆 千 月", "1000000001000 月", "1000000001000@1-2 月@3-3"},
        {"二 点 五 千 億", "2.5 千 億", "2.5@1-3 千@4-4 億@5-5"},
        {"九 十 五 点 九 十 二 人", "95.9 12 人", "95.9@1-5 12@6-7 人@8-8"},
        {"合計 は 八 十 三 点 八 十 四 個 だろう", "合計 は 83.8 14 個 だろう",
         "合計@1-1 は@2-2 83.8@3-7 14@8-9 個@10-10 だろう@11-11"},
        {"一 点 五 千 五 百 円", "1.5 1500 円", "1.5@1-3 1500@4-6 円@7-7"},
        {"二 十 点 六 百 十 八 ページ", "20.6 118 ページ", "20.6@1-4 118@5-7 ページ@8-8"},
        {"三 点 五 十 人", "3.5 十 人", "3.5@1-3 十@4-4 人@5-5"},
        {"四 十 二 三 十 一 点 五 でした", "42 31.5 でした", "42@1-3 31.5@4-8 でした@9-9"},
        {"二 三 十 七 点 四 でした", "2 37.4 でした", "2@1-1 37.4@2-6 でした@7-7"},
        {"九 十 八 九 十 点 四", "98 90.4", "98@1-3 90.4@4-7"},
        {"千 二 三 百 円", "千 二 三 百 円", "千@1-1 二@2-2 三@3-3 百@4-4 円@5-5"},
        {"四 二 三 十 二 三 X", "4 2 三 十 二 三 X", "4@1-1 2@2-2 三@3-3 十@4-4 二@5-5 三@6-6 X@7-7"},
        // Two numbers in a row are apart over a blank; in one word they are
        // as said (a decimal stays written).
        {"十 一 二 十 人", "11 20 人", "11@1-2 20@3-4 人@5-5"},
        {"十一 二十人", "11 20人", "11@1-1 20人@2-2"},
        {"十一二十人", "十一二十人", "十一二十人@1-1"},
        {"九十五点九十二人", "95.9十二人", "95.9十二人@1-1"},
        // Digits already written keep their multiplier; a word that only ends
        // in digits does not take it.
        {"8 万 円", "8 万 円", "8@1-1 万@2-2 円@3-3"},
        {"iPhone15 十 台", "iPhone15 10 台", "iPhone15@1-1 10@2-2 台@3-3"},
        {"家賃 は 8万円 です", "家賃 は 8万円 です", "家賃@1-1 は@2-2 8万円@3-3 です@4-4"},
        {"人口 は 1 億 2 千 万 人", "人口 は 1 億 2 千 万 人",
         "人口@1-1 は@2-2 1@3-3 億@4-4 2@5-5 千@6-6 万@7-7 人@8-8"},
        // 一番, 一部 and 一時 after 十, 百 or 千 go on its number.
        {"十 一時", "11時", "11時@1-2"},
        {"港区 六本木 六 丁目 十 一番", "港区 六本木 6 丁目 11番", "港区@1-1 六本木@2-2 6@3-3 丁目@4-4 11番@5-6"},
        {"百 一番 です", "101番 です", "101番@1-2 です@3-3"},
        {"一番 好き", "一番 好き", "一番@1-1 好き@2-2"},
        // After 万, 億 or 兆 they stay words; so they do after a number said
        // inside a word, which ends at the blank.
        {"二 万 一時 に", "20000 一時 に", "20000@1-2 一時@3-3 に@4-4"},
        {"三 億 一番 です", "300000000 一番 です", "300000000@1-2 一番@3-3 です@4-4"},
        {"五 兆 一部 の 人", "5000000000000 一部 の 人", "5000000000000@1-2 一部@3-3 の@4-4 人@5-5"},
        {"2 億 一時", "2 億 一時", "2@1-1 億@2-2 一時@3-3"},
        {"猫十 一部", "猫10 一部", "猫10@1-1 一部@2-2"},
        {"猫が 二 十 一番", "猫が 21番", "猫が@1-1 21番@2-4"},
        {"二 三 日 かかる", "二 三 日 かかる", "二@1-1 三@2-2 日@3-3 かかる@4-4"},
        {"五 六 ページ 読んだ", "五 六 ページ 読んだ", "五@1-1 六@2-2 ページ@3-3 読んだ@4-4"},
        {"年 は 四 十 五 六 だろう", "年 は 四 十 五 六 だろう", "年@1-1 は@2-2 四@3-3 十@4-4 五@5-5 六@6-6 だろう@7-7"},
        {"気温 は -五 度", "気温 は -5 度", "気温@1-1 は@2-2 -5@3-3 度@4-4"},
        {"- 五", "- 5", "-@1-1 5@2-2"},
        {"二〇〇〇年", "2000年", "2000年@1-1"},
        {"三月 です", "3月 です", "3月@1-1 です@2-2"},
    };
    check_fed_every_way_with_blanks(CASES, sizeof CASES / sizeof *CASES, false);
}

// 一番, 一部 and 一時 said after a number: after 十, 百 or 千 the 一 goes on
// the number (十一番: number eleven), after 万, 億 or 兆 the word stays whole
// (二万 一部: twenty thousand, in part), after digits written before the
// multiplier too. Fed as words, as pieces (each word after the first with a
// leading blank, whole or cut after its first character) and as one word,
// with and without blanks between the words, in one step or a word a step,
// the text is the same; one word reads as the words without blanks.
TEST(JapaneseSpokenToWritten, OneAfterAMultiplierReadsTheSameHoweverFed) {
    const struct {
        const char *input, *spaced, *unspaced;
    } CASES[] = {
        {"十 一部 を 読んだ", "11部 を 読んだ", "11部を読んだ"},
        {"二 百 一番 です", "201番 です", "201番です"},
        {"三 千 一時 に", "3001時 に", "3001時に"},
        {"九 百 九 十 一部", "991部", "991部"},
        {"二 万 一部 X", "20000 一部 X", "20000一部X"},
        {"二 千 万 一部 X", "20000000 一部 X", "20000000一部X"},
        {"二 億 一番", "200000000 一番", "200000000一番"},
        {"人口 の 三 億 一部 が", "人口 の 300000000 一部 が", "人口の300000000一部が"},
        {"二 兆 一部 の 人", "2000000000000 一部 の 人", "2000000000000一部の人"},
        {"百 兆 一番", "100000000000000 一番", "100000000000000一番"},
        {"九 千 九 百 九 十 九 兆 一部", "9999000000000000 一部", "9999000000000000一部"},
        {"2 万 一部 X", "2 万 一部 X", "2万一部X"},
        {"2 兆 一部 2", "2 兆 一部 2", "2兆一部2"},
        {"3 百 一番 です", "3 百 一番 です", "3百1番です"},
        // Followed by particles and numbers, which the analyser may cut the
        // word from (億一番です: 億 一 番 です).
        {"十 一時 に 三", "11時 に 3", "11時に3"},
        {"百 一番 1 千", "101番 1 千", "101番1千"},
        {"千 一部 の 三", "1001部 の 3", "1001部の3"},
        {"億 一番 です", "100000000 一番 です", "100000000一番です"},
        {"億 一番 で す", "100000000 一番 で す", "100000000一番です"},
        {"万 一時 に 三", "10000 一時 に 3", "10000一時に3"},
        {"万 一時 に", "10000 一時 に", "10000一時に"},
        {"億 一番 1 千", "100000000 一番 1 千", "100000000一番1千"},
        {"兆 一番 の 三", "1000000000000 一番 の 3", "1000000000000一番の3"},
        {"二 万 一番 の 選手", "20000 一番 の 選手", "20000一番の選手"},
        {"三 億 一部 が 二 十", "300000000 一部 が 20", "300000000一部が20"},
        {"二 千 万 一時 まで", "20000000 一時 まで", "20000000一時まで"},
        {"2 万 一番 です", "2 万 一番 です", "2万一番です"},
        // Other words after the 一 take no part: it goes on the number.
        {"二 万 一 人 に", "20001 人 に", "20001人に"},
        {"二 万 一 時間 に", "20001 時間 に", "20001時間に"},
        // Other words that start with 一 after 万, 億 or 兆 read as the whole
        // text does, which the analyser cuts 一 部分 but 一緒, with or
        // without blanks (with them, 一 気 where it cuts 一気 without).
        {"二 万 一部分 の 選手", "20001部分 の 選手", "20001部分の選手"},
        {"三 億 一部分 が 二 十", "300000001部分 が 20", "300000001部分が20"},
        {"二 万 一緒 に 行く", "20000 一緒 に 行く", "20000一緒に行く"},
        {"五 兆 一時間 の 話", "5000000000001時間 の 話", "5000000000001時間の話"},
        {"億 一度 も ない", "100000001度 も ない", "100000001度もない"},
        {"二 万 一般 の 人", "20000 一般 の 人", "20000一般の人"},
        {"二 千 万 一気 に 飲んだ", "20000001気 に 飲んだ", "20000000一気に飲んだ"},
        {"三兆 一生 部 まで", "3000000000000 一生 部 まで", "3000000000001生部まで"},
        {"百 億 一 家 X 2 を", "10000000001 家 X 2 を", "10000000000一家X2を"},
        {"第 3 万 一同 また は", "第 3 万 一同 また は", "第3万一同または"},
        {"二 万 一部分 五 万 の", "20001部分 50000 の", "20001部分50000の"},
        {"二百六十八億九千二百四十二万 一気 X", "26892420001気 X", "26892420001気X"},
        // A 一 said in the number's own word is its last digit: with blanks
        // between the words, the word after it keeps its 一.
        {"二万一 一部分 の 選手", "20001 一部分 の 選手", "二万一一部分の選手"},
        {"八十四兆一 一番 に 百万", "84000000000001 一番 に 1000000", "八十四兆一一番に1000000"},
        {"三億一 一気 に", "300000001 一気 に", "300000001一気に"},
        {"二万一 一部分 二万 一部分", "20001 一部分 20001部分", "二万一一部分20001部分"},
        // A word after them that starts with another digit is cut as before,
        // with blanks alone.
        {"兆 三流 人 も 読んだ", "1000000000000 三流 人 も 読んだ", "1000000000003流人も読んだ"},
        {"猫が 五 百 三 十 八 万 二言", "猫が 5380000 二言", "猫が5380002言"},
        // After 十, 百 or 千 the 一 goes on the number.
        {"二 十 一部分 の 選手", "21部分 の 選手", "21部分の選手"},
        // A number said inside a word ends at a blank, which a number said
        // without blanks crosses.
        {"猫十 一部", "猫10 一部", "猫11部"},
        {"猫が 八千五百兆七百億五百 一部", "猫が 8500070000000501部", "猫が8500070000000501部"},
        {"猫が 千 一番", "猫が 1001番", "猫が1001番"},
    };
    for (const auto &c : CASES) {
        const std::vector<Word> words = words_of(c.input);
        std::vector<Word> whole, cut;
        std::string joined;
        for (const Word &w : words) {
            const std::string blank = whole.empty() ? "" : " ";
            whole.push_back({blank + w.text, w.start, w.end, 1});
            const size_t first = (size_t)utf8_char_len(w.text.c_str());
            cut.push_back({blank + w.text.substr(0, first), w.start, w.end, 1});
            if (first < w.text.size()) cut.push_back({w.text.substr(first), w.start, w.end, 1});
            joined += w.text;
        }
        for (bool spacing : {true, false}) {
            Normalizer n("ja", spacing);
            ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
            const std::string expected = spacing ? c.spaced : c.unspaced;
            const std::string how = std::string(c.input) + (spacing ? ", spaced" : ", unspaced");
            for (const auto &steps : tn_harness::feeds(words.size())) {
                EXPECT_EQ(n.run(words, steps).text, expected) << how << " in " << steps.size() << " steps";
            }
            for (const std::vector<Word> *pieces : {&whole, &cut}) {
                for (const std::vector<size_t> &steps :
                     {std::vector<size_t>{pieces->size()}, std::vector<size_t>(pieces->size(), 1)}) {
                    const Result r = n.feed(*pieces, steps, [](size_t) {}, true);
                    EXPECT_EQ(r.text, expected) << how << ", " << pieces->size() << " pieces in " << steps.size()
                                                << " steps";
                }
            }
            EXPECT_EQ(n.run({{joined, 1, 1.5f, 1}}, {}).text, c.unspaced) << how << ", one word";
        }
    }
}

// A fed word may hold blanks (a decoder's piece of several words): its text
// comes out whole in the output words, which joined (with a blank between
// them when the model writes blanks) give the text, however the words are
// fed.
TEST(JapaneseNormalizer, FedWordsWithBlanksInsideKeepTheirText) {
    const struct {
        std::vector<const char *> fed;
        bool spacing, forward;
        const char *text, *words;
    } CASES[] = {
        {{"今日 は", "晴れ"}, true, false, "今日 は 晴れ", "今日 は@1-1 晴れ@2-2"},
        {{"今日 は 三", "日 です"}, true, false, "今日 は 3 日 です", "今日 は 3@1-1 日 です@2-2"},
        {{"今日 は", "晴れ"}, true, true, "今日 は 晴れ", "今日 は@1-1 晴れ@2-2"},
        {{"今日 は", "晴れ"}, false, false, "今日は晴れ", "今日は@1-1 晴れ@2-2"},
        {{"二万 一部分 の", "選手"}, true, false, "20001部分 の 選手", "20001部分 の@1-1 選手@2-2"},
        {{"二万 一部分", "の 選手"}, false, false, "20001部分の選手", "20001部分@1-1 の選手@2-2"},
        {{"? !", "あふりからんど", "0123456789"}, false, true,
         "？！あふりからんどゼロイチニサンヨンゴロクナナハチキュー",
         "？！@1-1 あふりからんど@2-2 ゼロイチニサンヨンゴロクナナハチキュー@3-3"},
        {{"? !", "あふりからんど", "0123456789"}, true, true,
         "？ ！ あふりからんど ゼロイチニサンヨンゴロクナナハチキュー",
         "？ ！@1-1 あふりからんど@2-2 ゼロイチニサンヨンゴロクナナハチキュー@3-3"},
    };
    for (const auto &c : CASES) {
        std::vector<Word> words;
        for (const char *w : c.fed) words.push_back({w, (float)words.size() + 1, (float)words.size() + 1.5f, 1});
        Normalizer n("ja", c.spacing);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        if (c.forward) n.pipeline()->mode = 0;
        for (const auto &steps : tn_harness::feeds(words.size())) {
            const Result r = n.run(words, steps);
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << c.text;
            EXPECT_EQ(r.text, c.text) << steps.size() << " steps";
            EXPECT_EQ(word_spans(r), c.words) << c.text << " in " << steps.size() << " steps";
            std::string joined;
            for (const Word &w : r.words) joined += (joined.empty() || !c.spacing ? "" : " ") + w.text;
            EXPECT_EQ(joined, r.text) << steps.size() << " steps";
        }
    }
}

// A word of any length is read: 128k digits (more than the word analyser
// reads at once) come out whole, said as they are written or read digit by
// digit, with and without blanks between the words.
TEST(JapaneseNormalizer, WordOfAnyLengthIsRead) {
    const std::string digits(131072, '7');
    std::string reading;
    for (size_t i = 0; i < digits.size(); i++) reading += "ナナ";
    for (bool spacing : {true, false}) {
        for (bool forward : {false, true}) {
            Normalizer n("ja", spacing);
            ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
            if (forward) n.pipeline()->mode = 0;
            const Result r = n.run({{digits, 1, 1.5f, 1}, {"猫", 2, 2.5f, 1}}, {});
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << spacing << forward;
            const std::string said = forward ? reading : digits;
            EXPECT_TRUE(r.text == said + (spacing ? " " : "") + "猫") << spacing << forward;
            ASSERT_EQ(r.words.size(), 2u) << spacing << forward;
            EXPECT_TRUE(r.words[0].text == said) << spacing << forward;
        }
    }
}

// ---- token-level rules ----

struct List {
    token_list *list = nullptr;
    explicit List(const std::vector<const char *> &texts) {
        token_list_new(&list);
        for (const char *t : texts) {
            norm_token *tok = nullptr;
            EXPECT_EQ(token_new(0, (int32_t)strlen(t) - 1, t, 0, 0, 0, &tok), QX_STATUS_SUCCESS);
            token_list_push(list, tok);
        }
    }
    ~List() { token_list_free(list); }
};

// A spelled-out token becomes one spelled token per character with the
// character's index; the classify dispatcher leaves Latin letters as written.
TEST(JapaneseRules, FinishSpellsOutAndClassifyKeepsCase) {
    List l({"km2"});
    l.list->head->token_class = JA_CLASS_ALPHANUMERIC;
    ASSERT_EQ(ja_finish_tokens(&JA_RULES, l.list), QX_STATUS_SUCCESS);
    std::vector<std::string> texts;
    std::vector<int32_t> indices;
    for (norm_token *t = l.list->head; t; t = t->next) {
        texts.push_back(t->text);
        indices.push_back(t->table_index);
        EXPECT_EQ(t->token_class, JA_CLASS_SPELLED);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"K", "M", "2"}));
    EXPECT_EQ(indices, (std::vector<int32_t>{10, 12, 28}));

    Normalizer n("ja", false);
    List w({"abc"});
    ASSERT_EQ(JA_RULES.analyser->classify_token(n.pipeline()->binding->analyser->analyser, w.list->head, w.list),
              QX_STATUS_SUCCESS);
    EXPECT_STREQ(w.list->head->original_text, "abc");
}

// The rule of class `id` in a table; NULL when it has none.
template <class Table>
auto rule_of(const Table &table, int32_t id) -> decltype(table.entries) {
    for (int32_t i = 0; i < table.count; i++)
        if (table.entries[i].id == id) return &table.entries[i];
    return nullptr;
}

// Every rule on a token alone in its list (no neighbours on either side) and
// on each end of a short list: no read outside the list, whatever the text.
TEST(JapaneseRules, RulesAtTheEndsOfAList) {
    Normalizer n("ja", false);
    language_analyser *a = n.pipeline()->binding->analyser->analyser;
    const char *const TEXTS[] = {"十",  "点",   "パーセント", "たす", "アンド", "一",  "ゼロ", ".",    ":",
                                 "-",   "/",    "$",        "5",    "12",     "-5",  "1-3",  "3/4",  "5km",
                                 "km",  "PM",   "月",        "日",   "年",     "E",   "(031)", "$5",  "USD",
                                 "COM", "HTTP", "2024-05-01", "090-1234-5678", "2000BC", "・", "", "＃"};
    for (const char *text : TEXTS) {
        for (int where = 0; where < 3; where++) {
            std::vector<const char *> texts = {text};
            if (where == 1) texts.insert(texts.begin(), "5");
            if (where == 2) texts.push_back(".");
            List l(texts);
            norm_token *t = where == 1 ? l.list->tail : l.list->head;
            for (int r = 0; r < JA_RULE_COUNT; r++) {
                if (const analyse_rule *c = rule_of(JA_RULES.classify_rules, r)) {
                    EXPECT_EQ(c->fn(a, t, l.list), QX_STATUS_SUCCESS) << text;
                }
                if (const render_rule *c = rule_of(JA_RULES.convert_rules, r)) {
                    EXPECT_EQ(c->fn(t), QX_STATUS_SUCCESS) << text;
                }
            }
            List f(texts);
            t = where == 1 ? f.list->tail : f.list->head;
            for (int r = 0; r < JA_RULE_COUNT; r++) {
                error_stack_begin_call();
                rule_of(JA_RULES.tag_rules, r)->fn(a, t, f.list);
                for (norm_token *x = f.list->head; x; x = x->next) rule_of(JA_RULES.verbalise_rules, r)->fn(x);
            }
            EXPECT_EQ(ja_finish_tokens(&JA_RULES, f.list), QX_STATUS_SUCCESS) << text;
            for (norm_token *x = f.list->head; x; x = x->next)
                EXPECT_TRUE(!x->rendered || utf8_is_valid(x->rendered)) << text;
        }
    }
}

// The cents glued after an amount make its text longer: the token gets a new
// text rather than writing past the old one.
TEST(JapaneseRules, MoneyAmountGrowsIntoANewText) {
    Normalizer n("ja", false);
    language_analyser *a = n.pipeline()->binding->analyser->analyser;
    List l({"$5", ".", "25"});
    ASSERT_EQ(ja_tag_money(a, l.list->head, l.list), QX_STATUS_SUCCESS);
    EXPECT_EQ(l.list->count, 1);
    EXPECT_STREQ(l.list->head->text, "$5.25");
    ASSERT_EQ(ja_verbalise_money(l.list->head), QX_STATUS_SUCCESS);
    EXPECT_STREQ(l.list->head->rendered, "ゴドルニジューゴセント");
}

std::string read_number(const char *digits, int64_t mode = 0) {
    char *out = nullptr;
    EXPECT_EQ(number_to_words_run(ja_number_to_words, digits, mode, &out), QX_STATUS_SUCCESS);
    std::string s = out ? out : "";
    mem_free(out);
    return s;
}

TEST(JapaneseNumbers, Readings) {
    const struct {
        const char *digits;
        const char *words;
    } CASES[] = {{"0", "ゼロ"},        {"7", "ナナ"},        {"19", "ジューキュー"},   {"110", "ヒャクジュー"},
                 {"3000", "サンセン"}, {"10000", "イチマン"}, {"20000000", "ニセンマン"},
                 {"1000000000000", "イチチョー"}, {"999999999999999", "キューヒャクキュージューキューチョーキューセンキューヒャクキュージューキューオクキューセンキューヒャクキュージューキューマンキューセンキューヒャクキュージューキュー"},
                 {"1000000000000000", "イチゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロ"}, {"007", "ゼロゼロナナ"}};
    for (const auto &c : CASES) EXPECT_EQ(read_number(c.digits), c.words) << c.digits;
    EXPECT_EQ(read_number("25", (int64_t)1 << 32), "ニゴ");
}

// A symbol's reading is found with full-width forms folded on either side;
// text that is no symbol, malformed text included, has none. A lookup folds
// the text alone (one allocation), and a failed allocation is a failure, not
// "no symbol".
TEST(JapaneseRules, SymbolLookupFoldsFullWidthForms) {
    const struct {
        const char *text;
        const char *reading;  // NULL: no symbol
    } CASES[] = {{"〞", "、"},       {"（", "、"},         {"(", "、"},
                 {"＃", "ハッシュ"}, {"#", "ハッシュ"},     {"％", "パーセント"},
                 {"ＫＣＡＬ", "キロカロリー"}, {"ＡＢ", nullptr}, {"\xFF", nullptr}};
    for (const auto &c : CASES) {
        const ja_symbol_word *w = nullptr;
        mem_fail_after(-1);
        ASSERT_EQ(ja_symbol_word_for(c.text, &w), QX_STATUS_SUCCESS) << c.text;
        EXPECT_LE(mem_alloc_count(), 1) << c.text;
        EXPECT_STREQ(w ? w->reading : nullptr, c.reading) << c.text;
        error_stack_begin_call();
    }
    const ja_symbol_word *w = nullptr;
    mem_fail_after(0);
    const qx_status_t st = ja_symbol_word_for("〞", &w);
    mem_fail_after(-1);
    EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(w, nullptr);
    error_stack_begin_call();
}

}  // namespace
