// The engine with text normalisation on: construction per language code,
// allocation failures during construction, and the normalising word road
// (pending words, spans of rewritten words, end of utterance).
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "base/errors.h"
#include "base/memory.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/engine_fixture.h"

namespace {

std::vector<std::string> error_messages() {
    char **stack = nullptr;
    int32_t depth = 0;
    qx_get_error_stack(&stack, &depth);
    std::vector<std::string> out(stack, stack + depth);
    qx_free_error_stack(stack);
    return out;
}

// Takes the error stack of a step that failed for want of memory and
// expects the out-of-memory rule's.
void expect_out_of_memory_stack(int64_t k) {
    const std::vector<std::string> stack = error_messages();
    std::string text;
    for (const std::string &m : stack) text += " | " + m;
    EXPECT_EQ(qx_test::out_of_memory_stack_fault(stack), "") << "allocation " << k << text;
}

std::string model_for(const std::string &language) {
    engine_fixture::tone_model_options o;
    o.language = language;
    return engine_fixture::write_tone_model(o);
}

// Every language of the model format has its rules in this build; a code
// outside the format fails.
TEST(EngineTextNorm, EveryLanguageBuildsAndUnknownCodesFail) {
    qx_log_disable();
    struct Case {
        const char *code;
        qx_status_t status;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"en", QX_STATUS_SUCCESS, {}},
        {"de", QX_STATUS_SUCCESS, {}},
        {"fr", QX_STATUS_SUCCESS, {}},
        {"es", QX_STATUS_SUCCESS, {}},
        {"it", QX_STATUS_SUCCESS, {}},
        {"pt", QX_STATUS_SUCCESS, {}},
        {"ko", QX_STATUS_SUCCESS, {}},
        {"ja", QX_STATUS_SUCCESS, {}},
        {"nl", QX_STATUS_INVALID_ARGUMENT,
         {"ee4c299 0000006F: Trelmaris Error.", "ee4c299 00000136: 6312067", "ee4c299 00000136: 9515a11",
          "ee4c299 00000136: d6c9ea7"}},
    };
    for (const auto &c : cases) {
        const std::string path = model_for(c.code);
        qx_vellith_t *e = (qx_vellith_t *)0x1;
        EXPECT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &e), c.status) << c.code;
        if (c.status == QX_STATUS_SUCCESS) {
            ASSERT_NE(e, nullptr);
            EXPECT_NE(e->normalizer, nullptr);
            qx_vellith_delete(e);
        } else {
            EXPECT_EQ(e, nullptr) << c.code;
            EXPECT_EQ(error_messages(), c.messages) << c.code;
        }
        // Without normalisation every code loads.
        e = nullptr;
        EXPECT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, false, &e), QX_STATUS_SUCCESS) << c.code;
        qx_vellith_delete(e);
        remove(path.c_str());
    }
}

TEST(EngineTextNorm, EveryInitAllocationWithNormalisation) {
    qx_log_disable();
    const std::string path = model_for("en");
    error_stack_begin_call();
    qx_test::allocation_failures sweep;
    for (qx_test::allocation_failures &f : sweep) {
        qx_vellith_t *object = (qx_vellith_t *)0x1;
        qx_status_t status =
            f.run([&] { return qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &object); });
        error_messages();
        if (!f.fired()) {
            ASSERT_EQ(status, QX_STATUS_SUCCESS);
            qx_vellith_delete(object);
            break;
        }
        ASSERT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << "allocation " << f.k();
        EXPECT_TRUE(object == nullptr || object == (qx_vellith_t *)0x1) << "allocation " << f.k();
    }
    remove(path.c_str());
    EXPECT_GT(sweep.failures(), 40);  // the normaliser adds its own allocations to the engine's
}

struct Word {
    std::string text;
    float start, end, confidence;
};

