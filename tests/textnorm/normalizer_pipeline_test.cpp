// English spoken-to-written normalisation through the whole pipeline: the
// hand-traced examples, the spans of the output words, and the streaming
// property (any split of the words into engine steps gives the same result).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::word_spans;
using tn_harness::words_of;

struct Row {
    const char *spoken;
    const char *written;
    // The output words as word@first-last: the 1-based input words each spans.
    std::string spans;
};

const std::vector<Row> ROWS = {
    {"TWENTY-ONE", "21", "21@1-1"},
    {"TWENTY ONE", "21", "21@1-2"},
    {"ONE HUNDRED AND FIVE", "105", "105@1-4"},
    {"NINETEEN NINETY", "19 90", "19@1-1 90@2-2"},
    {"ONE TWO THREE", "1 2 3", "1@1-1 2@2-2 3@3-3"},
    {"FIVE AND SIX", "5 AND 6", "5@1-1 AND@2-2 6@3-3"},
    {"ONE", "ONE", "ONE@1-1"},
    {"ZERO", "ZERO", "ZERO@1-1"},
    {"HUNDRED", "HUNDRED", "HUNDRED@1-1"},
    {"ONE PLUS TWO EQUALS THREE", "1 + 2 = 3", "1@1-1 +@2-2 2@3-3 =@4-4 3@5-5"},
    {"TEN MINUS FOUR", "10 - 4", "10@1-1 -@2-2 4@3-3"},
    {"SIX TIMES SEVEN", "6 \xC3\x97 7", "6@1-1 \xC3\x97@2-2 7@3-3"},
    {"EIGHT OVER TWO", "8 / 2", "8@1-1 /@2-2 2@3-3"},
    {"TWO PLUS TWO IS FOUR", "2 + 2 = 4", "2@1-1 +@2-2 2@3-3 =@4-4 4@5-5"},
    {"EIGHT OVER TWO", "8 / 2", "8@1-1 /@2-2 2@3-3"},
    {"FIVE PERCENT", "5%", "5%@1-2"},
    {"FIVE POINT TWO FIVE", "5.25", "5.25@1-4"},
    {"POINT FIVE", ".5", ".5@1-2"},
    {"NUMBER FIVE", "#5", "#5@1-2"},
    {"ROCK AMPERSAND ROLL", "ROCK & ROLL", "ROCK@1-1 &@2-2 ROLL@3-3"},
    {"TWO PLUS", "2 PLUS", "2@1-1 PLUS@2-2"},
    {"FIVE ZERO", "5 0", "5@1-1 0@2-2"},
    {"TWO THOUSAND THREE HUNDRED", "2300", "2300@1-4"},
    {"ONE MILLION TWO HUNDRED THOUSAND", "1200000", "1200000@1-5"},
    // Hundreds said before a larger scale word are multiplied whole.
    {"TWELVE HUNDRED THOUSAND", "1200000", "1200000@1-3"},
    {"ELEVEN HUNDRED THOUSAND", "1100000", "1100000@1-3"},
    {"TWENTY FIVE HUNDRED THOUSAND", "2500000", "2500000@1-4"},
    {"TWELVE HUNDRED MILLION", "1200000000", "1200000000@1-3"},
    {"FIVE HUNDRED THOUSAND", "500000", "500000@1-3"},
    {"TWO MILLION FIFTEEN HUNDRED THOUSAND", "3500000", "3500000@1-5"},
    {"THE POINT IS", "THE POINT IS", "THE@1-1 POINT@2-2 IS@3-3"},
    // A second scale word no larger than the first starts a new number.
    {"ONE THOUSAND TWO THOUSAND", "1000 2000", "1000@1-2 2000@3-4"},
    {"ONE HUNDRED TWO HUNDRED", "100 200", "100@1-2 200@3-4"},
    // AND joins a smaller number to the one before it; before a scale word
    // that number could not take it stays a word between two numbers.
    {"TWO THOUSAND AND THREE", "2003", "2003@1-4"},
    {"BETWEEN TWO THOUSAND AND THREE THOUSAND", "BETWEEN 2000 AND 3000",
     "BETWEEN@1-1 2000@2-3 AND@4-4 3000@5-6"},
    {"BETWEEN TWO MILLION AND THREE MILLION DOLLARS", "BETWEEN 2000000 AND 3000000 DOLLARS",
     "BETWEEN@1-1 2000000@2-3 AND@4-4 3000000@5-6 DOLLARS@7-7"},
    {"TWO HUNDRED AND THREE HUNDRED", "200 AND 300", "200@1-2 AND@3-3 300@4-5"},
    {"TWO THOUSAND FIVE HUNDRED AND THREE THOUSAND PEOPLE", "2500 AND 3000 PEOPLE",
     "2500@1-4 AND@5-5 3000@6-7 PEOPLE@8-8"},
    {"ONE THOUSAND AND ONE TWO THOUSAND", "1001 2000", "1001@1-4 2000@5-6"},
    {"ONE THOUSAND AND FIVE HUNDRED", "1500", "1500@1-5"},
    {"ONE HUNDRED AND FIVE THOUSAND", "105000", "105000@1-5"},
    {"TWO MILLION AND FIVE HUNDRED THOUSAND", "2500000", "2500000@1-6"},
    {"SIXTEEN THOUSAND SIX HUNDRED AND FIFTY ONE TRILLION", "16651000000000000", "16651000000000000@1-8"},
    {"TWO THOUSAND AND THREE MILLION", "2000 AND 3000000", "2000@1-2 AND@3-3 3000000@4-5"},
    {"ONE MILLION AND ONE", "1000001", "1000001@1-4"},
    {"TWO THOUSAND AND FIVE", "2005", "2005@1-4"},
    // After a count AND stands between two numbers, whatever follows it.
    {"BETWEEN FIFTY AND ONE HUNDRED PEOPLE", "BETWEEN 50 AND 100 PEOPLE",
     "BETWEEN@1-1 50@2-2 AND@3-3 100@4-5 PEOPLE@6-6"},
    {"BETWEEN TWENTY AND ONE HUNDRED DOLLARS", "BETWEEN 20 AND 100 DOLLARS",
     "BETWEEN@1-1 20@2-2 AND@3-3 100@4-5 DOLLARS@6-6"},
    {"FIFTY AND ONE HUNDRED", "50 AND 100", "50@1-1 AND@2-2 100@3-4"},
    {"AGED BETWEEN TWENTY AND THIRTY .", "AGED BETWEEN 20 AND 30 .",
     "AGED@1-1 BETWEEN@2-2 20@3-3 AND@4-4 30@5-5 .@6-6"},
    {"FROM TWENTY AND ONE", "FROM 20 AND 1", "FROM@1-1 20@2-2 AND@3-3 1@4-4"},
    {"FORTY-FIVE AND FIFTY PERCENT", "45 AND 50%", "45@1-1 AND@2-2 50%@3-4"},
    {"NINETY AND ONE THOUSAND", "90 AND 1000", "90@1-1 AND@2-2 1000@3-4"},
    {"TWENTY AND ONE HUNDRED AND FIVE", "20 AND 105", "20@1-1 AND@2-2 105@3-6"},
    {"THREE HUNDRED FIFTY AND FOUR HUNDRED", "350 AND 400", "350@1-3 AND@4-4 400@5-6"},
    {"IN TWO THOUSAND AND TWENTY AND TWO THOUSAND AND TWENTY ONE .", "IN 2020 AND 2021 .",
     "IN@1-1 2020@2-5 AND@6-6 2021@7-11 .@12-12"},
    // Scale words above HUNDRED go down within a number: one at least as large
    // as the latest one ends the number there, and the words after that one
    // start the next.
    {"BETWEEN FIVE HUNDRED MILLION AND TWO HUNDRED BILLION DOLLARS", "BETWEEN 500000000 AND 200000000000 DOLLARS",
     "BETWEEN@1-1 500000000@2-4 AND@5-5 200000000000@6-8 DOLLARS@9-9"},
    {"SEVEN HUNDRED THOUSAND THREE HUNDRED THOUSAND", "700000 300000", "700000@1-3 300000@4-6"},
    {"WE SOLD SEVEN HUNDRED THOUSAND THREE HUNDRED THOUSAND UNITS", "WE SOLD 700000 300000 UNITS",
     "WE@1-1 SOLD@2-2 700000@3-5 300000@6-8 UNITS@9-9"},
    {"FIVE THOUSAND TWO HUNDRED MILLION", "5200000000", "5200000000@1-5"},
    {"ONE MILLION TWO THOUSAND THREE HUNDRED MILLION", "1002000 300000000", "1002000@1-4 300000000@5-7"},
    {"BETWEEN FIVE HUNDRED THOUSAND AND TWO HUNDRED MILLION DOLLARS", "BETWEEN 500000 AND 200000000 DOLLARS",
     "BETWEEN@1-1 500000@2-4 AND@5-5 200000000@6-8 DOLLARS@9-9"},
    // Thousands and the hundreds said after them are one count before a
    // larger scale word (the hundreds, with or without AND, ahead of it),
    // unless the number holds a scale word that count would reach (an AND
    // right after that scale word then stands between two numbers), or an
    // AND stands right after the THOUSAND.
    {"ONE THOUSAND FIVE HUNDRED MILLION DOLLARS", "1500000000 DOLLARS", "1500000000@1-5 DOLLARS@6-6"},
    {"FOUR THOUSAND TWO HUNDRED AND FIFTY MILLION POUNDS", "4250000000 POUNDS", "4250000000@1-7 POUNDS@8-8"},
    {"TWO THOUSAND FIVE HUNDRED BILLION", "2500000000000", "2500000000000@1-5"},
    {"TWELVE THOUSAND FIVE HUNDRED MILLION", "12500000000", "12500000000@1-5"},
    {"NINE THOUSAND NINE HUNDRED NINETY NINE MILLION", "9999000000", "9999000000@1-7"},
    {"THEY OWE THREE THOUSAND SEVEN HUNDRED TRILLION", "THEY OWE 3700000000000000",
     "THEY@1-1 OWE@2-2 3700000000000000@3-7"},
    {"IT COST TWO THOUSAND FIVE HUNDRED AND SIX BILLION DOLLARS LAST YEAR",
     "IT COST 2506000000000 DOLLARS LAST YEAR",
     "IT@1-1 COST@2-2 2506000000000@3-9 DOLLARS@10-10 LAST@11-11 YEAR@12-12"},
    {"FIVE THOUSAND TWO HUNDRED AND TWO MILLION", "5202000000", "5202000000@1-7"},
    {"FIVE HUNDRED THOUSAND TWO HUNDRED MILLION", "500200000000", "500200000000@1-6"},
    {"ONE THOUSAND FIVE HUNDRED MILLION TWO HUNDRED THOUSAND", "1500200000", "1500200000@1-8"},
    {"ONE THOUSAND FIVE HUNDRED MILLION ONE THOUSAND FIVE HUNDRED", "1500001500", "1500001500@1-9"},
    {"FIFTY AND ONE THOUSAND FIVE HUNDRED MILLION", "50 AND 1500000000", "50@1-1 AND@2-2 1500000000@3-7"},
    {"ONE TRILLION FIVE THOUSAND TWO HUNDRED MILLION", "1005200000000", "1005200000000@1-7"},
    {"ONE BILLION FIVE THOUSAND TWO HUNDRED MILLION", "1000005000 200000000", "1000005000@1-4 200000000@5-7"},
    {"ONE MILLION FIVE HUNDRED THOUSAND TWO HUNDRED MILLION", "1500000 200000000", "1500000@1-5 200000000@6-8"},
    {"ONE MILLION FIVE HUNDRED THOUSAND TWO HUNDRED BILLION", "1500000 200000000000",
     "1500000@1-5 200000000000@6-8"},
    {"ONE MILLION AND TWO THOUSAND FIVE HUNDRED AND FIFTY MILLION", "1000000 AND 2550000000",
     "1000000@1-2 AND@3-3 2550000000@4-10"},
    {"BETWEEN SEVEN THOUSAND TWO HUNDRED MILLION AND NINE HUNDRED SIXTY-EIGHT THOUSAND EIGHT HUNDRED MILLION",
     "BETWEEN 7200000000 AND 968800000000", "BETWEEN@1-1 7200000000@2-6 AND@7-7 968800000000@8-14"},
    {"SIX BILLION TWO HUNDRED MILLION AND FOUR THOUSAND SIX HUNDRED MILLION PEOPLE",
     "6200000000 AND 4600000000 PEOPLE", "6200000000@1-5 AND@6-6 4600000000@7-11 PEOPLE@12-12"},
    {"ONE MILLION NINE HUNDRED AND SEVEN THOUSAND EIGHT HUNDRED MILLION", "1907000 800000000",
     "1907000@1-7 800000000@8-10"},
    {"ONE THOUSAND FIVE HUNDRED THOUSAND", "1000 500000", "1000@1-2 500000@3-5"},
    {"ONE THOUSAND TWO MILLION", "1000 2000000", "1000@1-2 2000000@3-4"},
    {"BETWEEN TWO THOUSAND AND FIVE HUNDRED MILLION", "BETWEEN 2000 AND 500000000",
     "BETWEEN@1-1 2000@2-3 AND@4-4 500000000@5-7"},
    // The AND between two numbers reads on through an AND inside the second.
    {"BETWEEN FIVE HUNDRED FIFTY THREE THOUSAND AND FIVE HUNDRED AND NINETY THREE THOUSAND MILES",
     "BETWEEN 553000 AND 593000 MILES", "BETWEEN@1-1 553000@2-6 AND@7-7 593000@8-13 MILES@14-14"},
    {"SIX HUNDRED SIX MILLION AND EIGHT HUNDRED AND EIGHTY THREE BILLION", "606000000 AND 883000000000",
     "606000000@1-4 AND@5-5 883000000000@6-11"},
    {"ONE MILLION TWO THOUSAND THREE HUNDRED AND FIVE MILLION", "1002300 AND 5000000",
     "1002300@1-6 AND@7-7 5000000@8-9"},
    // A count of ten or more hundreds after THOUSAND (or THOUSAND AND) is
    // added to the thousands. With a larger scale word after the HUNDRED, in
    // the number it goes on with, the HUNDRED starts the next number instead,
    // and the scale words the AND looks at stop there.
    {"ONE THOUSAND TWELVE HUNDRED", "2200", "2200@1-4"},
    {"TEN THOUSAND TWELVE HUNDRED DOLLARS", "11200 DOLLARS", "11200@1-4 DOLLARS@5-5"},
    {"WE PAID TEN THOUSAND TWELVE HUNDRED", "WE PAID 11200", "WE@1-1 PAID@2-2 11200@3-6"},
    {"THREE HUNDRED THOUSAND TWENTY ONE HUNDRED", "302100", "302100@1-6"},
    {"IN TWO THOUSAND TWENTY ONE HUNDRED PEOPLE DIED", "IN 4100 PEOPLE DIED",
     "IN@1-1 4100@2-6 PEOPLE@7-7 DIED@8-8"},
    {"TWO THOUSAND AND TWELVE HUNDRED", "3200", "3200@1-5"},
    {"THREE THOUSAND AND FORTY-ONE HUNDRED DOGS", "7100 DOGS", "7100@1-5 DOGS@6-6"},
    {"ONE MILLION TWO THOUSAND NINETEEN HUNDRED", "1003900", "1003900@1-6"},
    {"ONE THOUSAND TWELVE HUNDRED AND FIVE", "2205", "2205@1-6"},
    {"TWO THOUSAND AND TWENTY ONE HUNDRED THOUSAND PEOPLE", "2021 100000 PEOPLE",
     "2021@1-5 100000@6-7 PEOPLE@8-8"},
    {"TWO THOUSAND TWENTY ONE HUNDRED FIFTY THOUSAND", "2021 150000", "2021@1-4 150000@5-7"},
    {"TWO THOUSAND AND TWENTY ONE HUNDRED AND FIVE THOUSAND", "2021 105000", "2021@1-5 105000@6-9"},
    // A scale word of another number after the HUNDRED does not count.
    {"ONE THOUSAND TWELVE HUNDRED FIVE SIX THOUSAND", "2205 6000", "2205@1-5 6000@6-7"},
    {"TWO THOUSAND AND EIGHTEEN HUNDRED FORTY FOUR AND TWO MILLION", "3844 AND 2000000",
     "3844@1-7 AND@8-8 2000000@9-10"},
    {"ONE THOUSAND TWELVE HUNDRED ZERO THOUSAND", "2200 0 1000", "2200@1-4 0@5-5 1000@6-6"},
    {"TWENTY ONE HUNDRED", "2100", "2100@1-3"},
    {"TWO THOUSAND AND TWENTY ONE", "2021", "2021@1-5"},
    {"TWO THOUSAND AND FIVE HUNDRED", "2500", "2500@1-5"},
    {"ONE MILLION TWELVE HUNDRED", "1001200", "1001200@1-4"},
    {"TWO HUNDRED AND TWENTY ONE HUNDRED", "200 AND 2100", "200@1-2 AND@3-3 2100@4-6"},
    // Only the scale words of the number's own segment count (not the
    // THOUSAND of 4000).
    {"FOUR THOUSAND SEVEN MILLION SEVEN HUNDRED AND TEN THOUSAND", "4000 7710000", "4000@1-2 7710000@3-9"},
    // Words that render nothing leave one space, not two.
    // The sign of a phrase spans all its words.
    {"TWO MULTIPLIED BY THREE", "2 \xC3\x97 3", "2@1-1 \xC3\x97@2-3 3@4-4"},
    {"TEN DIVIDED BY TWO", "10 / 2", "10@1-1 /@2-3 2@4-4"},
    {"TWO MULTIPLIED BY", "2 MULTIPLIED BY", "2@1-1 MULTIPLIED@2-2 BY@3-3"},
    {"I HAVE TWENTY ONE CATS", "I HAVE 21 CATS", "I@1-1 HAVE@2-2 21@3-4 CATS@5-5"},
    {"NUMBER ONE HUNDRED", "#100", "#100@1-3"},
    // A decimal ends a number for PERCENT as a cardinal does.
    {"TWENTY THREE POINT FIVE PERCENT", "23.5%", "23.5%@1-5"},
    {"Twenty three point five percent", "23.5%", "23.5%@1-5"},
    // A decimal stands on either side of an operator as a number does.
    {"TWO PLUS POINT FIVE", "2 + .5", "2@1-1 +@2-2 .5@3-4"},
    {"TWO MULTIPLIED BY POINT FIVE", "2 \xC3\x97 .5", "2@1-1 \xC3\x97@2-3 .5@4-5"},
    {"POINT FIVE TIMES ONE", ".5 \xC3\x97 1", ".5@1-2 \xC3\x97@3-3 1@4-4"},
    {"ONE MINUS POINT FIVE", "1 - .5", "1@1-1 -@2-2 .5@3-4"},
    // A dash said as a word of its own is kept.
    {"FIVE - THREE", "5 - 3", "5@1-1 -@2-2 3@3-3"},
    // Characters outside the English inventory are kept.
    {"CAFÉ TWO", "CAFÉ 2", "CAFÉ@1-1 2@2-2"},
    // A larger scale word ends the number before it, so the sum does not
    // pass 64 bits.
    {"NINE HUNDRED NINETY NINE BILLION HUNDRED TRILLION", "999000000000 100000000000000",
     "999000000000@1-5 100000000000000@6-7"},
};

