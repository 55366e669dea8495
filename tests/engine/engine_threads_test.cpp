// Separate engines on separate threads run at the same time without
// disturbing each other, with and without thread pools of their own; one
// engine refuses a second thread's call while a call is using it (also run
// under ThreadSanitizer by the test script).
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "base/include/qx_vellith.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/error_stack.h"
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

// Holds a process call inside the engine (its voice script waits here) until
// the test lets it go.
struct call_gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;

    static float hold(void *user, int64_t) {
        auto *g = static_cast<call_gate *>(user);
        std::unique_lock<std::mutex> lock(g->mutex);
        g->inside = true;
        g->changed.notify_all();
        g->changed.wait(lock, [g] { return g->released; });
        return 0.0f;
    }
    void wait_inside() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return inside; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// An engine on the tone model, deleted (unless the test did) with the model file.
struct tone_engine {
    std::string path = engine_fixture::write_tone_model();
    qx_vellith_t *e = nullptr;
    tone_engine() {
        qx_log_disable();
        EXPECT_EQ(qx_vellith_init(path.c_str(), "cpu:1", 0.5f, false, false, &e), QX_STATUS_SUCCESS);
    }
    ~tone_engine() {
        qx_vellith_delete(e);
        remove(path.c_str());
    }
};

// Processes a frame (flushes when there is none) and frees the results.
qx_status_t call(qx_vellith_t *e, const int16_t *frame) {
    char *text = nullptr;
    int32_t n = 0;
    qx_vellith_word_t *words = nullptr;
    bool endpoint = false;
    const qx_status_t status = frame ? qx_vellith_process(e, frame, &text, &n, &words, &endpoint)
                                     : qx_vellith_flush(e, &text, &n, &words);
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(n, words);
    return status;
}

// While one thread's process call is inside the engine, this thread's
// process, flush and delete change nothing: INVALID_STATE (delete returns)
// with code 112 naming the function, outputs cleared. Afterwards the engine
// works and deletes as usual (a refused delete that freed anything would show
// under AddressSanitizer here).
TEST(EngineThreads, CallsOnAnEngineInUseAreRefused) {
    tone_engine engine;
    qx_vellith_t *e = engine.e;
    ASSERT_NE(e, nullptr);
    std::vector<int16_t> frame = tone(engine_fixture::kToneHi, 0.1);
    frame.resize(512);
    call_gate gate;
    engine_set_voice_script(e, call_gate::hold, &gate);
    qx_status_t held = QX_STATUS_RUNTIME_ERROR;
    std::thread holder([&] { held = call(e, frame.data()); });
    gate.wait_inside();

    const auto refused = [](const char *function) {
        return std::vector<std::string>{"ee4c299 00000070: `" + std::string(function) +
                                        "` refused: the engine is in use by another thread."};
    };
    char junk[] = "x";
    char *text = junk;
    int32_t n = 7;
    qx_vellith_word_t *words = reinterpret_cast<qx_vellith_word_t *>(junk);
    bool endpoint = true;
    EXPECT_EQ(qx_vellith_process(e, frame.data(), &text, &n, &words, &endpoint), QX_STATUS_INVALID_STATE);
    EXPECT_TRUE(text == nullptr && n == 0 && words == nullptr && !endpoint);
    EXPECT_EQ(error_stack_messages(), refused("qx_vellith_process"));
    text = junk;
    EXPECT_EQ(qx_vellith_flush(e, &text, &n, &words), QX_STATUS_INVALID_STATE);
    EXPECT_TRUE(text == nullptr && n == 0 && words == nullptr);
    EXPECT_EQ(error_stack_messages(), refused("qx_vellith_flush"));
    qx_vellith_delete(e);
    EXPECT_EQ(error_stack_messages(), refused("qx_vellith_delete"));

    gate.release();
    holder.join();
    EXPECT_EQ(held, QX_STATUS_SUCCESS);
    engine_set_voice_script(e, nullptr, nullptr);
    EXPECT_EQ(call(e, frame.data()), QX_STATUS_SUCCESS);
    EXPECT_EQ(call(e, nullptr), QX_STATUS_SUCCESS);
}

// Two threads calling process and flush on one engine as fast as they can:
// every call either runs alone or is refused, never anything else, and the
// engine keeps working (ThreadSanitizer sees no race on it).
TEST(EngineThreads, TwoThreadsOnOneEngineTakeTurns) {
    tone_engine engine;
    qx_vellith_t *e = engine.e;
    ASSERT_NE(e, nullptr);
    std::vector<int16_t> audio = tone(engine_fixture::kToneHi, 0.4);
    append(audio, silence(0.3));
    std::atomic<int> refused{0}, other{0}, ready{0};
    const auto caller = [&] {
        ready++;
        while (ready < 2) std::this_thread::yield();
        for (int round = 0; round < 4 || (refused == 0 && round < 400); round++) {
            // A round: the frames, the last one a flush.
            for (size_t at = 0; at + 512 <= audio.size(); at += 512) {
                const qx_status_t status = call(e, at + 1024 > audio.size() ? nullptr : audio.data() + at);
                if (status == QX_STATUS_INVALID_STATE) refused++;
                else if (status != QX_STATUS_SUCCESS) other++;
            }
        }
        error_stack_messages();
    };
    std::thread first(caller), second(caller);
    first.join();
    second.join();
    EXPECT_EQ(other, 0);
    EXPECT_GT(refused, 0) << "the two threads never met inside the engine";
    // The engine is whole: after ending the interleaved utterance it hears
    // the tone as a fresh engine does.
    ASSERT_EQ(call(e, nullptr), QX_STATUS_SUCCESS);
    const qx_test::stream_output out = qx_test::stream_audio(e, audio);
    EXPECT_EQ(out.status, QX_STATUS_SUCCESS);
    EXPECT_EQ(out.transcript, "Hi");
}

}  // namespace
