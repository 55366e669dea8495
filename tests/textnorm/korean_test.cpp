// Korean in both directions: spoken number words to written form and written
// text to spoken Korean, through the pipeline fed in every way and through
// qx-textnorm; the reading of digit strings; and the rules at the ends of a
// token list and on the pieces the finish pass cuts.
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
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"
#include "tests/textnorm/normalizer_harness.h"
#include "tests/textnorm/tool_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

struct Case {
    const char *in;
    const char *out;
};

// Spoken words in, written text out.
const Case SPOKEN_TO_WRITTEN[] = {
    // Decimals: "삼" is written because "점" follows; "점" and the digit
    // words glue to what precedes them.
    {"삼 점 일 사", "3.14"},
    {"영 점 오", "0.5"},
    {"점 바나나", "점 바나나"},
    {"삼 점 바나나", "3 점 바나나"},
    // Percent words.
    {"오십 퍼센트", "50%"},
    {"오십퍼센트", "50%"},
    {"삼십프로입니다", "30%입니다"},
    {"삼십 프로", "30%"},
    {"바나나 퍼센트", "바나나 퍼센트"},
    // A decimal takes the percent and operator words as a number does.
    {"이 점 오 퍼센트", "2.5%"},
    {"이 점 오퍼센트", "2.5%"},
    {"이 점 오퍼센트입니다", "2.5%입니다"},
    {"점 오 프로", ".5%"},
    {"이 점 오 더하기 일", "2.5 + 1"},
    {"일 더하기 점 오", "1 + .5"},
    {"이 점 오 바나나", "2.5 바나나"},
    // A multiplier after the digits of a decimal stays a word, glued to them,
    // said apart or on the last digit; a particle or counter may follow it.
    // The digits after it start no decimal of their own.
    {"일 점 오 만 명", "1.5만 명"},
    {"삼 점 칠억 명", "3.7억 명"},
    {"삼 점 칠 억 명", "3.7억 명"},
    {"삼 점 일 사 조 원", "3.14조 원"},
    {"영 점 오 천만 원", "0.5천만 원"},
    {"인구는 오 점 일만 명입니다", "인구는 5.1만 명입니다"},
    {"삼 점 칠억이 넘는", "3.7억이 넘는"},
    {"삼 점 오 억 원이", "3.5억 원이"},
    {"일 점 오 만명", "1.5만명"},
    {"삼 점 칠억 오", "3.7억 오"},
    {"이 점 오퍼센트 삼", "2.5% 삼"},
    {"삼 점 칠억가", "3 점 칠억가"},
    {"일 점 오 만약", "1.5 만약"},
    {"이 점 이만큼", "2 점 이만큼"},
    // Two multipliers after the digits, said apart or as one word, and
    // anywhere in the sentence; a copula ending may follow the counter.
    {"일 점 이 백 만 명", "1.2백만 명"},
    {"일 점 이백 만 명", "1.2백만 명"},
    {"삼 점 이 천 만 원", "3.2천만 원"},
    {"인구는 오 점 일 천 만 명입니다", "인구는 5.1천만 명입니다"},
    {"일 점 오만명이다", "1.5만명이다"},
    {"일 점 오 만명이다", "1.5만명이다"},
    // After a counter or 원 glued to the multipliers any ending stays as
    // said, not only a particle or copula.
    {"칠 점 삼조원이다", "7.3조원이다"},
    {"일 점 오천만원", "1.5천만원"},
    {"일 점 오만명이었습니다", "1.5만명이었습니다"},
    {"이 점 오만명이라고", "2.5만명이라고"},
    {"예산은 칠 점 삼조원이 넘는다", "예산은 7.3조원이 넘는다"},
    {"일 점 오 천만원짜리 차", "1.5천만원짜리 차"},
    {"삼 점 오 억원대", "3.5억원대"},
    // Small multipliers (십 백 천) glued to a digit go with the decimal on
    // its first digit only: after another digit the word is the next number,
    // written when the rules read it alone so ...
    {"모두 육 점 육 이십 원 이라고 했다", "모두 6.6 이십 원 이라고 했다"},
    {"육 점 육 이십 명", "6.6 20 명"},
    {"오십칠 점 육 이십, 팔천 명", "57.6 이십, 8000 명"},
    {"오십 점 육 구십 세가 넘는다", "50.6 90 세가 넘는다"},
    {"이 점 오 삼 사십 명", "2.53 40 명"},
    {"삼 점 일 사퍼센트", "3.14%"},
    {"일 점 이 오천 백 원", "1.2 오천 백 원"},
    // ... while a big multiplier (조 억 만), alone or after small ones, ends
    // the decimal on any of its digits, glued to the digit or said apart
    // after the small ones.
    {"인구가 삼 점 일 사만 명이다", "인구가 3.14만 명이다"},
    {"일 점 이 오억 원", "1.25억 원"},
    {"이 점 오 오천만 원", "2.55천만 원"},
    {"관객 수는 구 점 구 구만 명을 기록했다", "관객 수는 9.99만 명을 기록했다"},
    {"구 점 구 구 구만 명", "9.999만 명"},
    {"삼 점 일 사억 원", "3.14억 원"},
    {"이 점 오 이백만 명", "2.52백만 명"},
    {"삼 점 일 사억이 넘는다", "3.14억이 넘는다"},
    {"삼 점 일 사만, 그리고", "3.14만, 그리고"},
    {"부채는 삼 점 일 사조", "부채는 3.14조"},
    {"일 점 이 오천 만 원", "1.25천만 원"},
    {"일 점 이 오천 만명이다", "1.25천만명이다"},
    // A bare multiplier after the digits takes any ending, as a noun does:
    // the copula in its forms, particles one after another, suffixes.
    {"손실이 일 점 오억이라는", "손실이 1.5억이라는"},
    {"일 점 오억이라고", "1.5억이라고"},
    {"일 점 오억여 원", "1.5억여 원"},
    {"일 점 오억가량 늘었다", "1.5억가량 늘었다"},
    {"일 점 오억이었습니다", "1.5억이었습니다"},
    {"일 점 오억이며", "1.5억이며"},
    {"일 점 오억밖에", "1.5억밖에"},
    {"하루 일 점 오만씩", "하루 1.5만씩"},
    {"일 점 오억대 연봉", "1.5억대 연봉"},
    {"일 점 오억까지의", "1.5억까지의"},
    {"일 점 오억에는", "1.5억에는"},
    {"삼 점 이조였다", "3.2조였다"},
    {"일 점 오조라는", "1.5조라는"},
    {"일 점 오 억이라는", "1.5억이라는"},
    {"삼 점 일 사만이라고", "3.14만이라고"},
    // ... but no word that only starts like one, nor a number going on.
    {"일 점 오억이천", "1 점 오억이천"},
    {"일 점 오 만이천 명", "1.5 12000 명"},
    {"일 점 오조만간", "1 점 오조만간"},
    {"삼 점 오 조사 결과", "3.5 조사 결과"},
    // The decimal's digits said together, as they are written out (3.14:
    // 삼 점 일사), right after the point of a Sino-Korean number; they end
    // the decimal. After a native number or no number they stay words, and
    // so does 사이 ("between"), unless a percent word or a multiplier
    // follows it.
    {"삼 점 일사", "3.14"},
    {"삼 점 일사 만 명", "3.14만 명"},
    {"일 점 이오 억 원", "1.25억 원"},
    {"십이 점 칠오 퍼센트", "12.75%"},
    {"금리는 칠 점 영오퍼센트입니다", "금리는 7.05%입니다"},
    {"영 점 일이오", "0.125"},
    {"삼 점 오영", "3.50"},
    {"천이백삼십사 점 오육 원", "1234.56 원"},
    {"구 점 구구 만 명을", "9.99만 명을"},
    {"삼 점 일사만명이다", "3.14만명이다"},
    {"삼 점 일사 와 이 점 칠일", "3.14 와 2.71"},
    {"삼 점 일사 오", "3.14 오"},
    {"삼 점 일사 다섯 명", "3.14 5 명"},
    {"삼 점 일 사오", "3.1 사오"},
    {"두 점 사이", "2 점 사이"},
    {"팔십 점에서 구십 점 사이 학생", "팔십 점에서 90 점 사이 학생"},
    {"오십 점 사이", "50 점 사이"},
    {"오십 점 사이 원", "50 점 사이 원"},
    {"오십 점 사이 퍼센트", "50.42%"},
    {"오십 점 사이 만 명", "50.42만 명"},
    {"구천구백팔십이 점 사이 천억 원", "9982.42천억 원"},
    {"점 일사", "점 일사"},
    // Digits said together end the number whatever word follows them: a
    // unit, currency or copula form said apart or with an ending glued on,
    // a counter, an amount word, a verb, a noun, a conjunction.
    {"삼 점 일사 명이 왔다", "3.14 명이 왔다"},
    {"삼 점 일사 킬로그램을", "3.14 킬로그램을"},
    {"이 점 이오 배", "2.25 배"},
    {"일 점 이오 시간", "1.25 시간"},
    {"삼 점 일사 입니다", "3.14 입니다"},
    {"삼 점 일사 에는", "3.14 에는"},
    {"삼 점 일사 스물두시", "3.14 22시"},
    {"영 점 일이오 이 점 오", "0.125 2.5"},
    {"이 점 이삼 일 내로", "2.23 일 내로"},
    {"삼 점 일사 정도", "3.14 정도"},
    {"평균 영 점 칠오 미만으로", "평균 0.75 미만으로"},
    {"십이 점 오육 가량의 비용", "12.56 가량의 비용"},
    {"코스피는 십이 점 삼사 포인트 하락했다", "코스피는 12.34 포인트 하락했다"},
    {"배터리 전압은 삼 점 칠오 볼트다", "배터리 전압은 3.75 볼트다"},
    {"육 점 오사 인치다", "6.54 인치다"},
    {"이십일 점 영구칠오 킬로미터다", "21.0975 킬로미터다"},
    {"가격은 구 점 구구 달러다", "가격은 9.99 달러다"},
    {"구 점 구구 달러짜리 상품", "9.99 달러짜리 상품"},
    {"금리가 삼 점 이오 퍼센트대로", "금리가 3.25 퍼센트대로"},
    {"일 점 이오 배속으로", "1.25 배속으로"},
    {"원주율은 삼 점 일사 인데요", "원주율은 3.14 인데요"},
    {"삼 점 일사 이고", "3.14 이고"},
    {"삼 점 일사 이지만", "3.14 이지만"},
    {"십이 점 삼사 대 일이었다", "12.34 대 일이었다"},
    {"이 점 칠오 수준이다", "2.75 수준이다"},
    {"학점 삼 점 팔오 받았어요", "학점 3.85 받았어요"},
    {"혈중알코올농도가 영 점 영팔 나왔다", "혈중알코올농도가 0.08 나왔다"},
    {"평균자책점 이 점 오칠 기록했다", "평균자책점 2.57 기록했다"},
    {"측정값 백팔십 점 오삼 및 육십일 점 일사", "측정값 180.53 및 61.14"},
    {"삼 점 일사 그리고", "3.14 그리고"},
    {"삼 점 일사 사람들이 왔다", "3.14 사람들이 왔다"},
    {"삼 점 일사 이번에", "3.14 이번에"},
    {"삼 점 일사 조사 결과", "3.14 조사 결과"},
    {"십이 점 칠오 확인", "12.75 확인"},
    {"영 점 일이오 사람", "0.125 사람"},
    {"천이백삼십사 점 오육 비용은", "1234.56 비용은"},
    // A common word spelled with digit syllables (일일이 "one by one", 오일
    // "oil", 이사 "moving house", 오이 "cucumber", 구이 "grilled food") is
    // the digits where a number may end after it: the end of the text, a
    // mark, a counter, a unit or currency (a word of two syllables or more
    // with anything glued on), a percent word, a multiplier, an operator,
    // the copula or a particle said apart, an amount word, a counter, unit
    // or currency as said that no table holds, with an ending, 짜리, 씩 or
    // 어치 glued on ...
    {"이 점 일일이", "2.112"},
    {"그럼 이 점 오일", "그럼 2.51"},
    {"이 점 오일, 그리고", "2.51, 그리고"},
    {"이 점 일일이 명", "2.112 명"},
    {"이 점 이사 명이 왔다", "2.24 명이 왔다"},
    {"이 점 오이 개", "2.52 개"},
    {"이 점 구이 배", "2.92 배"},
    {"삼 점 오일 년", "3.51 년"},
    {"이 점 오일 킬로미터", "2.51 킬로미터"},
    {"이 점 이사 킬로그램을", "2.24 킬로그램을"},
    {"이 점 오일 볼트다", "2.51 볼트다"},
    {"이 점 이사 리터씩", "2.24 리터씩"},
    {"이 점 오일 달러", "2.51 달러"},
    {"이 점 오일 미국 달러", "2.51 미국 달러"},
    {"구 점 구이 달러짜리 상품", "9.92 달러짜리 상품"},
    {"이 점 오이 원이다", "2.52 원이다"},
    {"이 점 오일 퍼센트", "2.51%"},
    {"삼 점 오일 퍼센트", "3.51%"},
    {"이 점 구이 퍼센트포인트", "2.92 퍼센트포인트"},
    {"이 점 오일 인치다", "2.51 인치다"},
    {"이 점 이사 포인트 올랐다", "2.24 포인트 올랐다"},
    {"이 점 오이 엔이다", "2.52 엔이다"},
    {"구 점 구이 원짜리 동전", "9.92 원짜리 동전"},
    {"이 점 이사 초짜리", "2.24 초짜리"},
    {"이 점 이사 대 일", "2.24 대 일"},
    {"일 점 오일 배속으로", "1.51 배속으로"},
    {"이 점 오일 수준이다", "2.51 수준이다"},
    {"이 점 오일 만 명", "2.51만 명"},
    {"이 점 오일 억 원", "2.51억 원"},
    {"이 점 오일 더하기 일", "2.51 + 1"},
    {"이 점 오일 이라는", "2.51 이라는"},
    {"이 점 구이 입니다", "2.92 입니다"},
    {"이 점 오이 에서", "2.52 에서"},
    {"이 점 오일 이상이다", "2.51 이상이다"},
    {"이 점 오일 센티", "2.51 센티"},
    {"이 점 이사 번", "2.24 번"},
    {"이 점 구이 회", "2.92 회"},
    {"이 점 오일 도다", "2.51 도다"},
    {"이 점 오일 개짜리", "2.51 개짜리"},
    {"이 점 이사 배씩 늘었다", "2.24 배씩 늘었다"},
    {"이 점 오일 원어치", "2.51 원어치"},
    {"이 점 오일 프로다", "2.51 프로다"},
    {"이 점 이사 이닝을 던졌다", "2.24 이닝을 던졌다"},
    {"이 점 오이 잔씩 마셨다", "2.52 잔씩 마셨다"},
    {"이 점 오일 불이에요", "2.51 불이에요"},
    {"이 점 오일 엔화로", "2.51 엔화로"},
    {"이 점 구이 퍼밀", "2.92 퍼밀"},
    {"이 점 이사 개다", "2.24 개다"},
    {"이 점 오이 마리다", "2.52 마리다"},
    {"이 점 오일 센티에는", "2.51 센티에는"},
    {"이 점 이사 개이고", "2.24 개이고"},
    {"이 점 구이 번인데요", "2.92 번인데요"},
    {"이 점 오일 이고", "2.51 이고"},
    {"이 점 구이 이지만", "2.92 이지만"},
    {"이 점 이사 인데요", "2.24 인데요"},
    {"이 점 오이 인 경우", "2.52 인 경우"},
    {"이 점 일일이 이었던 때", "2.112 이었던 때"},
    {"이 점 오일 일까", "2.51 일까"},
    {"이 점 구이 이기 때문에", "2.92 이기 때문에"},
    {"이 점 오이 고", "2.52 고"},
    {"이 점 이사 라는", "2.24 라는"},
    {"이 점 오이 다", "2.52 다"},
    {"이 점 오이 다.", "2.52 다."},
    {"이 점 오일 이상한 일", "2 점 오일 이상한 일"},
    // ... and before any other word (a verb, an adverb, a noun that counts
    // nothing) it is the word said: 이 점 is "this point". 이번에 ("this
    // time"), 조사 ("survey") and 가는 ("changing") only start like a number
    // or a particle, 원래 ("originally") and 엔진 ("engine") like a currency,
    // 대신 ("instead"), 배달 ("delivery") and 수준급 ("first-rate") like a
    // counter or an amount word, and 번역 ("translation"), 주말
    // ("weekend"), 타다 ("to ride"), 시다 ("sour"), 타는 ("burning"), 주로
    // ("mainly"), 회의 ("meeting"), 타고 ("riding"), 주인 ("owner"), 번가
    // ("street"), 노트북 ("laptop") and 불고기 like a counter, unit or
    // currency as said (번, 주, 타, 시, 회, 노트, 불), 이제 ("now") and 라면
    // ("ramen") like the copula; 다 before a word is "all". Digits said
    // apart are the number's digits there.
    {"이 점 일일이 확인하겠습니다", "2 점 일일이 확인하겠습니다"},
    {"그럼 이 점 일일이 말씀드리겠습니다", "그럼 2 점 일일이 말씀드리겠습니다"},
    {"이 점 오일 교환할 때", "2 점 오일 교환할 때"},
    {"이 점 오일 빨리 교환했다", "2 점 오일 빨리 교환했다"},
    {"이 점 이사 날짜와 함께", "2 점 이사 날짜와 함께"},
    {"이 점 오이 그리고 당근", "2 점 오이 그리고 당근"},
    {"이 점 구이 요리는", "2 점 구이 요리는"},
    {"이 점 오일 이번에", "2 점 오일 이번에"},
    {"이 점 오일 조사 결과", "2 점 오일 조사 결과"},
    {"이 점 오일 가는 법", "2 점 오일 가는 법"},
    {"이 점 오일 원래", "2 점 오일 원래"},
    {"이 점 오일 엔진", "2 점 오일 엔진"},
    {"이 점 오일 대신", "2 점 오일 대신"},
    {"이 점 오일 배달", "2 점 오일 배달"},
    {"이 점 오이 수준급", "2 점 오이 수준급"},
    {"이 점 오이 다 먹었다", "2 점 오이 다 먹었다"},
    {"이 점 오이 라면", "2 점 오이 라면"},
    {"이 점 오일 이제 교환할 때", "2 점 오일 이제 교환할 때"},
    {"이 점 오일 번역", "2 점 오일 번역"},
    {"이 점 이사 주말에", "2 점 이사 주말에"},
    {"이 점 오일 타다", "2 점 오일 타다"},
    {"이 점 오이 시다", "2 점 오이 시다"},
    {"이 점 구이 타는 냄새", "2 점 구이 타는 냄새"},
    {"이 점 오일 주로 교환할 때", "2 점 오일 주로 교환할 때"},
    {"이 점 이사 회의 결과", "2 점 이사 회의 결과"},
    {"이 점 오일 타고 왔다", "2 점 오일 타고 왔다"},
    {"이 점 오일 주인", "2 점 오일 주인"},
    {"이 점 이사 번가", "2 점 이사 번가"},
    {"이 점 오일 노트북", "2 점 오일 노트북"},
    {"이 점 구이 불고기", "2 점 구이 불고기"},
    {"이 점 오 일 교환할 때", "2.51 교환할 때"},
    // Only a lone 이 may be "this": after any other number, one that 이 ends
    // said apart too (백 이: 102), the word is the digits whatever follows.
    // A lone 이 after a number it does not go on is still "this".
    {"학점 삼 점 오일 받았어요", "학점 3.51 받았어요"},
    {"십이 점 오일 받았다", "12.51 받았다"},
    {"영 점 오이 나왔다", "0.52 나왔다"},
    {"평균 칠 점 오일 회", "평균 7.51 회"},
    {"삼 점 일일이 확인하겠습니다", "3.112 확인하겠습니다"},
    {"구 점 구이 요리는", "9.92 요리는"},
    {"백이 점 이사 날짜와 함께", "102.24 날짜와 함께"},
    {"백 이 점 오일 교환할 때", "102.51 교환할 때"},
    {"만 이 점 오이 그리고 당근", "10002.52 그리고 당근"},
    {"삼 이 점 오일 교환할 때", "삼 2 점 오일 교환할 때"},
    {"영 이 점 이사 날짜와 함께", "0 2 점 이사 날짜와 함께"},
    // Counters, native numerals and particles.
    {"세 명", "3 명"},
    {"세명", "3명"},
    {"스물다섯살", "25살"},
    {"열두 개", "12 개"},
    {"다섯시에 만나", "5시에 만나"},
    {"세명이", "3명이"},
    {"세명바나나", "세명바나나"},
    // 세 after a Sino-Korean number counts years of age, anywhere in the
    // sentence and with its particle or copula; after 만 said first (full
    // years) the number after it is the age. Before a counter, after a
    // native number, a lone digit word (이 세상: "this world") or a number
    // said in several words, or alone before another number, 세 stays the
    // native 3.
    {"이십오 세", "25 세"},
    {"만 십팔 세 이상", "만 18 세 이상"},
    {"육십오 세 이상", "65 세 이상"},
    {"나이는 이십오 세입니다", "나이는 25 세입니다"},
    {"이십오 세에 결혼했다", "25 세에 결혼했다"},
    {"이십오 세부터 삼십 세까지", "25 세부터 30 세까지"},
    {"십 세 미만 어린이", "10 세 미만 어린이"},
    {"삼십이세에", "32세에"},
    {"만 십팔세", "만 18세"},
    {"오후 세 시", "오후 3 시"},
    {"이십 세 명", "이십 3 명"},
    {"스물 세 살", "23 살"},
    {"이 세 사람", "이 3 사람"},
    {"이 세상", "이 세상"},
    {"가로 이십 세로 삼십", "가로 이십 세로 삼십"},
    {"사십오 세로 은퇴했다", "45 세로 은퇴했다"},
    // Ages said in a row: 세 after a number and before another is an age.
    {"나이는 각각 이십오 세 이십칠 세였다", "나이는 각각 25 세 27 세였다"},
    {"이십오 세 삼십 세 사십 세", "25 세 30 세 40 세"},
    {"만 십팔 세 이십 세", "만 18 세 20 세"},
    {"이십오세 이십칠세였다", "25세 27세였다"},
    {"오 세 이십", "오 3 이십"},
    // Only a counter itself, or with a particle or copula ending, keeps the
    // native 3 after a number; a word that starts like one leaves the age.
    // 세 said on the number keeps the native 3 before any such word.
    {"백 세 시대", "100 세 시대"},
    {"이제 백 세 시대를 맞아", "이제 100 세 시대를 맞아"},
    {"육천삼백세 가지이상", "육천삼백세 가지이상"},
    {"이십오 세 시절에", "25 세 시절에"},
    {"육십 세 장관이", "60 세 장관이"},
    {"이십 세 명이 왔다", "이십 3 명이 왔다"},
    {"이십 세 가지", "이십 3 가지"},
    {"이십 세 시에", "이십 3 시에"},
    {"하나", "1"},
    {"네", "4"},
    {"스무", "20"},
    {"열", "10"},
    // A Sino-Korean number alone stays in words; a counter makes it digits.
    {"삼백", "삼백"},
    {"삼백 개", "300 개"},
    {"이 사람", "이 사람"},
    // Groups over several tokens with big multipliers.
    {"삼억 오천만 이천 명", "350002000 명"},
    {"만 명", "10000 명"},
    {"만 만 명", "만 10000 명"},
    // A number said over several words is one number: a native tens word
    // and its unit, Sino-Korean pieces that descend.
    {"스물 다섯 명", "25 명"},
    {"열 두 개", "12 개"},
    {"스물 하나", "21"},
    {"스물 다섯살", "25살"},
    {"천 이백 명", "1200 명"},
    {"삼억 오천만 이천 삼백 명", "350002300 명"},
    {"이천 삼백만 명", "23000000 명"},
    {"삼 사 명", "삼 4 명"},
    {"스물 다섯바나나", "20 다섯바나나"},
    {"천 이백바나나", "천 이백바나나"},
    {"천이백만 명", "12000000 명"},
    {"일조 명", "1000000000000 명"},
    // A word said without blanks goes on past its big multipliers while they
    // descend; a particle after one is no part of the number.
    {"만이천명", "12000명"},
    {"오만오천명", "55000명"},
    {"만이천 명", "12000 명"},
    {"삼억오천만이천명", "350002000명"},
    {"이만삼천 더하기 일", "23000 + 1"},
    {"일 더하기 만이", "1 + 10000이"},
    {"만일", "만일"},
    // "영" is 0 wherever it stands and always a span of its own.
    {"일 영 삼", "일 0 삼"},
    {"영", "0"},
    {"영화", "영화"},
    // Operators between numbers.
    {"일 더하기 일은 이입니다", "1 + 1은 2입니다"},
    {"이 곱하기 삼", "2 × 3"},
    {"십 나누기 이", "10 / 2"},
    {"오 빼기 삼 등호 이", "5 - 3 = 2"},
    {"바나나 더하기 바나나", "바나나 더하기 바나나"},
    {"일 더하기", "1 더하기"},
    // A particle after a number takes the form its last sound calls for;
    // a word that only starts like a number stays a word (사과 is "apple",
    // not 4 and 과, which after 사 would be 와).
    {"일 더하기 사과", "1 + 사과"},
    {"일 더하기 사이", "1 + 사이"},
    {"이 더하기 사를", "2 + 4를"},
    {"이 더하기 삼을", "2 + 3을"},
    {"일 더하기 팔로", "1 + 8로"},
    {"일 더하기 육으로", "1 + 6으로"},
    {"일 더하기 칠으로", "1 + 칠으로"},
    {"오 빼기 이는", "5 - 2는"},
    // Two digit words in a row are no number.
    {"일 더하기 이사", "1 + 이사"},
    {"일 더하기 일이 이입니다", "1 + 1이 2입니다"},
    // Ampersand words with or without numbers around them.
    {"앰퍼샌드", "&"},
    {"일 앤드 이", "일 & 이"},
    {"바나나 앤드 딸기", "바나나 & 딸기"},
    // Plain words.
    {"안녕하세요 세계", "안녕하세요 세계"},
};

