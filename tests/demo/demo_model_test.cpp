// The bundled English demo model transcribes the bundled synthetic samples
// exactly, through the public C API, with and without automatic punctuation.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

using engine_fixture::read_wav;
using engine_fixture::repo_path;

struct transcript {
    std::string text;
    std::vector<qx_vellith_word_t> words;  // word strings dropped
    std::vector<std::string> word_text;
};

// Streams the samples in 512-sample frames (the last one completed with
// zeros), then flushes, so the end does not wait for the voice detector.
transcript run(const std::vector<int16_t> &pcm, bool punctuation) {
    transcript t;
    qx_vellith_t *e = nullptr;
    const qx_status_t st = qx_vellith_init(repo_path("models/en-demo.qx").c_str(), "cpu:1", 0.0f, punctuation, false, &e);
    EXPECT_EQ(st, QX_STATUS_SUCCESS);
    if (st != QX_STATUS_SUCCESS) return t;
    qx_test::stream_options options;
    options.want_endpoint = true;
    const qx_test::stream_output out = qx_test::stream_audio(e, pcm, options);
    EXPECT_EQ(out.status, QX_STATUS_SUCCESS);
    t.text = out.transcript;
    for (const auto &w : out.words) {
        t.words.push_back({nullptr, w.start, w.end, w.confidence});
        t.word_text.push_back(w.text);
    }
    qx_vellith_delete(e);
    return t;
}

// The model has no punctuation outputs, so both settings give the same text;
// the first word of an utterance is capitalised either way.
struct sample {
    const char *file;
    const char *text;
};

const sample kSamples[] = {
    {"percent", "Twenty three point five percent"},
    {"equals", "Two plus two equals four"},
    {"number", "Number one hundred and seven"},
    {"million", "Three million four hundred thousand"},
    {"words", "Please call me today at nine"},
    // A flite voice held out of training.
    {"minus", "Five hundred and twelve minus nine equals five hundred and three"},
};

std::string trimmed(const std::string &s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

TEST(DemoModel, TranscribesBundledSamples) {
    for (const sample &s : kSamples) {
        SCOPED_TRACE(s.file);
        const std::vector<int16_t> pcm = read_wav(repo_path(std::string("tests/data/demo/") + s.file + ".wav"));
        ASSERT_GT(pcm.size(), 16000u);
        // The audio given: whole frames, the last one completed with zeros.
        const double seconds = (double)((pcm.size() + 511) / 512 * 512) / 16000.0;
        for (bool punctuation : {false, true}) {
            SCOPED_TRACE(punctuation ? "punctuation" : "plain");
            const transcript t = run(pcm, punctuation);
            EXPECT_EQ(trimmed(t.text), s.text);
            // One word record per spoken word, in time order inside the audio
            // given (not the padding decoded at the end), with a confidence.
            std::string joined;
            for (const std::string &w : t.word_text) joined += (joined.empty() ? "" : " ") + w;
            EXPECT_EQ(joined, s.text);
            float last_end = 0.0f;
            for (const qx_vellith_word_t &w : t.words) {
                EXPECT_GE(w.start_sec, last_end - 1e-3f);
                EXPECT_LE(w.start_sec, w.end_sec);
                EXPECT_LE(w.end_sec, seconds + 1e-3);
                EXPECT_GT(w.confidence, 0.0f);
                EXPECT_LE(w.confidence, 1.0f);
                last_end = w.end_sec;
            }
        }
    }
}

// One engine hears a clip twice, with a flush after each copy: the second
// copy's words are the first's, timed from where the second copy starts.
TEST(DemoModel, SecondUtteranceIsTimedFromItsStartInTheStream) {
    const std::vector<int16_t> pcm = read_wav(repo_path("tests/data/demo/percent.wav"));
    ASSERT_GT(pcm.size(), 16000u);
    qx_vellith_t *e = nullptr;
    ASSERT_EQ(qx_vellith_init(repo_path("models/en-demo.qx").c_str(), "cpu:1", 0.0f, false, false, &e),
              QX_STATUS_SUCCESS);
    const qx_test::stream_output first = qx_test::stream_audio(e, pcm);
    const qx_test::stream_output second = qx_test::stream_audio(e, pcm);
    qx_vellith_delete(e);
    ASSERT_EQ(first.status, QX_STATUS_SUCCESS);
    ASSERT_EQ(second.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(trimmed(first.transcript), "Twenty three point five percent");
    EXPECT_EQ(second.transcript, first.transcript);
    ASSERT_EQ(second.words.size(), first.words.size());
    const double offset = (double)((pcm.size() + 511) / 512 * 512) / 16000.0;
    for (size_t i = 0; i < first.words.size(); i++) {
        SCOPED_TRACE(first.words[i].text);
        EXPECT_EQ(second.words[i].text, first.words[i].text);
        EXPECT_NEAR(second.words[i].start, first.words[i].start + offset, 1.5e-3);
        EXPECT_NEAR(second.words[i].end, first.words[i].end + offset, 1.5e-3);
    }
}

}  // namespace