// Drives the words step of an engine built with normalisation.
class NormalisingRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        qx_log_disable();
        path = model_for("en");
        ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &e), QX_STATUS_SUCCESS);
    }
    void TearDown() override {
        mem_fail_after(-1);
        qx_vellith_delete(e);
        remove(path.c_str());
    }
    // One step: pieces as the decoder makes them (a leading blank between
    // words) with their records; returns the status.
    qx_status_t step(const std::vector<Word> &in, bool is_final, std::string *text, std::vector<Word> *out,
                     bool first_of_utterance = false, int64_t fail_at = -1) {
        int32_t count = (int32_t)in.size();
        std::vector<std::string> piece_text;
        std::vector<char *> pieces;
        auto *records = (qx_vellith_word_t *)mem_calloc(in.size() + 1, sizeof(qx_vellith_word_t));
        for (size_t i = 0; i < in.size(); i++) {
            piece_text.push_back((i == 0 && first_of_utterance ? "" : " ") + in[i].text);
            records[i] = {mem_strdup(in[i].text.c_str()), in[i].start, in[i].end, in[i].confidence};
        }
        for (auto &p : piece_text) pieces.push_back(&p[0]);
        char *transcript = nullptr;
        if (fail_at >= 0) mem_fail_after(fail_at);
        qx_status_t st = engine_emit_words(e, &count, pieces.data(), is_final, &records, &transcript);
        fired = mem_failure_fired();
        mem_fail_after(-1);
        if (st != QX_STATUS_SUCCESS) {
            qx_vellith_words_delete((int32_t)in.size(), records);
            return st;
        }
        *text = transcript;
        out->clear();
        for (int32_t i = 0; i < count; i++)
            out->push_back({records[i].word, records[i].start_sec, records[i].end_sec, records[i].confidence});
        qx_vellith_transcript_delete(transcript);
        qx_vellith_words_delete(count, records);
        return st;
    }
    std::string path;
    qx_vellith_t *e = nullptr;
    bool fired = false;
};

TEST_F(NormalisingRoad, HeldWordsComeOutLaterWithTheirSpan) {
    std::string text;
    std::vector<Word> words;
    ASSERT_EQ(step({{"Twenty", 0.128f, 0.416f, 0.9f}, {"three", 0.544f, 0.704f, 0.8f}}, false, &text, &words, true),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(e->pending_word_count, 2);
    ASSERT_EQ(step({{"point", 0.832f, 1.056f, 0.7f}, {"five", 1.216f, 1.472f, 0.6f}}, false, &text, &words),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "");
    ASSERT_EQ(step({{"percent", 1.568f, 2.176f, 1.0f}}, true, &text, &words), QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "23.5%");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "23.5%");
    EXPECT_FLOAT_EQ(words[0].start, 0.128f);
    EXPECT_FLOAT_EQ(words[0].end, 2.176f);
    EXPECT_FLOAT_EQ(words[0].confidence, (0.9f + 0.8f + 0.7f + 0.6f + 1.0f) / 5);
    EXPECT_EQ(e->pending_word_count, 0);
}

TEST_F(NormalisingRoad, PlainWordsKeepTheirOwnTimesAndSpansStartAtZero) {
    std::string text;
    std::vector<Word> words;
    // THE goes out at once, with its own times even though it starts at 0;
    // TWO and the word after it wait for the end of the utterance.
    ASSERT_EQ(step({{"the", 0.0f, 0.1f, 0.5f}, {"two", 0.2f, 0.3f, 0.4f}, {"cats", 0.4f, 0.5f, 0.3f}}, false, &text,
                   &words, true),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "the");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "the");
    EXPECT_FLOAT_EQ(words[0].start, 0.0f);
    EXPECT_FLOAT_EQ(words[0].end, 0.1f);
    EXPECT_EQ(e->pending_word_count, 2);
    ASSERT_EQ(step({}, true, &text, &words), QX_STATUS_SUCCESS);
    EXPECT_EQ(text, " 2 cats");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "2");
    EXPECT_FLOAT_EQ(words[0].start, 0.2f);
    EXPECT_FLOAT_EQ(words[1].start, 0.4f);
    EXPECT_FLOAT_EQ(words[1].confidence, 0.3f);
    // Words that all start at 0: the merged word spans them (0 is a time).
    ASSERT_EQ(step({{"twenty", 0.0f, 0.2f, 0.5f}, {"one", 0.0f, 0.4f, 0.5f}}, true, &text, &words, true),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "21");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_FLOAT_EQ(words[0].start, 0.0f);
    EXPECT_FLOAT_EQ(words[0].end, 0.4f);
    EXPECT_FLOAT_EQ(words[0].confidence, 0.5f);
}

