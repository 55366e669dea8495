// Random Korean utterances through the pipeline in both directions (run
// under AddressSanitizer in the sanitizer build): number words and their
// pieces glued together, counters, particles, operator and decimal words,
// written digits, units, currencies, times, dates, web addresses, random
// code points, malformed bytes and very long words. Every call must succeed
// or refuse malformed text, the output must be valid UTF-8, the history must
// stay within its limit and no word may stay pending.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;

const char *const SPOKEN[] = {
    "일",   "이",   "삼",   "사",     "오",     "십",   "백",   "천",     "만",       "억",     "조",   "영",
    "하나", "둘",   "세",   "네",     "스물",   "스무", "열",   "다섯",   "아흔",     "점",     "퍼센트", "프로",
    "명",   "개",   "살",   "시",     "은",     "이에요", "입니다", "더하기", "곱하기", "나누기", "빼기", "등호",
    "앤드", "앰퍼샌드", "영화", "사람", "바나나", ",",   ".",    "?",      "'",        "{a|b}",  "ㄱ",   "ㅏ",
    "이천", "삼백", "오천만", "천이백", "스물다섯", "열두개", "만이천명", "오만오천", "삼억오천만이천",
    "칠억", "오만명", "천만", "일만이", "조원", "만명이다", "백만", "일사", "영오", "오억이라는", "조였다",
    "만씩", "억가량", "억대", "밖에", "에는", "까지의", "이며", "세였다"};
const char *const WRITTEN[] = {
    "3",    "007",  "1,234", ",",   ".",    "-",    "~",     "/",    ":",   "-5",   "3-5",  "3.14", "3/4",
    "5km",  "km",   "/",     "h",   "°C",   "30°C", "100km/h", "10:30", "PM",  "a.m.", "a",    "m",    "$3.50",
    "$",    "USD",  "₩",     "(",   ")",    "(031)", "555-123-4567", "+", "2024-05-01", "2024", "05", "WWW",
    "COM",  "naver", "A.",   "A1",  "ABC",  "@",    "%",     "ㄱ",   "가나ABC", "AB12", "안녕", "3 명", "\n",
    "“",    "…",    "ㆍ",    "\"",  "'",    "12345678901234567890", "1/2.5", "-$5", "{a|b}", "{",
    "+82",  "7pm",  "30pm",  "kW-h", "2024.", "05.", "é",     "café", "#42", "2024-", "05-", "2024/", "05/",
    "=",    "÷",    "~5",    "5~",   "-5도",  "3~4명", "2024-05-01에", "010-1234-5678로", "01에", "6월",
    "10월에", "제1장", "제", "2번째", "101명", "-1/2",
    "×",    "5×3",  "9시",  "₩1,000",
    "5-10km", "10명-20명", "1,000원-2,000원", "3~5kg", "₩1-₩2", "10%-20%", "5-",
    "1,000₩", ",180", "¥",
    "-5~10", "-5~-10°C", "5~-", "-5-10", "+3.5%", "+12", "5,000mAh", "3.5t", "mAh", "10km다.", "다.", "+5km",
    "+5,000", "000원", "원늘었다", "+1,234.5%", "1,000°C", "(+12", "€)", "5 ~ 10", " ~ ",
    "(02)", "-123", "(02)-123-4567", "+10명"};

std::string random_word(std::mt19937 &rng, bool forward, bool malformed) {
    const char *const *vocabulary = forward ? WRITTEN : SPOKEN;
    const size_t size = forward ? sizeof WRITTEN / sizeof *WRITTEN : sizeof SPOKEN / sizeof *SPOKEN;
    std::string w;
    const int k = (int)(rng() % 10);
    if (k < 5) {
        w = vocabulary[rng() % size];
    } else if (k < 7) {  // pieces glued together
        const int n = 2 + (int)(rng() % 3);
        for (int i = 0; i < n; i++) w += vocabulary[rng() % size];
    } else if (k == 7 && malformed) {
        w += tn_harness::random_bytes(rng, 6);
    } else if (k == 8) {
        const int n = 1 + (int)(rng() % 4);
        for (int i = 0; i < n; i++) {
            uint32_t cp = rng() % 3 == 0 ? 0xAC00 + rng() % 11172 : 0x20 + rng() % 0x2FFF0;
            tn_harness::append_code_point(w, cp);
        }
    } else if (rng() % 2) {
        w = forward ? std::string(1 + rng() % 500, (char)('0' + rng() % 10)) : std::string(1 + rng() % 2000, 'A');
    } else {
        for (size_t i = 0, n = 1 + rng() % (forward ? 60 : 300); i < n; i++) w += vocabulary[rng() % size];
    }
    return tn_harness::fed_word(w);
}

