// Out of memory at every allocation of init and at every allocation site of
// process and flush: each call fails with OUT_OF_MEMORY, leaves its outputs
// cleared, and leaks nothing.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "base/errors.h"
#include "base/memory.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/error_stack.h"
#include "tests/support/stream_support.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

class EngineMemory : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qx_log_disable();
        path = new std::string(engine_fixture::write_tone_model());
    }
    static void TearDownTestSuite() {
        remove(path->c_str());
        delete path;
    }
    void TearDown() override { mem_fail_after(-1); }
    static std::string *path;
};
std::string *EngineMemory::path;

void clear_stack() {
    char **stack = nullptr;
    int32_t depth = 0;
    qx_get_error_stack(&stack, &depth);
    qx_free_error_stack(stack);
}

__attribute__((noinline)) void *allocate_here() { return mem_alloc(16); }
__attribute__((noinline)) void *allocate_there() { return mem_alloc(16); }

// A road that repeats one allocation `repeats` times, then reaches the same
// function from a second call site, then another function. Returns the index
// of the allocation that failed, or -1.
__attribute__((noinline)) int road(int repeats) {
    int failed = -1, index = 0;
    for (int i = 0; i < repeats; i++, index++) {
        void *p = allocate_here();
        if (!p && failed < 0) failed = index;
        mem_free(p);
    }
    void *again = allocate_here();
    if (!again && failed < 0) failed = index;
    mem_free(again);
    index++;
    void *other = allocate_there();
    if (!other && failed < 0) failed = index;
    mem_free(other);
    return failed;
}

TEST(MemorySeam, EachCallStackFailsOnceHoweverOftenTheRoadRepeatsIt) {
    mem_fail_sites_forget();
    std::vector<int> failed;
    for (int run = 0; run < 10; run++) {
        mem_fail_new_site();
        const int at = road(5);
        const bool fired = mem_failure_fired();
        mem_fail_after(-1);
        EXPECT_EQ(fired, at >= 0);
        if (!fired) break;
        failed.push_back(at);
    }
    // The first of the five repeats, the second call site, the other function.
    EXPECT_EQ(failed, (std::vector<int>{0, 5, 6}));

    // Forgotten sites fail again; mem_fail_after disarms the seam.
    mem_fail_sites_forget();
    mem_fail_new_site();
    mem_fail_after(-1);
    EXPECT_EQ(road(5), -1);
    mem_fail_new_site();
    EXPECT_EQ(road(5), 0);
    mem_fail_after(-1);
}

TEST_F(EngineMemory, EveryInitAllocation) {
    error_stack_begin_call();  // the shared message set exists, as after any earlier call
    qx_test::allocation_failures sweep;
    for (qx_test::allocation_failures &f : sweep) {
        qx_vellith_t *object = (qx_vellith_t *)0x1;
        qx_status_t status =
            f.run([&] { return qx_vellith_init(path->c_str(), "cpu:2", 1.0f, true, false, &object); });
        clear_stack();
        if (!f.fired()) {
            ASSERT_EQ(status, QX_STATUS_SUCCESS);
            qx_vellith_delete(object);
            break;
        }
        ASSERT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << "allocation " << f.k();
        // Only a failure while the device is made leaves *object as it was.
        EXPECT_TRUE(object == nullptr || object == (qx_vellith_t *)0x1) << "allocation " << f.k();
    }
    EXPECT_GT(sweep.failures(), 20);
}

