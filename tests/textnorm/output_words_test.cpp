// The output words of every language: each takes the times of the fed words
// it came from, found by their place in the utterance, never by their text
// (a number whose last word repeats an earlier one, a word with punctuation
// followed later by the same word), whichever way the words arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/memory.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/error_stack.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

// The error stack a failed step left (the stack starts afresh before each
// failing step): the out-of-memory rule's.
void expect_out_of_memory_stack(const std::string &what) {
    const std::vector<std::string> stack = error_stack_messages();
    std::string text;
    for (const std::string &m : stack) text += " | " + m;
    EXPECT_EQ(qx_test::out_of_memory_stack_fault(stack), "") << what << text;
}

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
        // A word fed in many pieces counts once toward the words a held
        // stretch waits for before it is cut: the number is read whole, not
        // cut before a word's first pieces (AN, FI of FIFTY).
        {"en", true, {"ONE", " HUN", "DRED", " AN", "D", " FI", "F", "TY", " DOGS"}, "150 DOGS",
         "150@1-8 DOGS@9-9"},
        {"en", true, {"O", "N", "E", " H", "U", "N", "D", "R", "E", "D", " A", "N", "D", " F", "I", "V", "E"}, "105",
         "105@1-17"},
        {"en", true, {"TWO", " THOU", "SAND", " AN", "D", " TW", "EL", "VE", " DOGS"}, "2012 DOGS",
         "2012@1-8 DOGS@9-9"},
        {"en", true, {"ONE", " THOU", "SAND", " TWEL", "VE", " HUN", "DRED", " DOLLARS"}, "2200 DOLLARS",
         "2200@1-7 DOLLARS@8-8"},
        {"de", true, {"ZWEI", "UND", "ZWANZIG", " KATZEN"}, "22 KATZEN", "22@1-3 KATZEN@4-4"},
        {"de", true, {"D", "R", "E", "I", " K", "O", "M", "M", "A", " F", "\xC3\x9C", "N", "F"}, "3,5", "3,5@1-13"},
        {"de", true, {"ES", " SIND", " ZWEI", " K", "O", "M", "MA", " F", "\xC3\x9C", "NF", " GRAD"},
         "ES SIND 2,5 GRAD", "ES@1-1 SIND@2-2 2,5@3-10 GRAD@11-11"},
        {"de", false, {"ICH", "HABE", "ES"}, "ICHHABEES", "ICHHABEES@1-3"},
        {"fr", true, {"BON", "JOUR", " MONDE"}, "BONJOUR MONDE", "BONJOUR@1-2 MONDE@3-3"},
        {"fr", false, {"BON", "JOUR"}, "BONJOUR", "BONJOUR@1-2"},
        {"es", true, {"HO", "LA", " AMIGO"}, "HOLA AMIGO", "HOLA@1-2 AMIGO@3-3"},
        {"es", false, {"DOS", "CIENTOS"}, "200", "200@1-2"},
        {"it", true, {"VENTI", "TRE", " CANI"}, "23 CANI", "23@1-2 CANI@3-3"},
        {"it", false, {"VENTI", "TRE"}, "23", "23@1-2"},
        {"pt", true, {"VINTE", " E", " U", "M", " CÃES"}, "21 CÃES", "21@1-4 CÃES@5-5"},
        {"pt", false, {"OLÁ", "MUNDO"}, "OLÁMUNDO", "OLÁMUNDO@1-2"},
        {"pt", true, {"MIL", " NOVE", "CENTOS", " E", " NOVENTA", " E", " OI", "TO", " MIL"}, "1998 1000",
         "1998@1-8 1000@9-9"},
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

