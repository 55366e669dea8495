// Random words through the whole pipeline (run under AddressSanitizer in the
// sanitizer build): random UTF-8 with malformed sequences, digits, symbols,
// number words, very long words and long utterances. Every call must succeed
// or fail cleanly, the output must be valid UTF-8, and the history must stay
// within its limit.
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

const char *const VOCABULARY[] = {"ONE",    "TWO",   "TWENTY",  "TWENTY-ONE", "HUNDRED", "THOUSAND", "TRILLION",
                                  "AND",    "POINT", "ZERO",    "NINE",       "PERCENT", "PLUS",     "MINUS",
                                  "BY",     "MULTIPLIED", "NUMBER", "AMPERSAND", "IS",     "OVER",     "hello",
                                  "-",      "--",    "?",       "!",          ".",       ",",        "'",
                                  "{a|b}",  "{",     "|",       "}",          "°C",      "3.5",      "x-y-z",
                                  "don't",  "CAFÉ",  "€",       "\xE2\x80\xA6", "\t",    "\n",       "a b"};

// `malformed`: random bytes may appear, which the pipeline may refuse.
std::string random_word(std::mt19937 &rng, bool malformed) {
    std::uniform_int_distribution<int> kind(0, 9);
    std::string w;
    int k = kind(rng);
    if (k == 4 && !malformed) k = 5;
    switch (k) {
    case 0:
    case 1:
    case 2:
    case 3: w = VOCABULARY[rng() % (sizeof VOCABULARY / sizeof *VOCABULARY)]; break;
    case 4: {  // random bytes, malformed sequences included
        w += tn_harness::random_bytes(rng, 6);
        break;
    }
    case 5: {  // well-formed random code points
        w += tn_harness::random_code_points(rng);
        break;
    }
    case 6: w = std::to_string(rng() % 100000); break;
    case 7: w = std::string(1 + rng() % 3000, (char)('A' + rng() % 26)); break;  // very long
    case 8: w = std::string(VOCABULARY[rng() % 20]) + "-" + VOCABULARY[rng() % 20]; break;
    default: {
        static const char *const UNITS[] = {"ONE", "TWO", "THREE", "FIVE", "NINE", "TWELVE", "NINETEEN"};
        w = UNITS[rng() % 7];
        break;
    }
    }
    // The engine never feeds empty words or words with blanks.
    return tn_harness::fed_word(w);
}

TEST(NormalizerFuzz, RandomUtterances) {
    std::mt19937 rng(20261213);
    Normalizer n;
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    int succeeded = 0;
    for (int utterance = 0; utterance < 300; utterance++) {
        const size_t length = utterance % 50 == 0 ? 1000 : 1 + rng() % 40;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++)
            words.push_back(
                {random_word(rng, utterance % 3 == 0), (float)i, (float)i + 0.5f, (float)(rng() % 100) / 100});
        const std::vector<size_t> steps = tn_harness::random_steps(rng, length, 5);
        error_stack_begin_call();
        const Result r = n.feed(words, steps, [&](size_t) {
            EXPECT_LE(n.pipeline()->history->count, 201);
            EXPECT_LE(n.pipeline()->render_history->count, 200 + 2 * 5 * 3000);
        });
        // Malformed text may be refused; nothing else may fail.
        if (tn_harness::check_fuzzed_utterance(n, r, utterance)) succeeded++;
    }
    EXPECT_GE(succeeded, 200);  // well-formed utterances always go through
}

// Pieces without a blank continue their word, in every language, spoken and
// written: fed in any steps the output is the same, and its words are its
// text.
TEST(NormalizerFuzz, RandomPiecesInEveryLanguage) {
    std::mt19937 rng(63);
    for (const char *code : tn_harness::every_language())
        for (bool forward : {false, true})
            tn_harness::check_random_pieces(code, forward, rng, [&] { return random_word(rng, false); }, 60, 12);
}

