// Random Italian words through the pipeline in both directions (run under
// AddressSanitizer in the sanitizer build). Spoken to written: number words,
// scale words, elided number words, E, VIRGOLA, operator phrases cut
// anywhere; written to spoken: digits, ordinals, fractions, dates, times,
// money, units, telephone numbers, addresses and abbreviations glued together
// at random; both with punctuation, malformed bytes and very long words. Every call must succeed
// or refuse malformed text (or, without a lexicon, an article request), the
// output must be valid UTF-8 and no word may stay pending.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/rules.h"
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
    "CENTOE",    "DUEMILIONI",  "€",        "1.000",      "3,5",        "ß",        "\xE2\x80\xA6",
    "MEZZO",     "QUINDICI",    "DODICI",   "DELL'OTTO",  "L'UNDICI",   "ALL\xE2\x80\x99UNO", "'OTTO",  "DELL'",
    "L'OTTOMILA"};
const size_t VOCABULARY_SIZE = sizeof VOCABULARY / sizeof *VOCABULARY;

const char *const WRITTEN[] = {
    "1",     "-1",    "0",     "007",   "23",    "1.000", "999999999999999", "1000000000000000", "3,14", "1/2",
    "-1/4",  "3-5",   "1°",    "10ª",   "-2°",   "03°",   "1.000°",          "5KM",    "KM/H",  "KM",    "/",
    "$5",    "5,50€", "€",     "-€5",   "¢",     "USD",   "(061)",           "333-123-4567", "+",  "10:30", ":",
    "15-03-2020", "2020-03-15", "5-GENNAIO-2020", "GENNAIO", "www", ".", "com", "it", "SIG.", "DOTT.SSA", "A.C.",
    "A4",    "A",     "l'uomo", "libro", "amica", "zaino", ",",   "'",     "%",   "M²",   "(",   ")",   "-",
    "\n",    "…",     "ª",     "°",     "21º",   "1.000€", "kg",   "×",     "÷",     "5×3",   ".180",  "£",
    "+12",   "+3,5%", "+5kg",  "+3,",   "$3,2",  "£200",  "milioni", "MILA", "miliardi", "di",
    "+5.000", "+1.234,5%", "+1.500", "2.500%", "(+12", "€)", "000km"};
const size_t WRITTEN_SIZE = sizeof WRITTEN / sizeof *WRITTEN;

const char *const FEMININE[] = {"AMICA", "CASA"};
const char *const MASCULINE[] = {"LIBRO", "ZAINO"};
const char *const EITHER[] = {"EURO"};
const gender_lexicon LEXICON = {{2, 2, 1}, {FEMININE, MASCULINE, EITHER}};

std::string random_word(std::mt19937 &rng, bool malformed, bool written = false) {
    std::string w;
    const int k = (int)(rng() % 10);
    const char *const *vocabulary = written ? WRITTEN : VOCABULARY;
    const size_t size = written ? WRITTEN_SIZE : VOCABULARY_SIZE;
    if (k < 6) {
        w = vocabulary[rng() % size];
    } else if (k == 6) {  // compounds glued from the vocabulary
        w = std::string(vocabulary[rng() % (written ? size : 16)]) + vocabulary[rng() % (written ? size : 16)];
    } else if (k == 7 && malformed) {
        w += tn_harness::random_bytes(rng, 6);
    } else if (k == 8) {
        w += tn_harness::random_code_points(rng);
    } else {
        w = std::string(1 + rng() % 2000, (char)('A' + rng() % 26));
    }
    return tn_harness::fed_word(w);
}

// Random utterances through one normaliser; only an utterance with malformed
// bytes may fail, with invalid argument, and the normaliser stays usable.
void run_random(Normalizer &n, std::mt19937 &rng, bool written) {
    int succeeded = 0;
    for (int utterance = 0; utterance < 300; utterance++) {
        const size_t length = utterance % 60 == 0 ? 600 : 1 + rng() % 30;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++)
            words.push_back({random_word(rng, utterance % 3 == 0, written), (float)i, (float)i + 0.5f, 0.5f});
        if (written)  // every other utterance without a lexicon, as the engine builds the analyser
            n.pipeline()->binding->analyser->analyser->lexicon = utterance % 2 ? nullptr : (void *)&LEXICON;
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
            EXPECT_EQ(utterance % 3, 0) << "utterance " << utterance;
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
    EXPECT_GE(succeeded, written ? 100 : 200);
}

TEST(ItalianFuzz, RandomUtterancesSpokenToWritten) {
    std::mt19937 rng(20261226);
    Normalizer n("it");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    run_random(n, rng, false);
}

TEST(ItalianFuzz, RandomUtterancesWrittenToSpoken) {
    std::mt19937 rng(20261227);
    Normalizer n("it");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    run_random(n, rng, true);
}

}  // namespace

namespace {

// Out of memory at random points of written utterances (a lexicon attached):
// the call fails, nothing leaks, and the next utterance is read normally.
TEST(ItalianFuzz, WrittenAllocationFailures) {
    std::mt19937 rng(20261228);
    Normalizer n("it");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    n.pipeline()->binding->analyser->analyser->lexicon = (void *)&LEXICON;
    for (int utterance = 0; utterance < 150; utterance++) {
        std::vector<Word> words;
        for (size_t i = 0; i < 8; i++)
            words.push_back({WRITTEN[rng() % WRITTEN_SIZE], (float)i, (float)i + 0.5f, 1});
        mem_fail_after((int64_t)(rng() % 500));
        Result r;
        n.step(words, true, &r);
        const bool fired = mem_failure_fired();
        mem_fail_after(-1);
        if (fired) EXPECT_NE(r.status, QX_STATUS_SUCCESS);
        else EXPECT_TRUE(utf8_is_valid(r.text.c_str()));
        Result next;
        ASSERT_EQ(n.step({{"1", 1, 2, 1}, {"libro", 3, 4, 1}, {"5,50€", 5, 6, 1}}, true, &next), QX_STATUS_SUCCESS);
        EXPECT_EQ(next.text, "UN LIBRO CINQUE EURO E CINQUANTA CENTESIMI");
    }
}

// Italian cut into pieces as the decoder writes them: a piece without a
// blank continues its word; fed in any steps the output is the same and its
// words are its text.
TEST(ItalianFuzz, RandomPieces) {
    std::mt19937 rng(65);
    for (bool written : {false, true})
        tn_harness::check_random_pieces(
            "it", written, rng, [&] { return random_word(rng, rng() % 4 == 0, written); }, 50, 12);
}

}  // namespace
