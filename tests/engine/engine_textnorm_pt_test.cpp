// A Portuguese model with normalisation on, through the public C API: tones
// heard as the number words "dois" and "mil" come out as one written number
// with the times of the words it was made from.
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

class PortugueseEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        qx_log_disable();
        engine_fixture::tone_model_options o;
        o.language = "pt";
        o.words = {"dois", "mil"};
        path = engine_fixture::write_tone_model(o);
    }
    void TearDown() override {
        qx_vellith_delete(engine);
        remove(path.c_str());
    }
    std::string path;
    qx_vellith_t *engine = nullptr;
};

// dois (1.0 s), mil (2.0 s), dois (3.0 s).
std::vector<int16_t> dois_mil_dois() {
    std::vector<int16_t> audio = silence(1.0);
    append(audio, tone(engine_fixture::kToneHi, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(engine_fixture::kToneYo, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(engine_fixture::kToneHi, 0.4));
    append(audio, silence(1.0));
    return audio;
}

TEST_F(PortugueseEngine, NumberWordsBecomeOneNumberWithTheirTimes) {
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &engine), QX_STATUS_SUCCESS);
    const qx_test::stream_output h = qx_test::stream_audio(engine, dois_mil_dois());
    ASSERT_EQ(h.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(h.transcript, "2002");
    ASSERT_EQ(h.words.size(), 1u);
    EXPECT_EQ(h.words[0].text, "2002");
    EXPECT_NEAR(h.words[0].start, 1.0, 0.1);
    EXPECT_NEAR(h.words[0].end, 3.4, 0.1);
    EXPECT_GT(h.words[0].confidence, 0.0f);
    EXPECT_LE(h.words[0].confidence, 1.0f);
}

TEST_F(PortugueseEngine, WithoutNormalisationTheWordsStay) {
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, false, &engine), QX_STATUS_SUCCESS);
    const qx_test::stream_output h = qx_test::stream_audio(engine, dois_mil_dois());
    ASSERT_EQ(h.status, QX_STATUS_SUCCESS);
    ASSERT_EQ(h.words.size(), 3u);
    EXPECT_EQ(h.transcript, "Dois mil dois");
}

}  // namespace