// Spoken words in without blanks between them (a model that writes none):
// the words run together into one, and a number in it is read whole.
const Case SPOKEN_TO_WRITTEN_UNSPACED[] = {
    {"만이천명", "12000명"},
    {"오만오천명", "55000명"},
    {"오만명", "50000명"},
    {"만 이천 명", "12000명"},
    {"삼억오천만 이천명", "350002000명"},
    {"세명", "3명"},
    {"이십오 세", "25세"},
    {"육십오 세에", "65세에"},
    {"이 세상", "이세상"},
    {"만 세", "만세"},
};

// Written text in, spoken Korean out.
const Case WRITTEN_TO_SPOKEN[] = {
    // Digit strings.
    {"0", "영"},
    {"007", "영 영 칠"},
    {"10", "십"},
    {"11", "십일"},
    {"20", "이십"},
    {"100", "백"},
    {"1000", "천"},
    {"10000", "만"},
    {"110000", "십일만"},
    {"12345", "만이천삼백사십오"},
    {"100000000", "일억"},
    {"12000000", "천이백만"},
    {"1000000000000", "일조"},
    {"1234567890123456789", "일 이 삼 사 오 육 칠 팔 구 영 일 이 삼 사 오 육 칠 팔 구"},
    {"1,234,567", "백이십삼만사천오백육십칠"},
    // Negative numbers, ranges, decimals, fractions.
    {"-5", "마이너스 오"},
    {"3-5", "삼 에서 오"},
    {"3~5", "삼 에서 오"},
    // A dash standing alone: a range between numbers, a subtraction beside an
    // equals sign, a minus sign before a number; a tilde at a word's end stays.
    {"5 - 3", "오 에서 삼"},
    {"5 - 3 = 2", "오 마이너스 삼 등호 이"},
    {"- 5", "마이너스 오"},
    {"~5", "~ 오"},
    // ... and a range also where the numbers carry a counter, unit,
    // currency or percent; multiplication and division signs between numbers.
    {"9시 - 17시", "아홉 시 에서 열일곱 시"},
    {"20% - 30%", "이십 퍼센트 에서 삼십 퍼센트"},
    {"5 kg - 10 kg", "오 킬로그램 에서 십 킬로그램"},
    {"₩1,000 - ₩2,000", "천 원 에서 이천 원"},
    // ... and glued to them.
    {"5-10km", "오 에서 십 킬로미터"},
    {"5km-10km", "오 킬로미터 에서 십 킬로미터"},
    {"3~5kg", "삼 에서 오 킬로그램"},
    {"10명-20명", "열 명 에서 스무 명"},
    {"1,000원-2,000원", "천 원 에서 이천 원"},
    {"₩1,000-₩2,000", "천 원 에서 이천 원"},
    {"$5-$10", "오 달러 에서 십 달러"},
    {"10%-20%", "십 퍼센트 에서 이십 퍼센트"},
    {"1.5-2.5km", "일 점 오 에서 이 점 오 킬로미터"},
    {"A-5", "에이 오"},
    {"6 ÷ 2", "육 나누기 이"},
    {"8 ÷ 2 = 4", "팔 나누기 이 등호 사"},
    {"5 × 3", "오 곱하기 삼"},
    {"5×3", "오 곱하기 삼"},
    // The digits after a decimal point are said one by one.
    {"3.14", "삼 점 일사"},
    {"3.05", "삼 점 영오"},
    {"0.125", "영 점 일이오"},
    {"3/4", "사분의 삼"},
    {"1/2.5", "이 점 오분의 일"},
    {"3.5/4", "사분의 삼 점 오"},
    // A minus of the numerator is said before the fraction.
    {"-1/2", "마이너스 이분의 일"},
    {"-3.5/4", "마이너스 사분의 삼 점 오"},
    {"1/-2", "마이너스 이분의 일"},
    // A sign, a range, a date or a telephone number with a counter or particle
    // written on it reads as it does alone, the suffix after it.
    {"-5도", "마이너스 오 도"},
    {"기온은 -10도", "기온은 마이너스 십 도"},
    {"-5도를", "마이너스 오 도를"},
    {"3~4명", "삼 에서 네 명"},
    {"5~10분", "오 에서 십 분"},
    {"10-20명", "십 에서 스무 명"},
    {"1-2시간", "일 에서 두 시간"},
    {"2024-05-01에", "이천이십사년 오월 일일 에"},
    {"2024/05/01에", "이천이십사년 오월 일일 에"},
    {"2024.05.01에", "이천이십사년 오월 일일 에"},
    {"010-1234-5678로", "영 일 영, 일 이 삼 사, 오 육 칠 팔 로"},
    {"010.1234.5678로", "영 일 영, 일 이 삼 사, 오 육 칠 팔 로"},
    // A range keeps the minus signs of its numbers and reads its mark as the
    // range word; a syllable before a period is kept with it (no initial).
    {"기온은 -5~10도입니다.", "기온은 마이너스 오 에서 십 도입니다."},
    {"-5~-10°C", "마이너스 오 에서 섭씨 마이너스 십도"},
    {"내일 기온은 -3~7도.", "내일 기온은 마이너스 삼 에서 칠 도."},
    {"5~-10", "오 에서 마이너스 십"},
    {"-5-10", "마이너스 오 에서 십"},
    {"-5~10%", "마이너스 오 에서 십 퍼센트"},
    {"-$5-$10", "마이너스 오 달러 에서 십 달러"},
    {"-5km를", "마이너스 오 킬로미터 를"},
    {"-5~10km를", "마이너스 오 에서 십 킬로미터 를"},
    {"거리는 10km다.", "거리는 십 킬로미터 다."},
    {"10°C다.", "섭씨 십도 다."},
    {"30%다.", "삼십 퍼센트 다."},
    {"가. 서론", "가. 서론"},
    {"ㄱ. 나", "ㄱ. 나"},
    // A counter after a number reads it natively, except 개월.
    {"3 명", "세 명"},
    {"21 살", "스물한 살"},
    {"3 개월", "삼 개월"},
    // Above 99 the hundreds are Sino-Korean and the rest native; 번째 takes
    // native numbers too, 1 as 첫.
    {"101명", "백한 명"},
    {"120명", "백스무 명"},
    {"100명", "백 명"},
    {"2번째", "두 번째"},
    {"1번째", "첫 번째"},
    {"21번째", "스물한 번째"},
    // 제 on a number: an ordinal in Sino-Korean.
    {"제1장", "제일 장"},
    {"제10과", "제십 과"},
    // The months 6 and 10 have names of their own.
    {"6월", "유월"},
    {"10월", "시월"},
    {"6월에", "유월에"},
    {"11월", "십일월"},
    {"3~5월", "삼 에서 오월"},
    {"3/4월", "사분의 삼 월"},
    {"6 개", "여섯 개"},
    // Words, symbols, letters.
    {"안녕 세계", "안녕 세계"},
    {"50%", "오십 퍼센트"},
    {"a@b", "에이 골뱅이 비"},
    {"ABC", "에이 비 시"},
    {"A1", "에이 일"},
    {"A.", "에이"},
    // A character no rule reads is said as written, never lost nor refused.
    {"é", "é"},
    {"café", "시 에이 에프 é"},
    {"x é y", "엑스 é 와이"},
    {"^", "^"},
    // Units.
    {"5km", "오 킬로미터"},
    {"5 kg", "오 킬로그램"},
    // A number with letters no unit reads after it: the number reads as a
    // number, the letters as they read alone.
    {"5,000mAh", "오천 엠 에이 에이치"},
    {"용량은 5,000mAh입니다", "용량은 오천 엠 에이 에이치 입니다"},
    {"5,000km", "오천 킬로미터"},
    {"1080p", "천팔십 피"},
    {"3.5t", "삼 점 오 티"},
    {"3G4", "삼 지 사"},
    {"505W.", "오백오 더블유."},
    {"30°C", "섭씨 삼십도"},
    {"25.5°C", "섭씨 이십오 점 오도"},
    {"100km/h", "시간당 백킬로미터"},
    // Times.
    {"10:30", "열시 삼십분"},
    {"10:00", "열시"},
    {"10:30 PM", "오후 열시 삼십분"},
    {"10 a.m.", "오전 열시"},
    {"15:00", "십오시"},
    {"20:00", "스무시"},
    {"20:30", "스무시 삼십분"},
    {"20 살", "스무 살"},
    {"9:05", "아홉시 오분"},
    {"09:10 am", "오전 아홉시 십분"},
    // Web addresses.
    {"WWW.naver.COM", "더블유 더블유 더블유 점 엔 에이 브이 이 알 점 컴"},
    {"naver.net", "엔 에이 브이 이 알 점 넷"},
    {"naver.org", "엔 에이 브이 이 알 점 오 알 지"},
    // Money.
    {"$3.50", "삼 달러 오십 센트"},
    {"$3.00", "삼 달러"},
    {"$3.05", "삼 달러 오 센트"},
    {"-$5", "마이너스 오 달러"},
    {"5 USD", "오 미국 달러"},
    {"₩1,000", "천 원"},
    {"$1,000.50", "천 달러 오십 센트"},
    {"$12,345.67", "만이천삼백사십오 달러 육십칠 센트"},
    {"₩1,000.50", "천 원 오십 센트"},
    {"-$1,000.50", "마이너스 천 달러 오십 센트"},
    // A currency sign before the number with a blank, or after digit groups.
    {"₩ 15,000", "만오천 원"},
    {"¥ 15,000", "만오천 위안"},
    {"1,000₩", "천 원"},
    {"-1,000₩", "마이너스 천 원"},
    {"12,345,678₩", "천이백삼십사만오천육백칠십팔 원"},
    {"₩15,000", "만오천 원"},
    {"734 € 5", "칠백삼십사 유로 오"},
    // A comma right after a blank starts no number: the digits after it are read.
    {"X ,180", "엑스 , 백팔십"},
    {"X ,5", "엑스 , 오"},
    {"X ,180,000", "엑스 , 백팔십, 영 영 영"},
    // Dates.
    {"2024-05-01", "이천이십사년 오월 일일"},
    {"2024-06-10", "이천이십사년 유월 십일"},
    {"2024. 10. 01", "이천이십사년 시월 일일"},
    {"2024/05/01", "이천이십사년 오월 일일"},
    {"2024-13-01", "이 영 이 사, 일 삼, 영 일"},
    {"2024. 05. 01", "이천이십사년 오월 일일"},
    {"2024- 05- 01", "이천이십사년 오월 일일"},
    {"2024/ 05/ 01", "이천이십사년 오월 일일"},
    {"2024- 13- 01", "이천이십사 십삼 영 일"},
    // Telephone numbers: an area code has three digits.
    {"(031)", ", 영 삼 일,"},
    {"(02)", ", 영 이,"},
    {"(031) 123-4567", ", 영 삼 일, 일 이 삼, 사 오 육 칠"},
    // ... and so may one of two digits starting with 0, cut at its brackets,
    // before a number, which a dash after the brackets neither signs nor
    // makes a range; a bracketed number without the 0 starts none.
    {"(02) 123-4567", ", 영 이, 일 이 삼, 사 오 육 칠"},
    {"(02)-123-4567", ", 영 이, 일 이 삼, 사 오 육 칠"},
    {"(031)-555-1234", ", 영 삼 일, 오 오 오, 일 이 삼 사"},
    {"전화 (02)-1234-5678로", "전화 , 영 이, 일 이 삼 사, 오 육 칠 팔 로"},
    {"(1) 3-5명", ", 일, 삼 에서 다섯 명"},
    // A number in digit groups reads whole in brackets and in quotation
    // marks, whatever follows the closing mark.
    {"(1,234,567)", ", 백이십삼만사천오백육십칠,"},
    {"[1,234,567]", ", 백이십삼만사천오백육십칠,"},
    {"\"1,234,567\"", "백이십삼만사천오백육십칠"},
    {"\"5,000\".", "오천."},
    {"그는 \"5,000\"이라고 말했다.", "그는 오천 이라고 말했다."},
    {"(\"5,000\")", ", 오천,"},
    {"\"5,000원\"", "오천 원"},
    {"555-123-4567", "오 오 오, 일 이 삼, 사 오 육 칠"},
    {"010.1234.5678", "영 일 영, 일 이 삼 사, 오 육 칠 팔"},
    // After a country code ("+" written on the digits) the groups are read
    // digit by digit as after an area code; a "+" between numbers is a sum.
    {"+82 10", "더하기 팔 이 일 영"},
    {"+82 2 123 4567", "더하기 팔 이 이 일 이 삼 사 오 육 칠"},
    {"+82 10-1234-5678", "더하기 팔 이 일 영, 일 이 삼 사, 오 육 칠 팔"},
    {"10 + 20", "십 더하기 이십"},
    {"10+20", "십 더하기 이십"},
    // A plus sign written on a number that a decimal part, a percent sign, a
    // unit or a currency follows is its sign, and so is one on an amount.
    {"수익 +12 %.", "수익 플러스 십이 퍼센트."},
    {"+3.5%", "플러스 삼 점 오 퍼센트"},
    {"+12.5", "플러스 십이 점 오"},
    {"+5km", "플러스 오 킬로미터"},
    {"+5 USD", "플러스 오 미국 달러"},
    {"+$5", "플러스 오 달러"},
    {"10+20%", "십 더하기 이십 퍼센트"},
    {"+5", "더하기 오"},
    {"(+12 €)", ", 플러스 십이 유로,"},
    {"+5원", "플러스 오 원"},
    // The same with the number in digit groups: what follows the last group
    // decides; telephone numbers keep their reading.
    {"이익은 +5,000원 늘었다.", "이익은 플러스 오천 원 늘었다."},
    {"+1,234,567 원", "플러스 백이십삼만사천오백육십칠 원"},
    {"+1,500km", "플러스 천오백 킬로미터"},
    {"+2,500%", "플러스 이천오백 퍼센트"},
    {"+1,234.5 %", "플러스 천이백삼십사 점 오 퍼센트"},
    {"+5,000 \xE2\x82\xAC", "플러스 오천 유로"},
    {"+5,000mAh", "플러스 오천 엠 에이 에이치"},
    {"+1,000°C", "플러스 섭씨 천도"},
    {"1,000°C", "섭씨 천도"},
    {"-1,000°", "마이너스 천 도"},
    {"+82 2 1234 5678", "더하기 팔 이 이 일 이 삼 사 오 육 칠 팔"},
    {"+49 30 1234567", "더하기 사 구 삼 영 일 이 삼 사 오 육 칠"},
    // A counter is a measure too: the number it counts is signed.
    {"+1,000명", "플러스 천 명"},
    {"+10명", "플러스 열 명"},
    {"회원이 +10명 늘었다", "회원이 플러스 열 명 늘었다"},
    {"+10살", "플러스 열 살"},
    // A range mark written as a word of its own reads as when written on
    // the numbers; elsewhere it stays.
    {"기온은 5 ~ 10도입니다.", "기온은 오 에서 십 도입니다."},
    {"-5 ~ -10°C", "마이너스 오 에서 섭씨 마이너스 십도"},
    {"5km ~ 10km", "오 킬로미터 에서 십 킬로미터"},
    {"10:00 ~ 12:00", "열시 에서 열두시"},
    {"a ~ b", "에이 ~ 비"},
    {"~ 10", "~ 십"},
    // An AM/PM word written on its hour or minutes.
    {"7pm", "오후 일곱시"},
    {"11AM", "오전 열한시"},
    {"10:30pm", "오후 열시 삼십분"},
    // An hour above 12 is none: the number reads as a number, the letters
    // as they read alone.
    {"13pm", "십삼 피 엠"},
    // A unit written right after a unit that had no number before it.
    {"5kW-h", "오 킬로와트 시간"},
    {"kW-h", "킬로와트 시간"},
    {"A-h", "에이 에이치"},
};