// Words of every language that are not numbers, and the number words of
// those (Korean, Japanese) whose numbers are not said here by the
// written-to-spoken direction.
struct NumberWords {
    const char *language;
    std::vector<const char *> others, numbers;
};
const std::vector<NumberWords> NUMBER_WORDS = {
    {"en", {"DOLLARS", "PEOPLE", "AND", "THE", "POINT"}, {}},
    {"de", {"EURO", "LEUTE", "UND", "DIE", "KOMMA"}, {}},
    {"fr", {"EUROS", "PERSONNES", "ET", "LE", "VIRGULE"}, {}},
    {"es", {"EUROS", "PERSONAS", "Y", "EL", "COMA"}, {}},
    {"it", {"EURO", "PERSONE", "E", "IL", "VIRGOLA"}, {}},
    {"pt", {"EUROS", "PESSOAS", "E", "O", "VÍRGULA"}, {}},
    {"ko", {"명", "개", "사람들이", "점"}, {"일", "이", "삼", "오", "십", "백", "천", "만", "억", "영", "스물"}},
    {"ja", {"人", "個", "が", "点"}, {"一", "二", "三", "五", "十", "二十", "百", "千", "万", "億", "兆", "零"}},
};

// Numbers said in a row in every language (European numbers as the
// written-to-spoken direction says random ones, Korean and Japanese number
// words at random) and a few other words, each word cut at random characters
// into one to four pieces, fed in random steps: the text is that of the same
// words fed whole. A piece may be a number word alone that grows into
// another (MIL into MILHÕES, MILL into MILLION).
TEST(NormalizerFuzz, NumbersInPiecesReadAsWhole) {
    std::mt19937 rng(110);
    for (const char *code : tn_harness::every_language()) {
        const NumberWords *table = nullptr;
        for (const NumberWords &w : NUMBER_WORDS) table = std::string(w.language) == code ? &w : table;
        ASSERT_NE(table, nullptr) << code;
        Normalizer said(code);
        said.forward();
        std::vector<std::string> queued;
        auto next_word = [&] {
            while (queued.empty()) {
                if (rng() % 4 == 0) {
                    queued.push_back(table->others[rng() % table->others.size()]);
                } else if (!table->numbers.empty()) {
                    for (size_t k = 1 + rng() % 5; k > 0; k--)
                        queued.push_back(table->numbers[rng() % table->numbers.size()]);
                } else {
                    // A number below a random scale, and a few of a larger one.
                    const uint64_t scale[] = {10, 1000, 1000000, 1000000000, 1000000000000ULL};
                    const uint64_t below = scale[rng() % 5], larger = scale[rng() % 4];
                    uint64_t number = rng() % below;
                    number += rng() % 4 * larger;
                    const Result r = said.run(tn_harness::words_of(std::to_string(number)), {});
                    for (const Word &w : tn_harness::words_of(r.text)) queued.push_back(w.text);
                }
                std::reverse(queued.begin(), queued.end());
            }
            const std::string w = queued.back();
            queued.pop_back();
            return w;
        };
        tn_harness::check_random_pieces(code, false, rng, next_word, 300, 40, 4);
    }
}

// Written forms for the written-to-spoken direction: numbers, amounts,
// dates, times, units, addresses and their pieces, cut and joined at random.
const char *const WRITTEN[] = {"5",        "1,234",     "$1.05",   "-$5",      "5€",       "USD",     "12:05",
                               "PM",       "a.m.",      "7pm",     "1/2",      "17/18",    "2/3.5",   "10-20",
                               "21ST",     "-3RD",      "0TH",     "2020-01-05", "01/05/2020", "January", "5,",
                               "KM/H",     "5KM",       "KG",      ".",        ":",        "/",       "-",
                               "E.G.",     "e",         "g",       "Ph.D.",    "example.com", "co.uk", "http",
                               "(555)",    "555-123-4567", "+",    "2000BC",   "A1B2",     "3.14",    "%",
                               "'",        ",",         "°C",      "M²",       "¢",        "THE",
                               "99999999999999999999", "1990s", "80s", "s",        "1,000€",   "×",       "÷",
                               "5×3",      "hours",     "9am",
                               "10-20€",   "10-20$",    "'90s",    "6'2\"",   "1.º",      "21.ª",    "n.º",
                               "5-10km",   "10%-20%",   "+12",     "billion",  "$3",       "555-0134", "5000mAh",
                               "+5,000",   "+1,234.5%", "2,500%",  "(+12",     "\xE2\x82\xAC)", "+3.5%",   "000mAh",
                               "(+5,000\xE2\x82\xAC)", "+3.5)"};