// Sentences with numbers whose words are fed in pieces read as the same words
// fed whole, in any steps: no part of a number goes out before the word that
// completes it (where a cut counted pieces as words, QUATRO M|IL BILH|ÕES E
// D|UZE|N|T|OS wrote 4000000000000, then the whole number again), and a
// number stays glued to its decimal comma. The pieces are given with '|'
// between two of one word.
TEST(OutputWords, AWordInPiecesCountsOnceWhileHeld) {
    struct PieceRow {
        const char *language, *line, *written;
    };
    const PieceRow rows[] = {
        {"en", "WE SOLD T|WO H|UNDRE|D AND TWE|L|VE CARS", "WE SOLD 212 CARS"},
        {"de", "ES WAREN HUND|E|RT KOMM|A EIN|UN|DZWA|NZI|G GRAD", "ES WAREN 100,21 GRAD"},
        {"fr", "IL FAIT TROIS V|I|R|GULE QUA|RAN|TE DEGRÉS", "IL FAIT 3,40 DEGRÉS"},
        {"es", "EN DOS MIL VEI|NTE U|N MIL|LÓN", "EN 2020 1000000"},
        {"es", "GANARON QUINIENTOS MIL|LO|NES Y T|R|ES MIL EUROS", "GANARON 500003000 EUROS"},
        {"es", "COSTÓ CIEN C|O|M|A CIN|CUE|N|TA EUROS", "COSTÓ 100,50 EUROS"},
        {"it", "HANNO PERSO TRE MILI|AR|DI E DUE|CE|N|TO MILIONI", "HANNO PERSO 3200000000"},
        {"it", "È CRESCIUTO DI DUE V|I|RG|OLA OTT|A|NT|A PER CENTO", "È CRESCIUTO DI 2,80%"},
        {"pt", "O BANCO LUCROU QUINHENTOS BIL|HÕE|S E T|R|ÊS MIL EUROS", "O BANCO LUCROU 500000003000 EUROS"},
        {"pt", "FORAM QUATRO M|IL BILH|ÕES E D|UZE|N|T|OS MILHÕES", "FORAM 4000200000000"},
    };
    for (const PieceRow &row : rows) {
        Normalizer n(row.language);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS) << row.language;
        // A blank starts a piece with a blank before it, '|' one without.
        std::vector<Word> pieces;
        std::string whole_words, piece;
        for (const char *p = row.line;; p++) {
            if (*p && *p != ' ' && *p != '|') {
                piece += *p;
                continue;
            }
            const float k = (float)pieces.size();
            pieces.push_back({piece, k + 1, k + 1.5f, 0.5f});
            if (!*p) break;
            piece = *p == ' ' ? " " : "";
        }
        for (const Word &w : pieces) whole_words += w.text;
        error_stack_begin_call();
        const Result words = n.run(words_of(whole_words), std::vector<size_t>(words_of(whole_words).size(), 1));
        EXPECT_EQ(words.text, row.written) << row.line;
        for (const auto &steps : std::vector<std::vector<size_t>>{{pieces.size()}, std::vector<size_t>(pieces.size(), 1)}) {
            const Result r = n.feed(pieces, steps, [](size_t) {}, true);
            ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << row.line;
            EXPECT_EQ(r.text, row.written) << row.line << " in " << steps.size() << " steps";
        }
    }
}