// Written text in without blanks between the words.
const Case WRITTEN_TO_SPOKEN_UNSPACED[] = {
    {"기온은 -5~10도입니다.", "기온은마이너스오에서십도입니다."},
    {"거리는 10km다.", "거리는십킬로미터다."},
    {"+3.5%", "플러스삼점오퍼센트"},
    {"용량은 5,000mAh입니다", "용량은오천엠에이에이치입니다"},
    {"이익은 +5,000원 늘었다.", "이익은플러스오천원늘었다."},
    {"(02)-123-4567", ",영이,일이삼,사오육칠"},
    {"(031) 123-4567", ",영삼일,일이삼,사오육칠"},
    {"+10명", "플러스열명"},
    {"그는 \"5,000\"이라고 말했다.", "그는오천이라고말했다."},
    {"[1,234,567]", ",백이십삼만사천오백육십칠,"},
};

void check_table(const Case *cases, size_t count, bool forward, bool spacing = true) {
    Normalizer n("ko", spacing);
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    if (forward) n.pipeline()->mode = 0;
    for (size_t i = 0; i < count; i++) {
        tn_harness::check_fed_every_way(n, cases[i].in, cases[i].out);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(KoreanSpokenToWritten, TableThroughThePipelineFedEveryWay) {
    check_table(SPOKEN_TO_WRITTEN, sizeof SPOKEN_TO_WRITTEN / sizeof *SPOKEN_TO_WRITTEN, false);
}

TEST(KoreanSpokenToWritten, UnspacedTableThroughThePipelineFedEveryWay) {
    check_table(SPOKEN_TO_WRITTEN_UNSPACED, sizeof SPOKEN_TO_WRITTEN_UNSPACED / sizeof *SPOKEN_TO_WRITTEN_UNSPACED,
                false, false);
}

TEST(KoreanWrittenToSpoken, TableThroughThePipelineFedEveryWay) {
    check_table(WRITTEN_TO_SPOKEN, sizeof WRITTEN_TO_SPOKEN / sizeof *WRITTEN_TO_SPOKEN, true);
}

TEST(KoreanWrittenToSpoken, UnspacedTableThroughThePipelineFedEveryWay) {
    check_table(WRITTEN_TO_SPOKEN_UNSPACED, sizeof WRITTEN_TO_SPOKEN_UNSPACED / sizeof *WRITTEN_TO_SPOKEN_UNSPACED,
                true, false);
}

// The decimals of the spoken table, whose digits look at the word after
// them, with each word cut into its characters and fed as the decoder
// writes pieces (a blank starts a word, a piece without one goes on with
// it), in one step and a piece a step: a word still arriving decides
// nothing, so each line reads as its whole words do.
TEST(KoreanSpokenToWritten, DecimalsFedInPiecesOfWords) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (const Case &c : SPOKEN_TO_WRITTEN) {
        if (!strstr(c.in, "점")) continue;
        std::vector<Word> pieces;
        for (const Word &w : words_of(c.in))
            for (size_t at = 0, length = 0; at < w.text.size(); at += length) {
                length = (size_t)utf8_char_len(w.text.c_str() + at);
                ASSERT_GT(length, 0u) << c.in;
                const char *blank = at == 0 && !pieces.empty() ? " " : "";
                pieces.push_back({blank + w.text.substr(at, length), w.start, w.end, w.confidence});
            }
        const std::vector<size_t> one_step = {pieces.size()}, a_piece_a_step(pieces.size(), 1);
        for (const std::vector<size_t> &steps : {one_step, a_piece_a_step}) {
            const Result r = n.feed(pieces, steps, [](size_t) {}, true);
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << c.in;
            EXPECT_EQ(r.text, c.out) << c.in << " in " << steps.size() << " steps";
        }
    }
}

// Decimals as the written-to-spoken rules say them (the digits after the
// point together, a multiplier or percent word apart) read back as written.
TEST(KoreanSpokenToWritten, DecimalsWrittenOutReadBack) {
    Normalizer forward("ko"), inverse("ko");
    ASSERT_EQ(forward.status(), QX_STATUS_SUCCESS);
    ASSERT_EQ(inverse.status(), QX_STATUS_SUCCESS);
    forward.forward();
    for (const char *written : {"3.14", "0.125", "3.05", "3.50", "100.0", "12.75%", "7.05%", "3.14만 명",
                                "1.25억 원", "2.55천만 원", "9.99만 명을", "1.5억이라는", "3.14조", "10.5 명",
                                "7.42%", "926.42억 명"}) {
        const Result spoken = forward.run(words_of(written), {});
        ASSERT_EQ(spoken.status, QX_STATUS_SUCCESS) << written;
        const Result back = inverse.run(words_of(spoken.text), {});
        ASSERT_EQ(back.status, QX_STATUS_SUCCESS) << written;
        EXPECT_EQ(back.text, written) << spoken.text;
    }
}

// The final consonant of a word's last syllable (0: none), as the particle
// or copula form glued after it must fit.
int final_consonant(const std::string &w) {
    const uint32_t cp = utf8_decode(w.c_str() + w.size() - 3, 3);
    return cp >= 0xAC00 && cp <= 0xD7A3 ? (int)((cp - 0xAC00) % 28) : -1;
}

// A common word spelled with digits after a lone 이 and the point (이 점
// 오일: "this point, oil") is the decimal's digits before each word of the
// unit, currency and counter tables and each such word said without a
// table, alone and with an ending, 짜리, 씩 or 어치 glued on, before an
// ending or a copula form said apart and at the end; before a verb, a noun
// or a conjunction it stays the word said. After any other number it is the
// digits before every word, and so are three words spelled with digits that
// are no common word, after any number.
TEST(KoreanSpokenToWritten, WordsSpelledWithDigitsBeforeEveryKindOfWord) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    const struct {
        const char *spoken, *digits;
        bool kept;  // stays the word said after a lone 이 before a word that counts nothing
    } DIGIT_WORDS[] = {{"일일이", "112", true}, {"오일", "51", true}, {"이사", "24", true},
                       {"오이", "52", true}, {"구이", "92", true}, {"일이", "12", false},
                       {"오일오", "515", false}, {"이사이", "242", false}};
    const struct {
        const char *spoken, *written;
    } NUMBERS[] = {{"이", "2"}, {"십이", "12"}, {"백 이", "102"}, {"삼", "3"}, {"영", "0"}};
    // Words that count or measure, each with the endings glued on after it
    // (the copula's 다 after a vowel: 도다, 개다).
    std::vector<std::string> words;
    for (const ko_unit_row &u : KO_UNITS) words.push_back(ko_unit_word_after_number(u));
    for (const ko_currency &c : KO_CURRENCIES) words.push_back(c.word);
    for (const char *c : KO_COUNTER_WORDS)
        if (strcmp(c, "시") != 0) words.push_back(c);
    for (const char *w : {"센티", "밀리", "미리", "키로", "킬로", "칼로리", "캐럿", "헥타르", "암페어", "와트", "광년",
                          "에이커", "노트", "기압", "평", "톤", "인치", "포인트", "불", "엔", "엔화", "퍼밀", "번",
                          "점", "골", "잔", "곳", "이닝", "그루", "배럴", "근", "돈", "배", "년", "개월", "대",
                          "배속"})
        words.push_back(w);
    std::vector<std::string> amounts;
    for (const std::string &w : words) {
        const bool vowel = final_consonant(w) == 0;
        for (const char *ending : {"", "에", "도", "짜리", "씩", "어치", "에서", "에는", "까지의", "이고", "인데요"})
            amounts.push_back(w + ending);
        amounts.push_back(w + (vowel ? "가" : "이"));
        amounts.push_back(w + (vowel ? "예요" : "이에요"));
        amounts.push_back(w + (vowel ? "다" : "이다"));
    }
    // Counters that make words of their own with an ending (타다: to ride,
    // 주로: mainly, 회의: meeting) take every other ending.
    for (const char *c : {"타", "주", "시", "회", "건"})
        for (const char *ending : {"", "에", "도", "짜리", "씩", "어치", "에서", "만", "에는", "이고"})
            amounts.push_back(std::string(c) + ending);
    // Where a number may end: an ending or a copula form said apart, a mark,
    // an amount word, a percent word with anything glued on, the end.
    const char *const ENDS[] = {"입니다", "이다", "이라는", "이고", "이지만", "인데요", "인 경우", "이었던",
                                "였다", "일까", "임을", "이기 때문에", "라는", "고", "다", "다.", "에는",
                                "와", ", 그리고", "이상이다", "퍼센트포인트", ""};
    // Where it may not: verbs, nouns, conjunctions, words that only start
    // like a counter, a unit, a currency or the copula, or that are a
    // counter and an ending (회의: meeting), and 다 ("all") before a word.
    const char *const WORDS[] = {"받았다", "교환할 때", "확인하겠습니다", "날짜와 함께", "요리는", "그리고",
                                 "또는", "엔진", "대신", "원래", "이번에", "조사", "번역", "회사", "주말", "골목",
                                 "잔디", "건물", "곳곳", "타다", "노트북", "미리보기", "불고기", "프로그램",
                                 "이제", "이상한 일", "라면", "다 먹었다", "주다", "시다", "타는", "주는",
                                 "주로", "주가", "주의", "회의", "건의"};
    std::vector<std::string> after(amounts);
    after.insert(after.end(), std::begin(ENDS), std::end(ENDS));
    const size_t decimal_before = after.size();
    after.insert(after.end(), std::begin(WORDS), std::end(WORDS));
    for (const auto &number : NUMBERS)
        for (const auto &d : DIGIT_WORDS)
            for (size_t i = 0; i < after.size(); i++) {
                const std::string spoken = std::string(number.spoken) + " 점 " + d.spoken;
                const std::string &rest = after[i];
                const bool kept = d.kept && strcmp(number.spoken, "이") == 0 && i >= decimal_before;
                std::string written = kept ? std::string("2 점 ") + d.spoken
                                           : std::string(number.written) + "." + d.digits;
                if (!rest.empty()) written += (rest[0] == ',' ? "" : " ") + rest;
                const std::string in = spoken + (rest.empty() || rest[0] == ',' ? "" : " ") + rest;
                const Result r = n.run(words_of(in), {});
                ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << in;
                EXPECT_EQ(r.text, written) << in;
            }
}

