// Out of memory on the road that ends utterances: the call that ends one on
// silence, the frame after it, the flush, the call that raises the endpoint
// flag, each with its voice activity, front end, padded chunks, words and
// reset. Every single failure makes its own call fail and no other; the
// calls after it do what it left undone, so the stream hears every word it
// hears undisturbed, at the same times.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/realistic_model.h"
#include "engine/engine.h"
#include "base/memory.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/error_stack.h"
#include "tools/model_writer/model_writer.h"

namespace {

using engine_fixture::append;
using engine_fixture::repo_path;
using engine_fixture::silence;

// What one stream through a fresh engine heard. Calls are numbered by
// frame; the flush is call `frames` and its retries follow it; a flush that
// answers the endpoint flag of frame i's call is call -1 - i.
struct hearing {
    std::vector<std::string> words;  // "word@start-end", times in ms
    std::vector<int> failed;         // the calls that failed
    std::vector<int> endpoints;      // the frames whose call raised the endpoint flag
    std::vector<int> ended;          // the frames whose call ended an utterance
    std::string failure;             // the error stack of the first failed call
};

struct stream_setup {
    std::string model;
    const char *device = "cpu:1";
    bool normalise = false;
    float endpoint_seconds = 0.0f;
    float (*voice)(void *user, int64_t frame) = nullptr;  // scripted P(voice), when set
    void *voice_user = nullptr;
    // An engine that hears every stream in turn (each ends with a flush),
    // instead of a fresh one per stream; times count from each stream's start.
    qx_vellith_t *shared = nullptr;
    // The caller ends the utterance with a flush when a call raises the
    // endpoint flag, tried up to this many times (0: it does not); when
    // every try fails, the next call finishes the flush.
    int endpoint_flush_tries = 0;
    // Flushes the caller makes on the flag, each tried as above: the flag's,
    // then more before the next frame.
    int endpoint_flushes = 1;
};

std::string joined(const std::vector<std::string> &messages) {
    std::string text;
    for (const std::string &m : messages) text += (text.empty() ? "" : " | ") + m;
    return text;
}

// Runs call `index` its own way (with an allocation failing, say).
using call_runner = std::function<qx_status_t(int index, const std::function<qx_status_t()> &call)>;

// Streams the whole frames of `audio`, then flushes until a flush succeeds;
// every call goes through `run_call` when it is given. Every call that fails
// fails for want of memory, with its outputs cleared and the error stack
// the out-of-memory rule gives.
hearing hear(const stream_setup &s, const std::vector<int16_t> &audio, const call_runner &run_call = nullptr) {
    hearing out;
    qx_vellith_t *e = s.shared;
    if (!e && qx_vellith_init(s.model.c_str(), s.device, s.endpoint_seconds, false, s.normalise, &e) !=
                  QX_STATUS_SUCCESS) {
        ADD_FAILURE() << "init: " << joined(error_stack_messages());
        return out;
    }
    if (s.voice) engine_set_voice_script(e, s.voice, s.voice_user);
    const int64_t start_ms = e->frames_seen * 32;
    auto ms = [&](float seconds) { return std::to_string(lroundf(seconds * 1000) - start_ms); };
    const int frames = (int)(audio.size() / 512);
    auto run = [&](int index, bool is_flush) {
        char *text = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *words = nullptr;
        bool endpoint = false;
        const int64_t origin = e->clock.audio_origin;
        const std::function<qx_status_t()> call = [&] {
            return is_flush ? qx_vellith_flush(e, &text, &n, &words)
                            : qx_vellith_process(e, audio.data() + 512 * (size_t)index, &text, &n, &words,
                                                 s.endpoint_seconds > 0.0f ? &endpoint : nullptr);
        };
        const qx_status_t status = run_call ? run_call(index, call) : call();
        if (status != QX_STATUS_SUCCESS) {
            EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY) << "call " << index;
            EXPECT_TRUE(text == nullptr && n == 0 && words == nullptr && !endpoint) << "call " << index;
            const std::vector<std::string> stack = error_stack_messages();
            EXPECT_EQ(qx_test::out_of_memory_stack_fault(stack), "") << "call " << index << ": " << joined(stack);
            if (out.failure.empty()) out.failure = joined(stack);
            out.failed.push_back(index);
            return false;
        }
        for (int32_t i = 0; i < n; i++)
            out.words.push_back(std::string(words[i].word) + "@" + ms(words[i].start_sec) + "-" + ms(words[i].end_sec));
        qx_vellith_transcript_delete(text);
        qx_vellith_words_delete(n, words);
        if (endpoint) out.endpoints.push_back(index);
        if (!is_flush && e->clock.audio_origin != origin) out.ended.push_back(index);
        return true;
    };
    for (int i = 0; i < frames; i++)
        if (run(i, false) && !out.endpoints.empty() && out.endpoints.back() == i)
            for (int f = 0; f < s.endpoint_flushes; f++)
                for (int k = 0; k < s.endpoint_flush_tries && !run(-1 - i, true); k++) {
                }
    for (int i = frames; i < frames + 3 && !run(i, true); i++) {
    }
    if (!s.shared) qx_vellith_delete(e);
    return out;
}