// A step that fails (out of memory at any point) is aborted and fed again,
// as the engine does, failing once more at the same allocation: the
// utterance reads as if the step had never failed, its text and its words
// alike, in every language and both directions, pieces included.
TEST(OutputWords, AFailedStepFedAgainReadsAsUndisturbed) {
    struct Row {
        const char *language;
        bool pieces, forward;
        std::vector<std::string> before, failing, after;
    };
    const std::vector<Row> rows = {
        {"en", false, false, {"I", "SAW"}, {"TWENTY", "ONE"}, {"DOGS", "TODAY"}},
        {"en", false, false, {"ONE"}, {"HUNDRED"}, {"DOGS", "CATS"}},
        {"en", true, false, {"HEL"}, {"LO", " WOR"}, {"LD", " TWENTY"}},
        {"de", false, false, {"ICH", "HABE"}, {"ZWEI", "KOMMA"}, {"F\xC3\x9CNF", "HUNDE"}},
        {"fr", false, false, {"J'AI"}, {"VINGT", "DEUX"}, {"CHIENS"}},
        {"es", false, false, {"TENGO"}, {"CINCO", "POR", "CIENTO", "DE", "DESCUENTO", "Y"}, {"DOS", "COMA", "CINCO"}},
        {"it", false, false, {"HO"}, {"DUE", "MILIONI", "E", "CINQUE", "PER", "CENTO", "DI", "SCONTO"}, {"OGGI"}},
        {"pt", false, false, {"TENHO"}, {"DOIS", "V\xC3\x8DRGULA", "CINCO", "POR", "CENTO", "DE", "DESCONTO"}, {"HOJE"}},
        {"ko", false, false, {"삼"}, {"점", "오"}, {"명"}},
        {"ja", false, false, {"今日", "は"}, {"二", "十"}, {"日", "です"}},
        {"en", false, true, {"I", "paid"}, {"$23.50", "on"}, {"12/05/2020", "at", "3:30"}},
        {"de", false, true, {"Am"}, {"3.", "Mai"}, {"12,50", "€"}},
        {"fr", false, true, {"le"}, {"5,50€", "à"}, {"14:30"}},
        {"es", false, true, {"el"}, {"3", "de", "mayo"}, {"12,50", "€"}},
        {"it", false, true, {"il"}, {"3", "maggio"}, {"12,50", "€"}},
        {"pt", false, true, {"em"}, {"3", "de", "maio"}, {"R$", "12,50"}},
        {"ko", false, true, {"2024년"}, {"3월", "5일"}, {"12,500원"}},
        {"ja", false, true, {"今日", "は"}, {"25", "日"}, {"です"}},
    };
    for (const char *code : tn_harness::every_language())
        for (const bool forward : {false, true})
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                    [&](const Row &r) { return r.forward == forward && std::string(r.language) == code; }))
                << "no " << (forward ? "written" : "spoken") << " row for " << code;
    for (const Row &row : rows) {
        const bool spacing = std::string(row.language) != "ja";
        const std::string what = std::string(row.language) + (row.forward ? " written" : " spoken");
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
            if (row.forward) n.forward();
            for (const auto *step : {&before, &failing})
                ASSERT_EQ(n.step(*step, false, &undisturbed, row.pieces), QX_STATUS_SUCCESS);
            ASSERT_EQ(n.step(after, true, &undisturbed, row.pieces), QX_STATUS_SUCCESS);
        }
        int failures = 0;
        for (int64_t k = 0;; k++) {
            Normalizer n(row.language, spacing);
            if (row.forward) n.forward();
            n.abort_failed_steps();
            Result r;
            ASSERT_EQ(n.step(before, false, &r, row.pieces), QX_STATUS_SUCCESS);
            error_stack_begin_call();
            mem_fail_after(k);
            const qx_status_t st = n.step(failing, false, &r, row.pieces);
            const bool fired = mem_failure_fired();
            mem_fail_after(-1);
            if (!fired) break;
            // A failure the step got over (an allocation it can do without)
            // changes nothing; any other is reported, and the step fed again.
            if (st != QX_STATUS_SUCCESS) {
                failures++;
                ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << what << ", allocation " << k;
                expect_out_of_memory_stack(what + ", allocation " + std::to_string(k));
                // Fed again, it may fail again (while the pipeline is made
                // again too) before it goes through.
                error_stack_begin_call();
                mem_fail_after(k);
                const qx_status_t again = n.step(failing, false, &r, row.pieces);
                const bool fired_again = mem_failure_fired();
                mem_fail_after(-1);
                r.status = QX_STATUS_SUCCESS;
                if (again != QX_STATUS_SUCCESS) {
                    EXPECT_TRUE(fired_again) << what;
                    EXPECT_EQ(again, QX_STATUS_OUT_OF_MEMORY) << what;
                    expect_out_of_memory_stack(what + ", fed again, allocation " + std::to_string(k));
                    ASSERT_EQ(n.step(failing, false, &r, row.pieces), QX_STATUS_SUCCESS) << what;
                }
            }
            ASSERT_EQ(n.step(after, true, &r, row.pieces), QX_STATUS_SUCCESS) << what;
            EXPECT_EQ(r.text, undisturbed.text) << what << ", allocation " << k;
            EXPECT_EQ(word_spans(r), word_spans(undisturbed)) << what << ", allocation " << k;
            EXPECT_EQ(r.words, undisturbed.words) << what << ", allocation " << k;
        }
        EXPECT_GT(failures, 3) << what;
    }
}