std::string random_written(std::mt19937 &rng, bool malformed) {
    switch (rng() % 6) {
    case 0: return random_word(rng, malformed);
    case 1: {  // two written forms run together
        std::string w = WRITTEN[rng() % (sizeof WRITTEN / sizeof *WRITTEN)];
        return w + WRITTEN[rng() % (sizeof WRITTEN / sizeof *WRITTEN)];
    }
    case 2: {  // digits and separators at random
        static const char PIECES[] = "0123456789-/.,:$";
        std::string w;
        const int n = 1 + (int)(rng() % 40);
        for (int i = 0; i < n; i++) w += PIECES[rng() % (sizeof PIECES - 1)];
        return w;
    }
    default: return WRITTEN[rng() % (sizeof WRITTEN / sizeof *WRITTEN)];
    }
}

// Written forms cut at random characters into one to four pieces, a word
// continuing across steps: the text is that of the same words fed whole, in
// every language whose pipeline joins the pieces of a word (the Japanese
// segmenter takes the words as they come: its written text is cut where they
// were cut).
TEST(NormalizerFuzz, WrittenFormsInPiecesReadAsWhole) {
    std::mt19937 rng(1101);
    for (const char *code : tn_harness::every_language()) {
        if (std::string(code) == "ja") continue;
        tn_harness::check_random_pieces(
            code, true, rng, [&] { return std::string(WRITTEN[rng() % (sizeof WRITTEN / sizeof *WRITTEN)]); }, 150,
            24, 4);
    }
}

// The same in the written-to-spoken direction.
TEST(NormalizerFuzz, RandomWrittenUtterances) {
    std::mt19937 rng(22);
    Normalizer n;
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    n.pipeline()->mode = 0;
    int succeeded = 0;
    for (int utterance = 0; utterance < 300; utterance++) {
        const size_t length = utterance % 50 == 0 ? 600 : 1 + rng() % 30;
        std::vector<Word> words;
        for (size_t i = 0; i < length; i++)
            words.push_back({random_written(rng, utterance % 3 == 0), (float)i, (float)i + 0.5f, 1});
        error_stack_begin_call();
        Result r;
        size_t at = 0;
        while (at < length && r.status == QX_STATUS_SUCCESS) {
            const size_t k = std::min(length - at, (size_t)(1 + rng() % 5));
            std::vector<Word> part(words.begin() + (long)at, words.begin() + (long)(at + k));
            at += k;
            n.step(part, at == length, &r);
            // The history is cut before each word is appended; the tag rules
            // may then split the new word into at most two pieces a byte.
            size_t longest = 0;
            for (const Word &w : part) longest = std::max(longest, w.text.size());
            EXPECT_LE((size_t)n.pipeline()->history->count, 201 + 2 * longest);
        }
        if (r.status != QX_STATUS_SUCCESS) {
            EXPECT_EQ(r.status, QX_STATUS_INVALID_ARGUMENT) << "utterance " << utterance;
            Result ignored;
            n.step({}, true, &ignored);
            continue;
        }
        succeeded++;
        EXPECT_TRUE(utf8_is_valid(r.text.c_str())) << "utterance " << utterance;
        EXPECT_EQ(n.pending_count(), 0);
    }
    EXPECT_GE(succeeded, 200);
}

TEST(NormalizerFuzz, WrittenAllocationFailures) {
    std::mt19937 rng(5);
    Normalizer n;
    n.pipeline()->mode = 0;
    for (int utterance = 0; utterance < 200; utterance++) {
        std::vector<Word> words;
        for (size_t i = 0; i < 10; i++) words.push_back({random_written(rng, false), (float)i, (float)i + 0.5f, 1});
        mem_fail_after((int64_t)(rng() % 600));
        Result r;
        n.step(words, true, &r);
        const bool fired = mem_failure_fired();
        mem_fail_after(-1);
        if (fired) {
            EXPECT_NE(r.status, QX_STATUS_SUCCESS);
        } else {
            EXPECT_TRUE(utf8_is_valid(r.text.c_str()));
        }
        Result next;
        ASSERT_EQ(n.step({{"$2.50", 1, 2, 1}}, true, &next), QX_STATUS_SUCCESS);
        EXPECT_EQ(next.text, "TWO DOLLARS AND FIFTY CENTS");
    }
}