// The single failures of a sweep over some calls, and those after which
// the stream heard otherwise than undisturbed (other words or times, other
// endpoints, or another call than the failing one failed), each listed with
// the error stack of its failed call.
struct sweep_result {
    int64_t failures = 0;
    int64_t differing = 0;
    std::string listed;

    void check(const hearing &undisturbed, const hearing &heard, int call, const std::string &failure) {
        check(undisturbed, heard, std::vector<int>{call}, failure);
    }
    // `failed`: the calls that fail.
    void check(const hearing &undisturbed, const hearing &heard, const std::vector<int> &failed,
               const std::string &failure) {
        const int call = failed.back();
        failures++;
        if (heard.failed == failed && heard.words == undisturbed.words &&
            heard.endpoints == undisturbed.endpoints)
            return;
        differing++;
        listed += "\n  call " + std::to_string(call) + ", " + failure + ": " + std::to_string(heard.failed.size()) +
                  " failed calls, words";
        for (const std::string &w : heard.words) listed += " " + w;
        listed += "\n    " + heard.failure;
    }
};

// Every allocation of each of `calls` fails in turn (counted from the start
// of the call), one per stream.
sweep_result sweep_every_allocation(const stream_setup &s, const std::vector<int16_t> &audio,
                                    const hearing &undisturbed, const std::vector<int> &calls) {
    sweep_result r;
    for (const int call : calls) {
        qx_test::allocation_failures sweep;
        for (qx_test::allocation_failures &f : sweep) {
            const hearing heard = hear(s, audio, [&](int index, const std::function<qx_status_t()> &c) {
                return index == call ? f.run(c) : c();
            });
            if (!f.fired()) {
                EXPECT_TRUE(heard.failed.empty()) << "call " << call;
                break;
            }
            r.check(undisturbed, heard, call, "allocation " + std::to_string(f.k()));
        }
    }
    return r;
}

// Each allocation site of `call` fails once, one per stream: the first
// allocation whose call stack has not failed in an earlier stream fails, so
// a site the call reaches again and again (in every layer of the network,
// for every frame) fails once.
sweep_result sweep_every_site(const stream_setup &s, const std::vector<int16_t> &audio, const hearing &undisturbed,
                              int call) {
    sweep_result r;
    mem_fail_sites_forget();
    for (int64_t run = 0;; run++) {
        bool fired = false;
        const hearing heard = hear(s, audio, [&](int index, const std::function<qx_status_t()> &c) {
            if (index != call) return c();
            mem_fail_new_site();
            const qx_status_t status = c();
            fired = mem_failure_fired() != 0;
            mem_fail_after(-1);
            return status;
        });
        if (!fired) {
            EXPECT_TRUE(heard.failed.empty()) << "call " << call;
            break;
        }
        r.check(undisturbed, heard, call, "site " + std::to_string(run));
    }
    mem_fail_sites_forget();
    return r;
}

std::vector<int16_t> clip(const char *name) {
    return engine_fixture::read_wav(repo_path(std::string("tests/data/demo/") + name));
}

// Whole frames only: the stream ends with the last one.
void whole_frames(std::vector<int16_t> &audio) { audio.resize(audio.size() / 512 * 512); }

// Expects more than `at_least` single failures, none of them differing, and
// records their number (a property of the test in its XML report).
void expect_none_differ(const sweep_result &r, int64_t at_least) {
    ::testing::Test::RecordProperty("single_failures", std::to_string(r.failures));
    EXPECT_GT(r.failures, at_least);
    EXPECT_EQ(r.differing, 0) << r.differing << " of " << r.failures << " single failures differ:" << r.listed;
}