// The final step of an utterance failing at any one allocation (of its flush,
// or anywhere in it) reports the failure and, fed again as the engine feeds a
// failed step, ends the utterance as if it had never failed: the same text
// and the same words with the same spans, in every language, spaced or not.
TEST(OutputWords, AFailedFinalStepFedAgainReadsAsUndisturbed) {
    struct Row {
        const char *language;
        bool spacing, forward, pieces;
        std::vector<std::string> words;  // pieces as the decoder writes them when `pieces`
        std::vector<size_t> steps;       // engine steps; the last one ends the utterance
        bool flush_only;                 // the failures: in the final step's flush only
        const char *text;                // the undisturbed text (NULL: not checked)
    };
    std::vector<Row> rows = {
        // A number held until the flush, or its last word fed in the final step.
        {"en", true, false, false, {"TWENTY", "FIVE"}, {2, 0}, true, "25"},
        {"en", true, false, false, {"TWENTY", "FIVE"}, {1, 1}, true, "25"},
        {"en", false, false, false, {"TWENTY", "FIVE"}, {2, 0}, true, nullptr},
        {"en", true, false, true, {"TWENTY", " FIVE"}, {2, 0}, true, "25"},
        {"en", true, false, false, {"I", "SAW", "TWENTY", "FIVE", "DOGS"}, {4, 1}, true, "I SAW 25 DOGS"},
        {"ja", false, false, false, {"二", "十", "五"}, {3, 0}, true, "25"},
        {"ja", false, false, false, {"今日", "は", "晴れ"}, {2, 1}, true, "今日は晴れ"},
        {"ko", true, false, false, {"삼", "점", "오", "명"}, {4, 0}, true, "3.5 명"},
        // Spaced words the analyser cuts in several pieces, kept words before them.
        {"ja", true, false, false, {"東京都", "に", "行きました", "東京都庁"}, {2, 2}, false, nullptr},
        // A written symbol read at the flush (a failed lookup is a failure,
        // never a mark left out).
        {"ja", true, true, true, {"ヒャク", " B", " 七", " 〞"}, {4}, false, "ヒャク ビー 七 、"},
        {"ja", true, true, true, {"ヒャク", " B", " 七", " 〞"}, {4}, true, "ヒャク ビー 七 、"},
    };
    for (const char *language : tn_harness::every_language())
        for (bool spacing : {true, false})
            for (const std::vector<size_t> &steps : {std::vector<size_t>{2, 0}, std::vector<size_t>{1, 1}})
                rows.push_back({language, spacing, false, false, {"ALPHA", "BETA"}, steps, true,
                                spacing ? "ALPHA BETA" : "ALPHABETA"});
    for (const Row &row : rows) {
        std::string what = std::string(row.language) + (row.forward ? " written" : " spoken") +
                           (row.spacing ? ", spaced:" : ", unspaced:");
        for (const std::string &w : row.words) what += " [" + w + "]";
        what += row.steps.back() ? ", the last words in the final step" : ", then a final step alone";
        what += row.flush_only ? ", failing in its flush" : ", failing in it";
        std::vector<std::vector<Word>> steps;
        for (size_t at = 0, i = 0; i < row.steps.size(); at += row.steps[i++]) {
            steps.emplace_back();
            for (size_t k = at; k < at + row.steps[i]; k++)
                steps.back().push_back({row.words[k], (float)k + 1, (float)k + 1.5f, (float)(k + 1) / 16});
        }
        auto feed_before_final = [&](Normalizer &n, Result *r) {
            if (row.forward) n.forward();
            for (size_t i = 0; i + 1 < steps.size(); i++)
                ASSERT_EQ(n.step(steps[i], false, r, row.pieces), QX_STATUS_SUCCESS) << what;
        };
        Result undisturbed;
        {
            Normalizer n(row.language, row.spacing);
            feed_before_final(n, &undisturbed);
            ASSERT_EQ(n.step(steps.back(), true, &undisturbed, row.pieces), QX_STATUS_SUCCESS) << what;
        }
        if (row.text) {
            EXPECT_EQ(undisturbed.text, row.text) << what;
        }
        int failures = 0;
        for (int64_t k = 0;; k++) {
            Normalizer n(row.language, row.spacing);
            n.abort_failed_steps();
            Result r;
            feed_before_final(n, &r);
            error_stack_begin_call();
            n.fail_next_step_at(k, row.flush_only);
            const qx_status_t st = n.step(steps.back(), true, &r, row.pieces);
            if (!n.failure_fired()) {
                ASSERT_EQ(st, QX_STATUS_SUCCESS) << what;
                break;
            }
            // A failure the step got over (an allocation it can do without)
            // changes nothing; any other is reported, and the step fed again.
            if (st != QX_STATUS_SUCCESS) {
                failures++;
                ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << what << ", allocation " << k;
                expect_out_of_memory_stack(what + ", allocation " + std::to_string(k));
                r.status = QX_STATUS_SUCCESS;
                ASSERT_EQ(n.step(steps.back(), true, &r, row.pieces), QX_STATUS_SUCCESS)
                    << what << ", allocation " << k;
            }
            EXPECT_EQ(r.text, undisturbed.text) << what << ", allocation " << k;
            EXPECT_EQ(word_spans(r), word_spans(undisturbed)) << what << ", allocation " << k;
            EXPECT_EQ(r.words, undisturbed.words) << what << ", allocation " << k;
        }
        EXPECT_GT(failures, 0) << what;
    }
}