// A number whose last word repeats an earlier one spans all its words, and
// the word after it only its own.
TEST_F(NormalisingRoad, AWordMatchesByItsPlaceNotItsText) {
    std::string text;
    std::vector<Word> words;
    ASSERT_EQ(step({{"one", 0.5f, 0.7f, 0.9f}, {"hundred", 0.8f, 1.0f, 0.8f}, {"one", 1.1f, 1.2f, 0.7f},
                    {"dogs", 1.3f, 1.5f, 0.6f}},
                   true, &text, &words, true),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "101 dogs");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "101");
    EXPECT_FLOAT_EQ(words[0].start, 0.5f);
    EXPECT_FLOAT_EQ(words[0].end, 1.2f);
    EXPECT_FLOAT_EQ(words[0].confidence, (0.9f + 0.8f + 0.7f) / 3);
    EXPECT_EQ(words[1].text, "dogs");
    EXPECT_FLOAT_EQ(words[1].start, 1.3f);
    EXPECT_FLOAT_EQ(words[1].end, 1.5f);
}

// A step that fails loses its words; the words held from before it and
// those of the steps after it still take their own times.
TEST_F(NormalisingRoad, AFailedStepDoesNotShiftTheTimesAroundIt) {
    int failures = 0;
    for (int64_t k = 0;; k++) {
        std::string text;
        std::vector<Word> first, words;
        // TWENTY waits for the word after it.
        ASSERT_EQ(step({{"the", 1.0f, 1.5f, 0.9f}, {"twenty", 2.0f, 2.5f, 0.9f}}, false, &text, &first, true),
                  QX_STATUS_SUCCESS);
        ASSERT_EQ(e->pending_word_count, 1);
        const qx_status_t st =
            step({{"gamma", 3.0f, 3.5f, 0.9f}, {"delta", 4.0f, 4.5f, 0.9f}}, false, &text, &words, false, k);
        if (!fired) {
            error_messages();
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            step({}, true, &text, &words);
            break;
        }
        ASSERT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << "allocation " << k;
        expect_out_of_memory_stack(k);
        failures++;
        ASSERT_EQ(step({{"one", 5.0f, 5.5f, 0.9f}, {"dogs", 6.0f, 6.5f, 0.9f}}, true, &text, &words),
                  QX_STATUS_SUCCESS);
        // The lost words' text may still come out, but no time of theirs.
        ASSERT_GE(words.size(), 2u) << "allocation " << k;
        for (const Word &w : words) EXPECT_TRUE(w.text != "gamma" && w.text != "delta") << "allocation " << k;
        EXPECT_FLOAT_EQ(words.front().start, 2.0f) << words.front().text << ", allocation " << k;
        EXPECT_EQ(words.back().text, "dogs") << "allocation " << k;
        EXPECT_FLOAT_EQ(words.back().start, 6.0f) << "allocation " << k;
    }
    EXPECT_GT(failures, 5);
}

TEST_F(NormalisingRoad, WordsThatRenderNothingDoNotLeakIntoTheNextUtterance) {
    std::string text;
    std::vector<Word> words;
    // A lone markup character renders nothing and matches no output token.
    ASSERT_EQ(step({{"hello", 0.1f, 0.2f, 0.9f}, {"|", 0.3f, 0.4f, 0.9f}}, true, &text, &words, true),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(e->pending_word_count, 0);
    ASSERT_EQ(step({{"world", 5.0f, 5.5f, 0.8f}}, true, &text, &words, true), QX_STATUS_SUCCESS);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "world");
    EXPECT_FLOAT_EQ(words[0].start, 5.0f);
    EXPECT_FLOAT_EQ(words[0].confidence, 0.8f);
}

TEST_F(NormalisingRoad, EveryAllocationOfTheWordsStep) {
    int64_t k = 0;
    for (;; k++) {
        // A fresh utterance each time: a failed step may leave the pipeline mid-way.
        std::string text;
        std::vector<Word> words;
        qx_status_t st = step({{"one", 0.1f, 0.2f, 0.9f}, {"hundred", 0.3f, 0.4f, 0.9f}, {"and", 0.5f, 0.6f, 0.9f},
                               {"five", 0.7f, 0.8f, 0.9f}, {"percent", 0.9f, 1.0f, 0.9f}},
                              true, &text, &words, true, k);
        if (!fired) {
            error_messages();
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            EXPECT_EQ(text, "105%");
            break;
        }
        EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY) << "allocation " << k;
        expect_out_of_memory_stack(k);
        // Leave the next attempt a clean utterance.
        std::string ignored;
        std::vector<Word> none;
        step({}, true, &ignored, &none);
    }
    EXPECT_GT(k, 30);
}

}  // namespace