// Real speech on the demo model, text normalisation off and on.
class FinalisationRoad : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        qx_log_disable();
        setup.model = repo_path("models/en-demo.qx");
        setup.normalise = GetParam();
    }
    stream_setup setup;
};

// An utterance ended by 5.5 s of silence inside process, then the start of
// the next one: every allocation of the call that ends the first (its voice
// activity, the padded chunks, the words, the reset) and of the call after
// it. The next utterance starts with the right frame. One engine hears every
// stream; it hears one first, so that its detector starts each from the
// state the stream leaves (after the silence it is the same every time).
TEST_P(FinalisationRoad, EndedBySilence) {
    std::vector<int16_t> audio = clip("million.wav");
    append(audio, silence(5.5));
    std::vector<int16_t> next = clip("equals.wav");
    next.resize(16000);  // "two plus"
    append(audio, next);
    whole_frames(audio);
    ASSERT_EQ(qx_vellith_init(setup.model.c_str(), setup.device, 0.0f, false, setup.normalise, &setup.shared),
              QX_STATUS_SUCCESS);
    const std::unique_ptr<qx_vellith_t, void (*)(qx_vellith_t *)> owner(setup.shared, qx_vellith_delete);
    hear(setup, audio);
    const hearing undisturbed = hear(setup, audio);
    ASSERT_TRUE(undisturbed.failed.empty()) << undisturbed.failure;
    ASSERT_EQ(undisturbed.ended.size(), 1u) << "the silence ends the first utterance inside process";
    const int ending = undisturbed.ended[0];
    ASSERT_LT(ending + 1, (int)(audio.size() / 512));
    ASSERT_GE(undisturbed.words.size(), 2u);

    const sweep_result r = sweep_every_allocation(setup, audio, undisturbed, {ending, ending + 1});
    expect_none_differ(r, 30);
}

// An utterance ended by the flush: every allocation of the flush (the
// padded chunks, the words, the normaliser's flush, the reset). One engine
// hears every stream: each is shorter than the silence gate's window, so
// all its frames are decoded whatever the detector heard before.
TEST_P(FinalisationRoad, EndedByFlush) {
    std::vector<int16_t> audio = clip("equals.wav");
    whole_frames(audio);
    ASSERT_EQ(qx_vellith_init(setup.model.c_str(), setup.device, 0.0f, false, setup.normalise, &setup.shared),
              QX_STATUS_SUCCESS);
    const std::unique_ptr<qx_vellith_t, void (*)(qx_vellith_t *)> owner(setup.shared, qx_vellith_delete);
    const hearing undisturbed = hear(setup, audio);
    ASSERT_TRUE(undisturbed.failed.empty()) << undisturbed.failure;
    ASSERT_GE(undisturbed.words.size(), 2u);

    const sweep_result r = sweep_every_allocation(setup, audio, undisturbed, {(int)(audio.size() / 512)});
    expect_none_differ(r, 30);
}

INSTANTIATE_TEST_SUITE_P(Normalisation, FinalisationRoad, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "On" : "Off");
                         });

// The call whose output carries the endpoint flag fails, at each of its
// allocations, on a stream of speech, a pause, speech and a pause, with
// endpoints after 1 s of quiet and a caller that flushes when it sees the
// flag. The flag comes with the next call, and that call's own frame
// waits for the caller's answer: the flush ends the utterance where the
// undisturbed one ends it, and the frame starts the next one. So every later
// word keeps its time, whoever ends the utterances after it: the next flag's
// flush, or the engine after 5 s of quiet (which counts from the flush). A
// caller that flushes twice on the flag ends an empty utterance with the
// second flush: the frame waits for the next process call all the same.
struct endpoint_row {
    const char *name;
    const char *device;
    bool normalise;
    double pause;  // seconds of quiet after the first speech (1.6 after the second)
    int flushes;   // the caller's flushes on each flag
};

void PrintTo(const endpoint_row &r, std::ostream *os) { *os << r.name; }

class EndpointCall : public ::testing::TestWithParam<endpoint_row> {};

