// The engine with a German model and text normalisation on: spoken German
// number words come out as digits, with the times of the words they came from.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/memory.h"
#include "tests/support/engine_fixture.h"

namespace {

struct Word {
    std::string text;
    float start, end, confidence;
};

class GermanRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        qx_log_disable();
        engine_fixture::tone_model_options o;
        o.language = "de";
        path = engine_fixture::write_tone_model(o);
        ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &e), QX_STATUS_SUCCESS);
        ASSERT_NE(e->normalizer, nullptr);
    }
    void TearDown() override {
        qx_vellith_delete(e);
        remove(path.c_str());
    }
    // One words step, the pieces as the decoder makes them.
    qx_status_t step(const std::vector<Word> &in, bool is_final, bool first, std::string *text,
                     std::vector<Word> *out) {
        int32_t count = (int32_t)in.size();
        std::vector<std::string> piece_text;
        std::vector<char *> pieces;
        auto *records = (qx_vellith_word_t *)mem_calloc(in.size() + 1, sizeof(qx_vellith_word_t));
        for (size_t i = 0; i < in.size(); i++) {
            piece_text.push_back((i == 0 && first ? "" : " ") + in[i].text);
            records[i] = {mem_strdup(in[i].text.c_str()), in[i].start, in[i].end, in[i].confidence};
        }
        for (auto &p : piece_text) pieces.push_back(&p[0]);
        char *transcript = nullptr;
        qx_status_t st = engine_emit_words(e, &count, pieces.data(), is_final, &records, &transcript);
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
};

TEST_F(GermanRoad, NumberWordsBecomeDigitsWithTheirTimes) {
    std::string text;
    std::vector<Word> words;
    ASSERT_EQ(step({{"ES", 0.1f, 0.2f, 0.9f}, {"SIND", 0.3f, 0.4f, 0.8f}, {"ZWEI", 0.5f, 0.6f, 0.7f}}, false, true,
                   &text, &words),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "ES SIND");
    ASSERT_EQ(step({{"MILLIONEN", 0.7f, 0.9f, 0.6f}, {"DREIHUNDERTTAUSEND", 1.0f, 1.5f, 0.5f}}, false, false, &text,
                   &words),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "");
    ASSERT_EQ(step({{"PROZENT", 2.0f, 2.4f, 1.0f}}, true, false, &text, &words), QX_STATUS_SUCCESS);
    EXPECT_EQ(text, " 2300000%");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "2300000%");
    EXPECT_FLOAT_EQ(words[0].start, 0.5f);
    EXPECT_FLOAT_EQ(words[0].end, 2.4f);
    EXPECT_FLOAT_EQ(words[0].confidence, (0.7f + 0.6f + 0.5f + 1.0f) / 4);
    ASSERT_EQ(step({{"EIN", 3.0f, 3.1f, 1.0f}, {"AUTO", 3.2f, 3.5f, 1.0f}}, true, true, &text, &words),
              QX_STATUS_SUCCESS);
    EXPECT_EQ(text, "EIN AUTO");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_FLOAT_EQ(words[0].start, 3.0f);
}

}  // namespace
