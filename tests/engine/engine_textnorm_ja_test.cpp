// The engine with Japanese text normalisation, through the public C API: a
// model that writes no blanks between words and whose two tones are heard as
// the numerals 二 and 十 gives one written number carrying the times of its
// words; without normalisation the numerals come out as heard.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

TEST(EngineJapaneseTextNorm, NumeralsBecomeOneNumberWithTheirTimes) {
    qx_log_disable();
    engine_fixture::tone_model_options o;
    o.language = "ja";
    o.words = {"二", "十"};
    o.word_spacing = false;
    const std::string path = engine_fixture::write_tone_model(o);
    // 二 十 二 ... 十: twenty-two, then ten on its own after a pause that the
    // decoder passes through as one utterance.
    std::vector<int16_t> audio = engine_fixture::first_second_first();

    qx_vellith_t *plain = nullptr;
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, false, &plain), QX_STATUS_SUCCESS);
    const qx_test::stream_output heard = qx_test::stream_audio(plain, audio);
    qx_vellith_delete(plain);
    ASSERT_EQ(heard.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(heard.transcript, "二十二");
    ASSERT_EQ(heard.words.size(), 3u) << heard.transcript;

    qx_vellith_t *e = nullptr;
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &e), QX_STATUS_SUCCESS);
    const qx_test::stream_output r = qx_test::stream_audio(e, audio);
    qx_vellith_delete(e);
    remove(path.c_str());
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.transcript, "22");
    ASSERT_EQ(r.words.size(), 1u);
    EXPECT_EQ(r.words[0].text, "22");
    // The number spans from its first word's start to its last word's end.
    EXPECT_FLOAT_EQ(r.words[0].start, heard.words[0].start);
    EXPECT_FLOAT_EQ(r.words[0].end, heard.words[2].end);
    EXPECT_NEAR(r.words[0].start, 1.0, 0.1);
    EXPECT_NEAR(r.words[0].end, 3.4, 0.1);
    const float mean = (heard.words[0].confidence + heard.words[1].confidence + heard.words[2].confidence) / 3;
    EXPECT_NEAR(r.words[0].confidence, mean, 1e-5);
}

}  // namespace