// Streams a short utterance with the first allocation (from the first frame
// on) whose call stack has not failed yet failing; returns false once no
// allocation failed. Frames repeat the same allocations, so each distinct
// site fails once rather than every repetition of it.
bool stream_with_failure(const std::string &path, int64_t run, const std::vector<int16_t> &audio) {
    qx_vellith_t *e = nullptr;
    EXPECT_EQ(qx_vellith_init(path.c_str(), "cpu:2", 0.1f, true, false, &e), QX_STATUS_SUCCESS);
    mem_fail_new_site();
    bool failed = false;
    for (size_t at = 0; at + 512 <= audio.size() && !failed; at += 512) {
        char *text = (char *)0x1;
        int32_t n = -1;
        qx_vellith_word_t *words = (qx_vellith_word_t *)0x1;
        bool endpoint = true;
        qx_status_t status = qx_vellith_process(e, audio.data() + at, &text, &n, &words, &endpoint);
        if (status != QX_STATUS_SUCCESS) {
            EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << "run " << run;
            EXPECT_EQ(qx_test::out_of_memory_stack_fault(error_stack_messages()), "") << "run " << run;
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(words, nullptr);
            EXPECT_FALSE(endpoint);
            failed = true;
        } else {
            qx_vellith_transcript_delete(text);
            qx_vellith_words_delete(n, words);
        }
    }
    if (!failed) {
        char *text = (char *)0x1;
        int32_t n = -1;
        qx_vellith_word_t *words = (qx_vellith_word_t *)0x1;
        qx_status_t status = qx_vellith_flush(e, &text, &n, &words);
        if (status != QX_STATUS_SUCCESS) {
            EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << "run " << run;
            EXPECT_EQ(qx_test::out_of_memory_stack_fault(error_stack_messages()), "") << "run " << run;
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(words, nullptr);
            failed = true;
        } else {
            qx_vellith_transcript_delete(text);
            qx_vellith_words_delete(n, words);
        }
    }
    const bool fired = mem_failure_fired();
    mem_fail_after(-1);
    EXPECT_EQ(failed, fired) << "run " << run << ": a failed allocation must fail the call";
    clear_stack();
    qx_vellith_delete(e);
    return fired;
}

TEST_F(EngineMemory, EveryProcessAndFlushAllocation) {
    std::vector<int16_t> audio = tone(engine_fixture::kToneHi, 0.3);
    append(audio, silence(0.1));
    append(audio, tone(engine_fixture::kToneYo, 0.3));
    mem_fail_sites_forget();
    int64_t k = 0;
    while (stream_with_failure(*path, k, audio)) k++;
    EXPECT_GT(k, 10);
}

}  // namespace