// A number of several words is carried by one output word whose span runs
// from the first word's start to the last word's end.
TEST(KoreanSpokenToWritten, OutputWordsCarryTheSpansOfTheirWords) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    const Result r = n.run(words_of("바나나 삼억 오천만 이천 명 삼 점 일 사"), {2, 3});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "바나나 350002000 명 3.14");
    ASSERT_EQ(r.words.size(), 4u);
    EXPECT_EQ(r.words[1].text, "350002000");
    EXPECT_FLOAT_EQ(r.words[1].start, 2.0f);
    EXPECT_FLOAT_EQ(r.words[1].end, 4.5f);
    EXPECT_FLOAT_EQ(r.words[1].confidence, (2 + 3 + 4) / 3.0f / 16);
    EXPECT_EQ(r.words[2].text, "명");
    EXPECT_FLOAT_EQ(r.words[2].start, 5.0f);
    EXPECT_EQ(r.words[3].text, "3.14");
    EXPECT_FLOAT_EQ(r.words[3].start, 6.0f);
    EXPECT_FLOAT_EQ(r.words[3].end, 9.5f);
    // Native and Sino-Korean numbers said a piece per word alike.
    const Result pieces = n.run(words_of("스물 다섯 명 천 이백 개"), {});
    EXPECT_EQ(tn_harness::word_spans(pieces), "25@1-2 명@3-3 1200@4-5 개@6-6");
}