TEST_P(EndpointCall, AFailureThereMovesNoLaterWord) {
    qx_log_disable();
    const endpoint_row &row = GetParam();
    stream_setup s;
    s.model = repo_path("models/en-demo.qx");
    s.device = row.device;
    s.normalise = row.normalise;
    s.endpoint_seconds = 1.0f;
    s.endpoint_flush_tries = 1;
    s.endpoint_flushes = row.flushes;
    std::vector<int16_t> audio = clip("million.wav");
    append(audio, silence(row.pause));
    append(audio, clip("words.wav"));
    append(audio, silence(1.6));
    whole_frames(audio);
    const hearing undisturbed = hear(s, audio);
    ASSERT_TRUE(undisturbed.failed.empty()) << undisturbed.failure;
    ASSERT_GE(undisturbed.endpoints.size(), 2u);
    if (row.pause > 5.0) {
        ASSERT_FALSE(undisturbed.ended.empty()) << "the engine ends an utterance after the quiet";
    }
    const int flagged = undisturbed.endpoints[0];
    hearing expected = undisturbed;
    expected.endpoints[0] = flagged + 1;
    const sweep_result r = sweep_every_allocation(s, audio, expected, {flagged});
    expect_none_differ(r, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EndpointCall,
    ::testing::Values(endpoint_row{"FlushedNormalised", "cpu:1", true, 1.6, 1},
                      endpoint_row{"FlushedThenQuietFourThreads", "cpu:4", false, 6.0, 1},
                      endpoint_row{"FlushedTwiceNormalised", "cpu:1", true, 1.6, 2},
                      endpoint_row{"FlushedTwiceThenQuietFourThreads", "cpu:4", false, 6.0, 2}),
    [](const ::testing::TestParamInfo<endpoint_row> &info) { return std::string(info.param.name); });

// The endpoint call fails, and then the flush that answers the flag the
// next call brings (its frame waiting behind it) fails too, at its first or
// last allocation: tried again, or left for the next call to finish, it ends
// the utterance at the flagged frame, and the waiting frame starts the next
// one.
TEST(EndpointCallAndItsFlush, BothFailingMoveNoLaterWord) {
    qx_log_disable();
    std::vector<int16_t> audio = clip("million.wav");
    append(audio, silence(1.6));
    append(audio, clip("words.wav"));
    whole_frames(audio);
    stream_setup s;
    s.model = repo_path("models/en-demo.qx");
    s.normalise = true;
    s.endpoint_seconds = 1.0f;
    s.endpoint_flush_tries = 1;
    const hearing undisturbed = hear(s, audio);
    ASSERT_TRUE(undisturbed.failed.empty()) << undisturbed.failure;
    ASSERT_FALSE(undisturbed.endpoints.empty());
    const int flagged = undisturbed.endpoints[0], flush = -1 - (flagged + 1);
    hearing expected = undisturbed;
    expected.endpoints[0] = flagged + 1;
    // The flagged call fails; the flush's allocation k fails (-1: none) at
    // its first try, and *allocations counts that try's allocations.
    auto hear_failing = [&](int64_t k, int64_t *allocations) {
        bool tried = false;
        return hear(s, audio, [&](int index, const std::function<qx_status_t()> &c) {
            const bool first_flush = index == flush && !tried;
            if (index == flagged) mem_fail_after(0);
            if (first_flush) mem_fail_after(k);
            const qx_status_t status = c();
            if (first_flush) *allocations = mem_alloc_count(), tried = true;
            mem_fail_after(-1);
            return status;
        });
    };
    sweep_result r;
    int64_t n = 0;
    r.check(expected, hear_failing(-1, &n), flagged, "the flush going through");
    ASSERT_GT(n, 1);
    for (const int tries : {1, 2}) {
        s.endpoint_flush_tries = tries;
        for (const int64_t k : {(int64_t)0, n - 1}) {
            int64_t ignored;
            r.check(expected, hear_failing(k, &ignored), {flagged, flush},
                    std::to_string(tries) + " tries, allocation " + std::to_string(k));
        }
    }
    expect_none_differ(r, 4);
}

// The tone model: "hi", a pause, "yo", then 0.3 s of silence.
class ToneRecovery : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qx_log_disable();
        model = new std::string(engine_fixture::write_tone_model());
    }
    static void TearDownTestSuite() {
        remove(model->c_str());
        delete model;
    }
    static std::vector<int16_t> hi_pause_yo(double pause) {
        std::vector<int16_t> audio = engine_fixture::tone(engine_fixture::kToneHi, 0.4);
        append(audio, silence(pause));
        append(audio, engine_fixture::tone(engine_fixture::kToneYo, 0.4));
        append(audio, silence(0.3));
        whole_frames(audio);
        return audio;
    }
    static std::string *model;
};
std::string *ToneRecovery::model;

