// The whole road: audio, front end, network, decoder, words; plus gating,
// endpointing and finalisation rules with a scripted voice probability.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "engine/decoder/decoder.h"
#include "engine/decoder/step.h"
#include "engine/model/tensor_record.h"
#include "engine/engine.h"
#include "base/errors.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/stream_support.h"

namespace {

using engine_fixture::append;
using engine_fixture::silence;
using engine_fixture::tone;

struct Word {
    std::string text;
    float start, end, confidence;
};

struct Result {
    std::string transcript;
    std::vector<Word> words;
    bool endpoint = false;
};

// Copies the thread's error messages into owned strings and then hands the array back with
// qx_free_error_stack, so the caller never holds engine-allocated memory; a depth of 0 gives an
// empty vector.
std::vector<std::string> error_messages() {
    char **stack = nullptr;
    int32_t depth = 0;
    qx_get_error_stack(&stack, &depth);
    std::vector<std::string> out(stack, stack + depth);
    qx_free_error_stack(stack);
    return out;
}

// Copies the engine-allocated transcript and word array into a Result, then releases both with the
// API's own deleters. A null transcript is recorded as "<null>", so a missing string fails a
// comparison as text instead of being dereferenced.
Result take(char *text, int32_t n, qx_vellith_word_t *words) {
    Result r;
    r.transcript = text ? text : "<null>";
    for (int32_t i = 0; i < n; i++)
        r.words.push_back({words[i].word, words[i].start_sec, words[i].end_sec, words[i].confidence});
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(n, words);
    return r;
}

// Holds one engine per test. TearDown deletes it, so tests that build several engines delete the
// current one and null the pointer before calling make again.
class Engine : public ::testing::Test {
  protected:
    // The plain and punctuation models are written once for the whole suite. Their paths are kept
    // on the heap in statics until TearDownTestSuite removes the files.
    static void SetUpTestSuite() {
        qx_log_disable();
        model_path = new std::string(engine_fixture::write_tone_model());
        engine_fixture::tone_model_options punct;
        punct.punctuation = true;
        punct_model_path = new std::string(engine_fixture::write_tone_model(punct));
    }
    static void TearDownTestSuite() {
        remove(model_path->c_str());
        remove(punct_model_path->c_str());
        delete model_path;
        delete punct_model_path;
    }
    void TearDown() override { qx_vellith_delete(engine); }

    // The punctuation flag chooses both the model file and the init argument, so the two always
    // match. Normalisation is always off here.
    qx_status_t make(float endpoint = 0.0f, bool punctuation = false, const char *device = "cpu:1") {
        return qx_vellith_init(punctuation ? punct_model_path->c_str() : model_path->c_str(), device, endpoint,
                               punctuation, false, &engine);
    }

    // n starts at -1 and endpoint at true, so a call that leaves either unwritten shows up in the
    // checks. The endpoint pointer is passed only when asked for; otherwise the engine gets
    // nullptr and r.endpoint stays false.
    Result process(const int16_t *frame, bool want_endpoint = false) {
        char *text = nullptr;
        int32_t n = -1;
        qx_vellith_word_t *words = nullptr;
        bool endpoint = true;
        qx_status_t s = qx_vellith_process(engine, frame, &text, &n, &words, want_endpoint ? &endpoint : nullptr);
        EXPECT_EQ(s, QX_STATUS_SUCCESS);
        Result r = take(text, n, words);
        r.endpoint = want_endpoint && endpoint;
        return r;
    }

    // Flushes the pending utterance and returns whatever words the finalisation decides.
    Result flush() {
        char *text = nullptr;
        int32_t n = -1;
        qx_vellith_word_t *words = nullptr;
        EXPECT_EQ(qx_vellith_flush(engine, &text, &n, &words), QX_STATUS_SUCCESS);
        return take(text, n, words);
    }

