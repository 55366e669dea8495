// Long words and long runs of words cost time in proportion to their length,
// in every language and both directions: the known worst cases (a word of
// thousands of periods and letters, a 20,000-digit number, a number of
// thousands of digit groups, unit symbols repeated, a long word followed by
// more words, thousands of abbreviations in a row, words that render nothing)
// and random utterances mixing long words and long runs into ordinary words.
// Each utterance must finish within a bound of processor time far above what
// a cost in proportion to its length needs, even under AddressSanitizer on a
// busy machine, and far below what a cost growing with the square of its
// length takes; the output must be valid and leave nothing waiting.
#include <gtest/gtest.h>

#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;

// Processor seconds one utterance may take.
constexpr double TIME_BOUND = 60.0;

struct Case {
    const char *code;
    bool forward;
};

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

std::vector<Word> run_of(const std::string &word, size_t n) {
    return std::vector<Word>(n, Word{word, 1, 1.5f, 1});
}

// Words of several languages and scripts, written and spoken forms alike.
const std::vector<std::string> VOCABULARY = {
    "one",   "hundred", "and",   "point", "zwei", "komma", "cent",  "vingt", "dos",  "mil",  "y",    "uno",
    "e",     "um",      "vírgula", "일",  "천",   "점",    "二",    "千",    "点",   "Dr.",  "z.B.", "a.m.",
    "hello.", "1",      "1,000", "3.5",  "-",    "$5",    "12:30", "(555)", "km",   "%",    "Mai",  "3.",
    "1/2",   "5°C",     "www.a.com", "は", "세",  "명",    "SRL.",  "l'uomo"};

// A random word of `length` bytes drawn from characters that the rules cut,
// merge and join.
std::string random_long_word(std::mt19937 &rng, size_t length) {
    static const std::string CHARACTERS = "aZ19.-,'/:$";
    std::string w;
    while (w.size() < length) w += CHARACTERS[rng() % CHARACTERS.size()];
    return w;
}

// Ordinary words with long words and runs of up to `longest_run` copies of
// one word among them.
std::vector<Word> random_utterance(std::mt19937 &rng, size_t longest_run) {
    std::vector<Word> words;
    for (int segment = 0; segment < 6; segment++) {
        switch (rng() % 3) {
        case 0:
            for (int i = 1 + (int)(rng() % 20); i > 0; i--)
                words.push_back({VOCABULARY[rng() % VOCABULARY.size()], 1, 1.5f, 1});
            break;
        case 1: words.push_back({random_long_word(rng, 2000 + rng() % 6000), 1, 1.5f, 1}); break;
        default: {
            const std::vector<Word> run =
                run_of(VOCABULARY[rng() % VOCABULARY.size()], longest_run / 4 + rng() % (longest_run * 3 / 4));
            words.insert(words.end(), run.begin(), run.end());
        }
        }
    }
    for (size_t i = 0; i < words.size(); i++) {
        words[i].start = (float)i + 1;
        words[i].end = (float)i + 1.5f;
    }
    return words;
}

const gender_lexicon EMPTY_LEXICON = {};

class LongInput : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        if (GetParam().forward) n.forward((void *)&EMPTY_LEXICON);
    }
    // One engine step per word.
    void check(const std::vector<Word> &words, const std::string &what) {
        error_stack_begin_call();
        const clock_t start = clock();
        const Result r = n.run(words, std::vector<size_t>(words.size(), 1));
        const double seconds = (double)(clock() - start) / CLOCKS_PER_SEC;
        EXPECT_LT(seconds, TIME_BOUND) << what;
        if (tn_harness::check_fuzzed_utterance(n, r, utterance++)) {
            EXPECT_LE(r.words.size(), words.size()) << what;
        }
    }
    Normalizer n{GetParam().code};
    int utterance = 0;
};

// Runs of written words cost more per word (each may be rendered on trial
// before it goes out), so they are shorter.
size_t longest_run(const Case &c) { return c.forward ? 1000 : 8000; }

TEST_P(LongInput, KnownWorstCases) {
    const size_t run = longest_run(GetParam());
    check({{repeat("SRL.", 2000), 1, 1.5f, 1}}, "SRL. x 2000 in one word");
    check(run_of("Dr.", run), "a run of Dr.");
    check(run_of("z.B.", run), "a run of z.B.");
    check(run_of("-", run), "a run of words that render nothing");
    // One long word of digit groups, of letters mixed with "." and "/", of
    // unit symbols, and such a word followed by ordinary words (each new word
    // must not render the long one again).
    check({{"1" + repeat(".234", 2000), 1, 1.5f, 1}}, "a number of 2000 groups");
    check({{repeat("ab.c/", 1600), 1, 1.5f, 1}}, "letters, periods and slashes in one word");
    check({{repeat("M³", 2000), 1, 1.5f, 1}}, "M³ x 2000 in one word");
    for (const char *unit : {"M³", "S.A.", "1.234"}) {
        std::vector<Word> words = {{repeat(unit, 1500), 1, 1.5f, 1}};
        for (const char *w : {"アパート", "casa", "house", "1", "S.A."}) {
            const std::vector<Word> more = run_of(w, 4);
            words.insert(words.end(), more.begin(), more.end());
        }
        for (size_t i = 0; i < words.size(); i++) {
            words[i].start = (float)i + 1;
            words[i].end = (float)i + 1.5f;
        }
        check(words, std::string(unit) + " x 1500 in one word, then 20 words");
    }
    if (GetParam().forward) {
        check({{std::string(8000, 'a'), 1, 1.5f, 1}}, "a word of 8000 letters");
        check({{std::string(20000, '1'), 1, 1.5f, 1}}, "a number of 20000 digits");
        check({{repeat("1-", 4000), 1, 1.5f, 1}}, "4000 groups cut at their separators");
    }
}

TEST_P(LongInput, RandomLongWordsAndRuns) {
    std::mt19937 rng(GetParam().forward ? 7121 : 7122);
    for (int i = 0; i < 3; i++)
        check(random_utterance(rng, longest_run(GetParam()) / 2), "random utterance " + std::to_string(i));
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const char *code : tn_harness::every_language())
        for (bool forward : {false, true}) out.push_back({code, forward});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, LongInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.code) + (info.param.forward ? "_written" : "_spoken");
                         });

}  // namespace