TEST(EnglishInverse, HandTracedExamples) {
    Normalizer n;
    ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
    for (const Row &row : ROWS) {
        const Result r = n.run(words_of(row.spoken), {});
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.spoken;
        EXPECT_EQ(r.text, row.written) << row.spoken;
        EXPECT_EQ(word_spans(r), row.spans) << row.spoken;
        EXPECT_EQ(n.pending_count(), 0) << row.spoken;
    }
}

TEST(EnglishInverse, MergedWordTakesTheMeanConfidence) {
    Normalizer n;
    const Result r = n.run(words_of("ONE HUNDRED AND FIVE"), {});
    ASSERT_EQ(r.words.size(), 1u);
    EXPECT_FLOAT_EQ(r.words[0].confidence, (1 + 2 + 3 + 4) / 16.0f / 4);
}

// The same words in any split over engine steps give the same text and spans.
TEST(EnglishInverse, StreamingSplitsAgree) {
    Normalizer n;
    for (const Row &row : ROWS) {
        const std::vector<Word> words = words_of(row.spoken);
        const Result reference = n.run(words, {});
        std::vector<std::vector<size_t>> splits;
        splits.push_back({words.size()});                // all at once, then an empty final step
        splits.push_back(std::vector<size_t>(words.size(), 1));  // one word per step
        for (size_t i = 0; i <= words.size(); i++) splits.push_back({i});
        for (size_t i = 1; i + 1 < words.size(); i++) splits.push_back({i, 1});
        for (const auto &steps : splits) {
            const Result r = n.run(words, steps);
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.spoken;
            EXPECT_EQ(r.text, reference.text) << row.spoken << " in " << steps.size() << " steps";
            EXPECT_EQ(r.words, reference.words) << row.spoken << " in " << steps.size() << " steps";
        }
    }
}

