// Random Japanese words through the pipeline in both directions, and random
// text through the input segmenter (run under AddressSanitizer in the
// sanitizer build): numerals, operator and decimal words, digits, units,
// dates, times, money, symbols, full-width forms, malformed bytes and very
// long words. Every call must succeed or refuse malformed text, the output
// must be valid UTF-8 and no word may stay pending.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/japanese/ja_word_analyser.h"
#include "textnorm/cjk/japanese/japanese.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;

const char *const VOCABULARY[] = {
    "零",   "一",     "二",   "三",     "四",     "九",       "十",     "百",    "千",     "万",
    "億",   "兆",     "点",   "ゼロ",   "イチ",   "キュー",   "丸",     "たす",  "足す",   "ひく",
    "かける", "わる", "は",   "イコール", "パーセント", "アンド", "アンパサンド", "三百", "猫", "です",
    "。",   "、",     "！",   "？",     "・",     "゠",       "{a|b}",  "5",     "3.14",   "1,234",
    "-5",   "1-3",    "1~3",  "3/4",    "5km",    "km/h",     "10:30",  ":",     "PM",     "a.m.",
    "5月",  "1日",    "2024年", "2024-05-01", "E.G.", "2000BC", "$5.25", "USD",  "(031)",  "090-1234-5678",
    "www",  ".",      "com",  "（",     "＃",     "ＡＢＣ",   "°C",     "M²",    "〇",     "\xE2\x80\xA6",
    "A",    "-",      "/",    "~",      "\t",     "\n",       "x-y",    "+81",   "7pm",    "30pm",
    "kW-h", "2024.",  "05.",  "今日は5月20日です", "20日です", "#42", "é", "2024-", "05-", "05/", "~5", "￥",
    "=",    "－",     "〇〇",   "二〇〇〇年", "三月", "十二月", "5-", "1/", "5.",
    "×",    "÷",    "9時",  "-17時", "1,000円",
    "5-10km", "5kg-10kg", "3~5kg", "10%-20%", "$1-$2",
    "1,000₩", ",180", "¥", "₩",
    "-5~10", "-5~-10°C", "5~-", "-5-10", "+3.5%", "+12", "5,000mAh", "3.5t", "mAh", "+5km",
    "+5,000", "000円", "+1,234.5%", "1,000°C", "(+12", "€)", "5 ~ 10", " ~ ",
    "-五", "二三日", "数", "何", "(03)", "-1234", "(03)-1234-5678", "+10人"};
const size_t VOCABULARY_SIZE = sizeof VOCABULARY / sizeof *VOCABULARY;

std::string random_word(std::mt19937 &rng, bool malformed) {
    std::string w;
    const int k = (int)(rng() % 10);
    if (k < 6) {
        w = VOCABULARY[rng() % VOCABULARY_SIZE];
    } else if (k == 6) {  // two words run together
        w = std::string(VOCABULARY[rng() % VOCABULARY_SIZE]) + VOCABULARY[rng() % VOCABULARY_SIZE];
    } else if (k == 7 && malformed) {
        w += tn_harness::random_bytes(rng, 6);
    } else if (k == 8) {  // code points, kana and ideographs most of all
        const int n = 1 + (int)(rng() % 5);
        for (int i = 0; i < n; i++) {
            uint32_t cp = rng() % 2 ? 0x3000 + rng() % 0x1000 : 0x20 + rng() % 0x2FFF0;
            if (rng() % 3 == 0) cp = 0x4E00 + rng() % 0x5200;
            tn_harness::append_code_point(w, cp);
        }
    } else {
        const std::string unit = rng() % 2 ? "十" : "9";
        const size_t n = 1 + rng() % 1500;
        for (size_t i = 0; i < n; i++) w += unit;
    }
    return tn_harness::fed_word(w);
}

// A word as a decoder's piece of several words may come: one to three random
// words with a blank between them.
std::string random_piece(std::mt19937 &rng, bool malformed) {
    std::string w = random_word(rng, malformed);
    for (int extra = (int)(rng() % 8); extra > 0 && extra < 3; extra--) w += " " + random_word(rng, malformed);
    return w;
}

void run_utterances(bool forward, uint32_t seed) {
    std::mt19937 rng(seed);
    Normalizer n("ja", seed % 2 == 0);
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    if (forward) n.pipeline()->mode = 0;
    int succeeded = 0;
    for (int utterance = 0; utterance < 250; utterance++) {
        const size_t length = utterance % 50 == 0 ? 600 : 1 + rng() % 30;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++)
            words.push_back({random_piece(rng, utterance % 3 == 0), (float)i + 1, (float)i + 1.5f, 1});
        const std::vector<size_t> steps = tn_harness::random_steps(rng, length, 5);
        error_stack_begin_call();
        const Result r = n.feed(words, steps, [&](size_t at) {
            // At most 200 older tokens and what came with the newest cut: the
            // text held since the cut before (at most ten characters or one
            // word beyond them) and the words kept from it, with the pieces
            // tag rules cut from them.
            size_t recent = 0;
            for (size_t k = at > 24 ? at - 24 : 0; k < at; k++) recent += words[k].text.size();
            EXPECT_LE(n.pipeline()->history->count, 200 + 2 * (int)recent + 1);
        });
        // Only malformed text may be refused: a word of valid UTF-8 is read.
        if (utterance % 3 != 0) {
            EXPECT_EQ(r.status, QX_STATUS_SUCCESS) << "utterance " << utterance;
        }
        if (tn_harness::check_fuzzed_utterance(n, r, utterance)) {
            succeeded++;
            // The output words joined (with a blank between them when the
            // model writes blanks) are the text, also where the first words
            // gave no text (a lone "・").
            std::string joined;
            for (const Word &w : r.words) joined += (joined.empty() || seed % 2 ? "" : " ") + w.text;
            EXPECT_EQ(joined, r.text) << "utterance " << utterance;
        }
    }
    EXPECT_GE(succeeded, 150);
}

