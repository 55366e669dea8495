// Separate engines on separate threads run at the same time without
// disturbing each other (also run under ThreadSanitizer by the test script).
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

std::string transcribe(const std::string &path, const std::vector<int16_t> &audio, qx_status_t *failure) {
    qx_vellith_t *e = nullptr;
    *failure = qx_vellith_init(path.c_str(), "cpu:1", 0.5f, false, false, &e);
    if (*failure != QX_STATUS_SUCCESS) return "";
    qx_test::stream_options options;
    options.pad_last = false;
    options.want_endpoint = true;
    const qx_test::stream_output out = qx_test::stream_audio(e, audio, options);
    *failure = out.status;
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

}  // namespace
