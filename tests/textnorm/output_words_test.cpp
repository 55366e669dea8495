// The output words of every language: each takes the times of the fed words
// it came from, found by their place in the utterance, never by their text
// (a number whose last word repeats an earlier one, a word with punctuation
// followed later by the same word), whichever way the words arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::word_spans;
using tn_harness::words_of;

struct Row {
    const char *language;
    const char *spoken;
    const char *written;
    // The output words as word@first-last: the 1-based fed words each spans.
    std::string spans;
};

const std::vector<Row> ROWS = {
    {"en", "one hundred one dogs", "101 dogs", "101@1-3 dogs@4-4"},
    {"en", "two hundred two", "202", "202@1-3"},
    {"en", "nine hundred ninety nine people", "999 people", "999@1-4 people@5-5"},
    {"en", "one thousand and one nights", "1001 nights", "1001@1-4 nights@5-5"},
    {"en", "hello, two. hello", "hello, 2. hello", "hello,@1-1 2.@2-2 hello@3-3"},
    {"de", "hallo, welt. hallo", "hallo, welt. hallo", "hallo,@1-1 welt.@2-2 hallo@3-3"},
    {"fr", "deux cent deux chiens", "202 chiens", "202@1-3 chiens@4-4"},
    {"fr", "deux mille deux chiens", "2002 chiens", "2002@1-3 chiens@4-4"},
    {"fr", "bonjour, monde. bonjour", "bonjour, monde. bonjour", "bonjour,@1-1 monde.@2-2 bonjour@3-3"},
    {"es", "dos mil dos perros", "2002 perros", "2002@1-3 perros@4-4"},
    {"es", "hola, mundo. hola", "hola, mundo. hola", "hola,@1-1 mundo.@2-2 hola@3-3"},
    {"it", "ciao, mondo. ciao", "ciao, mondo. ciao", "ciao,@1-1 mondo.@2-2 ciao@3-3"},
    {"pt", "dois mil e dois cães", "2002 cães", "2002@1-4 cães@5-5"},
    {"pt", "olá, mundo. olá", "olá, mundo. olá", "olá,@1-1 mundo.@2-2 olá@3-3"},
    {"ko", "안녕, 세계. 안녕", "안녕, 세계. 안녕", "안녕,@1-1 세계.@2-2 안녕@3-3"},
    {"ja", "こんにちは、 世界。 こんにちは", "こんにちは、世界。こんにちは",
     "こんにちは、@1-1 世界。@2-2 こんにちは@3-3"},
};

TEST(OutputWords, EachWordSpansTheFedWordsAtItsPlace) {
    for (const Row &row : ROWS) {
        // Japanese is fed as a model without word spacing feeds it.
        Normalizer n(row.language, std::string(row.language) != "ja");
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS) << row.language;
        const std::vector<Word> words = words_of(row.spoken);
        const Result whole = n.run(words, {});
        ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << row.spoken;
        EXPECT_EQ(whole.text, row.written) << row.spoken;
        EXPECT_EQ(word_spans(whole), row.spans) << row.spoken;
        for (const auto &steps : tn_harness::feeds(words.size())) {
            const Result r = n.run(words, steps);
            EXPECT_EQ(r.text, whole.text) << row.spoken << " in " << steps.size() << " steps";
            EXPECT_EQ(r.words, whole.words) << row.spoken << " in " << steps.size() << " steps";
        }
    }
}

