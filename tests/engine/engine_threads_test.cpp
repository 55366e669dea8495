// Separate engines on separate threads run at the same time without
// disturbing each other, with and without thread pools of their own (also
// run under ThreadSanitizer by the test script).
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/include/qx_vellith.h"
#include "runtime/cpu/cpu_device.h"
#include "tests/support/engine_fixture.h"
#include "tools/model_writer/model_writer.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

std::string transcribe(const std::string &path, const std::vector<int16_t> &audio, qx_status_t *failure,
                       const char *device = "cpu:1", std::string *words = nullptr) {
    qx_vellith_t *e = nullptr;
    *failure = qx_vellith_init(path.c_str(), device, 0.5f, false, false, &e);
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
        if (words)
            for (int32_t i = 0; i < n; i++)
                *words += std::string(w[i].word) + " " + std::to_string(w[i].start_sec) + " " +
                          std::to_string(w[i].end_sec) + " " + std::to_string(w[i].confidence) + "\n";
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, w);
    }
    char *t = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *w = nullptr;
    if (*failure == QX_STATUS_SUCCESS && (*failure = qx_vellith_flush(e, &t, &n, &w)) == QX_STATUS_SUCCESS) {
        text += t;
        if (words)
            for (int32_t i = 0; i < n; i++)
                *words += std::string(w[i].word) + " " + std::to_string(w[i].start_sec) + " " +
                          std::to_string(w[i].end_sec) + " " + std::to_string(w[i].confidence) + "\n";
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

// Eight engines with pools of three threads each, splitting every operator
// as finely as it allows (model load included, which rewrites quantised
// weights on the pool): each gives what one engine alone on one thread gives.
TEST(EngineThreads, PooledEnginesRunConcurrently) {
    qx_log_disable();
    cpu_set_min_task_work_for_test(0);
    qxmw::model_options o;
    o.layers = 2;
    o.kind = qxmw::weight_kind::quantised;
    const std::string path = testing::TempDir() + "pooled_engines.qx";
    ASSERT_TRUE(qxmw::write_model_file(path, qxmw::random_model(o)));
    std::vector<int16_t> audio = engine_fixture::silence(0.2);
    append(audio, tone(engine_fixture::kToneHi, 0.4));
    append(audio, tone(engine_fixture::kToneYo, 0.4));
    append(audio, silence(0.3));
    qx_status_t status = QX_STATUS_SUCCESS;
    std::string expected_words;
    const std::string expected = transcribe(path, audio, &status, "cpu:1", &expected_words);
    ASSERT_EQ(status, QX_STATUS_SUCCESS);
    ASSERT_FALSE(expected_words.empty()) << "the comparison needs words";
    constexpr int kEngines = 8;
    std::string got[kEngines], got_words[kEngines];
    qx_status_t statuses[kEngines];
    std::vector<std::thread> threads;
    for (int t = 0; t < kEngines; t++)
        threads.emplace_back([&, t] { got[t] = transcribe(path, audio, &statuses[t], "cpu:3", &got_words[t]); });
    for (auto &th : threads) th.join();
    for (int t = 0; t < kEngines; t++) {
        EXPECT_EQ(statuses[t], QX_STATUS_SUCCESS) << t;
        EXPECT_EQ(got[t], expected) << t;
        EXPECT_EQ(got_words[t], expected_words) << t;
    }
    cpu_set_min_task_work_for_test(CPU_MIN_TASK_WORK);
    remove(path.c_str());
}

}  // namespace