// Where a lookup allocates (is a rendered Japanese character a mark: the
// written-to-spoken output is cut into words again where it is plain words),
// a failed allocation is a failure of the step, never an answer: every
// allocation of such a step fails it, with status 1, and the step fed again
// reads as undisturbed.
TEST(OutputWords, AFailedLookupFailsTheStep) {
    struct Row {
        const char *language;
        bool forward;
        std::vector<std::string> words;
        const char *text;  // the undisturbed text
    };
    const Row rows[] = {
        {"ja", true, {"今日", "は", "晴れ"}, "今日 は 晴れ"},
        {"ja", true, {"東京", "へ", "行く"}, "東京 へ 行く"},
    };
    for (const Row &row : rows) {
        const std::string what = std::string(row.language) + (row.forward ? " written" : " spoken");
        std::vector<Word> words;
        for (const std::string &w : row.words) words.push_back({w, (float)words.size() + 1, (float)words.size() + 1.5f, 1});
        int failures = 0;
        for (int64_t k = 0;; k++) {
            Normalizer n(row.language);
            if (row.forward) n.forward();
            n.abort_failed_steps();
            Result r;
            error_stack_begin_call();
            n.fail_next_step_at(k);
            const qx_status_t st = n.step(words, true, &r);
            if (!n.failure_fired()) {
                ASSERT_EQ(st, QX_STATUS_SUCCESS) << what;
                EXPECT_EQ(r.text, row.text) << what;
                break;
            }
            failures++;
            ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << what << ", allocation " << k;
            expect_out_of_memory_stack(what + ", allocation " + std::to_string(k));
            r.status = QX_STATUS_SUCCESS;
            ASSERT_EQ(n.step(words, true, &r), QX_STATUS_SUCCESS) << what << ", allocation " << k;
            EXPECT_EQ(r.text, row.text) << what << ", allocation " << k;
        }
        EXPECT_GT(failures, 10) << what;
    }
}