void fuzz(bool forward, uint32_t seed, int utterances) {
    std::mt19937 rng(seed);
    Normalizer n("ko");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    if (forward) n.pipeline()->mode = 0;
    int succeeded = 0;
    for (int utterance = 0; utterance < utterances; utterance++) {
        const size_t length = utterance % 60 == 0 ? (forward ? 250 : 600) : 1 + rng() % 30;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++)
            words.push_back({random_word(rng, forward, utterance % 3 == 0), (float)i, (float)i + 0.5f, 0.5f});
        const std::vector<size_t> steps = tn_harness::random_steps(rng, length, 4);
        error_stack_begin_call();
        const Result r = n.feed(words, steps, [&](size_t) {
            EXPECT_LE(n.pipeline()->history->count, 201);
        });
        // Only malformed text may be refused: a word of valid UTF-8 is read.
        if (utterance % 3 != 0) {
            EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << "utterance " << utterance;
        }
        if (tn_harness::check_fuzzed_utterance(n, r, utterance)) succeeded++;
    }
    EXPECT_GE(succeeded, utterances * 2 / 3);
}

TEST(KoreanFuzz, RandomUtterancesSpokenToWritten) { fuzz(false, 20261213, 300); }

// Written text is held until the flush and tagged again when rendered, so
// each utterance costs more: fewer of them keep the case short.
TEST(KoreanFuzz, RandomUtterancesWrittenToSpoken) { fuzz(true, 20261214, 150); }

// Korean cut into pieces as the decoder writes them: a piece without a blank
// continues its word; fed in any steps the output is the same and its words
// are its text.
TEST(KoreanFuzz, RandomPieces) {
    std::mt19937 rng(67);
    for (bool forward : {false, true})
        tn_harness::check_random_pieces(
            "ko", forward, rng, [&] { return random_word(rng, forward, rng() % 4 == 0); }, 50, 12);
}

// The jamo test on random text, each copy in a block of its exact size so
// that a read past the terminator is caught: it answers as the decomposition
// does (every character it makes is a compatibility jamo).
TEST(KoreanFuzz, JamoTestOnRandomText) {
    std::mt19937 rng(20261216);
    int jamo = 0;
    for (int i = 0; i < 20000; i++) {
        std::string w;
        for (int parts = 1 + (int)(rng() % 3); parts > 0; parts--) {
            const int k = (int)(rng() % 4);
            if (k == 0) w += tn_harness::random_bytes(rng, 4);
            else if (k == 1) tn_harness::append_code_point(w, 0xAC00 + rng() % 11172);
            else if (k == 2) tn_harness::append_code_point(w, 0x3120 + rng() % 0x80);
            else tn_harness::append_code_point(w, 0x20 + rng() % 0x2FFF0);
        }
        if (rng() % 8 == 0) w.pop_back();  // a character cut short
        std::vector<char> exact(w.begin(), w.end());
        exact.push_back('\0');
        const bool answer = ko_is_jamo_text(exact.data());
        char *d = nullptr;
        ASSERT_EQ(hangul_decompose(exact.data(), &d), QX_STATUS_SUCCESS);
        bool expected = d[0] != '\0';
        for (const char *p = d; *p && expected;) {
            const int n = utf8_char_len(p);
            expected = n == 3 && utf8_decode(p, n) >= 0x3131 && utf8_decode(p, n) <= 0x3163;
            p += n ? n : 1;
        }
        mem_free(d);
        EXPECT_EQ(answer, expected) << w;
        jamo += answer;
    }
    EXPECT_GT(jamo, 1000);
}

}  // namespace