// Written to spoken: a reading of several words (TWENTY FIVE for "25") is
// one output word spanning the written word it reads, blanks included, so
// no spoken word is missing from the words.
TEST(OutputWords, AReadingOfSeveralWordsIsOneWord) {
    struct Reading {
        const char *language, *written, *spoken;
        std::string spans;
    };
    const std::vector<Reading> rows = {
        {"en", "I have 25 dogs", "I HAVE TWENTY FIVE DOGS", "I@1-1 HAVE@2-2 TWENTY FIVE@3-3 DOGS@4-4"},
        {"en", "$5 now", "FIVE DOLLARS NOW", "FIVE DOLLARS@1-1 NOW@2-2"},
        {"fr", "5 km", "CINQ KILOM\xC3\x88TRES", "CINQ@1-1 KILOM\xC3\x88TRES@2-2"},
        {"ko", "5km", "\xEC\x98\xA4 \xED\x82\xAC\xEB\xA1\x9C\xEB\xAF\xB8\xED\x84\xB0",
         "\xEC\x98\xA4 \xED\x82\xAC\xEB\xA1\x9C\xEB\xAF\xB8\xED\x84\xB0@1-1"},
    };
    for (const Reading &row : rows) {
        Normalizer n(row.language);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS) << row.language;
        n.forward();
        const std::vector<Word> words = words_of(row.written);
        const Result whole = n.run(words, {});
        ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << row.written;
        EXPECT_EQ(whole.text, row.spoken) << row.written;
        EXPECT_EQ(word_spans(whole), row.spans) << row.written;
        for (const auto &steps : tn_harness::feeds(words.size())) {
            const Result r = n.run(words, steps);
            EXPECT_EQ(r.text, whole.text) << row.written << " in " << steps.size() << " steps";
            EXPECT_EQ(r.words, whole.words) << row.written << " in " << steps.size() << " steps";
        }
    }
}

// A word spanning several fed words takes their earliest start, their latest
// end and their mean confidence; a start of 0 (the first word of a stream)
// is a time like any other, a negative start tells of none.
TEST(OutputWords, AStartOfZeroIsATime) {
    struct Row {
        const char *language;
        std::vector<Word> words;
        Word expected;
    };
    const std::vector<Row> rows = {
        {"en", {{"twenty", 0, 0.5f, 0.25f}, {"one", 0.5f, 1, 0.75f}}, {"21", 0, 1, 0.5f}},
        {"en", {{"twenty", -1, -1, 0.25f}, {"one", 0.5f, 1, 0.75f}}, {"21", 0.5f, 1, 0.75f}},
        {"de", {{"DREI", 0, 0.5f, 0.25f}, {"KOMMA", 0.5f, 1, 0.5f}, {"F\xC3\x9CNF", 1, 2, 0.75f}},
         {"3,5", 0, 2, 0.5f}},
        {"ko", {{"삼", 0, 0.5f, 0.25f}, {"점", 0.5f, 1, 0.5f}, {"오", 1, 2, 0.75f}}, {"3.5", 0, 2, 0.5f}},
        {"ja", {{"二", 0, 0.5f, 0.25f}, {"十", 0.5f, 1, 0.75f}}, {"20", 0, 1, 0.5f}},
    };
    for (const Row &row : rows) {
        Normalizer n(row.language, std::string(row.language) != "ja");
        const Result r = n.run(row.words, {});
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.language;
        ASSERT_EQ(r.words.size(), 1u) << row.language << ": " << r.text;
        EXPECT_EQ(r.words[0], row.expected) << row.language << ": " << r.words[0].text << "@" << r.words[0].start
                                            << "-" << r.words[0].end << " " << r.words[0].confidence;
    }
}