    // Streams the samples (padded to whole frames) and the flush; returns the
    // joined transcript and every word.
    Result stream(const std::vector<int16_t> &samples, bool with_flush = true) {
        // Delegates to the shared stream helper. with_flush chooses whether the trailing flush is
        // sent, so a caller can keep an utterance open.
        qx_test::stream_options options;
        options.flush = with_flush;
        const qx_test::stream_output out = qx_test::stream_audio(engine, samples, options);
        EXPECT_EQ(out.status, QX_STATUS_SUCCESS);
        Result all;
        all.transcript = out.transcript;
        for (const auto &w : out.words) all.words.push_back({w.text, w.start, w.end, w.confidence});
        return all;
    }

    static std::string *model_path;
    static std::string *punct_model_path;
    qx_vellith_t *engine = nullptr;
};
std::string *Engine::model_path;
std::string *Engine::punct_model_path;

// Tone "hi" runs from 1.0 to 1.4 s and "yo" from 2.0 to 2.4 s, each framed by silence.
std::vector<int16_t> hi_yo() {
    std::vector<int16_t> audio = silence(1.0);
    append(audio, tone(engine_fixture::kToneHi, 0.4));
    append(audio, silence(0.6));
    append(audio, tone(engine_fixture::kToneYo, 0.4));
    append(audio, silence(1.0));
    return audio;
}

// With 512-sample frames at 16000 Hz, one frame is 32 ms. The tone starts at 1.0 s and 2.0 s, so
// the expected times lie within 0.1 s of those.
TEST_F(Engine, TranscribesTonesIntoWordsWithTimes) {
    ASSERT_EQ(make(), QX_STATUS_SUCCESS);
    Result r = stream(hi_yo());
    EXPECT_EQ(r.transcript, "Hi yo");
    ASSERT_EQ(r.words.size(), 2u);
    EXPECT_EQ(r.words[0].text, "Hi");
    EXPECT_EQ(r.words[1].text, "yo");
    EXPECT_NEAR(r.words[0].start, 1.0, 0.1);
    EXPECT_NEAR(r.words[1].start, 2.0, 0.1);
    EXPECT_NEAR(r.words[1].end, 2.4, 0.1);
    for (const Word &w : r.words) {
        EXPECT_LE(w.start, w.end);
        EXPECT_GT(w.confidence, 0.0f);
        EXPECT_LE(w.confidence, 1.0f);
        // Times are multiples of one decoder frame (32 ms), rounded to the millisecond.
        EXPECT_NEAR(fmod(w.start * 1000.0 + 0.5, 32.0), 0.5, 0.51) << w.start;
    }
}

// A word decided while streaming carries the times and confidence of the
// path that decides it: within two frames of its tone, and those that
// finalisation gives the same word when the utterance ends right after it.
// Weaker paths that ended the same word earlier (in the silence before it,
// or at its first frame) and stayed in the beam lend it none of theirs.
TEST_F(Engine, StreamedWordsCarryTheTimesOfTheirOwnPath) {
    // One frame of 512 samples at 16 kHz; the time tolerances below allow two of these frames.
    const double frame = 0.032;
    // The tones of first_second_first(); the last word is decided by the flush.
    const struct {
        const char *word;
        double start, end;
    } tones[] = {{"hi", 1.0, 1.4}, {"yo", 2.0, 2.4}, {"hi", 3.0, 3.4}};
    // Frame 53 ends at 53 × 0.032 = 1.696 s, between "hi" (ends 1.4) and "yo" (starts 2.0). Frame
    // 84 ends at 2.688 s, between "yo" and the last "hi" (starts 3.0).
    const std::vector<int16_t> audio = engine_fixture::first_second_first();
    // Frames in the silences after the first and the second tone.
    const size_t cuts[] = {53, 84};
    // The streamed flag records whether a word came back from process (true) or from a flush
    // (false).
    struct heard {
        std::string text;
        float start, end, confidence;
        bool streamed;
    };
    // Streams the audio, flushing after each frame of `flush_after` and at the end.
    auto hear = [&](const std::vector<size_t> &flush_after) {
        std::vector<heard> out;
        auto take = [&](Result r, bool streamed) {
            for (const Word &w : r.words) {
                std::string text = w.text;
                // Words are compared in lower case because capitalisation depends on where an
                // utterance starts: a word finalised after a flush can come back capitalised.
                for (char &c : text) c = (char)tolower((unsigned char)c);
                out.push_back({text, w.start, w.end, w.confidence, streamed});
            }
        };
        std::vector<int16_t> frame_pcm(512);
        for (size_t f = 0; f * 512 < audio.size(); f++) {
            // The last frame is padded with zeros, since every process call takes exactly 512
            // samples.
            for (size_t i = 0; i < 512; i++) frame_pcm[i] = f * 512 + i < audio.size() ? audio[f * 512 + i] : 0;
            take(process(frame_pcm.data()), true);
            // A cut of 53 flushes after frame index 52, that is, once 53 whole frames have been
            // processed.
            for (size_t cut : flush_after)
                if (f + 1 == cut) take(flush(), false);
        }
        take(flush(), false);
        return out;
    };
    for (const bool punctuation : {false, true}) {
        SCOPED_TRACE(punctuation ? "punctuation graph" : "plain graph");
        std::vector<heard> streamed, finalised;
        // Each run gets a fresh engine. The first run streams without intermediate flushes; the
        // second flushes at both cuts, so each word is decided by finalisation.
        for (std::vector<heard> *run : {&streamed, &finalised}) {
            qx_vellith_delete(engine);
            engine = nullptr;
            ASSERT_EQ(make(0.0f, punctuation), QX_STATUS_SUCCESS);
            *run = hear(run == &streamed ? std::vector<size_t>{} : std::vector<size_t>{cuts[0], cuts[1]});
        }
        ASSERT_EQ(streamed.size(), 3u);
        ASSERT_EQ(finalised.size(), 3u);
        for (size_t i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(streamed[i].text, tones[i].word);
            // In the uninterrupted run, the first two words are decided while streaming and only
            // the last comes from the final flush.
            EXPECT_EQ(streamed[i].streamed, i < 2);
            EXPECT_NEAR(streamed[i].start, tones[i].start, 2 * frame);
            EXPECT_NEAR(streamed[i].end, tones[i].end, 2 * frame);
            EXPECT_EQ(finalised[i].text, tones[i].word);
            EXPECT_FALSE(finalised[i].streamed);
            EXPECT_FLOAT_EQ(finalised[i].start, streamed[i].start);
            EXPECT_FLOAT_EQ(finalised[i].end, streamed[i].end);
            // Exact float equality: the streamed word must carry bit-for-bit the times and
            // confidence that finalisation gives the same word.
            EXPECT_FLOAT_EQ(finalised[i].confidence, streamed[i].confidence);
        }
    }
}

// With the punctuation model, the dot tone yields a "." word with confidence 1.0. It is joined to
// "Hi" without a space, and the next word is capitalised.
TEST_F(Engine, InsertedMarkHasNoSpaceFullConfidenceAndCapitalisesNext) {
    ASSERT_EQ(make(0.0f, true), QX_STATUS_SUCCESS);
    std::vector<int16_t> audio = silence(0.5);
    append(audio, tone(engine_fixture::kToneHi, 0.3));
    append(audio, tone(engine_fixture::kToneDot, 0.3));
    append(audio, silence(0.3));
    append(audio, tone(engine_fixture::kToneYo, 0.3));
    append(audio, silence(0.5));
    Result r = stream(audio);
    EXPECT_EQ(r.transcript, "Hi. Yo");
    ASSERT_EQ(r.words.size(), 3u);
    EXPECT_EQ(r.words[1].text, ".");
    EXPECT_EQ(r.words[1].confidence, 1.0f);
    EXPECT_EQ(r.words[2].text, "Yo");
}

// With silent frames, every call returns an empty, non-null transcript, zero words and a null word
// pointer, including the call that completes a chunk. calls_buffered counts 1, 2 … up to k−1, then
// returns to 0 on the k-th call.
TEST_F(Engine, ChunkOfKCallsReturnsEmptyTextUntilItIsFull) {
    ASSERT_EQ(make(), QX_STATUS_SUCCESS);
    std::vector<int16_t> frame(512, 0);
    for (int call = 1; call <= 3 * engine->calls_per_chunk; call++) {
        char *text = nullptr;
        int32_t n = -1;
        qx_vellith_word_t *words = (qx_vellith_word_t *)&frame;  // must be replaced
        ASSERT_EQ(qx_vellith_process(engine, frame.data(), &text, &n, &words, nullptr), QX_STATUS_SUCCESS);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(n, 0);
        EXPECT_EQ(words, nullptr);
        EXPECT_EQ(engine->calls_buffered, call % engine->calls_per_chunk) << call;
        qx_vellith_transcript_delete(text);
    }
}

// A flush with nothing buffered still decodes exactly k frames of silence, and does so on every
// flush. With one frame buffered, its chunk is first padded to k and decoded, so 2k frames are
// decoded in all.
TEST_F(Engine, FlushAlwaysDecodesOneSilentChunk) {
    ASSERT_EQ(make(), QX_STATUS_SUCCESS);
    const int32_t k = engine->calls_per_chunk;
    for (int round = 0; round < 2; round++) {
        const int32_t before = decoder_frame_count(engine->decoder);
        Result r = flush();
        EXPECT_EQ(r.transcript, "");
        EXPECT_TRUE(r.words.empty());
        EXPECT_EQ(decoder_frame_count(engine->decoder), before + k);
    }
    // One buffered frame: its chunk is padded and decoded, then the silent chunk.
    std::vector<int16_t> frame(512, 0);
    process(frame.data());
    const int32_t before = decoder_frame_count(engine->decoder);
    flush();
    EXPECT_EQ(decoder_frame_count(engine->decoder), before + 2 * k);
    EXPECT_EQ(engine->calls_buffered, 0);
}

// Returns the value that user points to. A test can therefore change the variable between process
// calls and the next frame sees the new probability.
float always(void *user, int64_t) { return *(float *)user; }

struct Script {
    std::vector<float> p;  // P(voice) per frame; the last value repeats
    static float next(void *user, int64_t frame) {
        auto *s = (Script *)user;
        // The frame index is clamped to the last entry. For 40 ones followed by one zero, frame
        // 100 reads index 40 and gets 0.0.
        return s->p[std::min<size_t>((size_t)frame, s->p.size() - 1)];
    }
};

// Relies on 156 frames × 32 ms = 4.992 s being the silence span that finalises.
TEST_F(Engine, SilenceFinalisesEvery156FramesAndTextRestartsDecoding) {
    ASSERT_EQ(make(), QX_STATUS_SUCCESS);
    float p = 0.0f;
    engine_set_voice_script(engine, always, &p);
    std::vector<int16_t> frame(512, 0);
    std::vector<int> finalised_at;
    // With P(voice) fixed at 0, a finalisation is expected every 156 frames: at 156, 312 and 468.
    for (int i = 1; i <= 3 * 156; i++) {
        const int32_t before = decoder_frame_count(engine->decoder);
        process(frame.data());
        // A finalisation decodes a whole chunk of silence beyond the buffered frames.
        if (decoder_frame_count(engine->decoder) - before >= engine->calls_per_chunk && engine->calls_buffered == 0 &&
            engine->silence_window[155] == 0.0f)
            finalised_at.push_back(i);
    }
    EXPECT_EQ(finalised_at, (std::vector<int>{156, 312, 468}));

    // One frame with P(voice) >= 0.3 keeps the next 156 frames decoding.
    p = 0.3f;
    // A single frame at P(voice) = 0.3 restarts the count. The 155 frames after it plus this one
    // make the 156 that must not finalise; the last window slot stays non-zero throughout.
    process(frame.data());
    p = 0.0f;
    for (int i = 0; i < 155; i++) {
        process(frame.data());
        ASSERT_NE(engine->silence_window[155], 0.0f) << i;
    }
}

// Word times count the audio given since init, across utterances: neither the
// padding that finalisation decodes nor the frame that finalises after 5 s of
// silence moves the next utterance's words.
TEST_F(Engine, WordTimesCountTheCallersAudioAcrossUtterances) {
    const double frame = 0.032;
    // Flushing between the parts joins two separate transcripts with no space, giving "HiYo". A
    // pause of 200 frames lets the silence gate end the first utterance inside one stream, and the
    // expected transcript for that case is "Hi yo".
    struct Case {
        const char *what;
        bool flush_between;
        int pause_frames;  // silence after the first word
        const char *transcript;
    } cases[] = {{"flush after the first word", true, 16, "HiYo"},
                 {"finalised by 5 s of silence", false, 200, "Hi yo"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qx_vellith_delete(engine);
        engine = nullptr;
        ASSERT_EQ(make(), QX_STATUS_SUCCESS);
        // No voice at all: the silence gate finalises at frames 156 and 312.
        float p = 0.0f;
        engine_set_voice_script(engine, always, &p);
        // Whole frames: "hi" over frames [16, 29) of the first part, "yo" over
        // frames [20, 33) of the second.
        std::vector<int16_t> first = silence(16 * frame);
        append(first, tone(engine_fixture::kToneHi, 13 * frame));
        append(first, silence(c.pause_frames * frame));
        std::vector<int16_t> second = silence(20 * frame);
        append(second, tone(engine_fixture::kToneYo, 13 * frame));
        append(second, silence(16 * frame));
        Result r;
        if (c.flush_between) {
            r = stream(first);
            const Result next = stream(second);
            r.transcript += next.transcript;
            r.words.insert(r.words.end(), next.words.begin(), next.words.end());
        } else {
            std::vector<int16_t> audio = first;
            append(audio, second);
            r = stream(audio);
        }
        EXPECT_EQ(r.transcript, c.transcript);
        ASSERT_EQ(r.words.size(), 2u);
        // The second part's tone times are offset by the caller's audio before it. Padding decoded
        // by a flush or a finalisation must not shift them.
        const double second_at = (double)first.size() / 16000.0;
        const double spans[2][2] = {{16 * frame, 29 * frame}, {second_at + 20 * frame, second_at + 33 * frame}};
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(r.words[i].text);
            // The tolerance is one frame plus a millisecond, because times are frame multiples
            // rounded to the millisecond.
            EXPECT_NEAR(r.words[i].start, spans[i][0], frame + 0.001);
            EXPECT_NEAR(r.words[i].end, spans[i][1], frame + 0.001);
        }
        // No word may end after the last sample the caller gave.
        EXPECT_LE(r.words[1].end, second_at + (double)second.size() / 16000.0);
    }
}

// The expected windows match the duration divided by 32 ms and truncated: 1.0/0.032 = 31.25 gives
// 31, and 5.0/0.032 = 156.25 gives 156. A duration of 0 leaves no window allocated.
TEST_F(Engine, EndpointWindowFromDuration) {
    struct Case {
        float seconds;
        int32_t window;
    } cases[] = {{0.0f, 0}, {0.032f, 1}, {1.0f, 31}, {5.0f, 156}};
    for (const auto &c : cases) {
        qx_vellith_t *e = nullptr;
        ASSERT_EQ(qx_vellith_init(model_path->c_str(), "cpu:1", c.seconds, false, false, &e), QX_STATUS_SUCCESS)
            << c.seconds;
        EXPECT_EQ(e->endpoint_window_length, c.window) << c.seconds;
        EXPECT_EQ(e->endpoint_window != nullptr, c.window > 0);
        qx_vellith_delete(e);
    }
}

TEST_F(Engine, EndpointRisesAfterTextOnlyWhenWindowIsOn) {
    // 0 turns endpointing off, while 0.032 s (one frame) and 0.2 s turn it on.
    for (float seconds : {0.0f, 0.032f, 0.2f}) {
        SCOPED_TRACE(seconds);
        qx_vellith_delete(engine);
        engine = nullptr;
        ASSERT_EQ(make(seconds), QX_STATUS_SUCCESS);
        Script script;
        // Speech for the tone, then silence.
        script.p.assign(40, 1.0f);
        script.p.push_back(0.0f);
        engine_set_voice_script(engine, Script::next, &script);
        std::vector<int16_t> audio = tone(engine_fixture::kToneHi, 0.3);
        append(audio, silence(3.0));
        bool raised = false, text_before = false;
        std::vector<int16_t> frame(512);
        for (size_t at = 0; at + 512 <= audio.size(); at += 512) {
            std::copy(audio.begin() + at, audio.begin() + at + 512, frame.begin());
            Result r = process(frame.data(), true);
            if (!r.words.empty()) text_before = true;
            if (r.endpoint) {
                // The flag may rise only once some text has been returned or the decoder still
                // holds words pending.
                EXPECT_TRUE(text_before || decoder_words_pending(engine->decoder));
                raised = true;
            }
        }
        EXPECT_EQ(raised, seconds >= 0.032f);
        // Nothing said since the flush: silence alone never raises it.
        flush();
        bool again = false;
        std::fill(frame.begin(), frame.end(), 0);
        for (int i = 0; i < 40; i++) again |= process(frame.data(), true).endpoint;
        EXPECT_FALSE(again);
    }
}

// The longest endpoint duration, 5 s, fills its window on the frame that fills
// the 5-second window: the flag rises there, and the utterance stays open for
// the caller's flush instead of being finalised.
TEST_F(Engine, FiveSecondEndpointRisesWhereSilenceWouldFinalise) {
    // 5 s is the longest accepted duration and equals the silence gate's window.
    ASSERT_EQ(make(5.0f), QX_STATUS_SUCCESS);
    Script script;
    script.p.assign(20, 1.0f);
    script.p.push_back(0.0f);
    engine_set_voice_script(engine, Script::next, &script);
    std::vector<int16_t> audio = tone(engine_fixture::kToneHi, 20 * 0.032);
    // 20 voiced frames are followed by exactly one window of silence.
    append(audio, silence(ENGINE_SILENCE_WINDOW * 0.032));
    std::vector<int16_t> frame(512);
    std::string text;
    int raised_at = 0;
    // The loop stops at the first raised flag; raised_at is the 1-based number of the frame that
    // raised it.
    for (size_t at = 0; at + 512 <= audio.size() && raised_at == 0; at += 512) {
        std::copy(audio.begin() + at, audio.begin() + at + 512, frame.begin());
        const Result r = process(frame.data(), true);
        text += r.transcript;
        if (r.endpoint) raised_at = (int)(at / 512) + 1;
    }
    EXPECT_EQ(raised_at, 20 + ENGINE_SILENCE_WINDOW);
    // A silence finalisation leaves 0.0f in the last window slot, as the 156-frame test checks. A
    // non-zero value there shows the utterance is still open.
    EXPECT_NE(engine->silence_window[ENGINE_SILENCE_WINDOW - 1], 0.0f) << "finalised instead";
    // Part of the text may come while streaming; the flush returns the rest, and together they
    // must give exactly "Hi".
    EXPECT_EQ(text + flush().transcript, "Hi");
}

// The flush that recovers succeeds, so the thread's error stack still holds
// what it held before: the messages of the last failed call, or none.
TEST_F(Engine, BeamThatEmptiedRecoversAtTheNextFinalisation) {
    for (const bool failed_call_before : {false, true}) {
        SCOPED_TRACE(failed_call_before);
        qx_vellith_delete(engine);
        engine = nullptr;
        ASSERT_EQ(make(), QX_STATUS_SUCCESS);
        // Scores no path can afford empty the hypothesis table.
        const int32_t outputs = engine->output_layer->tensor->dim0;
        for (int32_t i = 0; i < outputs * engine->calls_per_chunk; i++) engine->host_scores[i] = -INFINITY;
        engine->rows_undecoded = engine->calls_per_chunk;
        // Starts a call's error scope by hand, because decoder_step is called directly rather than
        // through the API.
        error_stack_begin_call();
        EXPECT_EQ(decoder_step(engine, nullptr), QX_STATUS_INVALID_STATE);
        // The step's messages are read and not checked; the assertion below looks only at what
        // later calls leave.
        error_messages();
        std::vector<std::string> expected;
        if (failed_call_before) {
            char *text = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *words = nullptr;
            // A null pcm fails argument checking and leaves one message that the later, successful
            // flush must not disturb.
            EXPECT_EQ(qx_vellith_process(engine, nullptr, &text, &n, &words, nullptr), QX_STATUS_INVALID_ARGUMENT);
            expected.push_back("ee4c299 00000064: Argument `pcm` is NULL.");
        }
        Result r = flush();
        EXPECT_EQ(r.transcript, "");
        EXPECT_EQ(error_messages(), expected);
        // After recovery the same engine transcribes normally again.
        r = stream(hi_yo());
        EXPECT_EQ(r.transcript, "Hi yo");
    }
}

// Checks run in parameter order: model_path, then device, then endpoint_duration_sec, then object.
// Each case fails only at the first bad argument; for example, with a -1 duration and a null
// object, the message names the duration. Device text is validated later, so "cpu" passes this
// stage.
TEST(EngineArguments, InitChecksInParameterOrderAndLeavesObjectAlone) {
    // A non-null pointer that the test only compares, never dereferences.
    qx_vellith_t *sentinel = (qx_vellith_t *)0x1234;
    const auto endpoint_refused = [](const std::string &value) {
        return "ee4c299 00000065: Argument `endpoint_duration_sec` value `" + value +
               "` is out of range: 0 (no endpoints) or 0.032 to 5 seconds.";
    };
    struct Case {
        const char *path, *device;
        float endpoint;
        bool with_object;
        qx_status_t status;
        std::vector<std::string> messages;
    } cases[] = {
        {nullptr, nullptr, -1.0f, false, QX_STATUS_INVALID_ARGUMENT,
         {"ee4c299 00000064: Argument `model_path` is NULL."}},
        {"m.qx", nullptr, -1.0f, false, QX_STATUS_INVALID_ARGUMENT, {"ee4c299 00000064: Argument `device` is NULL."}},
        {"m.qx", "cpu", -1.0f, false, QX_STATUS_INVALID_ARGUMENT, {endpoint_refused("-1")}},
        // Durations that cannot work: below one frame, or beyond the 5 s after
        // which the engine ends the utterance itself.
        {"m.qx", "cpu", NAN, true, QX_STATUS_INVALID_ARGUMENT, {endpoint_refused("nan")}},
        {"m.qx", "cpu", 0.01f, true, QX_STATUS_INVALID_ARGUMENT, {endpoint_refused("0.01")}},
        {"m.qx", "cpu", 0.0319f, true, QX_STATUS_INVALID_ARGUMENT, {endpoint_refused("0.0319")}},
        {"m.qx", "cpu", 5.01f, true, QX_STATUS_INVALID_ARGUMENT, {endpoint_refused("5.01")}},
        {"m.qx", "cpu", 1e30f, true, QX_STATUS_INVALID_ARGUMENT, {endpoint_refused("1e+30")}},
        {"m.qx", "cpu", INFINITY, true, QX_STATUS_INVALID_ARGUMENT, {endpoint_refused("inf")}},
        {"m.qx", "cpu", 0.0f, false, QX_STATUS_INVALID_ARGUMENT, {"ee4c299 00000064: Argument `object` is NULL."}},
        {"m.qx", "xpu", 0.0f, true, QX_STATUS_INVALID_ARGUMENT,
         {"ee4c299 00000322: xpu is not a valid device string", "ee4c299 0000012C: Trelmaris Error."}},
        {"m.qx", "cpu:4x", 0.0f, true, QX_STATUS_INVALID_ARGUMENT,
         {"ee4c299 00000322: cpu:4x is not a valid device string", "ee4c299 0000012C: Trelmaris Error."}},
        {"m.qx", "cpu:x", 0.0f, true, QX_STATUS_INVALID_ARGUMENT,
         {"ee4c299 00000322: cpu:x is not a valid device string", "ee4c299 0000012C: Trelmaris Error."}},
    };
    for (const auto &c : cases) {
        qx_vellith_t *object = sentinel;
        EXPECT_EQ(qx_vellith_init(c.path, c.device, c.endpoint, false, false, c.with_object ? &object : nullptr),
                  c.status);
        // Every case here fails before an engine exists, so *object keeps the value the caller put
        // in it.
        EXPECT_EQ(object, sentinel) << "failures before the engine exists leave *object alone";
        EXPECT_EQ(error_messages(), c.messages);
    }
}

// Failing to open the model happens after argument checks, and then *object is set to nullptr.
TEST(EngineArguments, LaterFailuresClearObject) {
    qx_vellith_t *object = (qx_vellith_t *)0x1234;
    EXPECT_EQ(qx_vellith_init("/nonexistent/model.qx", "cpu:1", 0.0f, false, false, &object), QX_STATUS_IO_ERROR);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(error_messages(), (std::vector<std::string>{"ee4c299 000000C9: Failed to open file "
                                                          "`/nonexistent/model.qx`.",
                                                          "ee4c299 00000136: d6c9ea7"}));
}

// Each case fills the arguments in order up to the named one and leaves the rest null, so the
// message must name the first null argument.
TEST_F(Engine, StreamingCallsCheckArgumentsInOrder) {
    ASSERT_EQ(make(), QX_STATUS_SUCCESS);
    std::vector<int16_t> frame(512, 0);
    char *text = (char *)1;
    int32_t n = 5;
    struct Case {
        qx_vellith_t *object;
        const int16_t *pcm;
        char **text;
        int32_t *n;
        qx_vellith_word_t **words;
        const char *name;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, "object"},
        {engine, nullptr, nullptr, nullptr, nullptr, "pcm"},
        {engine, frame.data(), nullptr, nullptr, nullptr, "transcript"},
        {engine, frame.data(), &text, nullptr, nullptr, "num_words"},
        {engine, frame.data(), &text, &n, nullptr, "words"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qx_vellith_process(c.object, c.pcm, c.text, c.n, c.words, nullptr), QX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(error_messages(),
                  std::vector<std::string>{std::string("ee4c299 00000064: Argument `") + c.name + "` is NULL."});
        // Flush takes no pcm, so the pcm case is checked only against process.
        if (std::string(c.name) == "pcm") continue;
        EXPECT_EQ(qx_vellith_flush(c.object, c.text, c.n, c.words), QX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(error_messages(),
                  std::vector<std::string>{std::string("ee4c299 00000064: Argument `") + c.name + "` is NULL."});
    }
    // The failed calls never write through the output pointers they were given.
    EXPECT_EQ(text, (char *)1);
    EXPECT_EQ(n, 5);
}

}  // namespace