// A scripted voice: speech for the first `speech` frames and from frame
// `again` on, silence between.
struct voice_plan {
    int64_t speech;
    int64_t again;
    static float at(void *user, int64_t frame) {
        const voice_plan *p = (const voice_plan *)user;
        return frame < p->speech || frame >= p->again ? 1.0f : 0.0f;
    }
};

// The endpoint flag of a call that fails is not lost: the next call, which
// takes the failed call's frame, raises it, although its own frame (speech
// again) would not.
TEST_F(ToneRecovery, AFailedCallsEndpointComesWithTheNextCall) {
    const std::vector<int16_t> audio = hi_pause_yo(1.0);
    stream_setup s;
    s.model = *model;
    s.endpoint_seconds = 0.32f;  // 10 frames
    voice_plan plan{14, (int64_t)(audio.size() / 512)};
    s.voice = voice_plan::at;
    s.voice_user = &plan;
    // The first frame that raises the flag; then speech from the next one on.
    const hearing quiet = hear(s, audio);
    ASSERT_FALSE(quiet.endpoints.empty());
    const int flagged = quiet.endpoints[0];
    plan.again = flagged + 1;
    const hearing undisturbed = hear(s, audio);
    ASSERT_EQ(undisturbed.endpoints, std::vector<int>{flagged});

    // Every allocation of the flagged call: the flag comes with the next call.
    hearing expected = undisturbed;
    expected.endpoints = {flagged + 1};
    const sweep_result r = sweep_every_allocation(s, audio, expected, {flagged});
    expect_none_differ(r, 2);
}

// Two failures in a row, the second while the first one's frame is kept:
// that frame is taken by the call after them, the second call's frame is
// dropped, but its time counts, so the words on both sides keep their times.
TEST_F(ToneRecovery, ADroppedFramesTimeStillCounts) {
    const std::vector<int16_t> audio = hi_pause_yo(0.6);
    stream_setup s;
    s.model = *model;
    const hearing undisturbed = hear(s, audio);
    ASSERT_EQ(undisturbed.words.size(), 2u);
    const int quiet = (int)(0.7 * 16000 / 512);  // in the pause
    const hearing heard = hear(s, audio, [&](int index, const std::function<qx_status_t()> &call) {
        if (index != quiet && index != quiet + 1) return call();
        mem_fail_after(0);
        const qx_status_t status = call();
        mem_fail_after(-1);
        return status;
    });
    EXPECT_EQ(heard.failed, (std::vector<int>{quiet, quiet + 1})) << heard.failure;
    EXPECT_EQ(heard.words, undisturbed.words);
}

// The benchmarks' model of realistic size with 25M parameters: a stream
// of whole chunks, so that its flush decodes the chunk of silence alone;
// each allocation site of that flush fails once. A flush that fails there
// and is tried again finishes that chunk and decodes no other.
TEST(EngineRecoveryWrittenModel, EveryFailureInAFlushesChunkOfSilence) {
    qx_log_disable();
    qxmw::model_options o = realistic_model_options();
    o.ffn_inner = 336;  // 25M parameters
    const std::string model = engine_fixture::temp_path("recovery_written");
    ASSERT_TRUE(qxmw::write_model_file(model, qxmw::random_model(o)));
    stream_setup s;
    ASSERT_EQ(qx_vellith_init(model.c_str(), "cpu:1", 0.0f, false, false, &s.shared), QX_STATUS_SUCCESS);
    remove(model.c_str());
    const std::unique_ptr<qx_vellith_t, void (*)(qx_vellith_t *)> owner(s.shared, qx_vellith_delete);
    std::vector<int16_t> audio = clip("words.wav");
    audio.resize(2 * 16 * 512);  // two chunks
    const hearing undisturbed = hear(s, audio);
    ASSERT_TRUE(undisturbed.failed.empty()) << undisturbed.failure;
    ASSERT_FALSE(undisturbed.words.empty());

    const sweep_result r = sweep_every_site(s, audio, undisturbed, (int)(audio.size() / 512));
    expect_none_differ(r, 20);
}

}  // namespace