TEST(JapaneseFuzz, RandomUtterancesSpokenToWritten) {
    run_utterances(false, 20261213);
    run_utterances(false, 7);
}

TEST(JapaneseFuzz, RandomUtterancesWrittenToSpoken) {
    run_utterances(true, 20261214);
    run_utterances(true, 9);
}

// Random text fed to the segmenter piece by piece, then flushed: every token
// that comes out is valid UTF-8, and a refused text changes nothing.
TEST(JapaneseFuzz, RandomTextThroughTheSegmenter) {
    std::mt19937 rng(31);
    language_info info = {};
    snprintf(info.code, sizeof info.code, "ja");
    tokenizer_state tokenizer = {LANG_JA, &info};
    for (int round = 0; round < 120; round++) {
        auto *s = (ja_segmenter_state *)mem_calloc(1, sizeof(ja_segmenter_state));
        ASSERT_NE(s, nullptr);
        s->tokenizer = &tokenizer;
        const int pieces = 1 + (int)(rng() % 12);
        for (int i = 0; i <= pieces; i++) {
            token_list *out = nullptr;
            error_stack_begin_call();
            qx_status_t st;
            if (i < pieces) {
                const std::string text = random_word(rng, round % 4 == 0);
                st = ja_segmenter_feed(s, text.c_str(), ' ', 1, 1, 0, &out);
            } else {
                st = ja_segmenter_flush(s, 1, 1, &out);
            }
            // Malformed text and analyser refusals (custom markup it cannot
            // read) fail cleanly; nothing else may fail.
            EXPECT_TRUE(st == QX_STATUS_SUCCESS || st == QX_STATUS_INVALID_ARGUMENT || st == QX_STATUS_RUNTIME_ERROR);
            for (norm_token *t = out ? out->head : nullptr; t; t = t->next) {
                EXPECT_TRUE(utf8_is_valid(t->text));
                EXPECT_TRUE(!t->second_rendered || utf8_is_valid(t->second_rendered));
            }
            token_list_free(out);
        }
        ja_segmenter_destroy(s);
    }
}

// Random long texts straight to the word analyser, which gets a long text in
// pieces: words, blanks, marks, runs of one character and random code points.
// The words come in the text's order, inside it, each whole characters, with
// only blanks between them, between the begin and end markers.
TEST(JapaneseFuzz, RandomLongTextsThroughTheWordAnalyser) {
    ja_word_analyser *a = nullptr;
    error_stack_begin_call();
    if (ja_word_analyser_open(&a) != QX_STATUS_SUCCESS) GTEST_SKIP() << "no Japanese word analyser";
    std::mt19937 rng(43);
    const char *const RUNS[] = {"7", "十", "ア", "あ", "猫", "a", ".", "。", " ", "、"};
    for (int round = 0; round < 60; round++) {
        std::string text;
        const size_t length = round % 10 == 0 ? 20000 : rng() % 6000;
        while (text.size() < length) {
            const int k = (int)(rng() % 8);
            if (k < 4) {
                text += VOCABULARY[rng() % VOCABULARY_SIZE];
            } else if (k == 4) {
                text += ' ';
            } else if (k == 5) {
                const char *run = RUNS[rng() % (sizeof RUNS / sizeof *RUNS)];
                for (size_t n = rng() % 2500; n > 0; n--) text += run;
            } else {
                text += tn_harness::random_code_points(rng);
            }
        }
        const ja_morpheme *m = nullptr;
        int32_t count = 0;
        error_stack_begin_call();
        ASSERT_EQ(ja_word_analyser_parse(a, text.c_str(), &m, &count), QX_STATUS_SUCCESS) << "round " << round;
        ASSERT_GE(count, 2) << "round " << round;
        EXPECT_EQ(m[0].status, 2);
        EXPECT_EQ(m[count - 1].status, 3);
        size_t end = 0;
        for (int32_t i = 1; i + 1 < count; i++) {
            ASSERT_LE(m[i].status, 1) << "round " << round << " word " << i;
            ASSERT_GE(m[i].offset, 0) << "round " << round << " word " << i;
            ASSERT_GT(m[i].length, 0) << "round " << round << " word " << i;
            const size_t at = (size_t)m[i].offset;
            ASSERT_GE(at, end) << "round " << round << " word " << i;
            ASSERT_LE(at + (size_t)m[i].length, text.size()) << "round " << round << " word " << i;
            EXPECT_EQ(text.find_first_not_of(" \t\n\r", end), at) << "round " << round << " word " << i;
            EXPECT_TRUE(utf8_is_valid(text.substr(at, (size_t)m[i].length).c_str())) << "round " << round;
            EXPECT_NE(m[i].features, nullptr);
            end = at + (size_t)m[i].length;
        }
        EXPECT_EQ(text.find_first_not_of(" \t\n\r", end), std::string::npos) << "round " << round;
    }
    ja_word_analyser_close(a);
}

// Japanese cut into pieces as the decoder writes them (with blanks between
// some, as a model with word spacing writes them): fed in any steps the
// output is the same and its words are its text.
TEST(JapaneseFuzz, RandomPieces) {
    std::mt19937 rng(68);
    for (bool forward : {false, true})
        tn_harness::check_random_pieces("ja", forward, rng, [&] { return random_word(rng, rng() % 4 == 0); }, 50, 12);
}

}  // namespace
