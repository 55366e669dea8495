// Random Italian words through the spoken-to-written pipeline (run under
// AddressSanitizer in the sanitizer build): number words, scale words, E,
// VIRGOLA, operator phrases cut anywhere, punctuation, malformed bytes and
// very long words. Every call must succeed or refuse malformed text, the
// output must be valid UTF-8 and no word may stay pending.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "textnorm/chars.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;

const char *const VOCABULARY[] = {
    "UNO",       "UN",          "UNA",      "DUE",        "TRE",        "VENTITRÉ", "CENTO",    "CENTOTTO",
    "MILLE",     "MILA",        "DUEMILA",  "MILIONE",    "MILIONI",    "MILIARDI", "BILIONE",  "ZERO",
    "E",         "VIRGOLA",     "PER",      "CENTO",      "PIÙ",        "MENO",     "DIVISO",   "FRATTO",
    "MOLTIPLICATO", "UGUALE",   "A",        "FA",         "È",          "NUMERO",   "più",      "è",
    "gatto",     ",",           ".",        "?",          "'",          "-",        "{a|b}",    "NOVECENTONOVANTANOVEMILANOVECENTONOVANTANOVE",
    "CENTOE",    "DUEMILIONI",  "€",        "1.000",      "3,5",        "ß",        "\xE2\x80\xA6"};
const size_t VOCABULARY_SIZE = sizeof VOCABULARY / sizeof *VOCABULARY;

std::string random_word(std::mt19937 &rng, bool malformed) {
    std::string w;
    const int k = (int)(rng() % 10);
    if (k < 6) {
        w = VOCABULARY[rng() % VOCABULARY_SIZE];
    } else if (k == 6) {  // compounds glued from the vocabulary
        w = std::string(VOCABULARY[rng() % 16]) + VOCABULARY[rng() % 16];
    } else if (k == 7 && malformed) {
        const int n = 1 + (int)(rng() % 6);
        for (int i = 0; i < n; i++) w += (char)(1 + rng() % 255);
    } else if (k == 8) {
        const int n = 1 + (int)(rng() % 4);
        for (int i = 0; i < n; i++) {
            uint32_t cp = 0x20 + rng() % 0x2FFF0;
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'x';
            char buf[4];
            w.append(buf, (size_t)utf8_encode(cp, buf));
        }
    } else {
        w = std::string(1 + rng() % 2000, (char)('A' + rng() % 26));
    }
    std::string out;
    for (char c : w)
        if (c != ' ') out += c;
    return out.empty() ? "x" : out;
}

TEST(ItalianFuzz, RandomUtterancesSpokenToWritten) {
    std::mt19937 rng(20261226);
    Normalizer n("it");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    int succeeded = 0;
    for (int utterance = 0; utterance < 300; utterance++) {
        const size_t length = utterance % 60 == 0 ? 600 : 1 + rng() % 30;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++)
            words.push_back({random_word(rng, utterance % 3 == 0), (float)i, (float)i + 0.5f, 0.5f});
        const std::vector<size_t> steps = tn_harness::random_steps(rng, length, 4);
        error_stack_begin_call();
        Result r;
        size_t at = 0;
        for (size_t i = 0; i < steps.size() && r.status == QX_STATUS_SUCCESS; i++) {
            std::vector<Word> part(words.begin() + (long)at, words.begin() + (long)(at + steps[i]));
            n.step(part, i + 1 == steps.size(), &r);
            at += steps[i];
            EXPECT_LE(n.pipeline()->history->count, 201);
        }
        if (r.status != QX_STATUS_SUCCESS) {
            EXPECT_EQ(r.status, QX_STATUS_INVALID_ARGUMENT) << "utterance " << utterance;
            Result ignored;
            n.step({}, true, &ignored);
            continue;
        }
        succeeded++;
        EXPECT_TRUE(utf8_is_valid(r.text.c_str())) << "utterance " << utterance;
        for (const Word &w : r.words) EXPECT_TRUE(utf8_is_valid(w.text.c_str()));
        EXPECT_EQ(n.pending_count(), 0);
    }
    EXPECT_GE(succeeded, 200);
}

}  // namespace
