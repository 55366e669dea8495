// A Spanish model with normalisation on, through the public C API: tones heard
// as the number words "dos" and "mil" come out as digits with the times of
// the words they were made from.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "engine/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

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
    const qx_test::stream_output h = qx_test::stream_audio(engine, dos_mil_dos());
    ASSERT_EQ(h.status, QX_STATUS_SUCCESS);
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
    const qx_test::stream_output h = qx_test::stream_audio(engine, dos_mil_dos());
    ASSERT_EQ(h.status, QX_STATUS_SUCCESS);
    ASSERT_EQ(h.words.size(), 3u);
    EXPECT_EQ(h.transcript, "Dos mil dos");
}

}  // namespace