// The words of a line repeated up to `count` words, in steps of 1, 2 and 3
// words in turn.
std::vector<std::vector<Word>> long_utterance(const std::string &line, size_t count) {
    const std::vector<Word> unit = words_of(line);
    std::vector<std::vector<Word>> steps;
    for (size_t k = 0, i = 0; k < count; i++) {
        steps.emplace_back();
        for (size_t n = 0; n < 1 + i % 3 && k < count; n++, k++) {
            Word w = unit[k % unit.size()];
            w.start = (float)k + 1, w.end = (float)k + 1.5f, w.confidence = (float)(k % 16 + 1) / 16;
            steps.back().push_back(w);
        }
    }
    return steps;
}

// A long utterance (the pipeline saved at checkpoints along the way) in which
// every seventh step fails at one allocation or another and is fed again, as
// the engine feeds it: its text and words are those of the undisturbed
// utterance, in every language and both directions, a long held stretch (the
// digits of a decimal, set aside from the full history) included.
TEST(OutputWords, FailedStepsOfALongUtteranceReadAsUndisturbed) {
    struct Utterance {
        const char *language;
        bool spacing, forward;
        std::string line;
        size_t words;
    };
    // The spoken rows of each language of the languages record, as one
    // utterance.
    std::vector<Utterance> rows;
    for (const char *code : tn_harness::every_language()) {
        Utterance u = {code, std::string(code) != "ja", false, "", 400};
        for (const Row &row : ROWS)
            if (std::string(row.language) == code) u.line += (u.line.empty() ? "" : " ") + std::string(row.spoken);
        EXPECT_FALSE(u.line.empty()) << "no rows for " << code;
        rows.push_back(u);
    }
    std::string decimal = "i saw one point";
    for (int i = 0; i < 400; i++) decimal += " five";
    rows.push_back({"en", true, false, decimal + " dogs today", 420});
    rows.push_back({"en", true, true, "I paid $23.50 for 4 kg on 12/05/2020 at 3:30 pm . Dr. Smith said 25%", 400});
    rows.push_back({"de", true, true, "Am 3. Mai kostet es 12,50 € und 5 km weit .", 400});
    rows.push_back({"ja", true, true, "ヒャク B 七 〞 今日 は 25 日", 400});
    for (const Utterance &row : rows) {
        const std::string what = std::string(row.language) + (row.forward ? " written: " : " spoken: ") + row.line;
        const std::vector<std::vector<Word>> steps = long_utterance(row.line, row.words);
        auto run = [&](bool fail) {
            Normalizer n(row.language, row.spacing);
            if (row.forward) n.forward();
            n.abort_failed_steps();
            Result r;
            int failures = 0;
            for (size_t i = 0; i < steps.size(); i++) {
                const bool final = i + 1 == steps.size();
                if (fail && i % 7 == 3) {
                    error_stack_begin_call();
                    n.fail_next_step_at((int64_t)(i * 13 % 50));
                    const qx_status_t st = n.step(steps[i], final, &r);
                    if (st == QX_STATUS_SUCCESS) continue;
                    EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << what << ", step " << i;
                    expect_out_of_memory_stack(what + ", step " + std::to_string(i));
                    failures++;
                    r.status = QX_STATUS_SUCCESS;
                }
                EXPECT_EQ(n.step(steps[i], final, &r), QX_STATUS_SUCCESS) << what << ", step " << i;
            }
            if (fail) {
                EXPECT_GT(failures, 10) << what;
            }
            return r;
        };
        const Result undisturbed = run(false), failed = run(true);
        EXPECT_TRUE(failed.text == undisturbed.text) << what << "\n undisturbed: " << undisturbed.text
                                                     << "\n failed steps: " << failed.text;
        EXPECT_TRUE(word_spans(failed) == word_spans(undisturbed)) << what;
        EXPECT_TRUE(failed.words == undisturbed.words) << what;
    }
}

