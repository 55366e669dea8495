// Random German written text through the written-to-spoken pipeline (run
// under AddressSanitizer in the sanitizer build): pieces of every written
// class (dates, times, money, units, fractions, ordinals, telephone numbers,
// addresses, abbreviations, symbols) glued together and cut anywhere,
// malformed bytes and very long words, with and without the noun lexicon.
// Text without malformed bytes is always read, with the lexicon or without
// it. The output must be valid UTF-8 and no word may stay pending.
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

const char *const FORM_0[] = {"WOCHE"};
const char *const FORM_1[] = {"TAG"};
const char *const FORM_2[] = {"HAUS"};
gender_lexicon NOUNS = {{1, 1, 1}, {FORM_0, FORM_1, FORM_2}};

const char *const WRITTEN[] = {
    "0",     "007",    "21",      "1.234.567", "-5",     "3-5",    "3,14",   "3.",     "Mai",    "Tag",   "Haus",
    "am",    "den",    "1/2",     "3/23",      "-1/2",   "/",      "Z.B.",   "z.",     "B.",     "usw.",  "Fr.",
    "J.",    "A2B3",   "300BC",   "1MIN",      "KM/H",   "km",     "5km/h",  "°C",     "14:30",  "Uhr",   "5Uhr",
    "30Uhr", ":",      "€5,50",   "-€5,05",    "5,50€",  "€",      "USD5",   "$",      "01/02/2020", "2020", "13.12.",
    "(030)", "+49",    "030-123-4567", "1.2.3.4", "www.beispiel.de", "http://x.com", "info@x.de", "(", ")", "'",
    "%",     "&",      "…",       "“",         ",",      ".",      "-",      "\n",     "{a|b}",  "Müller", "ẞ",
    "1",     "Der",    "des",     "kg",        "1.000€", "×",      "÷",      "5×3",    "Stunden",
    "7.000.000.000", "1990er", "80ern", ".180", "£", "+3", "Mrd.", "€3", "5000mAh", "Milliarden",
    "+5.000", "+1.234,5%", "5.000.000kg", "2.500%", "(+12", "€)", "000mAh", "+$5.000", "(+5.000€)", "+3,5)"};
const size_t WRITTEN_COUNT = sizeof WRITTEN / sizeof *WRITTEN;

std::string random_word(std::mt19937 &rng, bool malformed) {
    std::string w;
    const int k = (int)(rng() % 12);
    if (k < 6) {
        w = WRITTEN[rng() % WRITTEN_COUNT];
    } else if (k < 8) {  // written forms run together
        w = std::string(WRITTEN[rng() % WRITTEN_COUNT]) + WRITTEN[rng() % WRITTEN_COUNT];
    } else if (k == 8) {  // digits and separators at random
        static const char *const PIECES[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-",
                                             "/", ".", ",", ":", "\xE2\x82\xAC", "$", "%", "(", ")", "+"};
        const int n = 1 + (int)(rng() % 30);
        for (int i = 0; i < n; i++) w += PIECES[rng() % (sizeof PIECES / sizeof *PIECES)];
    } else if (k == 9 && malformed) {
        w += tn_harness::random_bytes(rng, 6);
    } else if (k == 10 && malformed) {  // characters the tokenizer may refuse
        w += tn_harness::random_code_points(rng);
    } else if (k == 10) {
        static const char *const LETTERS[] = {"\xC3\xA4", "\xC3\xB6", "\xC3\x9C", "\xC3\x9F", "e", "Z"};
        const int n = 1 + (int)(rng() % 6);
        for (int i = 0; i < n; i++) w += LETTERS[rng() % 6];
    } else {
        w = std::string(1 + rng() % 500, "A1.-/"[rng() % 5]);
    }
    return tn_harness::fed_word(w);
}

TEST(GermanFuzz, RandomWrittenUtterances) {
    for (int with_lexicon = 0; with_lexicon < 2; with_lexicon++) {
        std::mt19937 rng(20261213 + with_lexicon);
        Normalizer n("de");
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        n.forward(with_lexicon ? &NOUNS : nullptr);
        int succeeded = 0;
        for (int utterance = 0; utterance < 150; utterance++) {
            const size_t length = utterance % 75 == 0 ? 250 : 1 + rng() % 30;
            std::vector<Word> words;
            for (size_t i = 0; i < length; i++)
                words.push_back({random_word(rng, utterance % 3 == 0), (float)i + 1, (float)i + 1.5f, 0.5f});
            const std::vector<size_t> steps = tn_harness::random_steps(rng, length, 5);
            error_stack_begin_call();
            const Result r = n.feed(words, steps);
            const bool malformed = utterance % 3 == 0;
            if (r.status != QX_STATUS_SUCCESS) {
                EXPECT_TRUE(malformed) << "utterance " << utterance << " lexicon " << with_lexicon;
            }
            if (tn_harness::check_fuzzed_utterance(n, r, utterance)) succeeded++;
        }
        EXPECT_GE(succeeded, 70) << "lexicon " << with_lexicon;
    }
}

// Out of memory at random points: the call fails and the next utterance is
// read normally.
TEST(GermanFuzz, AllocationFailures) {
    std::mt19937 rng(31);
    Normalizer n("de");
    n.forward(&NOUNS);
    for (int utterance = 0; utterance < 120; utterance++) {
        std::vector<Word> words;
        for (size_t i = 0; i < 8; i++) words.push_back({random_word(rng, false), (float)i + 1, (float)i + 1.5f, 1});
        mem_fail_after((int64_t)(rng() % 800));
        Result r;
        n.step(words, true, &r);
        const bool fired = mem_failure_fired();
        mem_fail_after(-1);
        if (fired) {
            EXPECT_NE(r.status, QX_STATUS_SUCCESS);
        } else if (r.status == QX_STATUS_SUCCESS) {
            EXPECT_TRUE(utf8_is_valid(r.text.c_str()));
        }
        Result next;
        ASSERT_EQ(n.step({{"\xE2\x82\xAC" "5,50", 1, 2, 1}}, true, &next), QX_STATUS_SUCCESS);
        EXPECT_EQ(next.text, "F\xC3\x9CNF EURO UND F\xC3\x9CNFZIG CENT");
    }
}

// Written German cut into pieces as the decoder writes them, spoken and
// written: a piece without a blank continues its word; fed in any steps the
// output is the same and its words are its text.
TEST(GermanFuzz, RandomPieces) {
    std::mt19937 rng(64);
    for (bool forward : {false, true})
        tn_harness::check_random_pieces("de", forward, rng, [&] { return random_word(rng, rng() % 4 == 0); }, 50, 12);
}

}  // namespace