// Out of memory at random points of random utterances: the call fails with
// status 1 and the next utterance works.
TEST(NormalizerFuzz, AllocationFailuresMidUtterance) {
    std::mt19937 rng(7);
    Normalizer n;
    for (int utterance = 0; utterance < 200; utterance++) {
        std::vector<Word> words;
        for (size_t i = 0; i < 12; i++) words.push_back({random_word(rng, false), (float)i, (float)i + 0.5f, 1});
        mem_fail_after((int64_t)(rng() % 400));
        Result r;
        n.step(words, true, &r);
        const bool fired = mem_failure_fired();
        mem_fail_after(-1);
        if (fired) {
            EXPECT_NE(r.status, QX_STATUS_SUCCESS);
        } else {
            EXPECT_TRUE(utf8_is_valid(r.text.c_str()));
        }
        Result next;
        ASSERT_EQ(n.step({{"TWENTY", 1, 2, 1}, {"ONE", 3, 4, 1}}, true, &next), QX_STATUS_SUCCESS);
        EXPECT_EQ(next.text, "21");
    }
}

// The same for German, spoken and written, with German number words, signs
// and written numbers in the mix.
TEST(NormalizerFuzz, GermanBothDirections) {
    static const char *const GERMAN[] = {"EINS", "EIN", "EINE", "ZWEIUNDZWANZIG", "NULL", "KOMMA", "PROZENT",
                                         "PLUS", "MAL", "GETEILT", "DURCH", "MILLION", "MILLIONEN", "TAUSEND",
                                         "HUNDERTTAUSEND", "NEUNZEHNHUNDERT", "F\xC3\x9CNF", "3,14", "-5", "3-5",
                                         "1.234", "007", "12", "Stra\xC3\x9F" "e", ",", ".", "HALBE",
                                         "F\xC3\x9CNFZEHN", "ACHTUNG", "MILLIARDEN", "MILLIARDE", "EINER",
                                         "ZWEITAUSENDF\xC3\x9CNFHUNDERT"};
    for (int forward = 0; forward < 2; forward++) {
        std::mt19937 rng(20261213 + forward);
        Normalizer n("de");
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        if (forward) n.pipeline()->mode = 0;
        int succeeded = 0;
        for (int utterance = 0; utterance < 150; utterance++) {
            const size_t length = utterance % 50 == 0 ? 400 : 1 + rng() % 30;
            std::vector<Word> words;
            for (size_t i = 0; i < length; i++) {
                std::string w = rng() % 2 ? std::string(GERMAN[rng() % (sizeof GERMAN / sizeof *GERMAN)])
                                          : random_word(rng, utterance % 3 == 0);
                words.push_back({w, (float)i, (float)i + 0.5f, 1});
            }
            error_stack_begin_call();
            Result r;
            size_t at = 0;
            while (at < length && r.status == QX_STATUS_SUCCESS) {
                const size_t k = std::min(length - at, (size_t)(1 + rng() % 5));
                std::vector<Word> part(words.begin() + (long)at, words.begin() + (long)(at + k));
                at += k;
                n.step(part, at == length, &r);
            }
            if (r.status != QX_STATUS_SUCCESS) {
                EXPECT_EQ(r.status, QX_STATUS_INVALID_ARGUMENT) << "utterance " << utterance << " forward " << forward;
                Result ignored;
                n.step({}, true, &ignored);
                continue;
            }
            succeeded++;
            EXPECT_TRUE(utf8_is_valid(r.text.c_str())) << "utterance " << utterance;
            for (const Word &w : r.words) EXPECT_TRUE(utf8_is_valid(w.text.c_str()));
        }
        EXPECT_GE(succeeded, 80) << "forward " << forward;
    }
}

}  // namespace
