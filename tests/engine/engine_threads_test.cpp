// Separate engines on separate threads run at the same time without
// disturbing each other (also run under ThreadSanitizer by the test script).
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

std::string transcribe(const std::string &path, const std::vector<int16_t> &audio, qx_status_t *failure) {
    qx_vellith_t *e = nullptr;
    *failure = qx_vellith_init(path.c_str(), "cpu:1", 0.5f, false, false, &e);
    if (*failure != QX_STATUS_SUCCESS) return "";
    std::string text;
    for (size_t at = 0; at + 512 <= audio.size(); at += 512) {
        char *t = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *w = nullptr;
        bool endpoint = false;
        *failure = qx_vellith_process(e, audio.data() + at, &t, &n, &w, &endpoint);
        if (*failure != QX_STATUS_SUCCESS) break;
        text += t;
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, w);
    }
    char *t = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *w = nullptr;
    if (*failure == QX_STATUS_SUCCESS && (*failure = qx_vellith_flush(e, &t, &n, &w)) == QX_STATUS_SUCCESS) {
        text += t;
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, w);
    }
    qx_vellith_delete(e);
    return text;
}

TEST(EngineThreads, IndependentEnginesRunConcurrently) {
    qx_log_disable();
    const std::string path = engine_fixture::write_tone_model();
    // Each thread hears a different sequence of the two tones.
    const char *expected[] = {"Hi yo", "Yo hi", "Hi", "Yo yo"};
    std::vector<std::vector<int16_t>> audio(4);
    const double order[4][2] = {{engine_fixture::kToneHi, engine_fixture::kToneYo},
                                {engine_fixture::kToneYo, engine_fixture::kToneHi},
                                {engine_fixture::kToneHi, 0},
                                {engine_fixture::kToneYo, engine_fixture::kToneYo}};
    for (int t = 0; t < 4; t++) {
        audio[t] = silence(0.3);
        for (double hz : order[t]) {
            if (hz == 0) continue;
            append(audio[t], tone(hz, 0.3));
            append(audio[t], silence(0.4));
        }
    }
    std::string got[4];
    qx_status_t status[4];
    std::vector<std::thread> threads;
    for (int round = 0; round < 2; round++) {
        threads.clear();
        for (int t = 0; t < 4; t++) threads.emplace_back([&, t] { got[t] = transcribe(path, audio[t], &status[t]); });
        for (auto &th : threads) th.join();
        for (int t = 0; t < 4; t++) {
            EXPECT_EQ(status[t], QX_STATUS_SUCCESS) << t;
            EXPECT_EQ(got[t], expected[t]) << t;
        }
    }
    remove(path.c_str());
}

}  // namespace