// Pieces as the decoder writes them: one with a leading blank starts a word,
// one without continues the word before (a model without word spacing writes
// no blanks at all). Every fed text comes out once, and the pieces of a word
// are read as the whole word, with the span of all of them; whichever steps
// the pieces come in.
TEST(OutputWords, APieceWithoutABlankContinuesItsWord) {
    struct Row {
        const char *language;
        bool spacing;
        std::vector<std::string> pieces;
        const char *written;
        std::string spans;  // the 1-based pieces each output word spans
    };
    const std::vector<Row> rows = {
        {"en", true, {"HEL", "LO", " WORLD"}, "HELLO WORLD", "HELLO@1-2 WORLD@3-3"},
        {"en", true, {"I", " SAW", "ING", " THE", " CAT"}, "I SAWING THE CAT", "I@1-1 SAWING@2-3 THE@4-4 CAT@5-5"},
        {"en", true, {"TWEN", "TY", " ONE", " DOGS"}, "21 DOGS", "21@1-3 DOGS@4-4"},
        {"en", true, {"TWENTY", " ONE", ",", " DOGS"}, "21, DOGS", "21,@1-3 DOGS@4-4"},
        {"en", false, {"A", "B", "C", "D"}, "ABCD", "ABCD@1-4"},
        {"de", true, {"ZWEI", "UND", "ZWANZIG", " KATZEN"}, "22 KATZEN", "22@1-3 KATZEN@4-4"},
        {"de", false, {"ICH", "HABE", "ES"}, "ICHHABEES", "ICHHABEES@1-3"},
        {"fr", true, {"BON", "JOUR", " MONDE"}, "BONJOUR MONDE", "BONJOUR@1-2 MONDE@3-3"},
        {"fr", false, {"BON", "JOUR"}, "BONJOUR", "BONJOUR@1-2"},
        {"es", true, {"HO", "LA", " AMIGO"}, "HOLA AMIGO", "HOLA@1-2 AMIGO@3-3"},
        {"es", false, {"DOS", "CIENTOS"}, "200", "200@1-2"},
        {"it", true, {"VENTI", "TRE", " CANI"}, "23 CANI", "23@1-2 CANI@3-3"},
        {"it", false, {"VENTI", "TRE"}, "23", "23@1-2"},
        {"pt", true, {"VINTE", " E", " U", "M", " CÃES"}, "21 CÃES", "21@1-4 CÃES@5-5"},
        {"pt", false, {"OLÁ", "MUNDO"}, "OLÁMUNDO", "OLÁMUNDO@1-2"},
        {"ko", true, {"스물", "다섯", " 명"}, "25 명", "25@1-2 명@3-3"},
        {"ko", false, {"스물", "다섯", "명"}, "25명", "25명@1-3"},
        {"ja", true, {"今日", "は", " 晴れ"}, "今日は 晴れ", "今日は@1-2 晴れ@3-3"},
        // Without blanks the words are the analyser's.
        {"ja", false, {"今日", "は", "晴れ"}, "今日は晴れ", "今日@1-1 は@2-2 晴れ@3-3"},
    };
    for (const Row &row : rows) {
        Normalizer n(row.language, row.spacing);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS) << row.language;
        std::vector<Word> pieces;
        std::string what = std::string(row.language) + (row.spacing ? " spaced:" : " unspaced:");
        for (const std::string &p : row.pieces) {
            const float k = (float)pieces.size();
            pieces.push_back({p, k + 1, k + 1.5f, (k + 1) / 16});
            what += " [" + p + "]";
        }
        error_stack_begin_call();
        const Result whole = n.feed(pieces, {pieces.size()}, [](size_t) {}, true);
        ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << what;
        EXPECT_EQ(whole.text, row.written) << what;
        EXPECT_EQ(word_spans(whole), row.spans) << what;
        for (auto steps : tn_harness::feeds(pieces.size())) {
            size_t fed = 0;
            for (size_t k : steps) fed += k;
            if (fed < pieces.size()) steps.push_back(pieces.size() - fed);
            const Result r = n.feed(pieces, steps, [](size_t) {}, true);
            EXPECT_EQ(r.text, whole.text) << what << " in " << steps.size() << " steps";
            EXPECT_EQ(r.words, whole.words) << what << " in " << steps.size() << " steps";
        }
    }
}

