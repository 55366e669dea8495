// Spanish and Portuguese models with normalisation on, through the public C
// API: tones heard as the number words "dos"/"dois" and "mil" come out as one
// written number with the times of the words it was made from.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

struct number_words_case {
    const char *name;      // test name suffix
    const char *language;  // the model's language code
    const char *two;       // the word of the first tone
    const char *heard;     // the transcript without normalisation
};

class NumberWordsEngine : public ::testing::TestWithParam<number_words_case> {
  protected:
    void SetUp() override {
        qx_log_disable();
        engine_fixture::tone_model_options o;
        o.language = GetParam().language;
        o.words = {GetParam().two, "mil"};
        path = engine_fixture::write_tone_model(o);
    }
    void TearDown() override {
        qx_vellith_delete(engine);
        remove(path.c_str());
    }
    std::string path;
    qx_vellith_t *engine = nullptr;
};

// two (1.0 s), mil (2.0 s), two (3.0 s).
TEST_P(NumberWordsEngine, NumberWordsBecomeOneNumberWithTheirTimes) {
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, true, &engine), QX_STATUS_SUCCESS);
    const qx_test::stream_output h = qx_test::stream_audio(engine, engine_fixture::first_second_first());
    ASSERT_EQ(h.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(h.transcript, "2002");
    ASSERT_EQ(h.words.size(), 1u);
    EXPECT_EQ(h.words[0].text, "2002");
    EXPECT_NEAR(h.words[0].start, 1.0, 0.1);
    EXPECT_NEAR(h.words[0].end, 3.4, 0.1);
    EXPECT_GT(h.words[0].confidence, 0.0f);
    EXPECT_LE(h.words[0].confidence, 1.0f);
}

TEST_P(NumberWordsEngine, WithoutNormalisationTheWordsStay) {
    ASSERT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, false, &engine), QX_STATUS_SUCCESS);
    const qx_test::stream_output h = qx_test::stream_audio(engine, engine_fixture::first_second_first());
    ASSERT_EQ(h.status, QX_STATUS_SUCCESS);
    ASSERT_EQ(h.words.size(), 3u);
    EXPECT_EQ(h.transcript, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(Languages, NumberWordsEngine,
                         ::testing::Values(number_words_case{"spanish", "es", "dos", "Dos mil dos"},
                                           number_words_case{"portuguese", "pt", "dois", "Dois mil dois"}),
                         [](const ::testing::TestParamInfo<number_words_case> &i) { return std::string(i.param.name); });

}  // namespace