// Held words produce nothing while fed; the word after the held range
// commits it in one go, spaces included, once the blank after that word ends
// it (until then a piece may still continue it).
TEST(EnglishInverse, HeldRangeComesOutAtOnce) {
    Normalizer n;
    Result r;
    ASSERT_EQ(n.step({{"TWENTY", 1, 1.5f, 1}}, false, &r), QX_STATUS_SUCCESS);
    ASSERT_EQ(n.step({{"ONE", 2, 2.5f, 1}}, false, &r), QX_STATUS_SUCCESS);
    ASSERT_EQ(n.step({{"APPLES", 3, 3.5f, 1}}, false, &r), QX_STATUS_SUCCESS);
    ASSERT_EQ(n.step({{"FELL", 4, 4.5f, 1}}, false, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(n.pending_count(), 4);
    ASSERT_EQ(n.step({{"DOWN", 5, 5.5f, 1}}, false, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "21 APPLES FELL");
    EXPECT_EQ(n.pending_count(), 1);
    ASSERT_EQ(n.step({}, true, &r), QX_STATUS_SUCCESS);
    EXPECT_EQ(r.text, "21 APPLES FELL DOWN");
}

// A long run of words none of which the commit rules let go: once the
// history is full its oldest tokens go out as they stand, so nothing fed is
// lost and each word keeps its own times, however long the run.
TEST(EnglishInverse, AFullHistoryHandsOutItsOldestTokens) {
    for (int count : {150, 250, 10000}) {
        Normalizer n;
        Result r;
        for (int i = 0; i < count; i++) {
            ASSERT_EQ(n.step({{"NINE", (float)i + 1, (float)i + 1.5f, 1}}, false, &r), QX_STATUS_SUCCESS);
            ASSERT_LE(n.pipeline()->history->count, TN_HISTORY_LIMIT + 1);
        }
        // Words beyond the history's reach came out before the end.
        EXPECT_EQ(r.text.empty(), 2 * count - 1 <= TN_HISTORY_LIMIT + 1) << count;
        ASSERT_EQ(n.step({}, true, &r), QX_STATUS_SUCCESS);
        std::string expected = "9";
        for (int i = 1; i < count; i++) expected += " 9";
        EXPECT_EQ(r.text, expected) << count;
        ASSERT_EQ(r.words.size(), (size_t)count);
        for (int i = 0; i < count; i++) {
            ASSERT_EQ(r.words[(size_t)i].text, "9");
            ASSERT_FLOAT_EQ(r.words[(size_t)i].start, (float)i + 1) << count;
            ASSERT_FLOAT_EQ(r.words[(size_t)i].end, (float)i + 1.5f) << count;
        }
        EXPECT_EQ(n.pending_count(), 0);
    }
}

}  // namespace
