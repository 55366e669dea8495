// The engine with Italian text normalisation, through the public C API: a
// model whose two tones are heard as Italian number words gives one written
// number carrying the times of both words.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

TEST(EngineItalianTextNorm, NumberWordsBecomeOneNumberWithTheirTimes) {
    qx_log_disable();
    engine_fixture::tone_model_options o;
    o.language = "it";
    o.words = {"due", "milioni"};
    const std::string path = engine_fixture::write_tone_model(o);
    std::vector<int16_t> audio = silence(1.0);
    append(audio, tone(engine_fixture::kToneHi, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(engine_fixture::kToneYo, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(engine_fixture::kToneHi, 0.4));
    append(audio, silence(1.0));

    qx_vellith_t *plain = nullptr;
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, false, &plain), QX_STATUS_SUCCESS);
    const qx_test::stream_output words = qx_test::stream_audio(plain, audio);
    qx_vellith_delete(plain);
    ASSERT_EQ(words.status, QX_STATUS_SUCCESS);
    ASSERT_EQ(words.words.size(), 3u) << words.transcript;

    qx_vellith_t *e = nullptr;
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &e), QX_STATUS_SUCCESS);
    const qx_test::stream_output r = qx_test::stream_audio(e, audio);
    qx_vellith_delete(e);
    remove(path.c_str());
    ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(r.transcript, "2000002");
    ASSERT_EQ(r.words.size(), 1u);
    EXPECT_EQ(r.words[0].text, "2000002");
    // The number spans from its first word's start to its last word's end.
    EXPECT_FLOAT_EQ(r.words[0].start, words.words[0].start);
    EXPECT_FLOAT_EQ(r.words[0].end, words.words[2].end);
    EXPECT_NEAR(r.words[0].start, 1.0, 0.1);
    EXPECT_NEAR(r.words[0].end, 3.4, 0.1);
}

}  // namespace
