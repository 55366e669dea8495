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
#include "tests/support/stream_support.h"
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
    qx_test::stream_options options;
    options.pad_last = false;
    options.want_endpoint = true;
    const qx_test::stream_output out = qx_test::stream_audio(e, audio, options);
    *failure = out.status;
    if (words)
        for (const qx_test::stream_word &w : out.words)
            *words += w.text + " " + std::to_string(w.start) + " " + std::to_string(w.end) + " " +
                      std::to_string(w.confidence) + "\n";
    qx_vellith_delete(e);
    return out.transcript;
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
    cpu_set_min_task_ps_for_test(0);
    qxmw::model_options o;
    o.layers = 2;
    o.kind = qxmw::weight_kind::quantised;
    const std::string path = engine_fixture::temp_path("pooled_engines");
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
    cpu_set_min_task_ps_for_test(CPU_MIN_TASK_PS);
    remove(path.c_str());
}

}  // namespace
