// Random Portuguese input through the pipeline in both directions (run under
// AddressSanitizer in the sanitizer build): number words, operator phrases cut
// anywhere, written numbers, units, money, dates, times, addresses, symbols,
// malformed bytes and very long words, written text with and without a gender
// lexicon. Every call must succeed or refuse malformed text, the output must
// be valid UTF-8, no word may stay pending and the next utterance must work.
#include <gtest/gtest.h>

#include <algorithm>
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
    "UM",      "UMA",     "DOIS",     "DUAS",         "TRÊS",     "VINTE",   "CENTO",    "CEM",     "DUZENTAS",
    "MIL",     "MILHÃO",  "MILHÕES",  "BILHÃO",       "BILIÃO",   "BILIÕES", "ZERO",     "E",       "VÍRGULA",
    "POR",     "CENTO",   "MAIS",     "MENOS",        "VEZES",    "SOBRE",   "É",        "IGUAL",   "A",
    "SÃO",     "DÁ",      "MULTIPLICADO", "DIVIDIDO", "NÚMERO",   "dezanove", "é",       "gato",    ",",
    ".",       "?",       "'",        "-",            "{a|b}",    "€",       "1.000",    "3,5",     "MEIO",
    "QUINZE"};
const char *const WRITTEN[] = {
    "21",     "1.234.567", "-5",     "3,14",    "3-5",     "1º",      "-2ª",     "1.o",     "3/4",      "1/-2",
    "5KM",    "KM/H",      "/",      "KM",      "H",       "$5",      "5,50€",   "€5,50",   "-$5",      "USD",
    "A1B2",   "www.exemplo.com", "Sr.", "Dra.",  "(011)",   "555-12-34", "+351",  "'",       "%",        "(",
    "10:30",  "10h30",     "25:00",  "12/05/2020", "2020-05-12", "maio", "Jan",   "casa",    "casas",    "nº",
    "°C",     "M²",        "1,",     ",5",      ".",       ":",       "o",       "a",       "\xE2\x80\xA6", "#",
    "21º",    "1.000€",    "9h",     "×",       "÷",       "5×3",     "1.º",     "2.ª",     "n.º",      "1.º.",
    "10-20€", "10-20$",
    "7.000.000.000", ".180", "£", "+12", "+3,5%", "+5kg", "+3,", "N.º", "Nº",
    "$3,2", "£200", "milhões", "MIL", "de",
    "+5.000", "+1.234,5%", "2.500%", "(+12", "€)", "000mAh", "5.000.000kg", "(+5.000€)"};

const char *const FEMININE[] = {"CASA", "CASAS", "HORAS"};
const char *const MASCULINE[] = {"GATO"};
const char *const OTHER[] = {"DIA"};
const gender_lexicon LEXICON = {{3, 1, 1}, {FEMININE, MASCULINE, OTHER}};

std::string random_word(std::mt19937 &rng, bool forward, bool malformed) {
    std::string w;
    const int k = (int)(rng() % 10);
    const char *const *table = forward ? WRITTEN : SPOKEN;
    const size_t size = forward ? sizeof WRITTEN / sizeof *WRITTEN : sizeof SPOKEN / sizeof *SPOKEN;
    if (k < 5) {
        w = table[rng() % size];
    } else if (k == 5) {  // two glued together
        w = std::string(table[rng() % size]) + table[rng() % size];
    } else if (k == 6 && malformed) {
        w += tn_harness::random_bytes(rng, 6);
    } else if (k == 7) {
        w += tn_harness::random_code_points(rng);
    } else if (k == 8) {
        w = std::to_string(rng() % 100000000) + (rng() % 2 ? "" : std::string(1, ",.-/:h"[rng() % 6])) +
            std::to_string(rng() % 10000);
    } else {
        w = std::string(1 + rng() % 600, (char)('0' + rng() % 43));
    }
    return tn_harness::fed_word(w);
}

void random_utterances(bool forward) {
    std::mt19937 rng(20261213 + (forward ? 1 : 0));
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    if (forward) {
        n.pipeline()->mode = 0;
        n.pipeline()->binding->analyser->analyser->lexicon = (void *)&LEXICON;
    }
    int succeeded = 0;
    for (int utterance = 0; utterance < 200; utterance++) {
        const size_t length = utterance % 50 == 0 ? 250 : 1 + rng() % 30;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++)
            words.push_back({random_word(rng, forward, utterance % 3 == 0), (float)i, (float)i + 0.5f, 0.5f});
        // Every other written utterance without a lexicon, as the engine builds the analyser.
        if (forward) n.pipeline()->binding->analyser->analyser->lexicon = utterance % 2 ? nullptr : (void *)&LEXICON;
        const std::vector<size_t> steps = tn_harness::random_steps(rng, length, 4);
        error_stack_begin_call();
        const Result r = n.feed(words, steps);
        if (r.status != QX_STATUS_SUCCESS) {
            EXPECT_EQ(utterance % 3, 0) << "utterance " << utterance;
        }
        if (tn_harness::check_fuzzed_utterance(n, r, utterance)) succeeded++;
    }
    EXPECT_GE(succeeded, 120);
    // The normaliser still works after all that.
    const Result r = n.run(tn_harness::words_of(forward ? "21" : "VINTE E UM"), {});
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, forward ? "VINTE E UM" : "21");
}

TEST(PortugueseFuzz, RandomUtterancesSpokenToWritten) { random_utterances(false); }

TEST(PortugueseFuzz, RandomUtterancesWrittenToSpoken) { random_utterances(true); }

// Out of memory at random points: the call fails with status 1, nothing
// leaks, and the next utterance works.
void allocation_failures(bool forward) {
    std::mt19937 rng(7 + (forward ? 1 : 0));
    Normalizer n("pt");
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    if (forward) {
        n.pipeline()->mode = 0;
        n.pipeline()->binding->analyser->analyser->lexicon = (void *)&LEXICON;
    }
    for (int utterance = 0; utterance < 150; utterance++) {
        std::vector<Word> words;
        for (size_t i = 0; i < 10; i++) words.push_back({random_word(rng, forward, false), (float)i, (float)i + 0.5f, 1});
        mem_fail_after((int64_t)(rng() % 500));
        Result r;
        n.step(words, true, &r);
        const bool fired = mem_failure_fired();
        mem_fail_after(-1);
        if (fired) {
            EXPECT_NE(r.status, QX_STATUS_SUCCESS);
            Result ignored;
            n.step({}, true, &ignored);
        } else {
            EXPECT_TRUE(utf8_is_valid(r.text.c_str()));
        }
        Result next;
        ASSERT_EQ(n.step(tn_harness::words_of(forward ? "5,50€" : "DOIS MIL E VINTE"), true, &next), QX_STATUS_SUCCESS);
        EXPECT_EQ(next.text, forward ? "CINCO EUROS E CINQUENTA CÊNTIMOS" : "2020");
    }
}

TEST(PortugueseFuzz, AllocationFailuresSpokenToWritten) { allocation_failures(false); }

TEST(PortugueseFuzz, AllocationFailuresWrittenToSpoken) { allocation_failures(true); }

// Portuguese cut into pieces as the decoder writes them: a piece without a
// blank continues its word; fed in any steps the output is the same and its
// words are its text.
TEST(PortugueseFuzz, RandomPieces) {
    std::mt19937 rng(66);
    for (bool forward : {false, true})
        tn_harness::check_random_pieces(
            "pt", forward, rng, [&] { return random_word(rng, forward, rng() % 4 == 0); }, 50, 12);
}

}  // namespace