namespace {

// What a stream hears: every word with its start and end in milliseconds
// from the stream's first frame, and the frames whose call failed.
struct stream_hearing {
    std::vector<std::string> words;
    std::vector<size_t> failed_calls;
};

// Streams `audio` through a live engine, which has heard `offset` frames
// before it, and flushes. With `sweep`, the call of frame `failing` runs
// with the sweep's allocation failing.
stream_hearing hear_stream(qx_vellith_t *e, const std::vector<int16_t> &audio, int64_t offset, size_t failing,
                           qx_test::allocation_failures *sweep) {
    qx_test::stream_options options;
    options.go_on = true;
    options.run_call = [&](size_t frame, const std::function<qx_status_t()> &call) {
        const qx_status_t status = sweep && frame == failing ? sweep->run(call) : call();
        EXPECT_TRUE(status == QX_STATUS_SUCCESS || status == QX_STATUS_OUT_OF_MEMORY) << status;
        if (status == QX_STATUS_OUT_OF_MEMORY) {
            EXPECT_EQ(qx_test::out_of_memory_stack_fault(error_stack_messages()), "") << "frame " << frame;
        }
        return status;
    };
    const qx_test::stream_output heard = qx_test::stream_audio(e, audio, options);
    stream_hearing out;
    out.failed_calls = heard.failed_frames;
    for (const qx_test::stream_word &w : heard.words)
        out.words.push_back(w.text + "@" + std::to_string(lroundf(w.start * 1000.0f) - offset * 32) + "-" +
                            std::to_string(lroundf(w.end * 1000.0f) - offset * 32));
    return out;
}

// A chunk whose call fails right before a flush, at any allocation (its
// voice activity and front end included): the flush takes the frame, runs or
// decodes what the call left, and its result carries the words the call
// would have given, at their times.
TEST_F(EngineMemory, FailedChunkBeforeAFlushComesOutWithTheFlush) {
    qx_vellith_t *e = nullptr;
    ASSERT_EQ(qx_vellith_init(path->c_str(), "cpu:1", 0.0f, false, false, &e), QX_STATUS_SUCCESS);
    const std::unique_ptr<qx_vellith_t, void (*)(qx_vellith_t *)> owner(e, qx_vellith_delete);
    // "hi" decided in the last chunk before the flush, "yo" by the flush.
    std::vector<int16_t> audio = tone(engine_fixture::kToneHi, 0.3);
    append(audio, silence(0.3));
    append(audio, tone(engine_fixture::kToneYo, 0.3));
    const size_t chunk_samples = 512 * (size_t)e->calls_per_chunk;
    audio.resize(audio.size() / chunk_samples * chunk_samples);
    const int64_t frames = (int64_t)(audio.size() / 512);
    int64_t offset = 0;
    const stream_hearing undisturbed = hear_stream(e, audio, offset, 0, nullptr);
    offset += frames;
    ASSERT_EQ(undisturbed.words.size(), 2u);
    qx_test::allocation_failures sweep;
    for (qx_test::allocation_failures &f : sweep) {
        SCOPED_TRACE("allocation " + std::to_string(f.k()));
        const stream_hearing heard = hear_stream(e, audio, offset, (size_t)frames - 1, &f);
        offset += frames;
        if (!f.fired()) break;
        EXPECT_EQ(heard.failed_calls, std::vector<size_t>{(size_t)frames - 1});
        EXPECT_EQ(heard.words, undisturbed.words);
    }
    EXPECT_GT(sweep.failures(), 10);
}

// Out of memory at any allocation of a call that completes a chunk (its
// voice activity, its front end, the network's run over the chunk, the
// decoding step, the building of the words it decides): that call alone
// fails, the next one takes its frame, runs the chunk again or decodes the
// rows it left, and the stream hears every word it hears without the
// failure, at the same times. The first chunk's network run makes the
// scratch and the caches; the later ones decide the words.
struct recovery_case {
    const char *name;
    bool normalisation;
    std::vector<int> chunks;  // 1 for the first
};

void PrintTo(const recovery_case &c, std::ostream *os) { *os << c.name; }

class EngineRecovery : public ::testing::TestWithParam<recovery_case> {};

TEST_P(EngineRecovery, OneFailedCallLosesNoWordAndMovesNoTime) {
    qx_log_disable();
    const std::vector<int16_t> audio =
        engine_fixture::read_wav(engine_fixture::repo_path("tests/data/demo/million.wav"));
    ASSERT_GT(audio.size(), 16000u);
    qx_vellith_t *e = nullptr;
    ASSERT_EQ(qx_vellith_init(engine_fixture::repo_path("models/en-demo.qx").c_str(), "cpu:1", 0.0f, false,
                              GetParam().normalisation, &e),
              QX_STATUS_SUCCESS);
    const std::unique_ptr<qx_vellith_t, void (*)(qx_vellith_t *)> owner(e, qx_vellith_delete);
    // One engine hears every run: a flush ends each, and runs shorter than
    // the silence gate's window (5 s) are all decoded.
    const int64_t frames = (int64_t)((audio.size() + 511) / 512);
    int64_t offset = 0;
    const stream_hearing undisturbed = hear_stream(e, audio, offset, 0, nullptr);
    offset += frames;
    ASSERT_TRUE(undisturbed.failed_calls.empty());
    ASSERT_FALSE(undisturbed.words.empty());

    for (const int chunk : GetParam().chunks) {
        const size_t failing = (size_t)(chunk * e->calls_per_chunk - 1);
        ASSERT_LT(failing, (size_t)frames);
        qx_test::allocation_failures sweep;
        for (qx_test::allocation_failures &f : sweep) {
            SCOPED_TRACE("frame " + std::to_string(failing) + ", allocation " + std::to_string(f.k()));
            const stream_hearing heard = hear_stream(e, audio, offset, failing, &f);
            offset += frames;
            if (!f.fired()) {
                EXPECT_TRUE(heard.failed_calls.empty());
                break;
            }
            EXPECT_EQ(heard.failed_calls, std::vector<size_t>{failing});
            EXPECT_EQ(heard.words, undisturbed.words);
        }
        EXPECT_GT(sweep.failures(), 10) << "frame " << failing;
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, EngineRecovery,
                         ::testing::Values(recovery_case{"LaterOnes", false, {2, 3, 4}},
                                           recovery_case{"LaterOnesNormalised", true, {2, 3, 4}},
                                           recovery_case{"FirstOne", false, {1}}),
                         [](const ::testing::TestParamInfo<recovery_case> &info) { return info.param.name; });

}  // namespace