// A step that fails (out of memory at any point) is forgotten and fed again,
// as the engine does, failing once more at the same allocation: the
// utterance reads as if the step had never failed, its text and its words
// alike, in every language, pieces included.
TEST(OutputWords, AFailedStepFedAgainReadsAsUndisturbed) {
    struct Row {
        const char *language;
        bool pieces;
        std::vector<std::string> before, failing, after;
    };
    const std::vector<Row> rows = {
        {"en", false, {"I", "SAW"}, {"TWENTY", "ONE"}, {"DOGS", "TODAY"}},
        {"en", false, {"ONE"}, {"HUNDRED"}, {"DOGS", "CATS"}},
        {"en", true, {"HEL"}, {"LO", " WOR"}, {"LD", " TWENTY"}},
        {"de", false, {"ICH", "HABE"}, {"ZWEI", "KOMMA"}, {"F\xC3\x9CNF", "HUNDE"}},
        {"fr", false, {"J'AI"}, {"VINGT", "DEUX"}, {"CHIENS"}},
        {"ko", false, {"삼"}, {"점", "오"}, {"명"}},
        {"ja", false, {"今日", "は"}, {"二", "十"}, {"日", "です"}},
    };
    for (const Row &row : rows) {
        const bool spacing = std::string(row.language) != "ja";
        auto words = [](const std::vector<std::string> &texts, float from) {
            std::vector<Word> out;
            for (const std::string &t : texts) out.push_back({t, from, from + 0.5f, from / 16}), from += 1;
            return out;
        };
        const std::vector<Word> before = words(row.before, 1), failing = words(row.failing, 1 + row.before.size());
        const std::vector<Word> after = words(row.after, 1 + row.before.size() + row.failing.size());
        Result undisturbed;
        {
            Normalizer n(row.language, spacing);
            for (const auto *step : {&before, &failing})
                ASSERT_EQ(n.step(*step, false, &undisturbed, row.pieces), QX_STATUS_SUCCESS);
            ASSERT_EQ(n.step(after, true, &undisturbed, row.pieces), QX_STATUS_SUCCESS);
        }
        int failures = 0;
        for (int64_t k = 0;; k++) {
            Normalizer n(row.language, spacing);
            n.forget_failed_steps();
            Result r;
            ASSERT_EQ(n.step(before, false, &r, row.pieces), QX_STATUS_SUCCESS);
            mem_fail_after(k);
            const qx_status_t st = n.step(failing, false, &r, row.pieces);
            const bool fired = mem_failure_fired();
            mem_fail_after(-1);
            if (!fired) break;
            failures++;
            ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << row.language << ", allocation " << k;
            // Fed again, it may fail again (while the pipeline is made again
            // too) before it goes through.
            mem_fail_after(k);
            const qx_status_t again = n.step(failing, false, &r, row.pieces);
            const bool fired_again = mem_failure_fired();
            mem_fail_after(-1);
            EXPECT_EQ(again, fired_again ? QX_STATUS_OUT_OF_MEMORY : QX_STATUS_SUCCESS) << row.language;
            r.status = QX_STATUS_SUCCESS;
            if (fired_again) {
                ASSERT_EQ(n.step(failing, false, &r, row.pieces), QX_STATUS_SUCCESS) << row.language;
            }
            ASSERT_EQ(n.step(after, true, &r, row.pieces), QX_STATUS_SUCCESS) << row.language;
            EXPECT_EQ(r.text, undisturbed.text) << row.language << ", allocation " << k;
            EXPECT_EQ(word_spans(r), word_spans(undisturbed)) << row.language << ", allocation " << k;
            EXPECT_EQ(r.words, undisturbed.words) << row.language << ", allocation " << k;
        }
        EXPECT_GT(failures, 3) << row.language;
    }
}

// The normaliser counts every fed word but the blank between words, an empty
// one too, so positions stay those of the caller's words; a piece as the
// decoder writes it is one word whatever it holds.
TEST(OutputWords, EveryFedWordTakesAPlace) {
    Normalizer n("en");
    text_normalizer *tn = n.pipeline();
    token_list *out = nullptr;
    for (const char *w : {"one", " ", "", "two"}) ASSERT_EQ(text_normalizer_feed_word(tn, w, &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(text_normalizer_words_fed(tn), 3);
    for (const char *piece : {" three", " ", "", "  "})
        ASSERT_EQ(text_normalizer_feed_piece(tn, piece, &out), QX_STATUS_SUCCESS);
    EXPECT_EQ(text_normalizer_words_fed(tn), 7);
    token_list_free(out);
    out = nullptr;
    // Forgotten words do not come out: the flush gives ONE (a number word
    // held so far) alone, as if TWO and the rest had never been fed.
    text_normalizer_forget_words(tn, 2);
    EXPECT_EQ(text_normalizer_words_fed(tn), 2);
    ASSERT_EQ(text_normalizer_flush(tn, &out), QX_STATUS_SUCCESS);
    std::string text;
    for (const norm_token *t = out ? out->head : nullptr; t; t = t->next) text += t->rendered ? t->rendered : "";
    EXPECT_EQ(text, "one");
    token_list_free(out);
}

}  // namespace