// Written to spoken, each written word gives the output words of its reading:
// a date with blanks after its separators is three written words, and an
// AM/PM word written on its hour stays with the hour's word.
TEST(KoreanWrittenToSpoken, OutputWordsOfWrittenWords) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    const Result date = n.run(words_of("2024. 05. 01 바나나"), {});
    ASSERT_EQ(date.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(tn_harness::word_spans(date), "이천이십사년@1-1 오월@2-2 일일@3-3 바나나@4-4");
    const Result time = n.run(words_of("7pm 바나나"), {});
    ASSERT_EQ(time.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(time.text, "오후 일곱시 바나나");
    ASSERT_EQ(time.words.size(), 2u);
    EXPECT_EQ(time.words[0].start, 1.0f);
    EXPECT_EQ(time.words[0].end, 1.5f);
    EXPECT_EQ(time.words[1].text, "바나나");
}

// Number words and "점" wait for the next word: fed alone, nothing goes out
// before the word that decides them.
TEST(KoreanSpokenToWritten, NumberWordsWaitForTheWordThatDecidesThem) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    Result r;
    ASSERT_EQ(n.step(words_of("바나나 삼 점"), false, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "바나나");
    ASSERT_EQ(n.step(words_of("일"), false, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "바나나");
    ASSERT_EQ(n.step(words_of("딸기"), true, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "바나나 3.1 딸기");
}

void check_tool(const Case *cases, size_t count, const char *flags) {
    std::vector<std::string> inputs;
    for (size_t i = 0; i < count; i++) inputs.push_back(cases[i].in);
    const std::vector<std::string> out = tn_tool::texts(inputs, std::string("--lang ko ") + flags);
    ASSERT_EQ(out.size(), count);
    for (size_t i = 0; i < count; i++) EXPECT_EQ(out[i], cases[i].out) << cases[i].in;
}

// The same tables through the command-line tool, one utterance per line.
TEST(KoreanSpokenToWritten, TableThroughTheTool) {
    check_tool(SPOKEN_TO_WRITTEN, sizeof SPOKEN_TO_WRITTEN / sizeof *SPOKEN_TO_WRITTEN, "");
}

TEST(KoreanSpokenToWritten, UnspacedTableThroughTheTool) {
    check_tool(SPOKEN_TO_WRITTEN_UNSPACED, sizeof SPOKEN_TO_WRITTEN_UNSPACED / sizeof *SPOKEN_TO_WRITTEN_UNSPACED,
               "--no-spacing");
}

TEST(KoreanWrittenToSpoken, TableThroughTheTool) {
    check_tool(WRITTEN_TO_SPOKEN, sizeof WRITTEN_TO_SPOKEN / sizeof *WRITTEN_TO_SPOKEN, "--forward");
}

// ---- number words ----

std::string read_number(const char *digits, int64_t mode = 0) {
    char *out = nullptr;
    EXPECT_EQ(number_to_words_run(ko_number_to_words, digits, mode, &out), QX_STATUS_SUCCESS);
    std::string s = out ? out : "<none>";
    mem_free(out);
    return s;
}

TEST(KoreanNumberWords, NativeAndDigitByDigitReadings) {
    const Case native[] = {{"20", "스무"},     {"21", "스물한"}, {"3", "세"},       {"12", "열두"},
                           {"99", "아흔아홉"}, {"100", "백"},    {"0", "영"},       {"101", "백한"},
                           {"120", "백스무"},  {"200", "이백"},  {"1021", "천스물한"}, {"10003", "만세"}};
    for (const Case &c : native) EXPECT_EQ(read_number(c.in, KO_NATIVE), c.out) << c.in;
    EXPECT_EQ(read_number("14", KO_DIGIT_BY_DIGIT), "일 사");
    EXPECT_EQ(read_number("", 0), "");
    EXPECT_EQ(read_number("999999999999999999"), "구십구경구천구백구십구조구천구백구십구억구천구백구십구만구천구백구십구");
}

TEST(KoreanNumberWords, SpokenNumberParsers) {
    struct N {
        const char *text;
        bool found;
        int64_t value;
        int32_t length;
    };
    const N native[] = {{"스물다섯", true, 25, 12}, {"열두", true, 12, 6}, {"하나", true, 1, 6},
                        {"스무", true, 20, 6},      {"네", true, 4, 3},    {"셋째", true, 3, 3},
                        {"삼십", false, 0, 0},      {"", false, 0, 0}};
    for (const N &c : native) {
        int64_t v = -1;
        int32_t n = -1;
        EXPECT_EQ(ko_parse_native_number(c.text, &v, &n), c.found) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(n, c.length) << c.text;
    }
    // Sino-Korean numbers: a digit word right after another ends the number.
    const N sino[] = {{"삼십사", true, 34, 9}, {"사이", true, 4, 3}, {"일이", true, 1, 3},
                      {"이천이십사", true, 2024, 15}, {"사과", true, 4, 3}, {"바나나", false, 0, 0}};
    for (const N &c : sino) {
        int64_t v = -1;
        int32_t power = 0, n = -1;
        EXPECT_EQ(ko_parse_number_word(c.text, &v, &power, &n), c.found) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(n, c.length) << c.text;
    }
    EXPECT_EQ(ko_digit_word_value("영"), 0);
    EXPECT_EQ(ko_digit_word_value("다섯"), 5);
    EXPECT_EQ(ko_digit_word_value("하나"), -1);
    EXPECT_EQ(ko_digit_word_value("삼십"), -1);
    EXPECT_TRUE(ko_is_operator_word("멀티플라이"));
    EXPECT_FALSE(ko_is_operator_word("퍼센트"));
}

// ---- rules at the ends of a list ----

using List = tn_harness::TokenList;

// Every convert rule on a lone token: the missing neighbours are NULL and
// count as absent.
TEST(KoreanRules, ConvertRulesOnALoneToken) {
    struct One {
        const char *text;
        uint32_t cls;
        const char *rendered;  // nullptr: nothing rendered
    };
    // Number words, operator words, the decimal point and digit words.
    const uint32_t NUMBER = CLASS_CARDINAL, OPERATOR = KO_CLASS_SYMBOL;
    const One cases[] = {
        {"삼백", NUMBER, "삼백"}, {"하나", NUMBER, "1"},  {"세명", NUMBER, "3명"}, {"영", NUMBER, "0"},
        {"만", NUMBER, "만"}, {"퍼센트", OPERATOR, nullptr}, {"더하기", OPERATOR, nullptr}, {"앤드", OPERATOR, "&"},
        {"점", KO_CLASS_DECIMAL_POINT, "."}, {"일", KO_CLASS_DECIMAL_DIGITS, "1"},
        {"바나나", CLASS_WORD, "바나나"}, {",", CLASS_PUNCTUATION, ","},
    };
    for (const One &c : cases) {
        List l({{c.text, c.cls}});
        norm_token *t = l.list->head;
        EXPECT_EQ(convert_word(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(convert_punctuation(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(ko_convert_cardinal(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(ko_convert_symbol(t), QX_STATUS_SUCCESS);
        EXPECT_EQ(ko_convert_decimal(t), QX_STATUS_SUCCESS);
        if (c.rendered) {
            ASSERT_NE(t->rendered, nullptr) << c.text;
            EXPECT_STREQ(t->rendered, c.rendered) << c.text;
        } else {
            EXPECT_EQ(t->rendered, nullptr) << c.text;
        }
    }
    // An operator word last in the list has no number after it: its text.
    List l({{"일", NUMBER}, {"더하기", OPERATOR}});
    EXPECT_EQ(ko_convert_symbol(l.list->tail), QX_STATUS_SUCCESS);
    ASSERT_NE(l.list->tail->rendered, nullptr);
    EXPECT_STREQ(l.list->tail->rendered, "더하기");
}

TEST(KoreanRules, MergeCallbacks) {
    EXPECT_TRUE(ko_is_group_separator(","));
    EXPECT_FALSE(ko_is_group_separator("."));
    EXPECT_FALSE(ko_is_group_separator(""));
    EXPECT_EQ(ko_merged_class(CLASS_CARDINAL, KO_CLASS_MONEY), KO_CLASS_MONEY);
    EXPECT_EQ(ko_merged_class(CLASS_NEGATIVE, KO_CLASS_MONEY), KO_CLASS_NEGATIVE_MONEY);
    EXPECT_EQ(ko_merged_class(KO_CLASS_MONEY, CLASS_CARDINAL), KO_CLASS_MONEY);
    EXPECT_EQ(ko_merged_class(CLASS_CARDINAL, CLASS_CARDINAL), CLASS_CARDINAL);
}

// The verbalise rules are found by their rule class: each runs its own rule,
// not its neighbour's.
TEST(KoreanRules, VerbaliseDispatchFindsEachRuleByItsClass) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    language_renderer *r = n.pipeline()->binding->renderer->renderer;
    struct V {
        const char *text;
        uint32_t cls;
        const char *spoken;
    };
    const V cases[] = {
        {"A", KO_CLASS_SPELLED_LETTER, "에이"},        // the alphanumeric rule
        {"00", KO_CLASS_TIME_MINUTES, nullptr},        // the time rule: minutes 00 say nothing
        {"30", KO_CLASS_TIME_MINUTES, "삼십분"},       // the time rule
        {".", KO_CLASS_URL_DOT, "점"},                 // the web address rule
        {"2024", KO_CLASS_DATE_YEAR, "이천이십사년"},  // the date rule
        {"~", CLASS_RANGE, "에서"},                    // the range rule
    };
    for (const V &c : cases) {
        List l({{c.text, c.cls}});
        ASSERT_EQ(KO_RULES.renderer->verbalise_token(r, l.list->head, l.list), QX_STATUS_SUCCESS) << c.text;
        if (c.spoken) {
            ASSERT_NE(l.list->head->rendered, nullptr) << c.text;
            EXPECT_STREQ(l.list->head->rendered, c.spoken) << c.text;
        } else {
            EXPECT_EQ(l.list->head->rendered, nullptr) << c.text;
        }
    }
}

// Every verbalise rule on a lone token and on a token whose neighbours a
// rule looks for: missing neighbours are NULL and count as absent.
TEST(KoreanRules, VerbaliseRulesAtTheEndsOfAList) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    language_renderer *r = n.pipeline()->binding->renderer->renderer;
    for (uint32_t cls = 0; cls < KO_CLASS_COUNT; cls++)
        for (const char *text : {"5", "/", "A", "", "00", ".", "$3.50", "(031)", "2024"}) {
            List l({{text, cls}});
            // The last row of the unit and domain tables.
            l.list->head->table_index =
                cls == KO_CLASS_UNIT ? KO_UNIT_COUNT - 1 : cls == KO_CLASS_URL_DOMAIN ? KO_DOMAIN_COUNT - 1 : 0;
            EXPECT_EQ(KO_RULES.renderer->verbalise_token(r, l.list->head, l.list), QX_STATUS_SUCCESS) << cls << " " << text;
            if (l.list->head->rendered) {
                EXPECT_TRUE(utf8_is_valid(l.list->head->rendered));
            }
        }
    // A unit after "/" with nothing before the "/" but another unit.
    auto unit_row = [](const char *symbol) {
        for (int32_t i = 0; i < KO_UNIT_COUNT; i++)
            if (strcmp(KO_UNITS[i].symbol, symbol) == 0) return i;
        return -1;
    };
    List per({{"KM", KO_CLASS_UNIT}, {"/", KO_CLASS_UNIT_PER}, {"H", KO_CLASS_UNIT}});
    per.list->head->table_index = unit_row("KM");
    per.list->tail->table_index = unit_row("H");
    ASSERT_EQ(KO_RULES.renderer->verbalise_token(r, per.list->tail, per.list), QX_STATUS_SUCCESS);
    EXPECT_STREQ(per.list->tail->rendered, "시간당 킬로미터");
}

// The finish pass cuts spelled tokens one character per piece: a Hangul
// letter before a period stays one valid character; "AB" gives two letters
// and "A1" a letter and a digit.
TEST(KoreanRules, FinishPassSpellsByCharacters) {
    const uint32_t LETTER = KO_CLASS_SPELLED_LETTER, PERIOD = KO_CLASS_INITIAL_PERIOD, SPACE = KO_CLASS_SPACE;
    List l({{"ㄱ", KO_CLASS_INITIAL}, {".", PERIOD}, {"AB", LETTER}, {" ", SPACE}, {"A1", KO_CLASS_ALPHANUMERIC}});
    l.list->head->next->next->next->join_state = JOIN_SPACE;
    ASSERT_EQ(ko_finish_tokens(&KO_RULES, l.list), QX_STATUS_SUCCESS);
    std::vector<std::string> texts;
    std::vector<uint32_t> classes;
    for (norm_token *t = l.list->head; t; t = t->next) {
        texts.push_back(t->text);
        classes.push_back(t->token_class);
        EXPECT_TRUE(utf8_is_valid(t->text));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"ㄱ", ".", "A", "B", " ", "A", "1"}));
    EXPECT_EQ(classes,
              (std::vector<uint32_t>{LETTER, PERIOD, LETTER, LETTER, SPACE, LETTER, KO_CLASS_SPELLED_DIGIT}));
    EXPECT_EQ(l.list->head->next->next->next->next->join_state, JOIN_SPACE);
}

// The splitter cuts a word where it turns from Latin to Hangul or from
// letters to digits; a word already classified stays whole.
TEST(KoreanRules, SplitterCutsAtScriptChanges) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    language_analyser *a = n.pipeline()->binding->analyser->analyser;
    struct S {
        const char *text;
        uint32_t cls;
        std::vector<std::string> pieces;
    };
    const uint32_t NONE = CLASS_NONE;
    const S cases[] = {{"ABC가나", NONE, {"ABC", "가나"}}, {"가나ABC", NONE, {"가나", "ABC"}},
                       {"AB12", NONE, {"AB", "12"}},        {"가나", NONE, {}},
                       {"ABC가나", CLASS_WORD, {}},         {"가-나", NONE, {"가", "나"}},
                       // A number with its marks stays whole before its counter
                       // or particle; a dash after the digits is no mark of it.
                       {"-5도", NONE, {"-5", "도"}},       {"3~4명", NONE, {"3~4", "명"}},
                       {"2024-05-01에", NONE, {"2024-05-01", "에"}}, {"5-도", NONE, {"5", "도"}}};
    for (const S &c : cases) {
        List l({{c.text, c.cls}});
        norm_token *t = l.list->head;
        token_list *pieces = nullptr;
        uint8_t again = 0;
        ASSERT_EQ(ko_split_token(a, &t, &pieces, &again), QX_STATUS_SUCCESS) << c.text;
        std::vector<std::string> got;
        for (norm_token *p = pieces ? pieces->head : nullptr; p; p = p->next) got.push_back(p->text);
        EXPECT_EQ(got, c.pieces) << c.text;
        token_list_free(pieces);
    }
}

// The classify dispatcher gives a space token the space class and a
// punctuation token the punctuation class before any rule runs; the finish
// pass keeps their join states.
TEST(KoreanRules, ClassifyDispatcherClassesFromJoinStates) {
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    language_analyser *a = n.pipeline()->binding->analyser->analyser;
    List l({{"삼", CLASS_NONE}, {" ", CLASS_NONE}, {",", CLASS_NONE}});
    norm_token *space = l.list->head->next, *comma = l.list->tail;
    space->join_state = JOIN_SPACE;
    comma->join_state = JOIN_ATTACHED;
    for (norm_token *t = l.list->head; t; t = t->next) ASSERT_EQ(dispatch_classify(a, t, l.list), QX_STATUS_SUCCESS);
    ASSERT_EQ(ko_finish_tokens(&KO_RULES, l.list), QX_STATUS_SUCCESS);
    EXPECT_EQ(l.list->head->token_class, CLASS_CARDINAL);
    EXPECT_EQ(space->token_class, KO_CLASS_SPACE);
    EXPECT_EQ(space->join_state, JOIN_SPACE);
    EXPECT_EQ(comma->token_class, CLASS_PUNCTUATION);
    EXPECT_EQ(comma->join_state, JOIN_ATTACHED);
}

// Hangul decomposition writes valid UTF-8: a letter composed with its
// combining mark is two bytes, never a lone Latin-1 byte.
TEST(KoreanRules, HangulDecompositionWritesValidUtf8) {
    const Case cases[] = {{"한", "ㅎㅏㄴ"}, {"e\xCC\x81", "é"}, {"A\xCC\x8A가", "Åㄱㅏ"}, {"\xCC\x81", "\xCC\x81"}};
    for (const Case &c : cases) {
        char *out = nullptr;
        ASSERT_EQ(hangul_decompose(c.in, &out), QX_STATUS_SUCCESS);
        EXPECT_STREQ(out, c.out);
        EXPECT_TRUE(utf8_is_valid(out));
        mem_free(out);
    }
    EXPECT_TRUE(ko_is_jamo_text("가"));
    EXPECT_FALSE(ko_is_jamo_text("가A"));
    EXPECT_FALSE(ko_is_jamo_text(""));
}

// Jamo text: syllables and compatibility jamo only, read in place. The test
// makes no allocation, so a failing allocator cannot change its answer.
TEST(KoreanRules, JamoTextIsReadWithoutAllocating) {
    struct Row {
        const char *text;
        bool jamo;
    };
    const Row rows[] = {
        {"가", true},
        {"힣", true},                    // the last syllable
        {"ㄱ", true},                    // U+3131, the first compatibility jamo
        {"ㅣ", true},                    // U+3163, the last one read as a letter
        {"한국ㅋㅋ", true},
        {"\xE3\x84\xB0", false},        // U+3130, before the jamo
        {"\xE3\x85\xA4", false},        // U+3164, the filler
        {"ㆍ", false},                   // U+318D, an archaic vowel
        {"\xE1\x84\x80", false},        // U+1100, a conjoining initial
        {"\xEA\xB0\x80\xCC\x81", false},  // a syllable and a combining mark
        {"가A", false},
        {"A\xCC\x8A", false},           // a letter composed with its mark
        {"3", false},
        {"", false},
        {"가\xEA\xB0", false},           // a syllable cut short at the end
        {"\xB0가", false},               // a stray continuation byte
        {"\xFF", false},
    };
    for (const Row &row : rows) EXPECT_EQ(ko_is_jamo_text(row.text), row.jamo) << row.text;
    for (const Row &row : rows) {
        mem_fail_after(0);
        const bool jamo = ko_is_jamo_text(row.text);
        const bool fired = mem_failure_fired() != 0;
        mem_fail_after(-1);
        EXPECT_FALSE(fired) << row.text;
        EXPECT_EQ(jamo, row.jamo) << row.text;
    }
}

// Written Korean whose pieces are tested for Hangul (a number with a counter
// or particle is cut before it, a date's last number loses its particle): a
// failed allocation anywhere in the step fails it and the step fed again reads
// as undisturbed; a step that succeeds reads as undisturbed too, never as if
// a lookup had answered "not Hangul".
TEST(KoreanRules, AFailedAllocationIsNeverReadAsNotHangul) {
    struct Row {
        std::vector<std::string> words;
        const char *text;  // the undisturbed text
    };
    const Row rows[] = {
        {{"기온은", "-5도"}, "기온은 마이너스 오 도"},
        {{"2024.05.01에"}, "이천이십사년 오월 일일 에"},
        {{"3~4명"}, "삼 에서 네 명"},
    };
    for (const Row &row : rows) {
        std::vector<Word> words;
        for (const std::string &w : row.words) words.push_back({w, (float)words.size() + 1, (float)words.size() + 1.5f, 1});
        int failures = 0;
        for (int64_t k = 0;; k++) {
            Normalizer n("ko");
            n.forward();
            n.abort_failed_steps();
            Result r;
            n.fail_next_step_at(k);
            const qx_status_t st = n.step(words, true, &r);
            if (!n.failure_fired()) {
                ASSERT_EQ(st, QX_STATUS_SUCCESS) << row.text;
                EXPECT_EQ(r.text, row.text) << row.text;
                break;
            }
            if (st == QX_STATUS_SUCCESS) {
                EXPECT_EQ(r.text, row.text) << row.text << ", allocation " << k;
                continue;
            }
            failures++;
            ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << row.text << ", allocation " << k;
            r = Result();
            ASSERT_EQ(n.step(words, true, &r), QX_STATUS_SUCCESS) << row.text << ", allocation " << k;
            EXPECT_EQ(r.text, row.text) << row.text << ", allocation " << k;
        }
        EXPECT_GT(failures, 10) << row.text;
    }
}

}  // namespace
