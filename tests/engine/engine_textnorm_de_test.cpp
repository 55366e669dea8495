// The engine with a German model through the public C API: with
// normalisation on, German number words of the decoding graph come out as
// digits carrying the times of the words they were made from; with it off
// the words stay as they were heard.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

// Tones with a silence between them, framed by silence.
std::vector<int16_t> tones(const std::vector<double> &hz) {
    std::vector<int16_t> audio = silence(1.0);
    for (double f : hz) {
        append(audio, tone(f, 0.4));
        append(audio, silence(0.6));
    }
    append(audio, silence(0.4));
    return audio;
}

qx_test::stream_output transcribe(const std::string &model, bool normalise, const std::vector<int16_t> &audio) {
    qx_vellith_t *e = nullptr;
    EXPECT_EQ(qx_vellith_init(model.c_str(), "cpu:1", 0.0f, false, normalise, &e), QX_STATUS_SUCCESS);
    if (!e) return {};
    qx_test::stream_output out = qx_test::stream_audio(e, audio);
    qx_vellith_delete(e);
    return out;
}

TEST(EngineGerman, NumberWordsBecomeDigitsWithTheirTimes) {
    qx_log_disable();
    const double HI = engine_fixture::kToneHi, YO = engine_fixture::kToneYo;
    struct Case {
        std::vector<std::string> graph_words;  // sorted: the first is heard at HI, the second at YO
        std::vector<double> heard;
        const char *written;
        std::vector<std::pair<size_t, size_t>> spans;  // the heard words each written word covers
    };
    const std::vector<Case> cases = {
        {{"MILLIONEN", "ZWEI"}, {YO, HI}, "2000000", {{0, 1}}},
        {{"MILLIONEN", "ZWEI"}, {YO, HI, HI}, "2000000 1000000", {{0, 1}, {2, 2}}},
        {{"PROZENT", "ZWEI"}, {YO, HI}, "2%", {{0, 1}}},
        {{"AUTO", "EIN"}, {YO, HI}, "EIN AUTO", {{0, 0}, {1, 1}}},
        {{"DREIHUNDERTTAUSEND", "ZWEITAUSEND"}, {YO, HI}, "2000 300000", {{0, 0}, {1, 1}}},
    };
    for (const Case &c : cases) {
        engine_fixture::tone_model_options o;
        o.language = "de";
        o.words = c.graph_words;
        const std::string path = engine_fixture::write_tone_model(o);
        const std::vector<int16_t> audio = tones(c.heard);
        const qx_test::stream_output plain = transcribe(path, false, audio);
        const qx_test::stream_output r = transcribe(path, true, audio);
        remove(path.c_str());
        ASSERT_EQ(plain.status, QX_STATUS_SUCCESS);
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS);
        ASSERT_EQ(plain.words.size(), c.heard.size()) << plain.transcript;
        EXPECT_EQ(r.transcript, c.written) << c.written;
        ASSERT_EQ(r.words.size(), c.spans.size()) << r.transcript;
        for (size_t i = 0; i < c.spans.size(); i++) {
            EXPECT_FLOAT_EQ(r.words[i].start, plain.words[c.spans[i].first].start) << c.written << " word " << i;
            EXPECT_FLOAT_EQ(r.words[i].end, plain.words[c.spans[i].second].end) << c.written << " word " << i;
            // Its confidence is the mean of the heard words'.
            float sum = 0;
            for (size_t k = c.spans[i].first; k <= c.spans[i].second; k++) sum += plain.words[k].confidence;
            EXPECT_NEAR(r.words[i].confidence, sum / (float)(c.spans[i].second - c.spans[i].first + 1), 1e-5)
                << c.written << " word " << i;
        }
        // The first heard word starts about when its tone does.
        EXPECT_NEAR(r.words[0].start, 1.0, 0.15) << c.written;
    }
}

}  // namespace
