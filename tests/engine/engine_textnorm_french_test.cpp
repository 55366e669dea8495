// A French model through the public C API: with normalisation on, the spoken
// number words of the decoding graph come out as digits carrying the times of
// the words they were made from.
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

// The samples streamed through the public API, then the flush.
qx_test::stream_output transcribe(const std::string &model, bool normalise, const std::vector<int16_t> &samples) {
    qx_vellith_t *e = nullptr;
    EXPECT_EQ(qx_vellith_init(model.c_str(), "cpu:1", 0.0f, false, normalise, &e), QX_STATUS_SUCCESS);
    if (!e) return {};
    qx_test::stream_output out = qx_test::stream_audio(e, samples);
    EXPECT_EQ(out.status, QX_STATUS_SUCCESS);
    qx_vellith_delete(e);
    return out;
}

// Each case: the graph's words (sorted; the first is heard at the first tone,
// the second at the second) and the tones heard, in order.
TEST(EngineFrench, NumberWordsBecomeDigitsWithTheirTimes) {
    qx_log_disable();
    struct Case {
        std::vector<std::string> graph_words;
        std::vector<double> tones;
        const char *written;
        // Which plain words (0-based) each written word spans.
        std::vector<std::pair<size_t, size_t>> spans;
    };
    const double HI = engine_fixture::kToneHi, YO = engine_fixture::kToneYo;
    const std::vector<Case> cases = {
        {{"deux", "mille"}, {HI, YO}, "2000", {{0, 1}}},
        {{"deux", "vingt"}, {YO, HI}, "20 2", {{0, 0}, {1, 1}}},
        {{"chats", "cinq"}, {YO, HI, HI}, "5 chats chats", {{0, 0}, {1, 1}, {2, 2}}},
        {{"chat", "un"}, {YO, HI}, "Un chat", {{0, 0}, {1, 1}}},
    };
    for (const Case &c : cases) {
        engine_fixture::tone_model_options o;
        o.language = "fr";
        o.words = c.graph_words;
        const std::string model = engine_fixture::write_tone_model(o);
        std::vector<int16_t> audio = silence(1.0);
        for (double hz : c.tones) {
            append(audio, tone(hz, 0.4));
            append(audio, silence(0.6));
        }
        append(audio, silence(0.4));
        const qx_test::stream_output plain = transcribe(model, false, audio);
        const qx_test::stream_output written = transcribe(model, true, audio);
        ASSERT_EQ(plain.words.size(), c.tones.size()) << c.written << ": " << plain.transcript;
        EXPECT_EQ(written.transcript, c.written) << plain.transcript;
        ASSERT_EQ(written.words.size(), c.spans.size()) << c.written;
        for (size_t i = 0; i < c.spans.size(); i++) {
            const qx_test::stream_word &first = plain.words[c.spans[i].first], &last = plain.words[c.spans[i].second];
            EXPECT_FLOAT_EQ(written.words[i].start, first.start) << c.written << " word " << i;
            EXPECT_FLOAT_EQ(written.words[i].end, last.end) << c.written << " word " << i;
        }
        remove(model.c_str());
    }
}

}  // namespace
