// A Spanish model with normalisation on, through the public C API: tones heard
// as the number words "dos" and "mil" come out as digits with the times of
// the words they were made from.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "engine/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

struct Word {
    std::string text;
    float start, end, confidence;
};

struct Heard {
    std::string transcript;
    std::vector<Word> words;
};

void take(char *text, int32_t n, qx_vellith_word_t *words, Heard *into) {
    into->transcript += text ? text : "";
    for (int32_t i = 0; i < n; i++)
        into->words.push_back({words[i].word, words[i].start_sec, words[i].end_sec, words[i].confidence});
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(n, words);
}

Heard stream(qx_vellith_t *engine, const std::vector<int16_t> &samples) {
    Heard all;
    std::vector<int16_t> frame(512);
    for (size_t at = 0; at < samples.size(); at += 512) {
        for (size_t i = 0; i < 512; i++) frame[i] = at + i < samples.size() ? samples[at + i] : 0;
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        EXPECT_EQ(qx_vellith_process(engine, frame.data(), &text, &n, &words, nullptr), QX_STATUS_SUCCESS);
        take(text, n, words, &all);
    }
    char *text = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *words = nullptr;
    EXPECT_EQ(qx_vellith_flush(engine, &text, &n, &words), QX_STATUS_SUCCESS);
    take(text, n, words, &all);
    return all;
}

class SpanishEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        qx_log_disable();
        engine_fixture::tone_model_options o;
        o.language = "es";
        o.words = {"dos", "mil"};
        path = engine_fixture::write_tone_model(o);
    }
    void TearDown() override {
        qx_vellith_delete(engine);
        remove(path.c_str());
    }
    std::string path;
    qx_vellith_t *engine = nullptr;
};

// dos (1.0 s), mil (2.0 s), dos (3.0 s).
std::vector<int16_t> dos_mil_dos() {
    std::vector<int16_t> audio = silence(1.0);
    append(audio, tone(engine_fixture::kToneHi, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(engine_fixture::kToneYo, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(engine_fixture::kToneHi, 0.4));
    append(audio, silence(1.0));
    return audio;
}

TEST_F(SpanishEngine, NumberWordsBecomeDigitsWithTheirTimes) {
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &engine), QX_STATUS_SUCCESS);
    const Heard h = stream(engine, dos_mil_dos());
    EXPECT_EQ(h.transcript, "2002");
    ASSERT_EQ(h.words.size(), 1u);
    EXPECT_EQ(h.words[0].text, "2002");
    EXPECT_NEAR(h.words[0].start, 1.0, 0.1);
    EXPECT_NEAR(h.words[0].end, 3.4, 0.1);
    EXPECT_GT(h.words[0].confidence, 0.0f);
    EXPECT_LE(h.words[0].confidence, 1.0f);
}

TEST_F(SpanishEngine, WithoutNormalisationTheWordsStay) {
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, false, &engine), QX_STATUS_SUCCESS);
    const Heard h = stream(engine, dos_mil_dos());
    ASSERT_EQ(h.words.size(), 3u);
    EXPECT_EQ(h.transcript, "Dos mil dos");
}

}  // namespace
