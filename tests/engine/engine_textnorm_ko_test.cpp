// The engine with a Korean model and text normalisation on, through the public
// C API: tones heard as the Korean words "오십" and "퍼센트" come out as one
// written "50%" carrying the times of both words; without normalisation the
// words stay as heard.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

class KoreanEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        qx_log_disable();
        engine_fixture::tone_model_options o;
        o.language = "ko";
        o.words = {"오십", "퍼센트"};
        path = engine_fixture::write_tone_model(o);
        // 오십 at 1.0 s, 퍼센트 at 2.0 s, then 오십 alone at 3.0 s.
        audio = engine_fixture::first_second_first();
    }
    void TearDown() override { remove(path.c_str()); }
    qx_test::stream_output run(bool normalise) {
        qx_vellith_t *e = nullptr;
        EXPECT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, normalise, &e), QX_STATUS_SUCCESS);
        if (!e) return {};
        qx_test::stream_output out = qx_test::stream_audio(e, audio);
        qx_vellith_delete(e);
        return out;
    }
    std::string path;
    std::vector<int16_t> audio;
};

TEST_F(KoreanEngine, NumberAndPercentWordsBecomeOneWrittenWordWithTheirTimes) {
    const qx_test::stream_output heard = run(false);
    ASSERT_EQ(heard.status, QX_STATUS_SUCCESS);
    ASSERT_EQ(heard.words.size(), 3u) << heard.transcript;
    EXPECT_EQ(heard.words[0].text, "오십");
    EXPECT_EQ(heard.words[1].text, "퍼센트");

    const qx_test::stream_output r = run(true);
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    // A lone 오십 has nothing that makes it a number: it stays a word.
    EXPECT_EQ(r.transcript, "50% 오십");
    ASSERT_EQ(r.words.size(), 2u) << r.transcript;
    EXPECT_EQ(r.words[0].text, "50%");
    EXPECT_FLOAT_EQ(r.words[0].start, heard.words[0].start);
    EXPECT_FLOAT_EQ(r.words[0].end, heard.words[1].end);
    EXPECT_NEAR(r.words[0].start, 1.0, 0.1);
    EXPECT_GT(r.words[0].end, 1.9f);  // inside the second tone, not the first
    EXPECT_FLOAT_EQ(r.words[0].confidence, (heard.words[0].confidence + heard.words[1].confidence) / 2);
    EXPECT_EQ(r.words[1].text, "오십");
    EXPECT_FLOAT_EQ(r.words[1].start, heard.words[2].start);
    EXPECT_FLOAT_EQ(r.words[1].end, heard.words[2].end);
}

}  // namespace