// A failed step is fed again from the pipeline saved at a checkpoint, not
// from the utterance's start: late in a long utterance it costs no more
// allocations than early in it.
TEST(OutputWords, AFailedStepLateInALongUtteranceCostsNoMoreThanAnEarlyOne) {
    Normalizer n("en");
    n.abort_failed_steps();
    std::string line;
    for (const Row &row : ROWS)
        if (std::string(row.language) == "en") line += std::string(row.spoken) + " ";
    const std::vector<Word> unit = words_of(line + "please call me today at the office");
    const size_t count = 3000;
    std::vector<int64_t> cost(count, 0);
    Result r;
    for (size_t i = 0; i < count; i++) {
        const std::vector<Word> step = {unit[i % unit.size()]};
        if (i % 10 == 9) {
            n.fail_next_step_at(0);
            ASSERT_EQ(n.step(step, false, &r), QX_STATUS_OUT_OF_MEMORY) << "word " << i;
            r.status = QX_STATUS_SUCCESS;
            mem_fail_after(-1);  // counts the allocations from here
        }
        ASSERT_EQ(n.step(step, false, &r), QX_STATUS_SUCCESS) << "word " << i;
        if (i % 10 == 9) cost[i] = mem_alloc_count();
    }
    ASSERT_EQ(n.step({}, true, &r), QX_STATUS_SUCCESS);
    // Over 400 words each: the checkpoints come every hundred words or so.
    const int64_t early = *std::max_element(cost.begin() + 200, cost.begin() + 600);
    const int64_t late = *std::max_element(cost.end() - 400, cost.end());
    EXPECT_GT(early, 0);
    EXPECT_LE(late, early + early / 2) << "early " << early << ", late " << late;
}

// A step of many words aborted after it was fed (as when the call fails
// after the normaliser) is fed again from the checkpoint before it, though
// the step saved checkpoints of its own: late in a long utterance that costs
// no more allocations than early in it.
TEST(OutputWords, AnAbortedLongStepLateInAnUtteranceCostsNoMoreThanAnEarlyOne) {
    Normalizer n("en");
    text_normalizer *tn = n.pipeline();
    std::string line;
    for (const Row &row : ROWS)
        if (std::string(row.language) == "en") line += std::string(row.spoken) + " ";
    const std::vector<Word> unit = words_of(line + "please call me today at the office");
    const size_t step = 250;  // more than two checkpoints apart
    auto feed_step = [&](size_t first) {
        token_list *out = nullptr;
        qx_status_t st = QX_STATUS_SUCCESS;
        for (size_t i = first; i < first + step && st == QX_STATUS_SUCCESS; i++) {
            if (i > 0) st = text_normalizer_feed_word(tn, " ", &out);
            if (st == QX_STATUS_SUCCESS) st = text_normalizer_feed_word(tn, unit[i % unit.size()].text.c_str(), &out);
        }
        token_list_free(out);
        return st;
    };
    std::vector<int64_t> cost;
    for (size_t s = 0; s < 48; s++) {
        const int32_t mark = text_normalizer_prepare_words(tn);
        ASSERT_EQ(feed_step(s * step), QX_STATUS_SUCCESS) << "step " << s;
        if (s % 8 != 6) continue;
        text_normalizer_abort_words(tn, mark);
        mem_fail_after(-1);  // counts the allocations from here
        ASSERT_EQ(feed_step(s * step), QX_STATUS_SUCCESS) << "step " << s << " fed again";
        cost.push_back(mem_alloc_count());
    }
    token_list *out = nullptr;
    ASSERT_EQ(text_normalizer_flush(tn, &out), QX_STATUS_SUCCESS);
    token_list_free(out);
    // Step 6 starts at word 1500, step 46 at word 11500.
    EXPECT_LE(cost.back(), cost.front() + cost.front() / 2) << "early " << cost.front() << ", late " << cost.back();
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
    // Aborted words do not come out: the flush gives ONE (a number word
    // held so far) alone, as if TWO and the rest had never been fed.
    text_normalizer_abort_words(tn, 2);
    EXPECT_EQ(text_normalizer_words_fed(tn), 2);
    ASSERT_EQ(text_normalizer_flush(tn, &out), QX_STATUS_SUCCESS);
    std::string text;
    for (const norm_token *t = out ? out->head : nullptr; t; t = t->next) text += t->rendered ? t->rendered : "";
    EXPECT_EQ(text, "one");
    token_list_free(out);
}

}  // namespace
